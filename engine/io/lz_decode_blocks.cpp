// Kinds 3 and 4: a sequence of blocks, each stored or Huffman-coded with its
// own deflate-order tables and four repeat distances; matches copy from the
// chunk's own output.
#include "engine/io/lz_bits.h"
#include "engine/io/lz_codes.h"
#include "engine/io/lz_decode.h"
#include "engine/io/lz_decode_copy.h"
#include "engine/io/lz_huffman.h"

#include <bit>
#include <cstring>

namespace Qd {

namespace {

constexpr int CodeLengthSymbols = 19;

// Decodes n run-coded lengths; previous (the last nonzero length) carries
// from one alphabet to the next. A run may not pass the end of the alphabet.
bool readLengths(LzBitReader& br, const LzDeflateTable& cl, u8* lengths, int n, u32& previous) {
    int filled = 0;
    while (filled < n) {
        br.refill();
        int sym = cl.decode(br);
        if (sym < 0)
            return false;
        if (sym < 16) {
            lengths[filled++] = static_cast<u8>(sym);
            if (sym)
                previous = static_cast<u32>(sym);
            continue;
        }
        u32 run;
        u32 value = 0;
        if (sym == 16) {
            run = 3 + br.get(2);
            value = previous;
        } else if (sym == 17) {
            run = 3 + br.get(3);
        } else {
            run = 11 + br.get(7);
        }
        if (run > static_cast<u32>(n - filled))
            return false;
        std::memset(lengths + filled, static_cast<int>(value), run);
        filled += static_cast<int>(run);
    }
    return !br.overrun();
}

// Per distance symbol: the base distance and the count of extra bits, whose
// value counts in steps of eight. The four repeat symbols have neither.
struct DistanceCodeTable {
    u32 base[LzBlockDistanceSymbols];
    u8 extra[LzBlockDistanceSymbols];
};

constexpr DistanceCodeTable makeDistanceCodes() {
    DistanceCodeTable t{};
    for (int d = 4; d < LzBlockDistanceSymbols; ++d) {
        const int v = d - 4;
        const int slot = v >> 3;
        t.base[d] = LzBlockSlotCodes.base[slot] + static_cast<u32>(v & 7);
        t.extra[d] = LzBlockSlotCodes.extra[slot];
    }
    return t;
}

constexpr DistanceCodeTable DistanceCodes = makeDistanceCodes();

// Distance table: a 10-bit first level, small enough to stay in the
// first-level data cache beside the literal table. An entry holds the bits it
// consumes, code and extra bits (bits 0-5; 0 = no code or a link), the code
// length (bits 6-9) and in bits 10-31 the repeat index (0-3) or, for an
// explicit distance, its base plus 3; a link holds the sub-table's offset
// there.
struct DistanceTable {
    static constexpr int RootBits = 10;
    static constexpr u32 ExplicitBias = 3;
    u32 entries[(1 << RootBits) + LzBlockDistanceSymbols * (1 << (LzMaxCodeLength - RootBits))];
    int subBits = 0;
};
static_assert(DistanceCodes.base[LzBlockDistanceSymbols - 1] + DistanceTable::ExplicitBias < (1u << 22));

// Literal/length table: a 12-bit first level; longer codes continue in
// sub-tables. An entry holds the bits it consumes (bits 0-5; 0 = no code
// or a link), the first code's length (bits 6-9) and, for literals, bit 15
// set and the first literal's byte in bits 16-23. Where the first level's
// bits hold a second literal's whole code too, bit 10 is set, the second byte
// is in bits 24-31 and the entry consumes both codes. A length entry holds
// the match length in bits 16-24, a link the sub-table's offset in bits
// 16-31. Where the first level's bits, and the distance table's first level,
// hold the whole distance code after a length code, bit 14 is set and the
// entry consumes the length code, the distance code and its extra bits: the
// distance entry comes from the bits after the length code in one lookup.
struct LiteralTable {
    static constexpr int RootBits = 12;
    static constexpr u32 Literal = 1u << 15;
    static constexpr u32 Second = 1u << 10;
    static constexpr u32 WithDistance = 1u << 14;
    u32 entries[(1 << RootBits) + LzBlockLiteralSymbols * (1 << (LzMaxCodeLength - RootBits))];
    int subBits = 0;
};

constexpr u32 literalLinkOffset(u32 e) { return (e & 63) == 0 ? e >> 16 : 0; }

// Builds the literal/length table; dist is the block's distance table.
bool buildLiteralTable(const u8* lengths, const DistanceTable& dist, LiteralTable& t) {
    constexpr int root = LiteralTable::RootBits;
    constexpr int distRoot = DistanceTable::RootBits;
    auto make = [](int sym, int len) {
        const u32 l = static_cast<u32>(len);
        if (sym < 256)
            return LiteralTable::Literal | l | (l << 6) | (static_cast<u32>(sym) << 16);
        return l | (l << 6) | (static_cast<u32>(sym - 256 + LzBlockMinMatch) << 16);
    };
    if (!lzBuildDeflateOrder<root, u32>(lengths, LzBlockLiteralSymbols, t.entries, t.subBits, make,
                                        [](u32 offset) { return offset << 16; }, literalLinkOffset))
        return false;
    // Pair each first-level code with the code whose bits follow it inside the
    // first level's: a literal with a literal, a length with its distance. A
    // code of length l < root fills an aligned run of 1 << (root - l)
    // entries, whose index bits below the code are the bits that follow it.
    // A run is read before it is rewritten, and a paired literal keeps the
    // fields of its first literal that a later pairing reads.
    //
    // Every literal run of one length pairs with the same entries, those at
    // k << length, so they are gathered once per length into seconds: at
    // 1 << known + k, 0 where no literal's code fits the known bits, else
    // the second code's length and byte as a paired entry holds them.
    constexpr u32 rootSize = 1u << root;
    u32 seconds[rootSize];
    u32 gathered = 0;
    for (u32 i = 0; i < rootSize;) {
        const u32 e = t.entries[i];
        const u32 length = e & 63;
        if (length == 0 || length >= root) {
            ++i;
            continue;
        }
        const u32 known = root - length;
        const u32 run = 1u << known;
        const u32 base = e & ~u32(63);
        if (e & LiteralTable::Literal) {
            u32* const pairs = seconds + run;
            if ((gathered & run) == 0) {
                gathered |= run;
                for (u32 k = 0; k < run; ++k) {
                    const u32 next = t.entries[k << length];
                    const u32 second = (next >> 6) & 15;
                    const bool pair = ((next & LiteralTable::Literal) != 0) & (second <= known);
                    pairs[k] = pair ? second | (((next >> 16) & 0xFF) << 24) : 0;
                }
            }
            // The fields do not overlap, so the sum is the paired entry.
            const u32 head = base | LiteralTable::Second | length;
            for (u32 k = 0; k < run; ++k)
                t.entries[i + k] = pairs[k] != 0 ? head + pairs[k] : e;
        } else {
            // The distance code must lie inside the known bits; a first-level
            // entry that is no link never passes the distance table's level.
            for (u32 k = 0; k < run; ++k) {
                const u32 de = known <= static_cast<u32>(distRoot) ? dist.entries[k << (distRoot - known)]
                                                                   : dist.entries[k >> (known - distRoot)];
                const bool pair = ((de & 63) != 0) & (((de >> 6) & 15) <= known);
                const u32 paired = base | LiteralTable::WithDistance | (length + (de & 63));
                t.entries[i + k] = pair ? paired : e;
            }
        }
        i += run;
    }
    return true;
}

bool buildDistanceTable(const u8* lengths, DistanceTable& t) {
    auto make = [](int sym, int len) {
        const u32 l = static_cast<u32>(len);
        const u32 value = sym < 4 ? static_cast<u32>(sym) : DistanceCodes.base[sym] + DistanceTable::ExplicitBias;
        return (l + DistanceCodes.extra[sym]) | (l << 6) | (value << 10);
    };
    return lzBuildDeflateOrder<DistanceTable::RootBits, u32>(
        lengths, LzBlockDistanceSymbols, t.entries, t.subBits, make, [](u32 offset) { return offset << 10; },
        [](u32 e) -> u32 { return (e & 63) == 0 ? e >> 10 : 0; });
}

struct BlockTables {
    LiteralTable lit;
    DistanceTable dist;
    LzDeflateTable cl;
};

bool readTables(LzBitReader& br, BlockTables& t) {
    u8 clLengths[CodeLengthSymbols];
    br.refill();
    for (int i = 0; i < CodeLengthSymbols; ++i) {
        if (br.held() < 3)
            br.refill();
        clLengths[i] = static_cast<u8>(br.get(3));
    }
    if (!qdzBuildDeflateTable(clLengths, CodeLengthSymbols, t.cl))
        return false;
    u8 litLengths[LzBlockLiteralSymbols];
    u8 distLengths[LzBlockDistanceSymbols];
    u32 previous = 0;
    if (!readLengths(br, t.cl, litLengths, LzBlockLiteralSymbols, previous) ||
        !readLengths(br, t.cl, distLengths, LzBlockDistanceSymbols, previous))
        return false;
    return buildDistanceTable(distLengths, t.dist) && buildLiteralTable(litLengths, t.dist, t.lit);
}

// The four repeat distances, kept in memory as a ring so that the decoder's
// registers go to the bit reader. An explicit distance enters at the front
// and the oldest one leaves: the front moves back onto the oldest one's slot.
// Repeat i moves distance i to the front.
struct Repeats {
    u32 ring[4] = {1, 1, 1, 1};
    u32 front = 0;

    // The distance of a table entry's value and extra-bits value.
    u32 take(u32 value, u32 extraValue) {
        if (value >= 4) {
            front = (front + 3) & 3;
            const u32 d = value - DistanceTable::ExplicitBias + (extraValue << 3);
            ring[front] = d;
            return d;
        }
        // Which repeat comes is hard to predict, so the moves are selects.
        const u32 a1 = (front + 1) & 3, a2 = (front + 2) & 3, a3 = (front + 3) & 3;
        const u32 d = ring[(front + value) & 3];
        const u32 r0 = ring[front], r1 = ring[a1], r2 = ring[a2], r3 = ring[a3];
        ring[a3] = value >= 3 ? r2 : r3;
        ring[a2] = value >= 2 ? r1 : r2;
        ring[a1] = value >= 1 ? r0 : r1;
        ring[front] = d;
        return d;
    }
};

// The extra-bits value of distance entry de; consumed holds the bits up to
// and including them in its low bits.
inline u32 extraValue(u64 consumed, u32 de) {
    const u32 extra = (de & 63) - ((de >> 6) & 15);
    return static_cast<u32>(consumed) & ((1u << extra) - 1);
}

// The bits a drop of n (1-63) bits takes, in the low bits.
inline u64 taken(u64 bits, int n) { return (bits << n) | (bits >> (64 - n)); }

// The distance entry under the reader's next bits, through a sub-table where
// it links to one; its consumed bits are 0 when the bits match no code.
inline u32 distanceEntry(const DistanceTable& t, u64 bits) {
    constexpr int root = DistanceTable::RootBits;
    u32 de = t.entries[bits >> (64 - root)];
    if ((de & 63) == 0 && de != 0) [[unlikely]]
        de = t.entries[(de >> 10) + static_cast<u32>((bits << root) >> (64 - t.subBits))];
    return de;
}

// Writes the one or two literals of entry e and moves out past them; the
// second byte is written either way.
inline void putLiterals(u8*& out, u32 e) {
    if constexpr (std::endian::native == std::endian::little) {
        const u16 bytes = static_cast<u16>(e >> 16);
        std::memcpy(out, &bytes, 2);
    } else {
        out[0] = static_cast<u8>(e >> 16);
        out[1] = static_cast<u8>(e >> 24);
    }
    out += 1 + ((e >> 10) & 1);
}

// The symbols of one Huffman block into [out, blockEnd); begin is the
// chunk's first byte, chunkEnd its end.
//
// The fast loop runs while the block has room for the longest match with its
// copy's overrun and the payload has a whole word to refill from, so it tests
// neither per symbol. At its top the reader holds at least MatchBits, enough
// for a length code, a distance code and its extra bits, and e is the
// first-level entry under the reader's next bits; the entry after a symbol is
// looked up before the refill when the bits held allow, so the lookup and the
// refill overlap. The rest of the block goes one symbol at a time with every
// test.
[[gnu::always_inline]] inline bool decodeSymbols(LzBitReader& br, const BlockTables& t, u8* begin, u8* out,
                                                 u8* blockEnd, u8* chunkEnd) {
    constexpr int root = LiteralTable::RootBits;
    constexpr int MatchBits = LzMaxCodeLength + LzMaxCodeLength + 17;
    static_assert(MatchBits <= 56 && MatchBits - LzMaxCodeLength >= root);
    const u32* const lit = t.lit.entries;
    Repeats reps;
    br.refill();
    if (blockEnd - out > static_cast<ptrdiff_t>(LzCopyFastReach)) {
        u8* const fastEnd = blockEnd - LzCopyFastReach;
        u32 e = lit[br.bits() >> (64 - root)];
        while ((out < fastEnd) & br.canRefillFast()) {
            if (e & LiteralTable::Literal) {
                // One or two literals; the second byte is written either way
                // and overwritten when it was not one. At least MatchBits - 15
                // bits are left, more than the next lookup needs, so it goes
                // before the refill; a literal under it goes the same way.
                putLiterals(out, e);
                br.drop(static_cast<int>(e & 63));
                e = lit[br.bits() >> (64 - root)];
                if (e & LiteralTable::Literal) {
                    putLiterals(out, e);
                    br.drop(static_cast<int>(e & 63));
                    e = lit[br.bits() >> (64 - root)];
                }
                br.refillFast();
                continue;
            }
            if ((e & 63) == 0) [[unlikely]] {
                if (e == 0)
                    return false;
                e = lit[(e >> 16) + static_cast<u32>((br.bits() << root) >> (64 - t.lit.subBits))];
                if (e == 0)
                    return false;
                continue;
            }
            const size_t len = (e >> 16) & 511;
            u32 distance;
            if (e & LiteralTable::WithDistance) {
                // Length, distance and extra bits in one entry: at most
                // 2 * 15 + 17 bits go, so the next lookup needs no refill.
                // The distance entry is the first-level one under the bits
                // after the length code.
                const int n = static_cast<int>(e & 63);
                const u64 bits = br.bits();
                const u32 de = t.dist.entries[(bits << ((e >> 6) & 15)) >> (64 - DistanceTable::RootBits)];
                const u64 took = taken(bits, n);
                br.drop(n);
                e = lit[br.bits() >> (64 - root)];
                br.refillFast();
                distance = reps.take(de >> 10, extraValue(took, de));
            } else {
                br.drop(static_cast<int>(e & 63));
                const u32 de = distanceEntry(t.dist, br.bits());
                if ((de & 63) == 0) [[unlikely]]
                    return false;
                const u64 took = taken(br.bits(), static_cast<int>(de & 63));
                br.drop(static_cast<int>(de & 63));
                const bool preloaded = br.held() >= root;
                e = lit[br.bits() >> (64 - root)];
                br.refillFast();
                if (!preloaded) [[unlikely]]
                    e = lit[br.bits() >> (64 - root)];
                distance = reps.take(de >> 10, extraValue(took, de));
            }
            if (distance > static_cast<size_t>(out - begin))
                return false;
            lzCopyMatchFast(out, distance, len);
            out += len;
        }
    }
    while (out < blockEnd) {
        br.refill();
        u32 e = lit[br.bits() >> (64 - root)];
        if ((e & 63) == 0 && e != 0) [[unlikely]]
            e = lit[(e >> 16) + static_cast<u32>((br.bits() << root) >> (64 - t.lit.subBits))];
        if (e & LiteralTable::Literal) {
            br.drop(static_cast<int>((e >> 6) & 15));
            *out++ = static_cast<u8>(e >> 16);
            continue;
        }
        if ((e & 63) == 0)
            return false;
        const size_t len = (e >> 16) & 511;
        // The length code alone, paired or not; the distance takes its own
        // lookup.
        br.drop(static_cast<int>((e >> 6) & 15));
        const u32 de = distanceEntry(t.dist, br.bits());
        if ((de & 63) == 0)
            return false;
        const u64 took = taken(br.bits(), static_cast<int>(de & 63));
        br.drop(static_cast<int>(de & 63));
        const u32 distance = reps.take(de >> 10, extraValue(took, de));
        if (distance > static_cast<size_t>(out - begin) || len > static_cast<size_t>(blockEnd - out))
            return false;
        lzCopyMatch(out, distance, len, chunkEnd);
        out += len;
    }
    return true;
}

// Decodes one Huffman block into [out, blockEnd).
[[gnu::always_inline]] inline bool decodeBlock(LzBitReader& reader, const BlockTables& t, u8* begin, u8* out,
                                               u8* blockEnd, u8* chunkEnd) {
    // A local reader stays in registers: the byte stores below could alias
    // the caller's.
    LzBitReader br = reader;
    const bool ok = decodeSymbols(br, t, begin, out, blockEnd, chunkEnd);
    reader = br;
    return ok && !br.overrun();
}

bool decodeHuffmanBlockBase(LzBitReader& reader, const BlockTables& t, u8* begin, u8* out, u8* blockEnd,
                            u8* chunkEnd) {
    return decodeBlock(reader, t, begin, out, blockEnd, chunkEnd);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same decoder built for processors with AVX2 and BMI2, chosen at run
// time: 32-byte stores and shifts that take their count from any register.
[[gnu::target("avx2,bmi,bmi2")]] bool decodeHuffmanBlockWide(LzBitReader& reader, const BlockTables& t, u8* begin,
                                                             u8* out, u8* blockEnd, u8* chunkEnd) {
    return decodeBlock(reader, t, begin, out, blockEnd, chunkEnd);
}

bool decodeHuffmanBlock(LzBitReader& reader, const BlockTables& t, u8* begin, u8* out, u8* blockEnd,
                        u8* chunkEnd) {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    }();
    return wide ? decodeHuffmanBlockWide(reader, t, begin, out, blockEnd, chunkEnd)
                : decodeHuffmanBlockBase(reader, t, begin, out, blockEnd, chunkEnd);
}
#else
bool decodeHuffmanBlock(LzBitReader& reader, const BlockTables& t, u8* begin, u8* out, u8* blockEnd,
                        u8* chunkEnd) {
    return decodeHuffmanBlockBase(reader, t, begin, out, blockEnd, chunkEnd);
}
#endif

} // namespace

bool qdzDecodeBlocks(const u8* payload, size_t payloadSize, u8* destination, size_t outSize) {
    LzBitReader br(payload, payloadSize);
    BlockTables tables;
    u8* out = destination;
    u8* const end = destination + outSize;
    while (out < end) {
        br.refill();
        if (br.overrun())
            return false;
        size_t size;
        if (br.get(1)) {
            size = static_cast<size_t>(br.get(16)) << 8;
            size |= br.get(8);
        } else {
            size = (static_cast<size_t>(br.get(9)) + 1) << 10;
        }
        if (size > static_cast<size_t>(end - out))
            return false;
        if (br.get(1) == 0) {
            const u8* raw = br.takeBytes(size);
            if (!raw)
                return false;
            std::memcpy(out, raw, size);
            out += size;
            continue;
        }
        if (!readTables(br, tables))
            return false;
        if (!decodeHuffmanBlock(br, tables, destination, out, out + size, end))
            return false;
        out += size;
    }
    return !br.overrun();
}

} // namespace Qd
