// Kinds 13 and 14: blocks of stored bytes or of flag-byte groups whose
// matches take their distance and length widths from the block's mode.
#include "engine/io/lz_decode.h"

#include <cstring>

namespace Qd {

bool qdzDecodeModes(const u8* payload, size_t payloadSize, u8* destination, size_t outSize) {
    const u8* p = payload;
    const u8* end = payload + payloadSize;
    u8* out = destination;
    u8* const outEnd = destination + outSize;

    while (out < outEnd) {
        if (end - p < 2)
            return false;
        u32 h = static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8);
        p += 2;
        u32 count = h & 0x0FFF;
        u32 mode = h >> 12;
        if (mode == 0) {
            size_t n = count + 1;
            if (static_cast<size_t>(end - p) < n || static_cast<size_t>(outEnd - out) < n)
                return false;
            for (size_t i = 0; i < n; ++i)
                out[i] = p[i];
            out += n;
            p += n;
            continue;
        }
        const u32 k = (mode - 1) / 3 + 1;
        const u32 scaleShift = (mode - 1) % 3;
        const u32 distBits = 8 + k;
        const u32 distMask = (1u << distBits) - 1;
        u32 items = 0;
        while (items < count) {
            if (p >= end)
                return false;
            u32 flags = *p++;
            for (int i = 0; i < 8 && items < count; ++i, ++items, flags >>= 1) {
                if (!(flags & 1)) {
                    if (p >= end || out >= outEnd)
                        return false;
                    *out++ = *p++;
                } else {
                    if (end - p < 2)
                        return false;
                    u32 w = static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8);
                    p += 2;
                    size_t dist = static_cast<size_t>((w & distMask) + 1) << scaleShift;
                    size_t len = (w >> distBits) + 3;
                    if (dist > static_cast<size_t>(out - destination) ||
                        len > static_cast<size_t>(outEnd - out))
                        return false;
                    const u8* from = out - dist;
                    if (dist >= len) {
                        std::memcpy(out, from, len);
                    } else {
                        for (size_t j = 0; j < len; ++j)
                            out[j] = from[j]; // overlapping: repeats the pattern
                    }
                    out += len;
                }
            }
        }
    }
    return true;
}

} // namespace Qd
