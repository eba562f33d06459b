// The block codec against hand-worked blocks and against the DXT library's
// decoder on the same blocks.
#include "engine/render/dxt.h"
#include "engine/render/pixel_format.h"
#include "engine/render/texture.h"
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include <squish.h>
#include <vector>

namespace Qd {

namespace {

std::vector<u8> noise(size_t n, u32 seed)
{
    std::vector<u8> v(n);
    for (u8& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = u8(seed >> 24);
    }
    return v;
}

// A smooth block: a gradient between two colours with a little noise.
void gradientBlock(u8* rgb, u32 seed)
{
    const std::vector<u8> n = noise(8, seed);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = u8((n[c] * (15 - i) + n[c + 3] * i) / 15);
}

} // namespace

TEST(Dxt, TablesHoldTheWorkedValues)
{
    const DxtTables& t = qdDxtTables();
    EXPECT_EQ(t.table5[0][0], 0);
    EXPECT_EQ(t.table5[0][1], 0);
    EXPECT_EQ(t.table5[255][0], 31);
    EXPECT_EQ(t.table5[255][1], 31);
    EXPECT_EQ(t.table6[128][0], 32);
    EXPECT_EQ(t.table6[128][1], 31);
    EXPECT_EQ(t.table4[8], 0);
    EXPECT_EQ(t.table4[9], 1);
    EXPECT_EQ(t.table4[255], 15);
}

TEST(Dxt, SingleColourBlockDecodesExactly)
{
    u8 rgb[48];
    for (int i = 0; i < 16; ++i) {
        rgb[3 * i] = 255;
        rgb[3 * i + 1] = 128;
        rgb[3 * i + 2] = 0;
    }
    u8 block[8];
    qdCompressDxtBlock(rgb, block);
    // Endpoints (31, 32, 0) and (31, 31, 0), every index two thirds of c0.
    EXPECT_EQ(block[0] | block[1] << 8, (31 << 11) | (32 << 5));
    EXPECT_EQ(block[2] | block[3] << 8, (31 << 11) | (31 << 5));
    EXPECT_EQ(block[4], 0xAA);
    u8 out[48];
    qdDecodeDxtColourBlock(block, out);
    EXPECT_EQ(std::memcmp(out, rgb, 48), 0);
}

TEST(Dxt, AlphaEncodersPickTheirModes)
{
    u8 values[16], block[8], out[16];
    for (int i = 0; i < 16; ++i)
        values[i] = i & 1 ? 255 : 0;
    qdEncodeDxt5Alpha(values, block);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 255);
    qdDxt5AlphaPalette(block, out);
    EXPECT_EQ(std::memcmp(out, values, 16), 0);

    std::memset(values, 128, 16);
    EXPECT_EQ(qdEncodeDxt5Alpha(values, block), 0);
    EXPECT_EQ(block[0], 128);
    EXPECT_EQ(block[1], 128);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(block[i], 0);

    // A ramp is kept in the eight-value mode when that is strictly better.
    for (int i = 0; i < 16; ++i)
        values[i] = u8(40 + 10 * i);
    const s32 err = qdEncodeDxt5Alpha(values, block);
    EXPECT_GT(block[0], block[1]);
    qdDxt5AlphaPalette(block, out);
    s32 check = 0;
    for (int i = 0; i < 16; ++i)
        check += (out[i] - values[i]) * (out[i] - values[i]);
    EXPECT_EQ(check, err);

    // Explicit alpha: nibble x 17.
    for (int i = 0; i < 16; ++i)
        values[i] = u8(17 * i);
    EXPECT_EQ(qdEncodeDxt3Alpha(values, block), 0);
    qdDecodeDxt3Alpha(block, out);
    EXPECT_EQ(std::memcmp(out, values, 16), 0);
}

TEST(Dxt, DecodersAgreeWithTheLibrary)
{
    // Random blocks cover both colour modes; a DXT1 block in three-colour
    // mode with index 3 is the transparent case (black; the library adds
    // alpha 0 there).
    for (u32 seed = 1; seed < 200; ++seed) {
        std::vector<u8> b = noise(16, seed);
        if (seed % 3 == 0)
            std::memset(b.data() + 4, 0xFF, 4); // every texel index 3
        if (seed % 2 == 0)
            std::swap(b[0], b[2]);
        u8 lib[64], rgb[48], a[16];
        squish::Decompress(lib, b.data(), squish::kDxt1);
        qdDecodeDxtColourBlock(b.data(), rgb);
        const u16 c0 = u16(b[0] | b[1] << 8), c1 = u16(b[2] | b[3] << 8);
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb[3 * i + c], lib[4 * i + c]) << seed << " texel " << i;
            const int index = (b[4 + i / 4] >> (2 * (i % 4))) & 3;
            EXPECT_EQ(lib[4 * i + 3], c0 <= c1 && index == 3 ? 0 : 255);
        }
        // DXT5 with a four-colour colour half (the mode the library reads).
        std::vector<u8> b5 = noise(16, seed + 1000);
        if ((b5[8] | b5[9] << 8) <= (b5[10] | b5[11] << 8)) {
            std::swap(b5[8], b5[10]);
            std::swap(b5[9], b5[11]);
        }
        if ((b5[8] | b5[9] << 8) == (b5[10] | b5[11] << 8))
            b5[8] ^= 1;
        squish::Decompress(lib, b5.data(), squish::kDxt5);
        qdDecodeDxt5Block(b5.data(), a, rgb);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(a[i], lib[4 * i + 3]) << seed;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb[3 * i + c], lib[4 * i + c]) << seed;
        }
        squish::Decompress(lib, b5.data(), squish::kDxt3);
        qdDecodeDxt3Block(b5.data(), a, rgb);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(a[i], lib[4 * i + 3]) << seed;
    }
}

TEST(Dxt, ThreeColourModeOfAColourHalfDecodesBlack)
{
    u8 block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    u8 a[16], rgb[48];
    qdDecodeDxt5Block(block, a, rgb);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(rgb[i], 0);
}

TEST(Dxt, SmallAndUnevenLevelsRoundTripLikeTheLibrary)
{
    // Levels smaller than a block repeat their texels into it; the library
    // decodes the same blocks and clips them to the level the same way.
    struct Case {
        s32 w, h, format;
    };
    const Case cases[] = {{1, 1, 22}, {2, 2, 22}, {3, 2, 22}, {2, 1, 22}, {1, 1, 30}, {2, 2, 30}, {3, 3, 30},
                          {8, 8, 22}, {8, 4, 30}, {12, 4, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
        PlaneTexture t;
        t.allocate(c.w, c.h, 1, c.format);
        const std::vector<u8> src = noise(size_t(t.dataSize()), u32(c.w * 7 + c.h));
        std::memcpy(t.pixels, src.data(), src.size());
        t.compress();
        const bool dxt5 = c.format == 30;
        ASSERT_EQ(t.format, dxt5 ? 36 : 32);
        std::vector<u8> lib(size_t(c.w) * size_t(c.h) * 4);
        squish::DecompressImage(lib.data(), c.w, c.h, t.pixels, dxt5 ? squish::kDxt5 : squish::kDxt1);
        t.decompress();
        ASSERT_EQ(t.format, dxt5 ? 30 : 22);
        const s32 tb = dxt5 ? 4 : 3;
        for (s32 i = 0; i < c.w * c.h; ++i)
            for (s32 ch = 0; ch < tb; ++ch)
                ASSERT_EQ(t.pixels[tb * i + ch], lib[size_t(4 * i + ch)]) << "texel " << i;
    }
    // A 2 x 1 level: one block whose texels repeat the two.
    PlaneTexture t;
    t.allocate(2, 1, 1, 22);
    const u8 two[6] = {255, 0, 0, 0, 0, 255};
    std::memcpy(t.pixels, two, 6);
    t.compress();
    EXPECT_EQ(t.dataSize(), 8);
    u8 rgb[48];
    qdDecodeDxtColourBlock(t.pixels, rgb);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(rgb + 3 * i, two + 3 * (i % 2), 3), 0) << i;
}

namespace {

s32 colourError(const u8* block, const u8* rgb)
{
    u8 out[48];
    qdDecodeDxtColourBlock(block, out);
    s32 e = 0;
    for (int i = 0; i < 48; ++i)
        e += (out[i] - rgb[i]) * (out[i] - rgb[i]);
    return e;
}

// The library's default fit of the same texels, opaque, read by our decoder.
s32 libraryColourError(const u8* rgb, int flags)
{
    u8 rgba[64], lib[16];
    for (int i = 0; i < 16; ++i) {
        std::memcpy(rgba + 4 * i, rgb + 3 * i, 3);
        rgba[4 * i + 3] = 255;
    }
    squish::Compress(rgba, lib, flags);
    return colourError(flags == squish::kDxt1 ? lib : lib + 8, rgb);
}

// Two colours in a checker, and a ramp from one to another.
void twoColourBlock(u8* rgb, const u8* a, const u8* b)
{
    for (int i = 0; i < 16; ++i)
        std::memcpy(rgb + 3 * i, ((i ^ (i >> 2)) & 1) ? b : a, 3);
}

void rampBlock(u8* rgb, const u8* a, const u8* b)
{
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = u8((a[c] * (15 - i) + b[c] * i + 7) / 15);
}

std::string hex(const u8* b, int n)
{
    std::string s;
    char d[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(d, sizeof d, "%02x", b[i]);
        s += d;
    }
    return s;
}

} // namespace

TEST(Dxt, FitMeetsItsBoundsOnSmallBlocks)
{
    struct Case {
        const char* name;
        bool ramp;
        u8 a[3], b[3];
        s32 maxError;     // squared error over the 48 bytes
        const char* dxt1; // the block's bytes
    };
    // Colours that 5:6:5 holds exactly come back exactly, others within the
    // rounding of their endpoints; a ramp of 16 steps within what its four
    // entries allow (the library's fit of the 0 to 255 ramp errs by the same
    // 17400, of the colour ramp by 6806).
    const Case cases[] = {
        {"two exact colours", false, {255, 0, 0}, {0, 0, 255}, 0, "00f81f0044114411"},
        {"two near colours", false, {200, 120, 40}, {60, 30, 220}, 16 * 12, "c5c3fb3844114411"},
        {"black and white", false, {0, 0, 0}, {255, 255, 255}, 0, "ffff000011441144"},
        {"grey ramp", true, {0, 0, 0}, {255, 255, 255}, 17400, "3ce7c31855ffaa00"},
        {"colour ramp", true, {20, 200, 90}, {230, 40, 160}, 6800, "d3c9cc2d55ffaa00"},
        {"narrow ramp", true, {100, 100, 100}, {108, 112, 104}, 16 * 3 * 4, "8d6b0c63ffafaa0a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u8 rgb[48], block[8];
        if (c.ramp)
            rampBlock(rgb, c.a, c.b);
        else
            twoColourBlock(rgb, c.a, c.b);
        const float returned = qdCompressDxtBlock(rgb, block);
        const s32 e = colourError(block, rgb);
        EXPECT_EQ(returned, float(e));
        EXPECT_LE(e, c.maxError);
        EXPECT_LE(e, libraryColourError(rgb, squish::kDxt1));
        EXPECT_EQ(hex(block, 8), c.dxt1);
        // The DXT5 colour half: four colours only, as good as the library's.
        u8 alpha[16], b5[16];
        std::memset(alpha, 255, 16);
        qdCompressDxt5Block(alpha, b5, rgb);
        const u16 c0 = u16(b5[8] | b5[9] << 8), c1 = u16(b5[10] | b5[11] << 8);
        EXPECT_TRUE(c0 > c1 || (c0 == c1 && b5[12] == 0 && b5[13] == 0 && b5[14] == 0 && b5[15] == 0));
        EXPECT_LE(colourError(b5 + 8, rgb), libraryColourError(rgb, squish::kDxt5));
    }
}

TEST(Dxt, FitIsNoWorseThanTheLibraryOverManyBlocks)
{
    // Smooth, noisy and two-tone blocks. Over each kind ours is no worse
    // than the library's default fit; the DXT1 blocks never use the
    // transparent entry, and the DXT5 colour halves read the same in either
    // mode.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        s64 ours = 0, theirs = 0, ours5 = 0, theirs5 = 0;
        for (u32 seed = 0; seed < 300; ++seed) {
            u8 rgb[48], block[8];
            if (kind == 0) {
                gradientBlock(rgb, seed);
            } else if (kind == 1) {
                const std::vector<u8> n = noise(48, seed + 77);
                std::memcpy(rgb, n.data(), 48);
            } else {
                const std::vector<u8> n = noise(6, seed + 991);
                twoColourBlock(rgb, n.data(), n.data() + 3);
            }
            qdCompressDxtBlock(rgb, block);
            ours += colourError(block, rgb);
            theirs += libraryColourError(rgb, squish::kDxt1);
            const u16 c0 = u16(block[0] | block[1] << 8), c1 = u16(block[2] | block[3] << 8);
            if (c0 <= c1) {
                for (int i = 0; i < 16; ++i)
                    ASSERT_NE((block[4 + i / 4] >> (2 * (i % 4))) & 3, 3) << seed;
            }
            u8 alpha[16], b5[16];
            std::memset(alpha, 255, 16);
            qdCompressDxt5Block(alpha, b5, rgb);
            const u16 d0 = u16(b5[8] | b5[9] << 8), d1 = u16(b5[10] | b5[11] << 8);
            ASSERT_TRUE(d0 > d1 || (d0 == d1 && std::memcmp(b5 + 12, "\0\0\0\0", 4) == 0)) << seed;
            ours5 += colourError(b5 + 8, rgb);
            theirs5 += libraryColourError(rgb, squish::kDxt5);
        }
        EXPECT_LE(ours, theirs);
        EXPECT_LE(ours5, theirs5);
    }
}

TEST(Dxt, AlphaSearchBeatsTheRangeAndPinsItsBytes)
{
    // Interpolated alpha whose best endpoints lie outside the values' range,
    // and six-value alpha whose best endpoints are not among the values.
    struct Case {
        const char* name;
        u8 values[16];
        const char* bytes;
    };
    const Case cases[] = {
        {"soft edge", {0, 0, 10, 40, 0, 12, 60, 120, 15, 70, 140, 200, 80, 160, 230, 255}, "25e7b6616b162be6"},
        {"ramp", {40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190}, "b92dc96fb7e42601"},
        {"clusters", {30, 31, 33, 30, 90, 92, 91, 95, 30, 32, 90, 93, 31, 33, 92, 91}, "1f5c009024400224"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u8 block[8], out[16];
        const s32 err = qdEncodeDxt5Alpha(c.values, block);
        qdDxt5AlphaPalette(block, out);
        s32 check = 0, range = 0;
        u8 hi = 0, lo = 255;
        for (int i = 0; i < 16; ++i) {
            check += (out[i] - c.values[i]) * (out[i] - c.values[i]);
            hi = std::max(hi, c.values[i]);
            lo = std::min(lo, c.values[i]);
        }
        EXPECT_EQ(check, err);
        // The eight-value palette of the values' own range: texels 0 to 7
        // of this block read entries 0 to 7.
        u8 plain[8] = {hi, lo, 0x88, 0xC6, 0xFA}, entries[16];
        qdDxt5AlphaPalette(plain, entries);
        for (int i = 0; i < 16; ++i) {
            s32 best = 1 << 30;
            for (int k = 0; k < 8; ++k)
                best = std::min(best, (entries[k] - c.values[i]) * (entries[k] - c.values[i]));
            range += best;
        }
        EXPECT_LE(err, range);
        EXPECT_EQ(hex(block, 8), c.bytes);
    }
}

TEST(Dxt, BlockAlphaScan)
{
    u8 blocks[32] = {};
    std::memset(blocks, 0xFF, 8);
    std::memset(blocks + 16, 0xFF, 8);
    EXPECT_FALSE(qdBlockDataHasAlpha(blocks, 34, 32));
    blocks[16] = 0xF0;
    EXPECT_TRUE(qdBlockDataHasAlpha(blocks, 34, 32));
    // DXT5: endpoints both 255 are opaque whatever the indices.
    u8 b5[16] = {255, 255, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    EXPECT_FALSE(qdBlockDataHasAlpha(b5, 36, 16));
    b5[1] = 0;
    EXPECT_TRUE(qdBlockDataHasAlpha(b5, 36, 16));
    EXPECT_FALSE(qdBlockDataHasAlpha(b5, 32, 16));
}

} // namespace Qd
