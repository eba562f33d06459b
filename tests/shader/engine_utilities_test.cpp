/*
 * Checks a colour comparison that yields 0 or 1, the unpacking of a packed colour into four floats
 * with the lowest byte first, and the path separator constant.
 */
#include "engine/shaders/engine_utilities.h"

#include <gtest/gtest.h>

namespace Qd {
namespace {

TEST(EngineUtilities, ColourComparisonAndUnpacking)
{
    const u32 a = 0x11223344u, b = 0x11223344u, c = 0x12223344u;
    EXPECT_EQ(qdColorDiffers(&a, &b), 0u);
    EXPECT_EQ(qdColorDiffers(&a, &c), 1u); // byte 3 only

    struct Case {
        u32 colour;
        float want[4];
    };
    // Results are compared exactly, so this multiplies by the reciprocal; dividing 128 by 255
    // directly might round differently.
    const float h = 128.0f * (1.0f / 255.0f);
    const Case cases[] = {
        {0x000000FFu, {1, 0, 0, 0}},
        {0xFF000000u, {0, 0, 0, 1}},
        {0x80808080u, {h, h, h, h}},
    };
    for (const Case& k : cases) {
        float out[4];
        qdUnpackColor(out, k.colour);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], k.want[i]) << k.colour << " " << i;
    }
    EXPECT_EQ(qdPathSeparator.length, 1);
    EXPECT_EQ(qdPathSeparator.data[0], '\\');
}

} // namespace
} // namespace Qd
