// Generated avatars: a 5 x 5 grid of cells mirrored left to right, cells and
// background in two colours, all drawn from a mix of the user's id.
#include "os/online/online.h"

namespace Qd {

namespace {
// Each step can be undone, so different ids give different results; 0 stays 0.
u64 mix(u64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}
} // namespace

s32 osAvatarSide(s32 kind)
{
    switch (kind) {
    case 0: return 184;
    case 1: return 64;
    case 2: return 32;
    default: return 0;
    }
}

bool osGenerateAvatar(u64 user, s32 kind, OsAvatarImage& image)
{
    image = {};
    s32 side = osAvatarSide(kind);
    if (side == 0 || user == 0)
        return false;
    u64 h = mix(user);
    // Foreground channels lie in 64..191 and background channels in 209..240, so the two colours
    // can never coincide.
    u8 fg[3] = {static_cast<u8>(64 + (h & 0x7f)), static_cast<u8>(64 + ((h >> 8) & 0x7f)),
                static_cast<u8>(64 + ((h >> 16) & 0x7f))};
    u8 bg[3] = {static_cast<u8>(0xf0 - ((h >> 24) & 0x1f)), static_cast<u8>(0xf0 - ((h >> 29) & 0x1f)),
                static_cast<u8>(0xf0 - ((h >> 34) & 0x1f))};
    u64 cells = mix(h ^ 0x9e3779b97f4a7c15ull);
    image.width = side;
    image.height = side;
    image.rgba.resize(static_cast<std::size_t>(side) * side * 4);
    for (s32 y = 0; y < side; ++y) {
        for (s32 x = 0; x < side; ++x) {
            // Integer scaling spreads the remainder when side is not a multiple of 5: at 32 pixels
            // the cells are 7, 6, 7, 6 and 6 wide. Columns 3 and 4 fold onto 1 and 0, so 15 bits
            // of cells decide the picture; cell (4, 2) reads bit 2 * 3 + 0 = 6.
            s32 cx = x * 5 / side, cy = y * 5 / side;
            s32 col = cx < 3 ? cx : 4 - cx;
            bool on = (cells >> (cy * 3 + col)) & 1u;
            const u8* c = on ? fg : bg;
            u8* p = &image.rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 0xff;
        }
    }
    return true;
}

} // namespace Qd
