// Length and distance code tables shared by the Huffman payload decoders and
// encoders.
#pragma once
#include "engine/core/types.h"

namespace Qd {

// Kind 2: the deflate length codes (symbols 256-283) and distance codes 0-29.
inline constexpr u16 LzDeflateLengthBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                67, 83, 99, 115, 131, 163, 195, 227};
inline constexpr u8 LzDeflateLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr u16 LzDeflateDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr u8 LzDeflateDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Kind 2 literal/length symbols from here on are two-byte matches at
// distance symbol - LzHuffmanShortMatchBias.
inline constexpr int LzHuffmanShortMatchFirst = 284;
inline constexpr int LzHuffmanShortMatchBias = 283;
inline constexpr int LzHuffmanMaxDistance = 32768;

// Kinds 3 and 4: 38 distance slots, eight low values each, after the four
// repeat symbols.
inline constexpr int LzBlockLiteralSymbols = 512;
inline constexpr int LzBlockDistanceSymbols = 308;
inline constexpr int LzBlockMinMatch = 2;
inline constexpr int LzBlockMaxMatch = 257;
inline constexpr int LzBlockSlots = 38;

constexpr u8 lzBlockSlotExtra(int slot) { return slot < 4 ? 0 : static_cast<u8>((slot - 2) / 2); }

struct LzBlockSlotTable {
    u32 base[LzBlockSlots];
    u8 extra[LzBlockSlots];
};

constexpr LzBlockSlotTable lzMakeBlockSlots() {
    LzBlockSlotTable t{};
    u32 base = 1;
    for (int s = 0; s < LzBlockSlots; ++s) {
        t.base[s] = base;
        t.extra[s] = lzBlockSlotExtra(s);
        base += 8u << t.extra[s];
    }
    return t;
}

inline constexpr LzBlockSlotTable LzBlockSlotCodes = lzMakeBlockSlots();
inline constexpr u32 LzBlockMaxDistance =
    LzBlockSlotCodes.base[LzBlockSlots - 1] + (8u << LzBlockSlotCodes.extra[LzBlockSlots - 1]) - 1;
static_assert(LzBlockMaxDistance == 4194304);
static_assert(LzBlockSlotCodes.base[26] == 65537);

} // namespace Qd
