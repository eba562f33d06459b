// Hash-chain match finder of the payload encoders: positions of a buffer are
// inserted in order and each lookup walks the earlier positions whose next
// three bytes hash alike, nearest first, within a window.
#pragma once
#include "engine/core/types.h"
#include <cstddef>
#include <vector>

namespace Qd {

struct LzMatch {
    u32 length;
    u32 distance;
};

class LzMatchFinder {
public:
    // data[0, size) is searched; window is the largest distance, depth the
    // number of chain links followed per lookup.
    LzMatchFinder(const u8* data, size_t size, size_t window, int depth);

    // Adds positions [next inserted, pos) to the chains without searching.
    void insertUpTo(size_t pos);
    // Inserts everything before pos, then lists the matches at pos of length
    // minLength to maxLength not running past limit. longestOnly keeps only
    // matches longer than every nearer one (lengths increasing); otherwise
    // every candidate is listed, nearest first. Returns the count (at most
    // maxOut).
    int find(size_t pos, size_t limit, u32 minLength, u32 maxLength, bool longestOnly, LzMatch* out,
             int maxOut);

    // Length of the common run of data at a and b (a < b), at most maxLength
    // and not passing limit from b.
    u32 matchLength(size_t a, size_t b, size_t limit, u32 maxLength) const;

private:
    static constexpr int HashBits = 16;
    u32 hashAt(size_t pos) const;

    const u8* m_data;
    size_t m_size;
    size_t m_window;
    int m_depth;
    size_t m_inserted = 0;
    std::vector<u32> m_head; // position + 1, 0 = none
    std::vector<u32> m_prev;
};

} // namespace Qd
