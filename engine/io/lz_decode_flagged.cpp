// Kind 1: groups of a flag byte (least significant bit first) and eight items,
// each a literal byte or a two-byte match into the 4 KiB history ring.
#include "engine/io/lz_decode.h"

namespace Qd {

namespace {

constexpr size_t GroupMaxOutput = 8 * 18;
constexpr size_t GroupMaxPayload = 1 + 8 * 2;

} // namespace

bool qdzDecodeFlagged(QdzRing& ring, u8* destination, const u8* payload, size_t payloadSize,
                      size_t outSize) {
    const u8* p = payload;
    const u8* end = payload + payloadSize;
    u8* out = destination;
    u8* outEnd = destination + outSize;
    u8* r = ring.data;
    const u32 mask = ring.mask;
    u32 counter = ring.counter;

    // Whole groups without bounds tests while any group fits in both buffers;
    // only the distance needs a test until the ring holds a full window.
    while (static_cast<size_t>(outEnd - out) > GroupMaxOutput &&
           static_cast<size_t>(end - p) >= GroupMaxPayload) {
        u32 flags = *p++;
        for (int i = 0; i < 8; ++i, flags >>= 1) {
            if (!(flags & 1)) {
                u8 b = *p++;
                *out++ = b;
                r[counter++ & mask] = b;
            } else {
                u32 b0 = p[0], b1 = p[1];
                p += 2;
                u32 len = (b0 & 0x0F) + 3;
                u32 dist = ((b1 << 4) | (b0 >> 4)) + 1;
                if (dist > counter) {
                    ring.counter = counter;
                    return false;
                }
                u32 from = counter - dist;
                for (u32 k = 0; k < len; ++k) {
                    u8 b = r[from++ & mask];
                    *out++ = b;
                    r[counter++ & mask] = b;
                }
            }
        }
    }

    while (out < outEnd) {
        if (p >= end)
            break;
        u32 flags = *p++;
        for (int i = 0; i < 8 && out < outEnd; ++i, flags >>= 1) {
            if (!(flags & 1)) {
                if (p >= end)
                    goto fail;
                u8 b = *p++;
                *out++ = b;
                r[counter++ & mask] = b;
            } else {
                if (end - p < 2)
                    goto fail;
                u32 b0 = p[0], b1 = p[1];
                p += 2;
                u32 len = (b0 & 0x0F) + 3;
                u32 dist = ((b1 << 4) | (b0 >> 4)) + 1;
                if (dist > counter || len > static_cast<size_t>(outEnd - out))
                    goto fail;
                u32 from = counter - dist;
                for (u32 k = 0; k < len; ++k) {
                    u8 b = r[from++ & mask];
                    *out++ = b;
                    r[counter++ & mask] = b;
                }
            }
        }
    }
    ring.counter = counter;
    return out == outEnd;

fail:
    ring.counter = counter;
    return false;
}

} // namespace Qd
