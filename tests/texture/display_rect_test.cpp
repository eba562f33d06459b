/*
 * Runs displayIntersectRect over overlapping and disjoint pairs of rectangles and checks the
 * returned flag together with the four edges it writes.
 */
#include "engine/render/display_rect.h"
#include <gtest/gtest.h>

namespace Qd {

TEST(DisplayRect, IntersectionWithInclusiveCorners)
{
    struct Case {
        DisplayRect a, b, out;
        bool hit;
    };
    const Case cases[] = {
        {{0, 0, 9, 9}, {9, 2, 20, 5}, {9, 2, 9, 5}, true},     // one shared column
        {{0, 0, 127, 31}, {4, 4, 4, 4}, {4, 4, 4, 4}, true},   // a single dot inside
        {{0, 0, 3, 3}, {5, 0, 8, 3}, {5, 0, 3, 3}, false},     // disjoint: left > right
        {{0, 0, 3, 3}, {0, 6, 3, 9}, {0, 6, 3, 3}, false},     // disjoint: top > bottom
        {{-5, -5, 200, 40}, {0, 0, 127, 31}, {0, 0, 127, 31}, true},
    };
    for (const Case& c : cases) {
        // No expected edge is 99, so an edge left unwritten shows up. Disjoint pairs are checked
        // as well: {5, 0, 3, 3} is the crossed result, written even though the call returns false.
        DisplayRect out{99, 99, 99, 99};
        EXPECT_EQ(displayIntersectRect(out, c.a, c.b), c.hit);
        EXPECT_EQ(out.left, c.out.left);
        EXPECT_EQ(out.top, c.out.top);
        EXPECT_EQ(out.right, c.out.right);
        EXPECT_EQ(out.bottom, c.out.bottom);
    }
}

} // namespace Qd
