// max_len: 8192
// The run-time HLSL compile on arbitrary source text: the first byte picks
// the profile (Shader Model 2/3 vertex or pixel, or a feature level 9_1
// stage), the rest is the source of entry "main". A compile refuses or
// succeeds, never crashes; a success gives code that decodes, and for the
// feature level profiles code that reflects.
#include "os/gpu/gpu_shader_code.h"
#include "os/shader/shader_compiler.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const char* const kProfiles[] = {"vs_2_0", "ps_2_0", "vs_3_0", "ps_3_0", "vs_4_0_level_9_1",
                                            "ps_4_0_level_9_1"};
    const std::string profile = kProfiles[data[0] % 6];
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<OsShaderMacro> macros = {{"KV_FUZZ", "1"}};
    if (data[0] % 6 < 4) {
        OsShaderOutput out;
        if (!osCompileShader(source.data(), source.size(), macros, "main", profile, out)) {
            if (!out.code.empty() || !out.constants.empty())
                std::abort();
            return 0;
        }
        GpuShaderPayload payload;
        if (!gpuDecodeShaderCode(out.code.data(), out.code.size(), payload))
            std::abort();
        return 0;
    }
    OsShaderD3D11Output out;
    if (!osCompileShaderD3D11(source.data(), source.size(), macros, "main", profile, out))
        return 0;
    OsShaderD3D11Reflection reflection;
    std::string error;
    if (!osReflectShaderD3D11(out.code.data(), out.code.size(), reflection, error))
        std::abort();
    return 0;
}
