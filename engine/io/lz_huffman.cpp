#include "engine/io/lz_huffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Qd {

namespace {

// Counts per length; false when a length is out of range.
bool countLengths(const u8* lengths, int n, int* count) {
    std::memset(count, 0, sizeof(int) * (LzMaxCodeLength + 1));
    for (int i = 0; i < n; ++i) {
        if (lengths[i] > LzMaxCodeLength)
            return false;
        ++count[lengths[i]];
    }
    count[0] = 0;
    return true;
}

} // namespace

bool qdzBuildDeflateTable(const u8* lengths, int n, LzDeflateTable& table) {
    return lzBuildDeflateOrder<LzDeflateTable::RootBits, u16>(
        lengths, n, table.entries, table.subBits, [](int sym, int len) { return LzDeflateTable::entry(sym, len); },
        [](u32 offset) { return static_cast<u16>(0x8000 | offset); },
        [](u16 e) -> u32 { return e & 0x8000 ? e & 0x7FFFu : 0; });
}

bool qdzBuildLongestFirstTable(const u8* lengths, int n, LzLongestFirstTable& table) {
    if (n < 0 || n > LzLongestFirstTable::MaxSymbols)
        return false;
    int count[LzMaxCodeLength + 1];
    if (!countLengths(lengths, n, count))
        return false;
    int maxLen = 0;
    for (int len = 1; len <= LzMaxCodeLength; ++len)
        if (count[len])
            maxLen = len;
    constexpr int Root = LzLongestFirstTable::RootBits;
    table.bits = maxLen;
    table.longRoot = 0;
    std::memset(table.entries, 0, sizeof(u16) << Root);
    if (maxLen == 0)
        return true; // no symbols: every decode fails
    u32 first[LzMaxCodeLength + 2];
    first[maxLen] = 0;
    for (int len = maxLen - 1; len >= 1; --len)
        first[len] = (first[len + 1] + static_cast<u32>(count[len + 1])) >> 1;
    // Longest first, each length's codes span [first << (maxLen - len),
    // (first + count) << (maxLen - len)) of the maxLen-bit values; the code is
    // prefix-free exactly when each length's span starts at or after the end
    // of the longer ones' and ends inside the values.
    u32 end = 0;
    u32 longEnd = 0; // end of the codes longer than the first level
    for (int len = maxLen; len >= 1; --len) {
        if (first[len] + static_cast<u32>(count[len]) > (1u << len))
            return false;
        if (count[len] == 0)
            continue;
        if ((first[len] << (maxLen - len)) < end)
            return false; // a shorter code is a prefix of a longer one
        end = (first[len] + static_cast<u32>(count[len])) << (maxLen - len);
        if (len > Root)
            longEnd = end;
    }
    // The long codes' first-level indexes: every index whose values reach
    // below their end (the shorter codes start at whole indexes past it).
    u16* const second = table.entries + (1u << Root);
    if (longEnd > 0) {
        const int shift = maxLen - Root;
        table.longRoot = (longEnd + (1u << shift) - 1) >> shift;
        std::memset(second, 0, sizeof(u16) * (table.longRoot << shift));
    }
    for (int sym = 0; sym < n; ++sym) {
        int len = lengths[sym];
        if (len == 0)
            continue;
        u32 c = first[len]++;
        const u16 entry = static_cast<u16>(sym | (len << 12));
        if (len > Root)
            std::fill(second + (c << (maxLen - len)), second + ((c + 1) << (maxLen - len)), entry);
        else
            std::fill(table.entries + (c << (Root - len)), table.entries + ((c + 1) << (Root - len)), entry);
    }
    return true;
}

// ---- Encoder side.

namespace {

// Leaf depths of a Huffman tree over the given counts (all nonzero, at least
// two), built with a second queue for the inner nodes.
int huffmanDepths(const std::vector<std::pair<u32, int>>& leaves, std::vector<int>& depth) {
    size_t m = leaves.size();
    // Nodes 0..m-1 are leaves in sorted order, m.. are inner nodes.
    std::vector<u64> weight(2 * m);
    std::vector<int> parent(2 * m, -1);
    for (size_t i = 0; i < m; ++i)
        weight[i] = leaves[i].first;
    size_t leaf = 0, innerHead = m, innerTail = m;
    auto takeSmallest = [&]() -> size_t {
        if (leaf < m && (innerHead == innerTail || weight[leaf] <= weight[innerHead]))
            return leaf++;
        return innerHead++;
    };
    for (size_t k = 0; k + 1 < m; ++k) {
        size_t a = takeSmallest();
        size_t b = takeSmallest();
        weight[innerTail] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<int>(innerTail);
        ++innerTail;
    }
    // The root is the last inner node; depths follow parents downwards.
    std::vector<int> nodeDepth(2 * m, 0);
    int deepest = 0;
    for (size_t node = innerTail - 1; node-- > 0;) {
        nodeDepth[node] = nodeDepth[parent[node]] + 1;
    }
    depth.assign(m, 0);
    for (size_t i = 0; i < m; ++i) {
        depth[i] = nodeDepth[i];
        deepest = std::max(deepest, depth[i]);
    }
    return deepest;
}

} // namespace

void lzHuffmanLengths(const u32* counts, int n, int maxLength, u8* lengths) {
    std::memset(lengths, 0, static_cast<size_t>(n));
    std::vector<u32> work(counts, counts + n);
    std::vector<std::pair<u32, int>> leaves;
    std::vector<int> depth;
    for (;;) {
        leaves.clear();
        for (int s = 0; s < n; ++s)
            if (work[s])
                leaves.push_back({work[s], s});
        if (leaves.empty())
            return;
        if (leaves.size() == 1) {
            lengths[leaves[0].second] = 1;
            return;
        }
        std::stable_sort(leaves.begin(), leaves.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (huffmanDepths(leaves, depth) <= maxLength) {
            for (size_t i = 0; i < leaves.size(); ++i)
                lengths[leaves[i].second] = static_cast<u8>(depth[i]);
            return;
        }
        for (u32& c : work)
            c = (c + 1) / 2;
    }
}

void lzDeflateCodes(const u8* lengths, int n, u16* codes) {
    int count[LzMaxCodeLength + 1] = {};
    for (int i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    int next[LzMaxCodeLength + 1];
    int code = 0;
    next[0] = 0;
    for (int len = 1; len <= LzMaxCodeLength; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (int i = 0; i < n; ++i)
        codes[i] = lengths[i] ? static_cast<u16>(next[lengths[i]]++) : 0;
}

void lzLongestFirstCodes(const u8* lengths, int n, u16* codes) {
    int count[LzMaxCodeLength + 1] = {};
    int maxLen = 0;
    for (int i = 0; i < n; ++i) {
        ++count[lengths[i]];
        maxLen = std::max<int>(maxLen, lengths[i]);
    }
    u32 first[LzMaxCodeLength + 2] = {};
    for (int len = maxLen - 1; len >= 1; --len)
        first[len] = (first[len + 1] + static_cast<u32>(count[len + 1])) >> 1;
    for (int i = 0; i < n; ++i)
        codes[i] = lengths[i] ? static_cast<u16>(first[lengths[i]]++) : 0;
}

} // namespace Qd
