// Kinds 3 and 4: a sequence of blocks, each stored or Huffman-coded with its
// own deflate-order tables and four repeat distances; matches copy from the
// chunk's own output.
#include "engine/io/lz_bits.h"
#include "engine/io/lz_codes.h"
#include "engine/io/lz_decode.h"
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

// Copies len bytes from dist back. Overlapping copies repeat the pattern.
// room is how many bytes may be written at out (at least len).
inline void copyMatch(u8* out, size_t dist, size_t len, size_t room) {
    const u8* from = out - dist;
    if (dist >= 8 && len + 8 <= room) {
        // Eight bytes at a time; may write up to seven bytes past len, which
        // the next items overwrite.
        u8* end = out + len;
        do {
            u64 v;
            std::memcpy(&v, from, 8);
            std::memcpy(out, &v, 8);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (dist == 1) {
        std::memset(out, *from, len);
    } else {
        for (size_t i = 0; i < len; ++i)
            out[i] = from[i];
    }
}

struct BlockTables {
    LzDeflateTable lit;
    LzDeflateTable dist;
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
           qdzBuildDeflateTable(distLengths, LzBlockDistanceSymbols, t.dist);
}

// Decodes one Huffman block into [out, blockEnd); begin is the chunk's first
// byte, chunkEnd its end.
bool decodeHuffmanBlock(LzBitReader& br, const BlockTables& t, u8* begin, u8* out, u8* blockEnd,
                        u8* chunkEnd) {
    u32 rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    const auto& slots = LzBlockSlotCodes;
    while (out < blockEnd) {
        br.refill();
        int s = t.lit.decode(br);
        if (s < 256) {
            if (s < 0)
                return false;
            *out++ = static_cast<u8>(s);
            // A second literal fits in the bits still held (at least 41).
            if (out < blockEnd) {
                s = t.lit.decode(br);
                if (s < 256) {
                    if (s < 0)
                        return false;
                    *out++ = static_cast<u8>(s);
                    continue;
                }
                br.refill();
            } else {
                break;
            }
        }
        size_t len = static_cast<size_t>(s - 256) + 2;
        int d = t.dist.decode(br);
        u32 distance;
        switch (d) {
        case 0:
            distance = rep0;
            break;
        case 1:
            distance = rep1;
            rep1 = rep0;
            rep0 = distance;
            break;
        case 2:
            distance = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
            break;
        case 3:
            distance = rep3;
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
            break;
        default: {
            if (d < 0)
                return false;
            u32 v = static_cast<u32>(d - 4);
            u32 slot = v >> 3;
            distance = slots.base[slot] + (br.get(slots.extra[slot]) << 3) + (v & 7);
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
            break;
        }
        }
        if (distance > static_cast<size_t>(out - begin) || len > static_cast<size_t>(blockEnd - out))
            return false;
        copyMatch(out, distance, len, static_cast<size_t>(chunkEnd - out));
        out += len;
    }
    return !br.overrun();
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
