// Run-time compiler of Shader Model 2/3 style HLSL for the device layer.
//
// A source (which may still hold effect syntax: techniques, annotations,
// sampler_state initialisers, texture declarations) is compiled for one entry
// function and profile into the device layer's shader code stream
// (os/gpu/gpu_shader_code.h) and a constant table laid out by the register
// rules of the Shader Model 2/3 targets: every constant starts a register of
// four floats (bool and int constants too: the stages have float registers
// only, a bool reads as 0 or 1), explicit register(cN) / register(sN) bindings are
// kept, the others take the first free registers in declaration order, and
// only constants the code reads are listed.
//
// Equal requests give equal bytes.
#pragma once
#include "os/core/os_types.h"
#include <string>
#include <vector>

namespace Qd {

struct OsShaderMacro {
    std::string name;
    std::string definition;
};

// Parameter type and class numbers of a constant-table entry.
namespace OsShaderType {
constexpr u32 Bool = 1;
constexpr u32 Int = 2;
constexpr u32 Float = 3;
constexpr u32 Sampler = 10;
constexpr u32 Sampler1D = 11;
constexpr u32 Sampler2D = 12;
constexpr u32 Sampler3D = 13;
constexpr u32 SamplerCube = 14;
} // namespace OsShaderType

namespace OsShaderClass {
constexpr u32 Scalar = 0;
constexpr u32 Vector = 1;
constexpr u32 MatrixRows = 2;
constexpr u32 MatrixColumns = 3;
constexpr u32 Object = 4;
} // namespace OsShaderClass

struct OsShaderConstant {
    std::string name;
    u32 type = 0;
    u32 parameterClass = 0;
    u32 registerIndex = 0; // c register, or s register for a sampler
    u32 registerCount = 0;
    u32 rows = 0;
    u32 columns = 0;
    // The initial value the source gave, rows x columns x elements values
    // (4 bytes each, little-endian: floats, or 32-bit integers for bool and
    // int constants, matrices row by row); empty when it gave none.
    std::vector<u8> defaultValue;
};

struct OsShaderOutput {
    std::vector<u8> code;                     // empty after a failure
    std::vector<OsShaderConstant> constants;  // float constants, then samplers, each in declaration order
    std::string messages;                     // compiler text: errors, or warnings of a success
};

// True when `profile` names a vertex ("vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw",
// "vs_3_0") or pixel ("ps_2_0", "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0") target.
bool osShaderProfileKnown(const std::string& profile, bool& vertex);

// Compiles; false with empty code and constants and the reasons in
// out.messages when the source, entry or profile is refused.
bool osCompileShader(const char* source, size_t length, const std::vector<OsShaderMacro>& macros,
                     const std::string& entry, const std::string& profile, OsShaderOutput& out);

// Direct3D 11 style HLSL (constant buffers, separate textures and samplers,
// and the older combined samplers) for the feature level 9_1 profiles
// "vs_4_0_level_9_1" and "ps_4_0_level_9_1" (and "vs_4_0", "ps_4_0"). The code
// is a SPIR-V module; its reflection reads the module.
bool osShaderProfileKnownD3D11(const std::string& profile, bool& vertex);

struct OsShaderD3D11Output {
    std::vector<u8> code; // SPIR-V words, little-endian; empty after a failure
    std::string messages;
};
bool osCompileShaderD3D11(const char* source, size_t length, const std::vector<OsShaderMacro>& macros,
                          const std::string& entry, const std::string& profile, OsShaderD3D11Output& out);

struct OsShaderD3D11Variable {
    std::string name;
    u32 offset = 0; // bytes from the start of its buffer
    u32 size = 0;   // bytes
};
struct OsShaderD3D11Buffer {
    std::string name;
    std::vector<OsShaderD3D11Variable> variables; // in declaration order
};
struct OsShaderD3D11Resource {
    std::string name;
    bool sampler = false; // else a texture
    u32 bindPoint = 0;
    u32 bindCount = 1;
};
struct OsShaderD3D11Reflection {
    std::vector<OsShaderD3D11Buffer> buffers;     // in declaration order
    std::vector<OsShaderD3D11Resource> resources; // textures, then samplers, each by bind point
};
// False (the reason in `error`) for bytes that are not a module this
// compiler made.
bool osReflectShaderD3D11(const u8* code, size_t length, OsShaderD3D11Reflection& out, std::string& error);

} // namespace Qd
