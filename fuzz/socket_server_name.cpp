// Arbitrary bytes as a response to the first-name reader.
// max_len: 70000
#include "game/meta/name_extraction.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 70000)
        return 0;
    ExtractedName name;
    ExtractFirstNameFrom(data, static_cast<Qd::s32>(size), name);
    if (name.count > ExtractedName::kCapacity)
        std::abort();
    return 0;
}
