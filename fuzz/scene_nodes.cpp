// max_len: 16384
// Scene-node records and typed-object streams on arbitrary bytes. The first
// byte picks the reader: node records one after another (then the nodes are
// linked, collected, cloned, placed and picked), a model's material and
// component lists, or a stream of typed objects of every family. Every read
// ends in an object or a load error, never an out-of-range access, a leak
// or an allocation the data cannot fill.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/io/input_stream.h"
#include "engine/scene/camera.h"
#include "engine/scene/light.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "fuzz/fuzz_setup.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"

using namespace Qd;
using namespace Qd::Fp;

namespace {

Matrix_float m_scratch;

void nodes(InputStream& in, const u8* data, size_t size)
{
    ObjectTable table;
    std::vector<std::unique_ptr<Space>> read;
    try {
        while (read.size() < 256) {
            Space* n = Space::readTyped(in, table);
            if (n == nullptr)
                break;
            read.emplace_back(n);
        }
    } catch (const SceneLoadError&) {
    }
    if (table.spaces.count() != static_cast<s32>(read.size()))
        __builtin_trap();
    // Link each node under an earlier one picked by the data.
    for (size_t i = 1; i < read.size(); ++i)
        read[data[i % size] % i]->addChild(*read[i]);
    ObjectTable collected;
    for (auto& n : read)
        n->collect(collected);
    for (auto& n : read) {
        try {
            n->resolveReferences(collected);
        } catch (const SceneLoadError&) {
        }
    }
    for (auto& n : read) {
        n->getWorldMatrix();
        if (auto* camera = dynamic_cast<Camera*>(n.get())) {
            camera->projectWorldPoint(0, 0, 0);
            camera->getFrustum().makeProjection(m_scratch);
        }
        if (auto* p = dynamic_cast<PerspectiveCamera*>(n.get()))
            p->classifyWorldSphere({0, 0, 0}, 1);
        n->updateEffectiveVisibility();
        if (n->typeInfo() == &qdSceneType(SceneType::Transformable_MaxRectangle)) {
            auto* r = static_cast<Transformable_MaxRectangle*>(n.get());
            r->rayDistance({0, 0, -1}, {0, 0, 2});
        }
    }
    if (!read.empty()) {
        ObjectTable s, c;
        std::unique_ptr<Space> copy(read.back()->clone(1, s, c));
        auto* t = static_cast<Transformable*>(read.back().get());
        Matrix_float m;
        m.m[3][0] = 1;
        t->setWorldMatrix(m);
    }
    // Children before parents would not matter: destruction unhooks.
}

void lists(InputStream& in)
{
    ObjectTable table;
    try {
        table.readMaterials(in);
        table.readComponents(in);
        for (ModelComponent* c : table.components) {
            if (c != nullptr) {
                c->bindToTable(table);
                c->registerDependents(table);
            }
        }
    } catch (const SceneLoadError&) {
    }
}

void typed(InputStream& in, const u8* data, size_t size)
{
    const SceneType roots[] = {SceneType::Space,     SceneType::ParticleEmitterShape, SceneType::AnimationChannel,
                               SceneType::Material,  SceneType::Shader,               SceneType::MeshSurfaceModifier,
                               SceneType::ModelComponent, SceneType::Mesh,            SceneType::TransformableConstraint,
                               SceneType::Spline3_float};
    ObjectTable table;
    for (size_t i = 0; i < 64; ++i) {
        const SceneType root = roots[data[i % size] % 10];
        try {
            void* object = qdReadTyped(qdSceneType(root), in, &table);
            if (object == nullptr)
                continue;
            // Only the types this library builds can come back.
            if (root == SceneType::Space)
                delete static_cast<Space*>(object);
            else if (root == SceneType::ModelComponent)
                delete static_cast<ModelComponent*>(object);
            else if (root == SceneType::TransformableConstraint)
                delete static_cast<TransformableConstraint*>(object);
            else
                __builtin_trap();
        } catch (const SceneLoadError&) {
            break;
        }
    }
    table.spaces.clear();
    table.transformables.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartSceneTypes();
    if (size < 1)
        return 0;
    MemoryInputStream in(data + 1, static_cast<s32>(size - 1));
    switch (data[0] % 3) {
    case 0: nodes(in, data, size); break;
    case 1: lists(in); break;
    default: typed(in, data, size); break;
    }
    return 0;
}
