// max_len: 4096
// The shader object file's parameter table on arbitrary bytes: refused or
// read, never a read past the input.
#include "engine/shaders/shader_constant.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> bytes(data, data + size); // exact size: any overread is caught
    std::vector<ShaderConstantInfo> params;
    std::vector<std::vector<u8>> defaults;
    std::string error;
    if (qdReadCgParamTable(bytes.data(), bytes.size(), params, &defaults, error) && defaults.size() != params.size())
        std::abort();
    return 0;
}
