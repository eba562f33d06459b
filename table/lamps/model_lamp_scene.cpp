/*
 * Ties each lamp to its node in the table's model and lights it through private copies of that
 * node's materials. makeLamp finds the node, picks the surfaces to light and puts the copies on
 * them; afterwards ModelLamp passes levels to the copies and visibility to the node. copies_ holds
 * the copies of all lamps: the destructor releases them, and materialsOf uses the list to tell lit
 * surfaces from untouched ones. A lamp that finds no usable node or material is still returned,
 * with an empty material list.
 */
#include "engine/material/effect_material.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model/model.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "table/lamps/effect_lamp_material.h"
#include "table/lamps/lamp_run_sides.h"

#include <cstdio>
#include <string_view>

namespace {

std::string_view nameOf(const Qd::Fp::Space& node) {
    const char* text = node.name.data();
    return text ? std::string_view(text, static_cast<size_t>(node.name.length())) : std::string_view();
}

std::string_view nameOf(const Qd::EffectMaterial& m) {
    const char* text = m.name.data();
    return text ? std::string_view(text, static_cast<size_t>(m.name.length())) : std::string_view();
}

bool underPlayfield(const Qd::Fp::Space& node) {
    // The walk starts at the parent, so a node that is itself named "playfield" does not count as
    // under it.
    for (const Qd::Fp::Space* p = node.parent(); p; p = p->parent())
        if (nameOf(*p) == "playfield")
            return true;
    return false;
}

// Whether another node of the model draws the same renderable.
bool sharedRenderable(Qd::Fp::Model& model, const Qd::Fp::Space& node) {
    // Compares pointers, so the caller must first know that the node has a renderable; two nodes
    // with none would compare equal.
    for (const Qd::Fp::Space* other : model.nodes)
        if (other != &node && other->renderable() == node.renderable())
            return true;
    return false;
}

void logRefusal(const std::string& node, const char* why) {
    std::fprintf(stderr, "lamps: the lamp on %s lights no material: %s\n", node.c_str(), why);
}

} // namespace

struct ModelLampScene::ModelLamp : NodeLampScene::Lamp {
    Qd::Fp::Space* space = nullptr;
    std::vector<EffectLampMaterial> materials;
    // Runs parallel to materials: indexes[i] is the parameter driven in materials[i], or -1 when
    // that material has none a lamp can drive.
    std::vector<Qd::s32> indexes;

    void setVisible(bool on) override {
        Lamp::setVisible(on);
        if (space)
            space->setVisible(on);
    }
    bool lightsMaterial() const override { return !materials.empty(); }
    void setParameter(Qd::s32 index, float v) override {
        Lamp::setParameter(index, v);
        // The index argument serves the base lamp only. Each copy is written through its own
        // index, since two materials may keep the parameter at different places, and an equal
        // value is skipped.
        for (size_t i = 0; i < materials.size(); ++i)
            if (indexes[i] >= 0 && materials[i].parameter(indexes[i]) != v)
                materials[i].setParameter(indexes[i], v);
    }
};

ModelLampScene::~ModelLampScene() {
    // One release for each clone made in makeLamp; a copy shared by two surfaces is listed once.
    for (Qd::EffectMaterial* m : copies_)
        m->release();
}

std::unique_ptr<NodeLampScene::Lamp> ModelLampScene::makeLamp(const GLStr& name) {
    auto lamp = std::make_unique<ModelLamp>();
    const std::string text(name.text ? name.text : "", static_cast<size_t>(name.length));
    Qd::Fp::Model* model = play ? play->tableModel() : nullptr;
    Qd::Fp::Space* node =
        model ? model->findNode(Qd::PureString(text.c_str(), static_cast<Qd::s32>(text.size()))) : nullptr;
    if (!node)
        return lamp;
    lamp->space = node;
    Qd::Fp::Renderable* r = node->renderable();
    if (!r || r->getSurfaceCount() <= 0)
        return lamp;
    // The new materials are set on the mesh's surfaces, so every node drawing that mesh would
    // light up with this lamp.
    if (sharedRenderable(*model, *node)) {
        logRefusal(text, "its mesh is drawn by other nodes too");
        return lamp;
    }
    // The surfaces the lamp lights, with their materials.
    std::vector<Qd::Fp::RenderableSurface*> surfaces;
    // Under the playfield every surface is taken, whatever its material is called. Elsewhere the
    // first two with "lamp" in the material name are: of "wood", "lampA", "lampB" and "lampC", the
    // middle two. Both ways end with at most two, the size of the arrays below.
    if (underPlayfield(*node)) {
        const Qd::s32 count = r->getSurfaceCount();
        if (count != 1 && count != 2) {
            logRefusal(text, "a playfield lamp's node has one or two materials");
            return lamp;
        }
        for (Qd::s32 i = 0; i < count; ++i)
            surfaces.push_back(r->getSurface(i));
    } else {
        for (Qd::s32 i = 0; i < r->getSurfaceCount() && surfaces.size() < 2; ++i) {
            auto* m = dynamic_cast<Qd::EffectMaterial*>(r->getSurface(i)->getMaterial());
            if (m && nameOf(*m).find("lamp") != std::string_view::npos)
                surfaces.push_back(r->getSurface(i));
        }
    }
    // Each material gets its private copy; two surfaces of one material
    // share one copy.
    Qd::EffectMaterial* original[2] = {};
    Qd::EffectMaterial* copy[2] = {};
    for (size_t i = 0; i < surfaces.size(); ++i) {
        auto* m = dynamic_cast<Qd::EffectMaterial*>(surfaces[i]->getMaterial());
        // A surface without an effect material keeps what it has and stays unlit.
        if (!m)
            continue;
        original[i] = m;
        if (i == 1 && m == original[0] && copy[0]) {
            // The shared copy is not added to the lamp's materials again, so a level change writes
            // it once.
            copy[1] = copy[0];
        } else {
            copy[i] = m->clone();
            Qd::MaterialRegistry::global().insert(copy[i]);
            copies_.push_back(copy[i]);
            lamp->materials.emplace_back(*copy[i]);
            lamp->indexes.push_back(lampParameter(&lamp->materials.back()));
        }
        surfaces[i]->setMaterial(copy[i]);
    }
    return lamp;
}

std::vector<Qd::EffectMaterial*> ModelLampScene::materialsOf(const std::string& node) const {
    std::vector<Qd::EffectMaterial*> out;
    for (const auto& l : lamps())
        if (l->node == node)
            if (const auto* m = dynamic_cast<const ModelLamp*>(l.get())) {
                Qd::Fp::Renderable* r = m->space ? m->space->renderable() : nullptr;
                // The result goes by surface, so a copy shared by two surfaces appears twice.
                for (Qd::s32 i = 0; r && i < r->getSurfaceCount(); ++i)
                    for (Qd::EffectMaterial* c : copies_)
                        if (r->getSurface(i)->getMaterial() == c)
                            out.push_back(c);
            }
    return out;
}
