// Hand-built effect materials for the material tests: a byte builder for the
// serialised form, a model's object table with its program and blob
// collections, and a render device on the recording backend.
#pragma once
#include "engine/core/display.h"
#include "engine/material/effect_material.h"
#include "engine/material/shader_program_component.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace MaterialTest {

using namespace Qd;

void ensureTypes();

struct Bytes {
    std::vector<u8> data;
    Bytes& b(u32 v)
    {
        data.push_back(u8(v));
        return *this;
    }
    Bytes& le(u32 v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(u8(v >> (8 * i)));
        return *this;
    }
    Bytes& be(u32 v)
    {
        for (int i = 3; i >= 0; --i)
            data.push_back(u8(v >> (8 * i)));
        return *this;
    }
    Bytes& f(float x)
    {
        u32 v;
        std::memcpy(&v, &x, 4);
        return le(v);
    }
    Bytes& zeros(int n)
    {
        data.insert(data.end(), size_t(n), 0);
        return *this;
    }
    Bytes& shortString(const std::string& s)
    {
        b(u32(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

// A parameter record of the serialised form.
struct ParamSpec {
    std::string name;
    u32 type;
    bool hasValue;
    std::vector<u32> words; // value words as written (or the type-12 index)
    std::string text;       // type 8 file name
};

struct PassSpec {
    std::string name;
    u32 vertexProgram, pixelProgram, stateBlob;
};

struct TechniqueSpec {
    bool named = true;
    std::string name;
    u32 flags = 0;
    std::vector<u8> variants; // variants 1..15 (padded with 0)
    std::vector<PassSpec> passes;
};

struct SamplerSpec {
    std::string name;
    std::vector<std::pair<u32, u32>> pairs;
};

struct MaterialSpec {
    std::string name = "mat";
    s32 sortPriority = 0;
    u8 flagByte = 0;
    u8 targetKind = 7;
    std::vector<SamplerSpec> samplers;
    std::vector<TechniqueSpec> techniques;
    s32 defaultTechnique = 0;
    std::vector<ParamSpec> parameters;
    s32 sourceBlob = -1;
};

std::vector<u8> serialise(const MaterialSpec& spec);

// A constant record of a stored program.
ShaderConstantInfo constant(const char* name, u32 type, u32 reg, u32 count = 1);

struct Model {
    Model();
    ShaderProgramComponent* programs;
    Fp::RawCollection* blobs;
    Fp::ObjectTable table;
    // Position of a program / blob added.
    s32 addProgram(const std::vector<u8>& code, const std::vector<ShaderConstantInfo>& constants);
    s32 addStates(const std::vector<std::pair<u32, u32>>& pairs);
    s32 addText(const std::string& text);
    // Reads and binds (throws what the reader or binder throws).
    EffectMaterial* load(const MaterialSpec& spec);
};

struct Device {
    Device();
    GpuRecordingDevice& rec() { return *system.lastDevice(); }
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderContext> context;
};

// The four floats of a constant register.
std::vector<float> reg(GpuRecordingDevice& d, bool vertex, u32 r);

} // namespace MaterialTest
