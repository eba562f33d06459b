// Kind 2 encoder: a lazy parse over the 32 KiB history (the member's earlier
// content included), two-byte matches at short distances, and two
// longest-first code tables written with their run-coded lengths.
#include "engine/io/lz_bits.h"
#include "engine/io/lz_codes.h"
#include "engine/io/lz_encode.h"
#include "engine/io/lz_huffman.h"
#include "engine/io/lz_match_finder.h"

#include <algorithm>

namespace Qd {

namespace {

// Parses the whole range into tokens first, since the code tables precede the data and need the
// complete symbol counts. The tokens are then counted, the counts become code lengths and codes,
// and both tables are written ahead of the coded tokens. During the parse the match finder
// supplies matches of three bytes or more, and a separate pair table is asked only where it has
// none.
constexpr u32 MinMatch = 3;
constexpr u32 MaxMatch = 258;
constexpr u32 ShortMatchWindow = 128; // two-byte matches reach this far back
constexpr int CodeLengthSymbols = 19;
constexpr int DistanceSymbols = 30;

// Literals and two-byte matches use only the symbol; their other fields stay 0 and are not
// written.
struct Token {
    u16 symbol;     // literal/length symbol
    u16 lengthBits; // length extra value
    u16 distSymbol; // distance symbol (matches of 3 or more)
    u16 distBits;   // distance extra value
};

// Searches down from the top code for the last base not above len. The length must be at least the
// first base, or the index would run below 0.
int lengthCode(u32 len) {
    int c = 27;
    while (LzDeflateLengthBase[c] > len)
        --c;
    return c;
}

int distanceCode(u32 d) {
    int c = DistanceSymbols - 1;
    while (LzDeflateDistanceBase[c] > d)
        --c;
    return c;
}

// Run-codes the lengths: zero runs of 11-138 as 18 and of 3-10 as 17; a run
// of four or more equal nonzero lengths as the length followed by 16 for the
// next 3-6 repeats.
void runCode(const u8* lengths, int n, std::vector<RunSymbol>& out) {
    int i = 0;
    while (i < n) {
        u8 v = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == v)
            ++run;
        if (v == 0) {
            lzRunCodeZeros(run, out);
        } else {
            // The length is stated at the start of each run, so a 16 refers to the length just
            // before it. Five equal lengths become the length and a 16 with extra 1, for four
            // repeats.
            out.push_back({v, 0});
            int left = run - 1;
            while (left >= 3) {
                int r = std::min(left, 6);
                out.push_back({16, static_cast<u8>(r - 3)});
                left -= r;
            }
            while (left-- > 0)
                out.push_back({v, 0});
        }
        i += run;
    }
}

// Writes the number of lengths, the 19 lengths of the code that packs them, then the runs. With n
// = 0, as for distances when no match of 3 or more was found, no runs follow.
void writeTable(LzBitWriter& bw, const u8* lengths, int n) {
    std::vector<RunSymbol> runs;
    runCode(lengths, n, runs);
    u32 counts[CodeLengthSymbols] = {};
    for (const RunSymbol& r : runs)
        ++counts[r.symbol];
    u8 clLengths[CodeLengthSymbols];
    lzHuffmanLengths(counts, CodeLengthSymbols, 7, clLengths);
    u16 clCodes[CodeLengthSymbols];
    lzLongestFirstCodes(clLengths, CodeLengthSymbols, clCodes);
    bw.put(static_cast<u32>(n), 16);
    for (int i = 0; i < CodeLengthSymbols; ++i)
        bw.put(clLengths[i], 3);
    for (const RunSymbol& r : runs) {
        bw.put(clCodes[r.symbol], clLengths[r.symbol]);
        if (r.symbol == 16)
            bw.put(r.extra, 2);
        else if (r.symbol == 17)
            bw.put(r.extra, 3);
        else if (r.symbol == 18)
            bw.put(r.extra, 7);
    }
}

// Symbols after the last one with a nonzero length are left out.
int trimmedSize(const u8* lengths, int n) {
    while (n > 0 && lengths[n - 1] == 0)
        --n;
    return n;
}

} // namespace

void qdzEncodeHuffman(const u8* data, size_t start, size_t end, int level, std::vector<u8>& out) {
    size_t history = start > LzHuffmanMaxDistance ? start - LzHuffmanMaxDistance : 0;
    const u8* base = data + history;
    size_t size = end - history;
    // The division binds before the shift: level 1 gives 4 << 0 = 4, level 6 gives 4 << 3 = 32 and
    // level 9 gives 4 << 4 = 64.
    int depth = 4 << std::clamp(level, 1, 9) / 2; // 4 to 64 chain links
    LzMatchFinder finder(base, size, LzHuffmanMaxDistance, depth);
    std::vector<u32> last2(65536, 0); // position + 1 of the latest two-byte pair
    size_t pairsDone = 0;
    // Enters the pairs of all positions before pos, catching up on those that matches jumped over.
    // Position pos itself stays out, so a lookup there finds only earlier pairs.
    auto pairsUpTo = [&](size_t pos) {
        for (; pairsDone < pos && pairsDone + 1 < size; ++pairsDone)
            last2[base[pairsDone] | (base[pairsDone + 1] << 8)] = static_cast<u32>(pairsDone + 1);
        if (pairsDone < pos)
            pairsDone = pos;
    };
    auto longest = [&](size_t pos) -> LzMatch {
        LzMatch found[64];
        int n = finder.find(pos, size, MinMatch, MaxMatch, true, found, 64);
        return n > 0 ? found[n - 1] : LzMatch{0, 0};
    };

    std::vector<Token> tokens;
    size_t pos = start - history;
    LzMatch cur = longest(pos);
    while (pos < size) {
        LzMatch next{0, 0};
        // Looks one byte ahead before accepting a match. If the next one wins, it is carried over
        // in cur; if not, the jump of at least 3 passes pos + 1. So each position is searched at
        // most once, in rising order.
        if (cur.length >= MinMatch && pos + 1 < size) {
            next = longest(pos + 1);
            if (next.length > cur.length) {
                // A longer match one byte on: take this byte as a literal.
                tokens.push_back({base[pos], 0, 0, 0});
                ++pos;
                cur = next;
                continue;
            }
        }
        if (cur.length >= MinMatch) {
            int c = lengthCode(cur.length);
            int ds = distanceCode(cur.distance);
            tokens.push_back({static_cast<u16>(256 + c),
                              static_cast<u16>(cur.length - LzDeflateLengthBase[c]),
                              static_cast<u16>(ds),
                              static_cast<u16>(cur.distance - LzDeflateDistanceBase[ds])});
            pos += cur.length;
        } else {
            pairsUpTo(pos);
            u32 p2 = pos + 1 < size ? last2[base[pos] | (base[pos + 1] << 8)] : 0;
            if (p2 != 0 && pos - (p2 - 1) <= ShortMatchWindow) {
                u32 d = static_cast<u32>(pos - (p2 - 1));
                // The distance is folded into the symbol itself, so a two-byte match needs no
                // distance code or extra bits.
                tokens.push_back({static_cast<u16>(LzHuffmanShortMatchBias + d), 0, 0, 0});
                pos += 2;
            } else {
                tokens.push_back({base[pos], 0, 0, 0});
                ++pos;
            }
        }
        cur = pos < size ? longest(pos) : LzMatch{0, 0};
    }

    // Room for the short-match symbols above the literals and lengths, one for each distance up to
    // 128.
    constexpr int MaxLit = LzHuffmanShortMatchFirst + ShortMatchWindow;
    u32 litCounts[MaxLit] = {};
    u32 distCounts[DistanceSymbols] = {};
    for (const Token& t : tokens) {
        ++litCounts[t.symbol];
        // Only matches of 3 or more have a distance symbol; counting the 0 held by other tokens
        // would distort the distance code.
        if (t.symbol >= 256 && t.symbol < LzHuffmanShortMatchFirst)
            ++distCounts[t.distSymbol];
    }
    u8 litLengths[MaxLit];
    u8 distLengths[DistanceSymbols];
    lzHuffmanLengths(litCounts, MaxLit, LzMaxCodeLength, litLengths);
    lzHuffmanLengths(distCounts, DistanceSymbols, LzMaxCodeLength, distLengths);
    u16 litCodes[MaxLit];
    u16 distCodes[DistanceSymbols];
    lzLongestFirstCodes(litLengths, MaxLit, litCodes);
    lzLongestFirstCodes(distLengths, DistanceSymbols, distCodes);

    LzBitWriter bw(out);
    writeTable(bw, litLengths, trimmedSize(litLengths, MaxLit));
    writeTable(bw, distLengths, trimmedSize(distLengths, DistanceSymbols));
    for (const Token& t : tokens) {
        bw.put(litCodes[t.symbol], litLengths[t.symbol]);
        // The same test as in the counting loop, so a distance code is written only for tokens
        // that were counted. Length extra bits come before the distance symbol.
        if (t.symbol >= 256 && t.symbol < LzHuffmanShortMatchFirst) {
            int c = t.symbol - 256;
            bw.put(t.lengthBits, LzDeflateLengthExtra[c]);
            bw.put(distCodes[t.distSymbol], distLengths[t.distSymbol]);
            bw.put(t.distBits, LzDeflateDistanceExtra[t.distSymbol]);
        }
    }
    bw.align();
}

} // namespace Qd
