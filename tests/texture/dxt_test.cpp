// The block codec against hand-worked blocks and against the DXT library's
// decoder on the same blocks.
#include "engine/render/dxt.h"
#include "engine/render/pixel_format.h"
#include "engine/render/texture.h"
#include <cmath>
#include <cstring>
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

TEST(Dxt, EncoderQualityStaysNearTheLibrary)
{
    // Squared error over smooth blocks, ours against the library's default
    // (cluster) fit: ours may be somewhat worse, never far worse.
    double ours = 0, theirs = 0;
    for (u32 seed = 0; seed < 64; ++seed) {
        u8 rgb[48], rgba[64], block[8], lib[8], out[48], dec[64];
        gradientBlock(rgb, seed);
        for (int i = 0; i < 16; ++i) {
            std::memcpy(rgba + 4 * i, rgb + 3 * i, 3);
            rgba[4 * i + 3] = 255;
        }
        qdCompressDxtBlock(rgb, block);
        squish::Compress(rgba, lib, squish::kDxt1);
        qdDecodeDxtColourBlock(block, out);
        squish::Decompress(dec, lib, squish::kDxt1);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) {
                ours += std::pow(double(out[3 * i + c]) - rgb[3 * i + c], 2);
                theirs += std::pow(double(dec[4 * i + c]) - rgb[3 * i + c], 2);
            }
    }
    EXPECT_LT(ours, 3.0 * theirs + 64.0 * 48.0);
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
