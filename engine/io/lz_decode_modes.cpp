// Kinds 13 and 14: blocks of stored bytes or of flag-byte groups whose
// matches take their distance and length widths from the block's mode.
#include "engine/io/lz_decode.h"
#include "engine/io/lz_decode_copy.h"

#include <cstring>

namespace Qd {

namespace {

// The most payload one group reads after its flag byte.
constexpr size_t GroupMaxPayload = 8 * 2;

} // namespace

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
            std::memcpy(out, p, n);
            out += n;
            p += n;
            continue;
        }
        const u32 k = (mode - 1) / 3 + 1;
        const u32 scaleShift = (mode - 1) % 3;
        const u32 distBits = 8 + k;
        const u32 distMask = (1u << distBits) - 1;
        // A group writes at most eight of the mode's longest matches, plus
        // the pieces a wide copy may write from the last one on.
        const size_t groupMaxOutput = 8 * ((0xFFFFu >> distBits) + 3) + LzCopyFastReach;
        u32 items = 0;
        while (items < count) {
            if (p >= end)
                return false;
            u32 flags = *p++;
            const u32 groupItems = count - items < 8 ? count - items : 8;
            items += groupItems;
            if (static_cast<size_t>(end - p) >= GroupMaxPayload &&
                static_cast<size_t>(outEnd - out) >= groupMaxOutput) {
                // The whole group fits both buffers: only distances need a test.
                for (u32 i = 0; i < groupItems; ++i, flags >>= 1) {
                    if (!(flags & 1)) {
                        *out++ = *p++;
                        continue;
                    }
                    u32 w = static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8);
                    p += 2;
                    size_t dist = static_cast<size_t>((w & distMask) + 1) << scaleShift;
                    size_t len = (w >> distBits) + 3;
                    if (dist > static_cast<size_t>(out - destination))
                        return false;
                    lzCopyMatchFast(out, dist, len);
                    out += len;
                }
                continue;
            }
            for (u32 i = 0; i < groupItems; ++i, flags >>= 1) {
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
                    lzCopyMatch(out, dist, len, outEnd);
                    out += len;
                }
            }
        }
    }
    return true;
}

} // namespace Qd
