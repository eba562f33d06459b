// max_len: 8192
// A model's stored programs followed by an effect material record, on
// arbitrary bytes: the material is read, bound to the programs (and two fixed
// state blobs), given device records on the recording device and drawn
// through every selector. Every read ends in a material or a load error.
#include <cstdint>
#include <memory>

#include "engine/core/display.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/material/shader_program_component.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/light.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"

using namespace Qd;

namespace {

struct Rig {
    Rig()
    {
        qdRegisterEffectMaterialType();
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        device = std::make_unique<RenderDevice>(system, display, RenderDeviceSettings{});
        context = std::make_unique<RenderContext>(*device);
    }
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(16, 16)};
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderContext> context;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    MemoryInputStream in(data, static_cast<s32>(size));
    Fp::ObjectTable table;
    auto* programs = new ShaderProgramComponent();
    table.addComponent(programs);
    auto* blobs = new Fp::RawCollection();
    table.addComponent(blobs);
    const u8 states[] = {4, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0};
    blobs->addBlob(states, sizeof states);
    blobs->addBlob(states + 8, 16);
    table.spaces.append(new Fp::DirectionalLight());
    try {
        programs->read(in, table);
    } catch (const SceneLoadError&) {
        delete table.spaces[0];
        return 0;
    }
    EffectMaterial* m = nullptr;
    try {
        m = new EffectMaterial(in, table);
        // Run-time compiles belong to the compile path's own target.
        m->targetKind = EffectMaterial::kTargetRetail;
        m->bindToModel(table);
    } catch (const SceneLoadError&) {
        if (m)
            m->release();
        delete table.spaces[0];
        return 0;
    }
    m->resolveTextures();
    m->createDeviceObjects(*rig.device);
    const Matrix_float identity;
    for (u32 selector = 0; selector < 0x100; selector += 0x11) {
        const s32 n = m->passCount(selector);
        for (s32 p = 0; p < n; ++p) {
            if (const PassDeviceRecord* r = m->beginPass(*rig.device, (selector & 0xF0u) | u32(p)))
                m->setObjectParameters(*rig.context, *r, identity, identity, identity, selector & 1 ? 0x40000u : 0u);
        }
        m->endPasses(*rig.device, (selector & 0xF0u) | u32(n));
    }
    m->stateKeyFor();
    EffectMaterial* copy = m->clone();
    if (!EffectMaterial::sameState(*m, *copy))
        __builtin_trap();
    m->releaseDeviceObjects(*rig.device);
    m->release();
    copy->release();
    delete table.spaces[0];
    return 0;
}
