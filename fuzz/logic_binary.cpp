// max_len: 262144
// The binary logic loader on arbitrary bytes: a description that loads is
// started and run for a few frames.
#include "fuzz/logic_fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return glFuzzLoad(data, size, [](const void* d, Qd::u32 n, GLEngine& e) { return glLoadLogicBinary(d, n, e); });
}
