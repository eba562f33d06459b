/*
 * Takes the larger left and top and the smaller right and bottom; equal edges still leave one row
 * or column.
 */
#include "engine/render/display_rect.h"
#include <algorithm>

namespace Qd {

bool displayIntersectRect(DisplayRect& out, const DisplayRect& a, const DisplayRect& b)
{
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    return out.left <= out.right && out.top <= out.bottom;
}

} // namespace Qd
