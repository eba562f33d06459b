// Geometry beside the render context: projective point transform, rotation by a quaternion, and the pure parts
// of fitting a GUI layer's camera to the back buffer.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/quaternion.h"
#include "engine/core/types.h"

namespace Qd {

// (qdMaxAxisScale, the largest axis-row length, is in engine/core/matrix.h.)
// (p, 1) x m divided by its w.
Point3_float qdTransformPointProjective(const Point3_float& p, const Matrix_float& m);
// v rotated by a unit quaternion.
Point3_float qdRotateByQuaternion(const Point3_float& v, const Quaternion_float& q);

// Horizontal and vertical extents of an orthographic camera (l, r, b, t)
// fitted to a back buffer of aspect s = W / H turned by quarterTurns.
struct OrthoExtents {
    float left, right, bottom, top;
};
OrthoExtents qdFitOrthoExtents(const OrthoExtents& model, bool keepVertical, s32 quarterTurns, float aspect);
// The model camera's world matrix turned about z by quarterTurns x pi / 2.
Matrix_float qdFitWorldMatrix(const Matrix_float& modelWorld, s32 quarterTurns);

} // namespace Qd
