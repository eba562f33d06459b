/*
 * Gives physics balls their own model copies and moves those copies with the table. add() takes a
 * source from sources_, reading it on first use, copies it into a new Entry and hands the copy's
 * nodes and emitters to the ball. After that advance() and restart() work from the entries alone.
 * An Entry keeps a raw pointer to its ball, so the ball must live until clear().
 */
#include "table/scene/table_balls.h"

#include "table/scene/model_scene_node.h"
#include "table/scene/model_particles.h"

#include "engine/core/exception.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/model.h"
#include "engine/scene/transformable.h"
#include "physics/ball.h"
#include "physics/services.h"

#include <cassert>

namespace {

// Names and own emitters: each ball's sparks are its own.
constexpr Qd::u32 kBallCopyFlags = 1 | 4;

} // namespace

struct TableBallModels::Source {
    std::string name;
    std::unique_ptr<Qd::Fp::Model> model;
};

// Members are destroyed in reverse order, so the processable list, node wrappers and particles go
// before the model they point into. Keep model declared ahead of them.
struct TableBallModels::Entry {
    Physics::Ball* ball = nullptr;
    // The root when no "ball" node is bound: the table moves it.
    Qd::Fp::Transformable* root = nullptr;
    std::unique_ptr<Qd::Fp::Model> model;
    Qd::Fp::ParticleService particles;
    std::vector<std::unique_ptr<ModelSceneNode>> nodes;
    Qd::DynamicArray<Qd::Fp::Processable*> processables;

    // Wraps the named node for the physics, or returns null when it is missing or not a
    // Transformable. The wrapper is held by unique_ptr, so the returned address survives later
    // growth of the vector.
    Physics::SceneNode* node(const char* name) {
        auto* t = dynamic_cast<Qd::Fp::Transformable*>(
            model->findNode(Qd::PureString(name, static_cast<Qd::s32>(std::char_traits<char>::length(name)))));
        if (!t)
            return nullptr;
        nodes.push_back(std::make_unique<ModelSceneNode>(*t));
        return nodes.back().get();
    }
};

TableBallModels::TableBallModels() = default;
TableBallModels::~TableBallModels() = default;

bool TableBallModels::add(Physics::Ball& ball, const std::string& name, const Reader& read, std::string& error) {
    Source* source = nullptr;
    for (auto& s : sources_)
        if (s->name == name)
            source = s.get();
    // A failed read stores nothing, so a later add() of the same name calls the reader again.
    if (!source) {
        std::unique_ptr<Qd::Fp::Model> model = read(name, error);
        if (!model)
            return false;
        sources_.push_back(std::make_unique<Source>(Source{name, std::move(model)}));
        source = sources_.back().get();
    }
    auto entry = std::make_unique<Entry>();
    entry->model = std::make_unique<Qd::Fp::Model>();
    try {
        Qd::Fp::Model::copyFrom(kBallCopyFlags, *entry->model, *source->model, false);
    } catch (const Qd::Exception& e) {
        error = name + ": the ball's copy failed: " + e.what();
        return false;
    }
    if (!entry->model->root) {
        error = name + ": the model has no nodes";
        return false;
    }
    entry->particles.bind(entry->model->nodes);
    Qd::Fp::qdCollectProcessables(entry->model->nodes, entry->processables);
    Physics::BallModelBinding binding;
    binding.ball = entry->node("ball");
    binding.shadow = entry->node("shadow");
    binding.centre = entry->node("center");
    binding.emitters = entry->particles.emitters();
    binding.emitterCount = entry->particles.count();
    // Binding comes after the steps that return false, so a refused ball is never left pointing
    // into an entry that is about to be destroyed.
    ball.bindModel(binding);
    entry->ball = &ball;
    if (!binding.ball)
        entry->root = dynamic_cast<Qd::Fp::Transformable*>(entry->model->root);
    entries_.push_back(std::move(entry));
    return true;
}

Qd::Fp::Model& TableBallModels::model(Qd::s32 i) const {
    assert(i >= 0 && i < count());
    return *entries_[static_cast<size_t>(i)]->model;
}

Qd::Fp::Model* TableBallModels::find(Qd::s32 i) const {
    return i >= 0 && i < count() ? entries_[static_cast<size_t>(i)]->model.get() : nullptr;
}

void TableBallModels::advance(float h) {
    for (auto& e : entries_) {
        // Only position is taken from the ball here. The root is placed before the entry's
        // processables are stepped, so they run with this step's position.
        if (e->root) {
            // The model rests on the floor: its origin is one radius below
            // the ball's centre.
            Qd::Matrix_float m;
            m.m[3][0] = e->ball->position.x;
            m.m[3][1] = e->ball->position.y - e->ball->radius;
            m.m[3][2] = e->ball->position.z;
            e->root->setLocalMatrix(m);
        }
        for (Qd::Fp::Processable* p : e->processables)
            p->update(h);
    }
}

void TableBallModels::restart() {
    for (auto& e : entries_)
        for (Qd::Fp::Processable* p : e->processables)
            p->restart();
}

void TableBallModels::clear() {
    // Copies go before the sources whose meshes they share, the same order the default destructor
    // gives.
    entries_.clear();
    sources_.clear();
}
