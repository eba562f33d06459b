// Huffman code tables of the compressed payloads: the decoding tables of the
// two canonical code orders, and the encoder's code lengths and codes.
//
// Deflate order (kinds 3 and 4): shorter codes take the smaller values, as in
// RFC 1951 section 3.2.2. Longest-first order (kind 2): the longest codes take
// the smallest values. Within one length, codes go to symbols in increasing
// symbol order in both.
#pragma once
#include "engine/core/types.h"
#include "engine/io/lz_bits.h"

#include <algorithm>
#include <vector>

namespace Qd {

inline constexpr int LzMaxCodeLength = 15;

// Deflate-order decoding table: an 11-bit first level; longer codes continue
// in sub-tables of a fixed width per table. An entry holds the code length
// (bits 0-3; 0 = no code) and the symbol (bits 4-12); bit 15 marks a link to
// a sub-table whose offset is in bits 0-14. The length sits lowest so that
// dropping the code's bits needs no shift of the entry.
struct LzDeflateTable {
    static constexpr int RootBits = 11;
    static constexpr int MaxSymbols = 512;
    u16 entries[(1 << RootBits) + MaxSymbols * (1 << (LzMaxCodeLength - RootBits))];
    int subBits = 0;

    static constexpr u16 entry(int symbol, int length) { return static_cast<u16>((symbol << 4) | length); }

    // Decodes one symbol from a reader holding at least 15 bits; -1 when the
    // bits match no code.
    int decode(LzBitReader& br) const {
        u64 bits = br.bits();
        u32 e = entries[bits >> (64 - RootBits)];
        if (e & 0x8000) [[unlikely]]
            e = entries[(e & 0x7FFF) + static_cast<u32>((bits << RootBits) >> (64 - subBits))];
        const int len = static_cast<int>(e & 15);
        if (len == 0) [[unlikely]]
            return -1;
        br.drop(len);
        return static_cast<int>(e >> 4);
    }
};

// Builds a deflate-order table from n (at most 512) code lengths of 0-15.
// An incomplete code is accepted (its unused bit patterns decode as -1); an
// over-subscribed one is refused.
bool qdzBuildDeflateTable(const u8* lengths, int n, LzDeflateTable& table);

// The deflate-order table builder of every entry layout: a first level of
// Root bits, then sub-tables of subBits (set here) for longer codes.
// make(symbol, length) gives a code's entry, link(offset) a first-level entry
// naming the sub-table at offset (always at least 1 << Root), and
// linkOffset(entry) that offset, or 0 for an entry that is no link. Unused bit
// patterns hold 0. Refuses more than 512 symbols, a length above 15 and an
// over-subscribed code; accepts an incomplete one.
template <int Root, typename Entry, typename Make, typename Link, typename LinkOffset>
bool lzBuildDeflateOrder(const u8* lengths, int n, Entry* entries, int& subBits, Make make, Link link,
                         LinkOffset linkOffset) {
    if (n < 0 || n > LzDeflateTable::MaxSymbols)
        return false;
    int count[LzMaxCodeLength + 1] = {};
    for (int i = 0; i < n; ++i) {
        if (lengths[i] > LzMaxCodeLength)
            return false;
        ++count[lengths[i]];
    }
    count[0] = 0;
    // Refuse an over-subscribed code: it is not prefix-free.
    int left = 1;
    int maxLen = 0;
    for (int len = 1; len <= LzMaxCodeLength; ++len) {
        left <<= 1;
        left -= count[len];
        if (left < 0)
            return false;
        if (count[len])
            maxLen = len;
    }
    // With count[0] forced to 0, the first code of length 1 is 0 as RFC 1951
    // section 3.2.2 has it.
    int next[LzMaxCodeLength + 1];
    int code = 0;
    next[0] = 0;
    for (int len = 1; len <= LzMaxCodeLength; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    subBits = maxLen > Root ? maxLen - Root : 0;
    std::fill(entries, entries + (1u << Root), Entry(0));
    u32 used = 1u << Root;
    for (int sym = 0; sym < n; ++sym) {
        const int len = lengths[sym];
        if (len == 0)
            continue;
        const u32 c = static_cast<u32>(next[len]++);
        const Entry entry = make(sym, len);
        if (len <= Root) {
            Entry* first = entries + (c << (Root - len));
            std::fill(first, first + (1u << (Root - len)), entry);
        } else {
            const int extra = len - Root;
            Entry& slot = entries[c >> extra];
            u32 offset = linkOffset(slot);
            if (offset == 0) {
                offset = used;
                slot = link(offset);
                std::fill(entries + used, entries + used + (1u << subBits), Entry(0));
                used += 1u << subBits;
            }
            Entry* first = entries + offset + ((c & ((1u << extra) - 1)) << (subBits - extra));
            std::fill(first, first + (1u << (subBits - extra)), entry);
        }
    }
    return true;
}

// Longest-first decoding table. The longest codes take the smallest values,
// so the codes longer than RootBits all lie below the others: a first level
// indexed by the next RootBits bits holds every shorter code, and its indexes
// below `longRoot` instead send the lookup to the second part, indexed by the
// next `bits` bits (the longest code length) at entries + (1 << RootBits).
// The common short codes thus sit in a small table that each chunk fills
// quickly. An entry holds the symbol (bits 0-11) and the code length (bits
// 12-15; 0 = no code).
struct LzLongestFirstTable {
    static constexpr int MaxSymbols = 4096;
    static constexpr int RootBits = 11;
    u16 entries[(1 << RootBits) + (1 << LzMaxCodeLength)];
    int bits = 0;
    u32 longRoot = 0; // first-level indexes below it lead to the second part

    // Decodes one symbol from a reader holding at least 15 bits; -1 when the
    // bits match no code.
    int decode(LzBitReader& br) const;
};

// A table's lookup fields copied into a decoder's locals, which the compiler
// can keep in registers across the output stores (byte stores may alias the
// table).
struct LzLongestFirstLookup {
    const u16* entries;
    u32 longRoot;
    int bits;

    explicit LzLongestFirstLookup(const LzLongestFirstTable& t) : entries(t.entries), longRoot(t.longRoot), bits(t.bits) {}

    int decode(LzBitReader& br) const {
        const u64 b = br.bits();
        const u32 top = static_cast<u32>(b >> (64 - LzLongestFirstTable::RootBits));
        u32 e;
        if (top >= longRoot) [[likely]]
            e = entries[top];
        else
            e = entries[(1u << LzLongestFirstTable::RootBits) + static_cast<u32>(b >> (64 - bits))];
        const int len = static_cast<int>(e >> 12);
        if (len == 0) [[unlikely]]
            return -1;
        br.drop(len);
        return static_cast<int>(e & 0xFFF);
    }
};

inline int LzLongestFirstTable::decode(LzBitReader& br) const { return LzLongestFirstLookup(*this).decode(br); }

// Builds a longest-first table from n (at most 4096) code lengths of 0-15;
// refuses lengths whose codes overlap or do not fit.
bool qdzBuildLongestFirstTable(const u8* lengths, int n, LzLongestFirstTable& table);

// ---- Encoder side.
// Code lengths for symbol counts: a Huffman tree built from the leaves sorted
// by count, with every count halved (rounding up) and the tree rebuilt while
// the deepest leaf passes maxLength. Count 0 gives length 0, a lone symbol
// length 1.
void lzHuffmanLengths(const u32* counts, int n, int maxLength, u8* lengths);
// Canonical codes for the lengths, in deflate or longest-first order.
void lzDeflateCodes(const u8* lengths, int n, u16* codes);
void lzLongestFirstCodes(const u8* lengths, int n, u16* codes);

// One symbol of a run-coded code-length table, with its extra-bits value.
struct RunSymbol {
    u8 symbol;
    u8 extra;
};

// A run of zero lengths: 18 for 11-138 zeros, 17 for 3-10, single zeros for
// the rest. Both code-length table formats share this part.
inline void lzRunCodeZeros(int run, std::vector<RunSymbol>& out) {
    int left = run;
    while (left >= 11) {
        int r = std::min(left, 138);
        out.push_back({18, static_cast<u8>(r - 11)});
        left -= r;
    }
    if (left >= 3) {
        out.push_back({17, static_cast<u8>(left - 3)});
        left = 0;
    }
    while (left-- > 0)
        out.push_back({0, 0});
}

} // namespace Qd
