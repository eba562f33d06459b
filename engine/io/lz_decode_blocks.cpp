// Kinds 3 and 4: a sequence of blocks, each stored or Huffman-coded with its
// own deflate-order tables and four repeat distances; matches copy from the
// chunk's own output.
#include "engine/io/lz_bits.h"
#include "engine/io/lz_codes.h"
#include "engine/io/lz_decode.h"
#include "engine/io/lz_decode_copy.h"
#include "engine/io/lz_huffman.h"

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

struct BlockTables {
    LzDeflateTable lit;
    LzExtraBitsTable dist;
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
    return qdzBuildDeflateTable(litLengths, LzBlockLiteralSymbols, t.lit) &&
           qdzBuildExtraBitsTable(distLengths, LzBlockDistanceSymbols, DistanceCodes.extra, t.dist);
}

// The symbols of one Huffman block into [out, blockEnd); begin is the
// chunk's first byte, chunkEnd its end.
//
// At the top of the loop the reader holds at least MatchBits, enough for a
// length code, a distance code and its extra bits, and e is the first-level
// entry under the reader's next bits. The entry after a match is looked up
// before the refill when the bits held allow, so the lookup and the refill
// overlap.
inline bool decodeSymbols(LzBitReader& br, const BlockTables& t, u8* begin, u8* out, u8* blockEnd,
                          u8* chunkEnd) {
    constexpr int root = LzDeflateTable::RootBits;
    constexpr int MatchBits = LzMaxCodeLength + LzMaxCodeLength + 17;
    static_assert(MatchBits <= 56 && MatchBits - LzMaxCodeLength >= root);
    const u16* const lit = t.lit.entries;
    const int litSub = t.lit.subBits;
    const u32* const dist = t.dist.entries;
    const int distSub = t.dist.subBits;
    u32 rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    br.refill();
    u32 e = lit[br.bits() >> (64 - root)];
    while (out < blockEnd) {
        if (e & 0x8000) [[unlikely]]
            e = lit[(e & 0x7FFF) + static_cast<u32>((br.bits() << root) >> (64 - litSub))];
        const int codeLength = static_cast<int>(e & 15);
        if (codeLength == 0) [[unlikely]]
            return false;
        br.drop(codeLength);
        const u32 s = e >> 4;
        if (s < 256) {
            *out++ = static_cast<u8>(s);
            // At least MatchBits - 15 bits are left, more than the lookup
            // needs, so it goes before the refill.
            e = lit[br.bits() >> (64 - root)];
            br.refill();
            continue;
        }
        const size_t len = static_cast<size_t>(s - 256) + 2;

        constexpr int distRoot = LzExtraBitsTable::RootBits;
        u32 de = dist[br.bits() >> (64 - distRoot)];
        if (de & LzExtraBitsTable::Link) [[unlikely]]
            de = dist[(de & 0xFFFF) + static_cast<u32>((br.bits() << distRoot) >> (64 - distSub))];
        const int distLength = static_cast<int>((de >> 6) & 15);
        if (distLength == 0) [[unlikely]]
            return false;
        const u64 saved = br.bits();
        const int total = static_cast<int>(de & 63);
        br.drop(total);
        const bool preloaded = br.held() >= root;
        e = lit[br.bits() >> (64 - root)];
        br.refill();
        if (!preloaded) [[unlikely]]
            e = lit[br.bits() >> (64 - root)];

        // An explicit distance enters at the front and the oldest one leaves;
        // symbols 0-3 take repeat distance d and move it to the front.
        const u32 d = de >> 10;
        u32 distance;
        if (d >= 4) {
            const int extra = total - distLength;
            const u32 extraValue = static_cast<u32>(((saved << distLength) >> 1) >> (63 - extra));
            distance = DistanceCodes.base[d] + (extraValue << 3);
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
        } else {
            // As selects: which repeat comes is hard to predict.
            distance = d == 0 ? rep0 : d == 1 ? rep1 : d == 2 ? rep2 : rep3;
            rep3 = d == 3 ? rep2 : rep3;
            rep2 = d >= 2 ? rep1 : rep2;
            rep1 = d >= 1 ? rep0 : rep1;
        }
        rep0 = distance;
        if (distance > static_cast<size_t>(out - begin) || len > static_cast<size_t>(blockEnd - out))
            return false;
        lzCopyMatch(out, distance, len, chunkEnd);
        out += len;
    }
    return true;
}

// Decodes one Huffman block into [out, blockEnd).
bool decodeHuffmanBlock(LzBitReader& reader, const BlockTables& t, u8* begin, u8* out, u8* blockEnd,
                        u8* chunkEnd) {
    // A local reader stays in registers: the byte stores below could alias
    // the caller's.
    LzBitReader br = reader;
    const bool ok = decodeSymbols(br, t, begin, out, blockEnd, chunkEnd);
    reader = br;
    return ok && !br.overrun();
}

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
