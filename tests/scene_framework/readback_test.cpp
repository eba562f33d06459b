/*
 * Checks the level and byte arithmetic behind qdSetSizeWithMips with a double that records the
 * layout and the data size it is handed. The double adds up its own levels in dataSize, so the
 * attached size can be compared with it and, for small sizes, with totals worked out by hand.
 */
#include <gtest/gtest.h>

#include "engine/scene/readback.h"

using namespace Qd;

namespace {

// A plane texture's sizing side: all levels at four bytes per pixel.
class TextureDouble final : public ReadbackTexture {
public:
    void setLayout(s32 w, s32 h, s32 l, s32 f) override
    {
        width = w;
        height = h;
        levels = l;
        format = f;
    }
    u32 dataSize() const override
    {
        u32 total = 0;
        s32 w = width, h = height;
        // Both sides halve per level, rounding down but stopping at 1: 3x3 gives 36 bytes, then
        // 1x1 gives 4, so 40 in all.
        for (s32 i = 0; i < levels; ++i) {
            total += static_cast<u32>(w * h * 4);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        return total;
    }
    void attachData(u32 size) override { attached = size; }
    // -7 is no valid size or level count, so finding it later shows that setLayout was not called.
    s32 width = -7, height = -7, levels = -7, format = -7;
    u32 attached = 0;
};

TEST(Readback, FullMipChainSizing)
{
    struct Case {
        s32 w, h, levels;
        u32 bytes;
    };
    const Case cases[] = {
        {1, 1, 1, 4},      {2, 1, 2, 12},   {3, 3, 2, 40},
        {256, 128, 9, 0},  {640, 480, 10, 0}, {1024, 1, 11, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qdMipLevelCount(c.w, c.h), c.levels) << c.w << "x" << c.h;
        TextureDouble t;
        ASSERT_TRUE(qdSetSizeWithMips(t, c.w, c.h));
        EXPECT_EQ(t.width, c.w);
        EXPECT_EQ(t.height, c.h);
        EXPECT_EQ(t.levels, c.levels);
        EXPECT_EQ(t.format, kReadbackPixelFormat);
        EXPECT_EQ(t.attached, t.dataSize());
        // A 0 in the table means no hand-made total; the comparison with dataSize still applies.
        if (c.bytes != 0) {
            EXPECT_EQ(t.attached, c.bytes);
        }
    }
}

TEST(Readback, SizesBelowOneAreRefused)
{
    const s32 bad[][2] = {{0, 4}, {4, 0}, {-1, 1}, {1, -1}, {-1, -1}, {0, 0}, {INT32_MIN, 8}};
    for (const auto& b : bad) {
        EXPECT_EQ(qdMipLevelCount(b[0], b[1]), 0) << b[0] << "x" << b[1];
        TextureDouble t;
        EXPECT_FALSE(qdSetSizeWithMips(t, b[0], b[1]));
        EXPECT_EQ(t.levels, -7); // untouched
        EXPECT_EQ(t.attached, 0u);
    }
}

} // namespace
