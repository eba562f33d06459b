// Rectangles of the dot-matrix display with inclusive corners: a w x h
// rectangle at (x, y) has right = x + w - 1 and bottom = y + h - 1.
#pragma once
#include "engine/core/types.h"

namespace Qd {

struct DisplayRect {
    s32 left = 0, top = 0, right = -1, bottom = -1;
};

// Writes the intersection of a and b to out (also when it is empty) and
// returns whether it is not empty.
bool displayIntersectRect(DisplayRect& out, const DisplayRect& a, const DisplayRect& b);

} // namespace Qd
