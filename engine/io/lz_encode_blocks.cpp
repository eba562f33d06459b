// Block format encoder (kinds 3 and 4). Per block: a greedy pass gathers
// symbol statistics, an optimal parse over literals, the four repeat
// distances and the match finder's matches picks the cheapest path under
// those prices (and, from level 4, again under the prices of the path before
// it), and the block is written Huffman-coded with the path's own
// code lengths, or stored when that is smaller.
#include "engine/io/lz_bits.h"
#include "engine/io/lz_codes.h"
#include "engine/io/lz_encode.h"
#include "engine/io/lz_huffman.h"
#include "engine/io/lz_match_finder.h"

#include <algorithm>
#include <cstring>

namespace Qd {

namespace {

// Encodes the input block by block: matches are collected once per block, parses choose a path of
// literals and matches, and the last path is written with Huffman codes built from its own counts.
// The parses share the candidate list, and member arrays link them: symbol counts become code
// lengths, and lengths become the prices of the next parse, so fresh counts must be in place
// before each one. The match finder and the pair table live on from block to block, so blocks must
// be encoded in input order.
constexpr int CodeLengthSymbols = 19;
constexpr size_t DefaultBlockSize = 524288;
constexpr size_t MaxBlockSize = (size_t(1) << 24) - 1;
// Above the cost of a real path, yet far enough below the u64 limit that adding a symbol price to
// it cannot wrap.
constexpr u64 Unreached = 0x3FFFFFFFFFFFFFFFull;
// Price in bits of a symbol the counts did not contain. It has no code length, and a price of 0
// would make it look free to the parse.
constexpr u32 UnseenPrice = 16;
constexpr int MaxCandidates = 32;

// The four latest distances, most recent first. Symbols 0-3 name an entry by its index, so the
// order here decides which symbol is written.
struct Reps {
    u32 d[4];
};

// The cheapest known way to reach a position of the block, described by its last step. The repeat
// distances belong to that one path, so a dearer arrival with better repeats is dropped.
struct Node {
    u64 cost;
    u32 distance; // explicit distance of the step (0 for literals and repeats)
    u16 length;   // 0 = literal
    u16 distSymbol;
    Reps reps;
};

// The distance symbol and extra bits of an explicit distance.
struct ExplicitDistance {
    u16 symbol;
    u8 extraBits;
    u32 extra;
};

// Picks the last slot whose base is not above d, so d must be at least the first base. The low
// three bits of the offset go into the symbol and the rest into the extra value: an offset of 21
// in slot s gives symbol 4 + 8s + 5 and extra 2.
ExplicitDistance explicitDistance(u32 d) {
    const auto& slots = LzBlockSlotCodes;
    const u32* it = std::upper_bound(slots.base, slots.base + LzBlockSlots, d);
    int slot = static_cast<int>(it - slots.base) - 1;
    u32 v = d - slots.base[slot];
    return {static_cast<u16>(4 + slot * 8 + (v & 7)), slots.extra[slot], v >> 3};
}

// Repeat distances after coding distance symbol sym (0-3) or an explicit d.
Reps afterRepeat(const Reps& r, int sym) {
    // The used entry moves to the front and those before it shift back by one: {a, b, c, d} after
    // symbol 2 becomes {c, a, b, d}.
    Reps n = r;
    switch (sym) {
    case 0:
        break;
    case 1:
        n.d[0] = r.d[1];
        n.d[1] = r.d[0];
        break;
    case 2:
        n.d[0] = r.d[2];
        n.d[1] = r.d[0];
        n.d[2] = r.d[1];
        break;
    default:
        n.d[0] = r.d[3];
        n.d[1] = r.d[0];
        n.d[2] = r.d[1];
        n.d[3] = r.d[2];
        break;
    }
    return n;
}

// A new distance enters at the front and the oldest one drops out.
Reps afterExplicit(const Reps& r, u32 d) { return {{d, r.d[0], r.d[1], r.d[2]}}; }

// Returns the lowest index when a distance occurs twice. At the start of a block all four entries
// are 1, so distance 1 is found at index 0.
int repeatIndex(const Reps& r, u32 d) {
    for (int i = 0; i < 4; ++i)
        if (r.d[i] == d)
            return i;
    return -1;
}

// One step of a finished path. The distance is 0 for repeats, since their symbol alone identifies
// it.
struct Step {
    u16 length; // 0 = literal
    u16 distSymbol;
    u32 distance;
};

// Run-codes one alphabet's lengths; previous is the last nonzero length and
// carries over to the next alphabet. Runs stay inside the alphabet.
void runCode(const u8* lengths, int n, u8& previous, std::vector<RunSymbol>& out) {
    int i = 0;
    while (i < n) {
        u8 v = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == v)
            ++run;
        if (v == 0) {
            lzRunCodeZeros(run, out);
            i += run;
            continue;
        }
        // A length that differs from the last nonzero one is written out once, and the loop then
        // measures the rest of its run again. Zeros leave previous alone, so a run after a gap can
        // still refer back to it.
        if (v != previous) {
            out.push_back({v, 0});
            previous = v;
            ++i;
            continue;
        }
        // Symbol 16 repeats previous 3 to 6 times, with the count less 3 as its extra value. A run
        // of 8 becomes a 16 with extra 3 and two plain lengths, as the remaining 2 are too few for
        // another 16.
        int left = run;
        while (left >= 3) {
            int r = std::min(left, 6);
            out.push_back({16, static_cast<u8>(r - 3)});
            left -= r;
        }
        while (left-- > 0)
            out.push_back({v, 0});
        i += run;
    }
}

class BlockEncoder {
public:
    // The level sets three things: the search depth, the match length taken without looking
    // further, and the number of parses. Levels 1-3 parse once, 4-6 three times and 7-9 four
    // times.
    BlockEncoder(const u8* data, size_t size, int level)
        : m_data(data), m_size(size), m_finder(data, size, std::min<size_t>(size, LzBlockMaxDistance),
                                               depthFor(level)),
          m_last2(65536, 0), m_nice(level <= 3 ? 32u : level <= 6 ? 64u : 128u),
          m_passes(level <= 3 ? 1 : level <= 6 ? 3 : 4) {}

    // The order is fixed: both kinds of parse read the candidates, and the first optimal parse
    // takes its prices from the greedy counts.
    void encode(size_t begin, size_t end, LzBitWriter& bw) {
        gatherCandidates(begin, end);
        std::vector<Step> path;
        greedyStats(begin, end);
        optimalParse(begin, end, path);
        // Each further pass prices the symbols by the path before it: the
        // greedy counts overprice literals and underprice short matches.
        for (int pass = 1; pass < m_passes; ++pass) {
            countPath(begin, path);
            optimalParse(begin, end, path);
        }
        write(begin, end, path, bw);
    }

private:
    static int depthFor(int level) {
        static constexpr int depth[9] = {4, 6, 8, 12, 16, 24, 32, 64, 128};
        return depth[std::clamp(level, 1, 9) - 1];
    }

    // Matches at every position of the block, lengths increasing. Inside a
    // match of at least the nice length the search is skipped.
    void gatherCandidates(size_t begin, size_t end) {
        size_t n = end - begin;
        // One entry more than there are positions, so that entries i and i + 1 bound the
        // candidates of position i, the last one included.
        m_candStart.assign(n + 1, 0);
        m_cands.clear();
        size_t skipUntil = begin;
        LzMatch found[MaxCandidates];
        for (size_t pos = begin; pos < end; ++pos) {
            m_candStart[pos - begin] = static_cast<u32>(m_cands.size());
            u32 pair = pos + 1 < m_size ? (m_data[pos] | (m_data[pos + 1] << 8)) : 0;
            // Positions are stored plus one, so 0 means the pair has not occurred yet. This is
            // read before the current position is entered below, which keeps the distance above 0.
            u32 near2 = pos + 1 < m_size ? m_last2[pair] : 0;
            if (pos >= skipUntil) {
                int k = m_finder.find(pos, end, 3, LzBlockMaxMatch, true, found, MaxCandidates);
                // The pair table can see a byte past the block, but a match must not cover it.
                if (near2 != 0 && pos + 2 <= end) {
                    u32 d2 = static_cast<u32>(pos - (near2 - 1));
                    // The two-byte match is kept only if it is nearer than the shortest found one;
                    // otherwise the parse can cut that match down to two bytes. It is pushed first
                    // to keep the lengths increasing.
                    if (k == 0 || found[0].distance > d2)
                        m_cands.push_back({2, d2});
                }
                for (int i = 0; i < k; ++i)
                    m_cands.push_back(found[i]);
                if (k > 0 && found[k - 1].length >= m_nice)
                    skipUntil = pos + found[k - 1].length;
            }
            // Done at skipped positions too, so the pair table has no gaps after a long match.
            if (pos + 1 < m_size)
                m_last2[pair] = static_cast<u32>(pos + 1);
        }
        m_candStart[n] = static_cast<u32>(m_cands.size());
    }

    void countStep(const Step& s, const u8* block, size_t i) {
        if (s.length == 0) {
            ++m_litCounts[block[i]];
        } else {
            // Lengths share the alphabet with literals and start at 256, so length 2 is symbol 256
            // and length 10 is symbol 264.
            ++m_litCounts[256 + s.length - 2];
            ++m_distCounts[s.distSymbol];
        }
    }

    // The symbol counts of a block's path.
    void countPath(size_t begin, const std::vector<Step>& path) {
        std::fill(std::begin(m_litCounts), std::end(m_litCounts), 0u);
        std::fill(std::begin(m_distCounts), std::end(m_distCounts), 0u);
        size_t i = 0;
        for (const Step& s : path) {
            countStep(s, m_data + begin, i);
            i += s.length ? s.length : 1;
        }
    }

    // Takes the longest candidate at each position, only to get a first set of counts. The path
    // itself is not kept.
    void greedyStats(size_t begin, size_t end) {
        std::fill(std::begin(m_litCounts), std::end(m_litCounts), 0u);
        std::fill(std::begin(m_distCounts), std::end(m_distCounts), 0u);
        Reps reps{{1, 1, 1, 1}};
        size_t i = 0, n = end - begin;
        while (i < n) {
            u32 c0 = m_candStart[i], c1 = m_candStart[i + 1];
            Step s{0, 0, 0};
            if (c1 > c0) {
                LzMatch m = m_cands[c1 - 1];
                int r = repeatIndex(reps, m.distance);
                // A two-byte match from 64 or more back is passed over unless its distance is a
                // repeat; the byte then counts as a literal.
                if (!(m.length == 2 && m.distance >= 64 && r < 0)) {
                    s.length = static_cast<u16>(m.length);
                    if (r >= 0) {
                        s.distSymbol = static_cast<u16>(r);
                        reps = afterRepeat(reps, r);
                    } else {
                        s.distSymbol = explicitDistance(m.distance).symbol;
                        reps = afterExplicit(reps, m.distance);
                    }
                }
            }
            countStep(s, m_data + begin, i);
            i += s.length ? s.length : 1;
        }
    }

    // A price is the code length in bits. The unseen price goes only into the price arrays; the
    // length arrays keep their 0 and are what write builds its codes from.
    void pricesFromCounts() {
        lzHuffmanLengths(m_litCounts, LzBlockLiteralSymbols, LzMaxCodeLength, m_litLengths);
        lzHuffmanLengths(m_distCounts, LzBlockDistanceSymbols, LzMaxCodeLength, m_distLengths);
        for (int s = 0; s < LzBlockLiteralSymbols; ++s)
            m_litPrice[s] = m_litLengths[s] ? m_litLengths[s] : UnseenPrice;
        for (int s = 0; s < LzBlockDistanceSymbols; ++s)
            m_distPrice[s] = m_distLengths[s] ? m_distLengths[s] : UnseenPrice;
    }

    // Shortest path over the block, worked forwards. Steps only lead to later positions, so a
    // node's cost is final when the loop reaches it. The literal step is tried first, and since
    // relax needs a strictly lower cost, ties go to the earlier arrival.
    void optimalParse(size_t begin, size_t end, std::vector<Step>& path) {
        pricesFromCounts();
        size_t n = end - begin;
        m_nodes.assign(n + 1, Node{Unreached, 0, 0, 0, {{1, 1, 1, 1}}});
        m_nodes[0].cost = 0;
        const u8* block = m_data + begin;
        auto relax = [&](size_t to, u64 cost, u16 len, u16 sym, u32 dist, const Reps& reps) {
            Node& t = m_nodes[to];
            if (cost < t.cost) {
                t.cost = cost;
                t.length = len;
                t.distSymbol = sym;
                t.distance = dist;
                t.reps = reps;
            }
        };
        size_t i = 0;
        while (i < n) {
            const Node node = m_nodes[i];
            size_t pos = begin + i;
            size_t room = std::min<size_t>(n - i, LzBlockMaxMatch);
            relax(i + 1, node.cost + m_litPrice[block[i]], 0, 0, 0, node.reps);
            u32 longest = 0;
            for (int r = 0; r < 4; ++r) {
                u32 d = node.reps.d[r];
                // Positions count from the start of the whole input, so a repeat may reach into
                // earlier blocks but not before the first byte.
                if (d > pos || room < 2)
                    continue;
                bool seen = false;
                for (int q = 0; q < r; ++q)
                    seen |= node.reps.d[q] == d;
                // The same distance at a lower index has already been tried with the same lengths.
                if (seen)
                    continue;
                u32 len = m_finder.matchLength(pos - d, pos, end, static_cast<u32>(room));
                if (len < 2)
                    continue;
                Reps after = afterRepeat(node.reps, r);
                // Any shorter prefix of a match is a match too, so each length gets its own step.
                for (u32 l = 2; l <= len; ++l)
                    relax(i + l, node.cost + m_litPrice[256 + l - 2] + m_distPrice[r],
                          static_cast<u16>(l), static_cast<u16>(r), 0, after);
                longest = std::max(longest, len);
            }
            u32 c0 = m_candStart[i], c1 = m_candStart[i + 1];
            u32 prevLen = 1;
            for (u32 c = c0; c < c1; ++c) {
                LzMatch m = m_cands[c];
                // Each candidate is priced only for the lengths the ones before it did not reach.
                // With lengths 2 and 6, the first covers 2 and the second 3 to 6.
                if (m.length <= prevLen)
                    continue;
                // A distance held in the repeats was handled by the loop above, where it costs no
                // extra bits.
                if (repeatIndex(node.reps, m.distance) < 0) {
                    ExplicitDistance e = explicitDistance(m.distance);
                    u64 base = node.cost + m_distPrice[e.symbol] + e.extraBits;
                    Reps after = afterExplicit(node.reps, m.distance);
                    for (u32 l = prevLen + 1; l <= m.length; ++l)
                        relax(i + l, base + m_litPrice[256 + l - 2], static_cast<u16>(l), e.symbol,
                              m.distance, after);
                }
                prevLen = m.length;
                longest = std::max(longest, m.length);
            }
            // A long match is taken as a whole: the positions it covers are
            // not expanded.
            i += longest >= m_nice ? longest : 1;
        }
        path.clear();
        // Each node knows only the step that led to it, so the path is read from the end back to 0
        // and then reversed. A literal has length 0 but moves one byte.
        for (size_t j = n; j > 0;) {
            const Node& t = m_nodes[j];
            path.push_back({t.length, t.distSymbol, t.distance});
            j -= t.length ? t.length : 1;
        }
        std::reverse(path.begin(), path.end());
    }

    void write(size_t begin, size_t end, const std::vector<Step>& path, LzBitWriter& bw) {
        const u8* block = m_data + begin;
        size_t n = end - begin;
        // Counts the final path again, because the current lengths came from the counts that
        // priced it, not from its own.
        countPath(begin, path);
        pricesFromCounts();
        u16 litCodes[LzBlockLiteralSymbols];
        u16 distCodes[LzBlockDistanceSymbols];
        lzDeflateCodes(m_litLengths, LzBlockLiteralSymbols, litCodes);
        lzDeflateCodes(m_distLengths, LzBlockDistanceSymbols, distCodes);

        std::vector<RunSymbol> runs;
        u8 previous = 0;
        runCode(m_litLengths, LzBlockLiteralSymbols, previous, runs);
        runCode(m_distLengths, LzBlockDistanceSymbols, previous, runs);
        u32 clCounts[CodeLengthSymbols] = {};
        for (const RunSymbol& r : runs)
            ++clCounts[r.symbol];
        u8 clLengths[CodeLengthSymbols];
        // Limited to 7 because each of these lengths is written in 3 bits.
        lzHuffmanLengths(clCounts, CodeLengthSymbols, 7, clLengths);
        u16 clCodes[CodeLengthSymbols];
        lzDeflateCodes(clLengths, CodeLengthSymbols, clCodes);

        static constexpr u8 runExtra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
        // Adds up the exact size of the coded form: the 19 code-length fields, the run-coded
        // tables and the path. The size header and the stored flag are left out, since both forms
        // carry them.
        u64 bits = 3 * CodeLengthSymbols;
        for (const RunSymbol& r : runs)
            bits += clLengths[r.symbol] + runExtra[r.symbol];
        size_t i = 0;
        for (const Step& s : path) {
            if (s.length == 0) {
                bits += m_litLengths[block[i]];
            } else {
                bits += m_litLengths[256 + s.length - 2] + m_distLengths[s.distSymbol];
                if (s.distSymbol >= 4)
                    bits += LzBlockSlotCodes.extra[(s.distSymbol - 4) >> 3];
            }
            i += s.length ? s.length : 1;
        }

        // Whole multiples of 1024 up to 512 KiB fit a 9-bit field: 524288 is written as 511. Other
        // sizes take 24 bits, high 16 first, so 1000 is written as 3 and 232; that is why a block
        // is capped at 16 MiB - 1.
        if (n % 1024 == 0 && n <= 524288) {
            bw.put(0, 1);
            bw.put(static_cast<u32>(n / 1024 - 1), 9);
        } else {
            bw.put(1, 1);
            bw.put(static_cast<u32>(n >> 8), 16);
            bw.put(static_cast<u32>(n & 255), 8);
        }
        // On a tie the coded form is kept. Stored bytes begin on a byte boundary, hence the align
        // after the flag.
        if (8 * static_cast<u64>(n) < bits) {
            bw.put(0, 1);
            bw.align();
            bw.putBytes(block, n);
            return;
        }
        bw.put(1, 1);
        for (int s = 0; s < CodeLengthSymbols; ++s)
            bw.put(clLengths[s], 3);
        for (const RunSymbol& r : runs) {
            bw.put(clCodes[r.symbol], clLengths[r.symbol]);
            bw.put(r.extra, runExtra[r.symbol]);
        }
        i = 0;
        for (const Step& s : path) {
            if (s.length == 0) {
                bw.put(litCodes[block[i]], m_litLengths[block[i]]);
                ++i;
                continue;
            }
            u32 sym = 256u + s.length - 2;
            bw.put(litCodes[sym], m_litLengths[sym]);
            bw.put(distCodes[s.distSymbol], m_distLengths[s.distSymbol]);
            if (s.distSymbol >= 4) {
                int slot = (s.distSymbol - 4) >> 3;
                // Undoes the split of explicitDistance: the low three bits are already in the
                // symbol, so only the upper part of the offset follows.
                bw.put((s.distance - LzBlockSlotCodes.base[slot]) >> 3, LzBlockSlotCodes.extra[slot]);
            }
            i += s.length;
        }
    }

    const u8* m_data;
    size_t m_size;
    LzMatchFinder m_finder;
    std::vector<u32> m_last2; // position + 1 of the latest two-byte pair
    u32 m_nice;
    int m_passes;
    std::vector<LzMatch> m_cands;
    std::vector<u32> m_candStart;
    std::vector<Node> m_nodes;
    u32 m_litCounts[LzBlockLiteralSymbols];
    u32 m_distCounts[LzBlockDistanceSymbols];
    u8 m_litLengths[LzBlockLiteralSymbols];
    u8 m_distLengths[LzBlockDistanceSymbols];
    u32 m_litPrice[LzBlockLiteralSymbols];
    u32 m_distPrice[LzBlockDistanceSymbols];
};

} // namespace

void qdzEncodeBlocks(const u8* data, size_t size, int level, size_t blockSize, std::vector<u8>& out) {
    if (blockSize == 0)
        blockSize = DefaultBlockSize;
    blockSize = std::min(blockSize, MaxBlockSize);
    BlockEncoder encoder(data, size, level);
    LzBitWriter bw(out);
    // All blocks share one bit writer and follow each other without padding between coded ones;
    // only the end of the stream is aligned. Empty input writes no block.
    for (size_t begin = 0; begin < size; begin += blockSize)
        encoder.encode(begin, std::min(size, begin + blockSize), bw);
    bw.align();
}

} // namespace Qd
