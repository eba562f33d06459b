// Shader "byte code" as the device layer receives it: a self-delimiting
// stream of little-endian 32-bit words, so that a caller can find its length
// and equal code can be shared by comparing bytes.
//
//   word 0      version token: 0xFFFE0300 (vertex) or 0xFFFF0300 (pixel)
//   word 1      comment token 0x0000FFFE | (n << 16), n words follow (n < 2^15)
//   n words     "KVSL" then the payload below, zero-padded to a word
//   last word   end token 0x0000FFFF
//
// Payload (all u32 little-endian; a text is a u32 byte count, the bytes and
// zero padding to a word):
//   u32 payload version (1)
//   text  name of the stage's constant array, `uniform vec4 NAME[count]`
//   u32   count: float4 constant registers the array holds (vertex <= 256,
//         pixel <= 224); register r is NAME[r]
//   u32   attribute count (vertex stage; <= 16), then per attribute:
//         u32 (usage | usageIndex << 8), text GLSL input name
//   u32   sampler count (<= 16), then per sampler:
//         u32 sampler register s, text GLSL sampler uniform name (texture
//         stage s is bound to it)
//   text  GLSL 330 core source of the stage
// Varyings between the stages are named by the shader layer after their
// semantic, so a vertex and a pixel stage link by name.
#pragma once
#include "os/core/os_types.h"
#include <string>
#include <vector>

namespace Qd {

enum class GpuShaderStage : u8 { Vertex = 0, Pixel = 1 };

constexpr u32 kGpuShaderVertexVersion = 0xFFFE0300u;
constexpr u32 kGpuShaderPixelVersion = 0xFFFF0300u;
constexpr u32 kGpuShaderEndToken = 0x0000FFFFu;
constexpr u32 kGpuShaderMaxVertexRegisters = 256;
constexpr u32 kGpuShaderMaxPixelRegisters = 224;
constexpr u32 kGpuShaderMaxAttributes = 16;
constexpr u32 kGpuShaderMaxSamplers = 16;
constexpr u32 kGpuShaderMaxNameBytes = 255;

struct GpuShaderAttribute {
    u8 usage = 0; // GpuDeclUsage value
    u8 usageIndex = 0;
    std::string name;
};

struct GpuShaderSampler {
    u32 reg = 0;
    std::string name;
};

struct GpuShaderPayload {
    GpuShaderStage stage = GpuShaderStage::Vertex;
    std::string constantArray;
    u32 constantRegisters = 0;
    std::vector<GpuShaderAttribute> attributes;
    std::vector<GpuShaderSampler> samplers;
    std::string glsl;
};

// Encodes the payload; false (out empty) when a bound above is exceeded or
// the comment block would not hold it.
bool gpuEncodeShaderCode(const GpuShaderPayload& payload, std::vector<u8>& out);

// Length in bytes of the code word stream that starts at `code`, reading at
// most `available` bytes; 0 when no complete, well-formed stream is there.
size_t gpuShaderCodeLength(const u8* code, size_t available);

// Decodes a complete code stream; false (out unchanged) when it is malformed
// or breaks a bound.
bool gpuDecodeShaderCode(const u8* code, size_t length, GpuShaderPayload& out);

} // namespace Qd
