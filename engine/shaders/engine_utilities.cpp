/*
 * Compares and unpacks packed colours byte by byte and defines the path separator.
 */
#include "engine/shaders/engine_utilities.h"

#include <cstring>

namespace Qd {

namespace {
constexpr u32 kInverse255Bits = 0x3B808081u;
const char kBackslash[] = "\\";
} // namespace

// The size less 1 leaves out the terminating zero, giving a length of 1.
const PureString qdPathSeparator(kBackslash, static_cast<s32>(sizeof kBackslash - 1));

u32 qdColorDiffers(const u32* a, const u32* b)
{
    const u8* x = reinterpret_cast<const u8*>(a);
    const u8* y = reinterpret_cast<const u8*>(b);
    for (int k = 0; k < 4; ++k)
        if (x[k] != y[k])
            return 1;
    return 0;
}

void qdUnpackColor(float out[4], u32 colour)
{
    float scale;
    // Copying the bits fixes the factor exactly.
    std::memcpy(&scale, &kInverse255Bits, sizeof scale);
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<float>((colour >> (8 * k)) & 0xFFu) * scale;
}

} // namespace Qd
