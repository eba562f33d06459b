/*
 * Pins the pixel format tables and the size arithmetic built on them to known values. Bits, alpha
 * and names are looked up by format number; level sizes then follow from a format and two sides,
 * and a chain is the sum of its levels, each side halving until it stays at 1.
 */
#include "engine/render/pixel_format.h"
#include <gtest/gtest.h>
#include <string>

namespace Qd {

TEST(PixelFormat, BitsAlphaAndNamesFollowTheTable)
{
    struct Row {
        s32 format, bits;
        bool alpha;
        const char* name;
    };
    const Row rows[] = {
        {0, 8, false, "PIXELFORMAT_L8"},        {1, 16, true, "PIXELFORMAT_L8A8"},
        {5, 16, false, "PIXELFORMAT_BE_X1R5G5B5"}, {12, 16, true, "PIXELFORMAT_LE_A1R5G5B5"},
        {21, 16, false, "PIXELFORMAT_BE_R5G6B5"}, {22, 24, false, "PIXELFORMAT_R8G8B8"},
        {24, 32, false, "PIXELFORMAT_X8R8G8B8"}, {31, 32, true, "PIXELFORMAT_B8G8R8A8"},
        {32, 4, false, "PIXELFORMAT_DXT1"},     {36, 8, true, "PIXELFORMAT_DXT5"},
        {37, 8, false, "PIXELFORMAT_DXN"},      {39, 2, true, "PIXELFORMAT_PVRTC2A"},
        {40, 4, false, "PIXELFORMAT_PVRTC4"},   {46, 4, false, "PIXELFORMAT_ETC1"},
        {49, 32, true, "PIXELFORMAT_XBOX360_TILED_B8G8R8X8"}, {52, 32, true, "PIXELFORMAT_XBOX360_TILED_B8G8R8A8"},
        {53, 4, false, "PIXELFORMAT_XBOX360_DXT1"}, {64, 8, false, "PIXELFORMAT_XBOX360_TILED_DXN"},
        {66, 32, true, "PIXELFORMAT_PSP2_SWIZZLED_R8G8B8A8"}, {72, 24, false, "PIXELFORMAT_CTR_B8G8R8"},
        {75, 8, true, "PIXELFORMAT_CTR_ETC1A4"}, {77, 32, true, "PIXELFORMAT_CTR_NORMALMAP_A8B8G8R8"},
        {83, 0, false, "PIXELFORMAT_WIIU_SWIZZLED_dummy1"}, {87, 32, false, "PIXELFORMAT_Depth24X8"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(qdPixelFormatBits(r.format), r.bits);
        EXPECT_EQ(qdPixelFormatHasAlpha(r.format), r.alpha);
        // The primaries are stored at their own number, so the table can be indexed by format.
        // This ends at 88, where entries are aliases whose value differs from their index.
        EXPECT_EQ(kPixelFormatNames[r.format].value, u32(r.format));
        EXPECT_EQ(std::string(kPixelFormatNames[r.format].name), r.name);
    }
    // The aliases follow the primaries; Invalid comes last.
    EXPECT_EQ(std::string(kPixelFormatNames[88].name), "PIXELFORMAT_G4R4A4B4");
    EXPECT_EQ(kPixelFormatNames[97].value, 20u);
    EXPECT_EQ(kPixelFormatNames[98].value, 0xFFFFFFFFu);
    EXPECT_EQ(qdPixelFormatBits(-1), 0);
    // 88 is an index into the names but not a format, so it has no bits, just like -1.
    EXPECT_EQ(qdPixelFormatBits(88), 0);
}

TEST(PixelFormat, LevelSizesFollowTheBlockAndTexelRules)
{
    struct Case {
        s32 format, w, h;
        s64 bytes;
    };
    // A block format takes at least one block, so 2 x 2 in format 36 needs 16 bytes. Larger sides
    // round down: 6 x 6 in format 32 is one block of 8 bytes. Format 40 has a minimum of 8 x 8
    // texels, hence 32 bytes for 2 x 2.
    const Case cases[] = {
        {32, 1, 1, 8},    {36, 2, 2, 16},   {40, 2, 2, 32},  {38, 2, 2, 1},    {46, 8, 8, 32},
        {37, 4, 4, 16},   {53, 8, 4, 16},   {67, 16, 16, 128}, {30, 3, 5, 60}, {22, 3, 3, 27},
        {83, 64, 64, 0},  {41, 16, 16, 128}, {32, 6, 6, 8},  {75, 8, 8, 64},   {0, 7, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(qdLevelBytes(c.format, c.w, c.h), c.bytes);
    }
    // DXN is a block format for planes, not for cubes.
    EXPECT_EQ(qdLevelBytes(37, 2, 2), 16);
    // The cube rule counts texels here: 2 x 2 at 8 bits is 4 bytes, not a 16-byte block.
    EXPECT_EQ(qdCubeLevelBytes(37, 2), 4);
    // 256 x 64 RGBA with 9 levels, down to 4 x 1, 2 x 1 and 1 x 1.
    const s64 levels[9] = {65536, 16384, 4096, 1024, 256, 64, 16, 8, 4};
    s64 sum = 0;
    for (s32 i = 0; i < 9; ++i) {
        EXPECT_EQ(qdLevelBytes(30, qdLevelSide(256, i), qdLevelSide(64, i)), levels[i]) << i;
        sum += levels[i];
    }
    EXPECT_EQ(qdChainBytes(30, 256, 64, 9), sum);
    // The 8 x 8 level has four blocks; 4, 2 and 1 still take one each, 56 bytes in all.
    EXPECT_EQ(qdCubeChainBytes(32, 8, 4), 8 * 4 + 8 + 8 + 8);
}

TEST(PixelFormat, Helpers)
{
    // Zero passes as a power of two, so a caller that must exclude it needs its own check.
    EXPECT_TRUE(qdIsPowerOfTwo(0));
    EXPECT_TRUE(qdIsPowerOfTwo(64));
    EXPECT_FALSE(qdIsPowerOfTwo(300));
    EXPECT_EQ(qdLog2(1), 0);
    EXPECT_EQ(qdLog2(0), 0);
    EXPECT_EQ(qdLog2(1023), 9);
    EXPECT_EQ(qdMipCountToOne(256, 64), 9);
    EXPECT_EQ(qdMipCountToOne(1, 1), 1);
    EXPECT_EQ(qdMipCountToOne(300, 200), 9);
    // Partial blocks are dropped but a side counts at least one: 2 gives 1 and 9 gives 2.
    EXPECT_EQ(qdBlockCount(2, 9), 2);
    EXPECT_TRUE(qdIsWiiUSwizzledFormat(80));
    EXPECT_FALSE(qdIsWiiUSwizzledFormat(87));
    // The level is far past the end of the chain, and the side must still stop at 1.
    EXPECT_EQ(qdLevelSide(5, 40), 1);
}

} // namespace Qd
