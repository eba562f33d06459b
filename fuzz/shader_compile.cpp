// max_len: 4096
// The run-time HLSL compiler on arbitrary text: the first byte picks the
// path (a Shader Model 2/3 pixel or vertex stage, or a Direct3D 11 stage),
// the rest is the source. A compile either fails with a message and no
// output or gives code its own decoder or reflection takes back.
#include "os/gpu/gpu_shader_code.h"
#include "os/shader/shader_compiler.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const u8 path = data[0] % 4;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<OsShaderMacro> macros = {{"FUZZ", "1"}};
    if (path < 2) {
        OsShaderOutput out;
        const bool ok = osCompileShader(source.data(), source.size(), macros, "main", path ? "vs_2_0" : "ps_2_0", out);
        if (ok == out.code.empty() || (!ok && (out.messages.empty() || !out.constants.empty())))
            std::abort();
        GpuShaderPayload payload;
        if (ok && !gpuDecodeShaderCode(out.code.data(), out.code.size(), payload))
            std::abort();
        return 0;
    }
    OsShaderD3D11Output out;
    const bool ok = osCompileShaderD3D11(source.data(), source.size(), macros, "main",
                                         path == 3 ? "vs_4_0_level_9_1" : "ps_4_0_level_9_1", out);
    if (ok == out.code.empty() || (!ok && out.messages.empty()))
        std::abort();
    OsShaderD3D11Reflection reflection;
    std::string error;
    if (ok && !osReflectShaderD3D11(out.code.data(), out.code.size(), reflection, error))
        std::abort();
    return 0;
}
