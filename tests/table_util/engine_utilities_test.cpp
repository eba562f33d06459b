#include "table/util/engine_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qd;

TEST(EngineUtilities, ByteSwap64)
{
    EXPECT_EQ(qdByteSwap64(0x0807060504030201ull), 0x0102030405060708ull);
    EXPECT_EQ(qdByteSwap64(qdByteSwap64(0x1122334455667788ull)), 0x1122334455667788ull);
    EXPECT_EQ(qdByteSwap64(0xFFull), 0xFF00000000000000ull);
}

TEST(EngineUtilities, NormalizeGetLength)
{
    Point3_float v(3.0f, 0.0f, 4.0f);
    EXPECT_EQ(qdNormalizeGetLength(v), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    // A zero vector from table data: length 0, the vector left as it is.
    Point3_float zero;
    EXPECT_EQ(qdNormalizeGetLength(zero), 0.0f);
    EXPECT_EQ(zero, Point3_float());
    // Components too small to square: their length reads as 0 too.
    Point3_float tiny(1e-30f, 0.0f, 0.0f);
    EXPECT_EQ(qdNormalizeGetLength(tiny), 0.0f);
    EXPECT_EQ(tiny.x, 1e-30f);
    // Not a finite length: left alone, never scaled into NaNs.
    Point3_float huge(std::numeric_limits<float>::infinity(), 1.0f, 0.0f);
    EXPECT_TRUE(std::isinf(qdNormalizeGetLength(huge)));
    EXPECT_EQ(huge.y, 1.0f);
}
