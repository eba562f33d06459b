#include "table/util/engine_utilities.h"

#include <cmath>

namespace Qd {

float qdNormalizeGetLength(Point3_float& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f) || !std::isfinite(length))
        return length;
    const float inverse = 1.0f / length;
    v.x *= inverse;
    v.y *= inverse;
    v.z *= inverse;
    return length;
}

} // namespace Qd
