// The binary logic loader on arbitrary bytes.
#include "fuzz/logic_fuzz_load.h"
#include "logic/core/binary_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return glFuzzLoad(data, size, [](const void* d, Qd::u32 n, GLEngine& e) { return glLoadLogicBinary(d, n, e); });
}
