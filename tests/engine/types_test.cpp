/*
 * Checks two integer widths at compile time, so a mismatch stops the build.
 */
#include "engine/core/types.h"
#include <gtest/gtest.h>

TEST(Types, Widths)
{
    static_assert(sizeof(Qd::s64) == 8 && sizeof(Qd::u16) == 2);
    SUCCEED();
}
