// Kind 2: two longest-first code tables (literal/length, distance), then
// symbols with the deflate length and distance codes; every byte produced
// also goes to the 32 KiB history ring, which matches copy from.
#include "engine/io/lz_bits.h"
#include "engine/io/lz_codes.h"
#include "engine/io/lz_decode.h"
#include "engine/io/lz_decode_copy.h"
#include "engine/io/lz_huffman.h"

#include <memory>

namespace Qd {

namespace {

constexpr int CodeLengthSymbols = 19;

// Reads one code table: the symbol count, the 19 three-bit lengths of the
// code-length alphabet, then the run-coded lengths.
bool qdzReadCodeTable(LzBitReader& br, LzLongestFirstTable& table, LzLongestFirstTable& scratch) {
    br.refill();
    u32 n = br.get(16);
    if (n > LzLongestFirstTable::MaxSymbols)
        return false;
    u8 clLengths[CodeLengthSymbols];
    for (int i = 0; i < CodeLengthSymbols; ++i) {
        if (br.held() < 3)
            br.refill();
        clLengths[i] = static_cast<u8>(br.get(3));
    }
    if (!qdzBuildLongestFirstTable(clLengths, CodeLengthSymbols, scratch))
        return false;
    u8 lengths[LzLongestFirstTable::MaxSymbols];
    u32 filled = 0;
    u32 previous = 0;
    while (filled < n) {
        br.refill();
        int sym = scratch.decode(br);
        if (sym < 0 || br.overrun())
            return false;
        u32 run;
        u32 value;
        if (sym < 16) {
            lengths[filled++] = static_cast<u8>(sym);
            previous = static_cast<u32>(sym); // zero included
            continue;
        } else if (sym == 16) {
            run = 3 + br.get(2);
            value = previous;
        } else if (sym == 17) {
            run = 3 + br.get(3);
            value = 0;
        } else {
            run = 11 + br.get(7);
            value = 0;
        }
        if (run > n - filled)
            return false;
        for (u32 k = 0; k < run; ++k)
            lengths[filled++] = static_cast<u8>(value);
    }
    return !br.overrun() && qdzBuildLongestFirstTable(lengths, static_cast<int>(n), table);
}

} // namespace

bool qdzDecodeHuffman(u8* destination, const u8* payload, size_t payloadSize, QdzRing& ring,
                      size_t outSize) {
    LzBitReader tableBits(payload, payloadSize);
    // The tables are the one allocation of this decoder.
    std::unique_ptr<LzLongestFirstTable[]> tables(new LzLongestFirstTable[3]);
    if (!qdzReadCodeTable(tableBits, tables[0], tables[2]) || !qdzReadCodeTable(tableBits, tables[1], tables[2]))
        return false;
    // The symbols' reader is a local whose address the table reader never
    // saw, so its state stays in registers across the output's byte stores.
    LzBitReader br = tableBits;
    const LzLongestFirstLookup lit(tables[0]);
    const LzLongestFirstLookup dist(tables[1]);

    // Matches copy from this chunk's output where they can, from the ring
    // (still as it was before the chunk) where they reach further back; the
    // ring takes the chunk's bytes once decoding ends, so its state is the
    // same as if every byte had gone to it as it was produced.
    const u8* r = ring.data;
    const u32 mask = ring.mask;
    const u32 counter0 = ring.counter;
    u8* const outEnd = destination + outSize;
    size_t op = 0;
    bool ok = true;
    while (op < outSize) {
        br.refill();
        int s = lit.decode(br);
        if (s < 256) {
            if (s < 0) {
                ok = false;
                break;
            }
            destination[op++] = static_cast<u8>(s);
            // A second literal fits in the bits still held (at least 41).
            if (op == outSize)
                break;
            s = lit.decode(br);
            if (s < 256) {
                if (s < 0) {
                    ok = false;
                    break;
                }
                destination[op++] = static_cast<u8>(s);
                continue;
            }
            br.refill();
        }
        u32 len, d;
        if (s < LzHuffmanShortMatchFirst) {
            int c = s - 256;
            len = LzDeflateLengthBase[c] + br.get(LzDeflateLengthExtra[c]);
            int ds = dist.decode(br);
            if (ds < 0 || ds >= 30) {
                ok = false;
                break;
            }
            d = LzDeflateDistanceBase[ds] + br.get(LzDeflateDistanceExtra[ds]);
        } else {
            len = 2;
            d = static_cast<u32>(s - LzHuffmanShortMatchBias);
        }
        const u32 counter = counter0 + static_cast<u32>(op);
        if (d > counter || d > mask + 1 || len > outSize - op) {
            ok = false;
            break;
        }
        if (d <= op) {
            lzCopyMatch(destination + op, d, len, outEnd);
            op += len;
        } else {
            // Bytes from before the chunk, then possibly its own first bytes.
            for (u32 k = 0; k < len; ++k, ++op)
                destination[op] = d <= op ? destination[op - d] : r[(counter0 + static_cast<u32>(op) - d) & mask];
        }
    }
    lzFeedRing(ring, destination, op);
    return ok && !br.overrun();
}

} // namespace Qd
