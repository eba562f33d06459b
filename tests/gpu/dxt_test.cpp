#include "os/gpu/gpu_dxt.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

TEST(GpuDxt, BlocksDecodeToTheirPalettes)
{
    struct Case {
        const char* name;
        GpuFormat format;
        std::vector<u8> block;
        u32 texel0, texel1, texel2, texel3; // texels 0 to 3 of the top row
    };
    const Case cases[] = {
        // c0 > c1: four colours, two of them mixed 2:1 and 1:2.
        {"four colours", GpuFormat::Dxt1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
         0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu},
        // c0 <= c1: three colours and transparent black.
        {"three colours", GpuFormat::Dxt1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
         0xFF0000FFu, 0xFFFF0000u, 0xFF7F007Fu, 0x00000000u},
        // Explicit 4-bit alpha 0, 5, 10, 15 over red.
        {"explicit alpha", GpuFormat::Dxt3, {0x50, 0xFA, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0},
         0x00FF0000u, 0x55FF0000u, 0xAAFF0000u, 0xFFFF0000u},
        // Interpolated alpha 255 > 0: indices 0, 1, 2 (6:1 mix), 7 (1:6 mix).
        {"eight alphas", GpuFormat::Dxt5, {0xFF, 0x00, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0},
         0xFFFF0000u, 0x00FF0000u, 0xDAFF0000u, 0x24FF0000u},
        // Interpolated alpha 0 <= 255: six alphas with 0 and 255 at indices 6 and 7.
        {"six alphas", GpuFormat::Dxt5, {0x00, 0xFF, 0x80, 0x0F, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0},
         0x00FF0000u, 0x00FF0000u, 0x00FF0000u, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u32 out[16] = {};
        ASSERT_TRUE(gpuDecodeBlocks(c.format, c.block.data(), c.block.size(), 4, 4, out));
        EXPECT_EQ(out[0], c.texel0);
        EXPECT_EQ(out[1], c.texel1);
        EXPECT_EQ(out[2], c.texel2);
        EXPECT_EQ(out[3], c.texel3);
    }
}

TEST(GpuDxt, PartialBlocksAndShortSourcesAreBounded)
{
    // A 2 x 2 level still takes one whole block, and writes only its 4 texels.
    const u8 block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    u32 out[5] = {0, 0, 0, 0, 0x12345678u};
    ASSERT_TRUE(gpuDecodeBlocks(GpuFormat::Dxt1, block, sizeof block, 2, 2, out));
    EXPECT_EQ(out[3], 0xFFFF0000u);
    EXPECT_EQ(out[4], 0x12345678u);
    EXPECT_EQ(gpuLevelBytes(GpuFormat::Dxt1, 2, 2), 8u);
    EXPECT_EQ(gpuLevelBytes(GpuFormat::Dxt5, 5, 9), 2u * 3u * 16u);
    EXPECT_FALSE(gpuDecodeBlocks(GpuFormat::Dxt1, block, 7, 2, 2, out));
    EXPECT_FALSE(gpuDecodeBlocks(GpuFormat::Dxt5, block, 8, 4, 4, out));
    EXPECT_FALSE(gpuDecodeBlocks(GpuFormat::A8R8G8B8, block, 8, 1, 1, out));
}

} // namespace
} // namespace Qd
