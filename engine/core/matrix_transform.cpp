// Composing, decomposing and blending transforms through quaternions.
#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/core/quaternion.h"

namespace Qd {

namespace {
void setAffineColumn(Matrix_float& m)
{
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
}

void setTranslation(Matrix_float& m, const Point3_float& p)
{
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
}
} // namespace

void Matrix_float::makeTransform(const Quaternion_float& q, const Point3_float& s, const Point3_float& position)
{
    q.toMatrix(*this);
    const float f[3] = {s.x, s.y, s.z};
    // Row i takes factor i, so the scale acts along the local axes, before the rotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] *= f[i];
    setTranslation(*this, position);
    setAffineColumn(*this);
}

void Matrix_float::decompose(Point3_float& position, Point3_float& s, Quaternion_float& rotation) const
{
    s = getScale();
    position = getTranslation();
    // With all three axes collapsed no rotation can be recovered, so identity stands in. A single
    // collapsed axis does not take this exit.
    if (qdAbs(s.x) <= 1e-16f && qdAbs(s.y) <= 1e-16f && qdAbs(s.z) <= 1e-16f) {
        rotation = Quaternion_float::identity();
        return;
    }
    Matrix_float copy = *this;
    // A quaternion cannot hold a reflection, so the sign moves into the scale. For diag(-1, 1, 1)
    // the scale becomes (-1, -1, -1) and the rotation diag(1, -1, -1), a half turn about X; their
    // product is the original matrix.
    if (copy.isMirrored()) {
        s = s.scale(-1.0f);
        copy.scaleRows(-1.0f, -1.0f, -1.0f);
    }
    copy.removeScale();
    rotation = Quaternion_float::fromMatrix(copy);
}

void Matrix_float::interpolate(Matrix_float& out, const Matrix_float& a, const Matrix_float& b, float t)
{
    const Quaternion_float q =
        Quaternion_float::slerp(Quaternion_float::fromMatrix(a), Quaternion_float::fromMatrix(b), t);
    // Computed before out is written, so out may be a or b.
    const Point3_float position = lerp(a.getTranslation(), b.getTranslation(), t);
    q.toMatrix(out);
    setTranslation(out, position);
    setAffineColumn(out);
}

void Matrix_float::interpolateWithScale(Matrix_float& out, const Matrix_float& a, const Matrix_float& b, float t)
{
    Matrix_float ua = a, ub = b;
    // Measured on the inputs, because the copies lose their lengths just below.
    const Point3_float sa = a.getScale(), sb = b.getScale();
    ua.removeScale();
    ub.removeScale();
    const Quaternion_float q =
        Quaternion_float::slerp(Quaternion_float::fromMatrix(ua), Quaternion_float::fromMatrix(ub), t);
    const Point3_float position = lerp(a.getTranslation(), b.getTranslation(), t);
    // Scales 1 and 3 at t = 0.5 give 2, independent of the slerp.
    const Point3_float s = lerp(sa, sb, t);
    q.toMatrix(out);
    const float f[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] *= f[i];
    setTranslation(out, position);
    setAffineColumn(out);
}

} // namespace Qd
