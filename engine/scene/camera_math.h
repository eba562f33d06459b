// The angle functions of the camera code.
#pragma once

namespace Qd {

// Tangent in double precision, returned as a float.
float qdTan(float angle);
// 2 atan(tan(horizontalFov / 2) / aspect): the vertical field of view that a
// refitted camera keeps.
float qdVerticalFov(float horizontalFov, float aspect);

} // namespace Qd
