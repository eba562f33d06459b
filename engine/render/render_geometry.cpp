/*
 * Point and camera-fitting arithmetic without shared state: points are row vectors multiplied from
 * the left, and quarter turns become swapped extents or a z rotation.
 */
#include "engine/render/render_geometry.h"
#include <algorithm>
#include <cmath>

namespace Qd {

Point3_float qdTransformPointProjective(const Point3_float& p, const Matrix_float& m)
{
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

Point3_float qdRotateByQuaternion(const Point3_float& v, const Quaternion_float& q)
{
    // t = 2 (q x v); v' = v + w t + q x t.
    const float tx = 2.0f * (q.y * v.z - q.z * v.y);
    const float ty = 2.0f * (q.z * v.x - q.x * v.z);
    const float tz = 2.0f * (q.x * v.y - q.y * v.x);
    return {v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
            v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

// The first pair of the result is always s times the second, so s must not be zero. Without
// keepVertical, left and right of -8 and 8 with s = 1.6 give a second pair of -5 and 5. An odd
// turn, negative ones included, swaps which model axis supplies the kept pair.
OrthoExtents qdFitOrthoExtents(const OrthoExtents& e, bool keepVertical, s32 quarterTurns, float s)
{
    const bool odd = (quarterTurns & 1) != 0;
    if (!keepVertical)
        return odd ? OrthoExtents{e.bottom, e.top, e.bottom / s, e.top / s}
                   : OrthoExtents{e.left, e.right, e.left / s, e.right / s};
    return odd ? OrthoExtents{e.left * s, e.right * s, e.left, e.right}
               : OrthoExtents{e.bottom * s, e.top * s, e.bottom, e.top};
}

Matrix_float qdFitWorldMatrix(const Matrix_float& modelWorld, s32 quarterTurns)
{
    Matrix_float m = modelWorld;
    m.rotateZ(float(quarterTurns) * 1.57079632679489662f);
    return m;
}

} // namespace Qd
