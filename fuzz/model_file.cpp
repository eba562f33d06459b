// max_len: 65536
// Model files on arbitrary bytes, through the model reader: a file loads or
// leaves the model empty with a reason, never an out-of-range access, a leak
// or an allocation the data cannot fill. A loaded model is also copied
// (shared and own meshes), collected into a render list, given device
// objects on the recording device, drawn and released. Effect materials are
// the real ones, bound to the file's program and blob collections; the
// seeds are the demo table's models and skinned and general meshes with
// their modifiers. Skinned and general meshes are picked and general
// surfaces deformed by their modifiers.
#include <cstdint>
#include <memory>

#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/general_mesh.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/skeletal_mesh.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/model/static_mesh.h"
#include "fuzz/fuzz_render_device.h"
#include "fuzz/fuzz_setup.h"

using namespace Qd;
using namespace Qd::Fp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartSceneTypes([] {
        qdAttachModelTypes();
        qdRegisterEffectMaterialType();
    });
    static FuzzRenderDevice* dev = new FuzzRenderDevice();
    MemoryInputStream in(data, static_cast<s32>(size));
    Model model;
    model.loadFromStream(PureString("fuzz/model.qdm", 14), in, nullptr);
    if (!model.lastError().empty() || model.root == nullptr)
        return 0;
    Model shared, own;
    Model::copyFrom(1, shared, model, false);
    Model::copyFrom(3, own, model, true);
    for (Model* m : {&model, &shared, &own}) {
        // Pose every joint through its skeleton and read the matrices back.
        for (Space* s : m->nodes) {
            if (auto* j = dynamic_cast<Joint*>(s)) {
                s32 handle = 0;
                j->resolveTarget(handle)->setFloat(handle + 1, 0.5f);
                (void)j->getWorldMatrix();
                j->skeleton()->update(nullptr);
            }
        }
        for (Space* s : m->nodes) {
            RenderableSurface* hit = nullptr;
            if (auto* k = dynamic_cast<MultiStreamSkeletalMesh*>(s->renderable())) {
                (void)k->pick(*s, {2, 0, 5}, {0, 0, -10}, hit);
                float sphere[4];
                k->getWorldBoundingSphere(*s, sphere);
            } else if (auto* g = dynamic_cast<GeneralMesh*>(s->renderable())) {
                (void)g->pick(*s, {0.25f, 0.25f, 5}, {0, 0, -10}, hit);
                (void)g->equals(*g);
                for (s32 i = 0; i < g->getSurfaceCount(); ++i) {
                    for (auto& mod : g->surface(i)->modifiers)
                        if (auto* morph = dynamic_cast<MeshSurfaceModifier_Morph*>(mod.get()))
                            morph->setFloat(0, 0.75f);
                    GeneralMeshSurface scratch;
                    g->surface(i)->applyModifiers(scratch);
                    GeneralMeshSurface copy(*g->surface(i));
                }
            }
        }
        m->createDeviceObjects(dev->device, false);
        RenderList list;
        list.addModel(*m);
        list.draw(dev->context, DrawOptions{});
        m->releaseDeviceObjects(dev->device);
    }
    dev->system.lastDevice()->clearLog();
    return 0;
}
