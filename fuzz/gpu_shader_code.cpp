// max_len: 16384
// Shader code containers on arbitrary bytes: the length scan and the decode
// never read past the input, and a decoded payload encodes back to the same
// bytes and decodes to the same payload.
#include "os/gpu/gpu_shader_code.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the input is caught.
    std::vector<u8> code(data, data + size);
    const size_t length = gpuShaderCodeLength(code.data(), code.size());
    if (length > code.size())
        std::abort();
    GpuShaderPayload payload;
    const bool decoded = gpuDecodeShaderCode(code.data(), code.size(), payload);
    if (decoded && length != code.size())
        std::abort();
    if (!decoded)
        return 0;
    std::vector<u8> again;
    if (!gpuEncodeShaderCode(payload, again))
        std::abort();
    GpuShaderPayload back;
    if (!gpuDecodeShaderCode(again.data(), again.size(), back))
        std::abort();
    std::vector<u8> third;
    if (!gpuEncodeShaderCode(back, third) || third != again)
        std::abort();
    return 0;
}
