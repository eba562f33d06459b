/*
 * Finds earlier occurrences of the bytes at a position by keeping, for each three-byte hash, a
 * linked chain of positions through m_head and m_prev. A lookup first inserts what lies before it,
 * then walks its chain from nearest to farthest and measures candidates against the data.
 * Insertion never goes back, so lookups on one finder should move forward.
 */
#include "engine/io/lz_match_finder.h"

#include <cstring>

namespace Qd {

LzMatchFinder::LzMatchFinder(const u8* data, size_t size, size_t window, int depth)
    : m_data(data), m_size(size), m_window(window), m_depth(depth), m_head(size_t(1) << HashBits, 0),
      m_prev(size, 0) {}

u32 LzMatchFinder::hashAt(size_t pos) const {
    u32 v = static_cast<u32>(m_data[pos]) | (static_cast<u32>(m_data[pos + 1]) << 8) |
            (static_cast<u32>(m_data[pos + 2]) << 16);
    return (v * 2654435761u) >> (32 - HashBits);
}

void LzMatchFinder::insertUpTo(size_t pos) {
    if (pos > m_size)
        pos = m_size;
    for (; m_inserted < pos; ++m_inserted) {
        // The last two positions have no three bytes to hash; they are counted as inserted but
        // join no chain.
        if (m_inserted + 3 > m_size)
            continue;
        u32 h = hashAt(m_inserted);
        m_prev[m_inserted] = m_head[h];
        m_head[h] = static_cast<u32>(m_inserted + 1);
    }
}

u32 LzMatchFinder::matchLength(size_t a, size_t b, size_t limit, u32 maxLength) const {
    size_t room = limit - b;
    size_t maxLen = maxLength < room ? maxLength : room;
    size_t n = 0;
    while (n + 8 <= maxLen) {
        u64 x, y;
        std::memcpy(&x, m_data + a + n, 8);
        std::memcpy(&y, m_data + b + n, 8);
        // With little-endian loads the lowest differing bit lies in the first differing byte:
        // lowest bit 19 gives 19 >> 3 = 2 more equal bytes.
        if (x != y)
            return static_cast<u32>(n + (__builtin_ctzll(x ^ y) >> 3));
        n += 8;
    }
    while (n < maxLen && m_data[a + n] == m_data[b + n])
        ++n;
    return static_cast<u32>(n);
}

int LzMatchFinder::find(size_t pos, size_t limit, u32 minLength, u32 maxLength, bool longestOnly,
                        LzMatch* out, int maxOut) {
    insertUpTo(pos);
    int found = 0;
    if (pos + 3 > m_size || pos >= limit)
        return 0;
    u32 best = minLength - 1;
    u32 link = m_head[hashAt(pos)];
    for (int steps = 0; link != 0 && steps < m_depth && found < maxOut; ++steps) {
        size_t cand = link - 1;
        size_t dist = pos - cand;
        // Chains run toward smaller positions, so once one candidate is too far the rest are too.
        if (dist > m_window)
            break;
        link = m_prev[cand];
        if (longestOnly && best >= maxLength)
            break;
        // Quick reject: the byte just past the best length must match.
        if (longestOnly && pos + best < limit && m_data[cand + best] != m_data[pos + best])
            continue;
        u32 len = matchLength(cand, pos, limit, maxLength);
        if (len < minLength)
            continue;
        if (longestOnly) {
            if (len <= best)
                continue;
            best = len;
        }
        out[found++] = {len, static_cast<u32>(dist)};
    }
    return found;
}

} // namespace Qd
