/*
 * Converts a horizontal field of view, in radians, to a vertical one through the half angle's
 * tangent.
 */
#include "engine/scene/camera_math.h"

#include <cmath>

namespace Qd {

float qdTan(float angle) { return static_cast<float>(std::tan(static_cast<double>(angle))); }

float qdVerticalFov(float horizontalFov, float aspect)
{
    return 2.0f * static_cast<float>(std::atan(static_cast<double>(qdTan(horizontalFov * 0.5f) / aspect)));
}

} // namespace Qd
