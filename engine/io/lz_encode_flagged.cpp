// Kind 1 encoder: a greedy parse with the longest match of 3 to 18 bytes
// within 4096 bytes back, the member's earlier content included.
#include "engine/io/lz_encode.h"
#include "engine/io/lz_match_finder.h"

namespace Qd {

namespace {
// Writes groups of up to eight items behind a flag byte, where a set bit, lowest first, marks a
// two-byte match and a clear one a literal.
constexpr size_t Window = 4096;
constexpr u32 MinMatch = 3;
constexpr u32 MaxMatch = 18;
constexpr int Depth = 64;
} // namespace

void qdzEncodeFlagged(const u8* data, size_t start, size_t end, std::vector<u8>& out) {
    size_t history = start > Window ? start - Window : 0;
    const u8* base = data + history;
    size_t size = end - history;
    LzMatchFinder finder(base, size, Window, Depth);
    size_t pos = start - history;
    size_t flagAt = 0;
    int item = 8;
    while (pos < size) {
        if (item == 8) {
            // The flag byte is reserved now and filled in as items follow. It is kept as an index
            // because push_back may move the buffer.
            flagAt = out.size();
            out.push_back(0);
            item = 0;
        }
        LzMatch found[Depth];
        int n = finder.find(pos, size, MinMatch, MaxMatch, true, found, Depth);
        LzMatch best = n > 0 ? found[n - 1] : LzMatch{0, 0};
        if (best.length >= MinMatch) {
            // Distance less one takes 12 bits and length less 3 takes 4. Distance 300 with length
            // 10 gives d = 0x12B, written as 0xB7, 0x12.
            u32 d = best.distance - 1;
            out[flagAt] |= static_cast<u8>(1u << item);
            out.push_back(static_cast<u8>(((d & 0x0F) << 4) | (best.length - MinMatch)));
            out.push_back(static_cast<u8>(d >> 4));
            pos += best.length;
        } else {
            out.push_back(base[pos]);
            ++pos;
        }
        ++item;
    }
}

} // namespace Qd
