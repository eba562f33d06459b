// The model tests' fixtures: the real effect material type on its row of
// the type table, a test material type that logs its pass calls (attached to
// that row while a TestMaterials lives, for the tests that follow the render
// list's and the copy's material calls), hand-built models through the
// model writer, and a recording device.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/display.h"
#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/material.h"
#include "engine/scene/model/model.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tools/modelwrite/model_bytes.h"

namespace ModelTest {

using namespace Qd;

// The material calls of all test materials, in order.
std::vector<std::string>& materialLog();

class TestMaterial : public Material, public DrawMaterial {
public:
    TestMaterial();
    std::string name;
    s32 cls = 0;
    u32 state = 0;
    u32 passes = 1;
    bool hasAlpha = false;
    float alpha = 1;
    s32 clones = 0;

    s32 sortClass() const override { return cls; }
    u32 sortState() override { return state; }
    bool sameParameters(const DrawMaterial& o) const override
    {
        return static_cast<const TestMaterial&>(o).alpha == alpha;
    }
    bool alphaValue(float& v) const override
    {
        v = alpha;
        return hasAlpha;
    }
    s32 passCount(RenderContext&, u32 selector) override
    {
        materialLog().push_back("passes " + name);
        return static_cast<s32>(passes);
    }
    void* beginPass(RenderContext&, u32 pass) override
    {
        materialLog().push_back("begin " + name + " " + std::to_string(pass));
        return this;
    }
    void apply(RenderContext&, void*, const Fp::RenderTransforms&, u32 flags) override
    {
        materialLog().push_back("apply " + name + " " + std::to_string(flags & 0xFFFF));
    }
    void endPasses(RenderContext&, u32 pass) override { materialLog().push_back("end " + name + " " + std::to_string(pass)); }
    bool opaque = false;
    bool opaqueDraw(RenderContext&, u32) override { return opaque; }
    bool listDepth = false;
    bool listDepthTest(RenderContext&, u32) override { return listDepth; }
    // The pass's joint-constant registers (matrices, quaternions,
    // translations); -1 where the pass lacks one.
    s32 jointRegs[3] = {-1, -1, -1};
    void jointRegisters(const void*, s32 out[3]) const override
    {
        for (int i = 0; i < 3; ++i)
            out[i] = jointRegs[i];
    }
    // Logs the binding with the table's component count (the reader binds
    // once the whole model, its collections included, is read).
    void bindToModel(Fp::ObjectTable& table) override;
    Material* cloneMaterial() const override;
    const char* materialName(s32& length) const override
    {
        length = static_cast<s32>(name.size());
        return name.data();
    }
};

// The record body of a test material.
ModelWrite::Material material(const std::string& name, s32 cls = 0, u32 state = 0, u32 passes = 1, bool hasAlpha = false,
                              float alpha = 1);
// A unit quad (two triangles) in the xy plane around the origin, one
// surface, one bounds node.
ModelWrite::Surface quad(u32 material, u32 sourceFormat = 0);
ModelWrite::Node meshNode(const std::string& name, u32 meshIndex, float x = 0, float y = 0, float z = 0);
ModelWrite::Node transformable(const std::string& name);

// Attaches the real types once.
void ensureTypes();

// While alive, material records of the effect material's type id read as
// test materials.
struct TestMaterials {
    TestMaterials();
    ~TestMaterials();
    TestMaterials(const TestMaterials&) = delete;
    TestMaterials& operator=(const TestMaterials&) = delete;
};

// Loads the bytes through the real reader; EXPECTs the load to succeed
// unless allowFail.
void load(Fp::Model& model, const std::vector<ModelWrite::u8>& bytes, const char* path = "models/test.qdm");

struct Device {
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    GpuRecordingDevice& rec() { return *system.lastDevice(); }
};

} // namespace ModelTest
