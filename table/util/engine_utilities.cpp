/*
 * Measures before scaling, so a zero, infinite or NaN length skips the division and is returned.
 */
#include "table/util/engine_utilities.h"

#include <cmath>

namespace Qd {

float qdNormalizeGetLength(Point3_float& v)
{
    const float length = v.length();
    if (length > 0.0f && std::isfinite(length))
        v.normalize();
    return length;
}

} // namespace Qd
