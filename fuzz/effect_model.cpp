// max_len: 16384
// Model files holding particle effects, sprites and force fields on arbitrary
// bytes, through the model reader with the effect types attached: a file
// loads or leaves the model empty with a reason, never an out-of-range
// access, a leak or a hang. A loaded model's effects are processed, restarted,
// copied (shared and own emitters, the copy's fields remapped), driven through
// the physics' particle calls and drawn on the recording device.
#include <cstdint>
#include <memory>

#include "engine/io/input_stream.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/object_table.h"
#include "fuzz/fuzz_render_device.h"
#include "fuzz/fuzz_setup.h"
#include "table/scene/model_particles.h"

using namespace Qd;
using namespace Qd::Fp;

namespace {

void drive(Model& m, FuzzRenderDevice& dev)
{
    DynamicArray<Processable*> effects;
    qdCollectProcessables(m.nodes, effects);
    for (int i = 0; i < 4; ++i)
        for (Processable* p : effects)
            p->update(0.04f * static_cast<float>(i));
    ParticleService service;
    service.bind(m.nodes);
    Matrix_float at;
    at.m[3][1] = 1.0f;
    for (s32 i = 0; i < service.count(); ++i) {
        Physics::ParticleEmitter* e = service.emitters()[i];
        e->setExternallyDriven(false);
        e->simulate(at, 0.01f);
        e->setExternallyDriven(true);
        e->advance(0.01f);
    }
    m.createDeviceObjects(dev.device, false);
    RenderList list;
    list.addModel(m);
    list.draw(dev.context, DrawOptions{});
    m.releaseDeviceObjects(dev.device);
    for (Processable* p : effects)
        p->restart();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartSceneTypes([] {
        qdAttachModelTypes();
        qdAttachEffectTypes();
    });
    static FuzzRenderDevice* dev = new FuzzRenderDevice();
    MemoryInputStream in(data, static_cast<s32>(size));
    Model model;
    model.loadFromStream(PureString("fuzz/effects.qdm", 16), in, nullptr);
    if (!model.lastError().empty() || model.root == nullptr)
        return 0;
    Model shared, own;
    Model::copyFrom(1, shared, model, false);
    Model::copyFrom(5, own, model, false);
    ObjectTable source, copy;
    model.collectObjects(source);
    own.collectObjects(copy);
    for (Space* n : own.nodes)
        n->nodeHook25(&source, &copy);
    for (Model* m : {&model, &shared, &own})
        drive(*m, *dev);
    dev->system.lastDevice()->clearLog();
    return 0;
}
