/*
 * Converts between quaternions and rotations given as matrices, axis and angle or vector pairs,
 * and blends two quaternions. The matrix readers differ only in indexing and share one extraction,
 * while the vector-pair builders end in fromAxisAngle. The writers use two forms: toMatrix and
 * toMatrixFull rely on unit length, and the others use homogeneous terms that grow with the
 * squared length. No state is kept between calls, and slerpApprox is the one public function that
 * renormalises its result.
 */
#include "engine/core/quaternion.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/core/matrix3.h"
#include "engine/core/matrix3x4_rows.h"

namespace Qd {

namespace {

// Reads the rotation part as m(i, j) in the row-vector convention.
template <typename At>
Quaternion_float fromRotation(At at)
{
    // For a pure rotation trace + 1 equals 4w squared, so s is 2w and each difference of mirrored
    // elements is 4w times one component. A positive trace means w is above 0.5, which keeps the
    // divisor well away from zero.
    const float trace = at(0, 0) + at(1, 1) + at(2, 2);
    Quaternion_float q;
    if (trace > 0.0f) {
        // Divided, not multiplied by a reciprocal: x / (2s) is the correctly
        // rounded quotient, so exact rotations give exact quaternions.
        const float s = qdSqrt(trace + 1.0f);
        const float twoS = 2.0f * s;
        q.w = s / 2.0f;
        q.x = (at(1, 2) - at(2, 1)) / twoS;
        q.y = (at(2, 0) - at(0, 2)) / twoS;
        q.z = (at(0, 1) - at(1, 0)) / twoS;
        return q;
    }
    // Here w may be zero, so the largest diagonal element picks the component to divide by. A half
    // turn about x has the diagonal 1, -1, -1: i is 0, s is 2, x becomes 1 and w becomes 0.
    int i = at(0, 0) < at(1, 1) ? 1 : 0;
    if (at(i, i) < at(2, 2))
        i = 2;
    // i, j, k must stay in cyclic order, because swapping j and k would flip the sign of w.
    static constexpr int kNext[3] = {1, 2, 0};
    const int j = kNext[i];
    const int k = kNext[j];
    const float s = qdSqrt(at(i, i) - at(j, j) - at(k, k) + 1.0f);
    const float twoS = 2.0f * s;
    float v[3];
    v[i] = s / 2.0f;
    v[j] = (at(i, j) + at(j, i)) / twoS;
    v[k] = (at(i, k) + at(k, i)) / twoS;
    q.w = (at(j, k) - at(k, j)) / twoS;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    return q;
}

Quaternion_float normalised(const Quaternion_float& q)
{
    // The length must not be zero.
    const float inv = 1.0f / qdSqrt(q.dot(q));
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

// The nine rotation terms of the homogeneous form, r[i][j] row-vector order.
void homogeneousTerms(const Quaternion_float& q, float r[3][3])
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    r[0][0] = xx + ww - yy - zz;
    r[1][1] = yy + ww - xx - zz;
    r[2][2] = zz + ww - xx - yy;
    r[0][1] = 2.0f * (q.x * q.y + q.z * q.w);
    r[0][2] = 2.0f * (q.x * q.z - q.y * q.w);
    r[1][0] = 2.0f * (q.x * q.y - q.z * q.w);
    r[1][2] = 2.0f * (q.y * q.z + q.x * q.w);
    r[2][0] = 2.0f * (q.x * q.z + q.y * q.w);
    r[2][1] = 2.0f * (q.y * q.z - q.x * q.w);
}

Quaternion_float fromToWith(const Point3_float& a, const Point3_float& b, float tolerance,
                            const Point3_float& fallbackAxis)
{
    const Point3_float c = qdVectorCross(a, b);
    const float d = a.dot(b);
    Point3_float axis;
    float angle;
    const float cc = c.dot(c);
    // cc is the squared length of the cross product, so the tolerance must be above zero to keep a
    // zero length out of the division.
    if (cc >= tolerance) {
        axis = c.scale(1.0f / qdSqrt(cc));
        angle = qdAcos(d);
    } else {
        // Rounding can push the dot product of unit vectors just past 1 or -1, outside the domain
        // of the arc cosine, so those ends are set directly. At angle 0 the fallback axis has no
        // effect, since it is multiplied by sin 0.
        angle = d >= 1.0f ? 0.0f : d <= -1.0f ? kPi : qdAcos(d);
        axis = fallbackAxis;
    }
    return Quaternion_float::fromAxisAngle(axis, angle);
}

} // namespace

Quaternion_float Quaternion_float::fromAxisAngle(const Point3_float& axis, float angle)
{
    // The axis must have unit length for the result to be a unit quaternion.
    float s, c;
    qdSinCos(angle / 2.0f, s, c);
    return {axis.x * s, axis.y * s, axis.z * s, c};
}

Quaternion_float Quaternion_float::fromMatrix(const Matrix_float& m)
{
    return fromRotation([&](int i, int j) { return m.m[i][j]; });
}

Quaternion_float Quaternion_float::fromMatrix3(const Matrix3_float& m)
{
    return fromRotation([&](int i, int j) { return m.m[i][j]; });
}

Quaternion_float Quaternion_float::fromMatrix3x4Rows(const Matrix3x4Rows_float& m)
{
    return fromRotation([&](int i, int j) { return m.m[j][i]; });
}

Quaternion_float Quaternion_float::fromTo(const Point3_float& a, const Point3_float& b, float tolerance,
                                          const Point3_float& fallbackAxis)
{
    return fromToWith(a, b, tolerance, fallbackAxis);
}

Quaternion_float Quaternion_float::fromToPositiveW(const Point3_float& a, const Point3_float& b, float tolerance,
                                                   const Point3_float& fallbackAxis)
{
    Quaternion_float q = fromToWith(a, b, tolerance, fallbackAxis);
    // The arc cosine is at most pi, so w is the cosine of at most a quarter turn and drops below
    // zero only through rounding near a half turn. Negating all four components keeps the same
    // rotation.
    if (q.w < 0.0f)
        q = {-q.x, -q.y, -q.z, -q.w};
    return q;
}

Quaternion_float Quaternion_float::fromToOrIdentity(const Point3_float& a, const Point3_float& b, float tolerance)
{
    const Point3_float c = qdVectorCross(a, b);
    const float cc = c.dot(c);
    // Opposite vectors also have a zero cross product, so they return the identity too, not a half
    // turn.
    if (cc < tolerance)
        return identity();
    return fromAxisAngle(c.scale(1.0f / qdSqrt(cc)), qdAcos(a.dot(b)));
}

Quaternion_float Quaternion_float::slerp(const Quaternion_float& q0, const Quaternion_float& q1, float t)
{
    const float cosine = q0.dot(q1);
    // q and -q are the same rotation; flipping the weight of q1 when the dot product is negative
    // takes the shorter way round.
    const float sign = cosine < 0.0f ? -1.0f : 1.0f;
    const float c = qdAbs(cosine);
    float w0, w1;
    // Nearly equal inputs go to the linear weights: sin a would be close to zero, and a rounded
    // cosine above 1 never reaches the arc cosine.
    if (c < 0.99999f) {
        // Divided by sin a itself: at t = 0 and t = 1 the weights are then
        // exactly 1 and 0, so the end points reproduce the inputs.
        const float a = qdAcos(c);
        const float sinA = qdSin(a);
        w0 = qdSin((1.0f - t) * a) / sinA;
        w1 = sign * qdSin(t * a) / sinA;
    } else {
        w0 = 1.0f - t;
        w1 = sign * t;
    }
    return {w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z, w0 * q0.w + w1 * q1.w};
}

Quaternion_float Quaternion_float::slerpApprox(const Quaternion_float& q0, const Quaternion_float& q1, float t)
{
    const float d = q0.dot(q1);
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    // The cubic correction vanishes at t = 0, 0.5 and 1, and k is about 0 when |d| is 1. With d =
    // 0 and t = 0.25, k is 0.9222 and tt is about 0.293.
    const float k = 0.9222f - 1.22f * qdAbs(d) + 0.2978f * d * d;
    const float tt = t + k * t * (t - 0.5f) * (t - 1.0f);
    const float w0 = 1.0f - tt;
    const float w1 = sign * tt;
    return normalised(
        {w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z, w0 * q0.w + w1 * q1.w});
}

// The product is built before it is assigned, so out may be this same quaternion.
void Quaternion_float::scale(float s, Quaternion_float& out) const { out = {x * s, y * s, z * s, w * s}; }

void Quaternion_float::divide(float s)
{
    const float inv = 1.0f / s;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

void Quaternion_float::setZero() { x = y = z = w = 0.0f; }

void Quaternion_float::toMatrix(Matrix_float& out) const
{
    // The diagonal uses x² + y² + z² + w² = 1. A quarter turn about z (z = w = 0.7071) gives
    // m[0][1] = 1 and m[1][0] = -1.
    auto& m = out.m;
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y + z * w);
    m[0][2] = 2.0f * (x * z - y * w);
    m[1][0] = 2.0f * (x * y - z * w);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z + x * w);
    m[2][0] = 2.0f * (x * z + y * w);
    m[2][1] = 2.0f * (y * z - x * w);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void Quaternion_float::toMatrixFull(Matrix_float& out) const
{
    toMatrix(out);
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
    out.m[3][3] = 1.0f;
}

void Quaternion_float::toMatrixHomogeneous(Matrix_float& out) const
{
    float r[3][3];
    homogeneousTerms(*this, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[i][j];
}

void Quaternion_float::toMatrixHomogeneousTransposed(Matrix_float& out) const
{
    float r[3][3];
    homogeneousTerms(*this, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[j][i];
}

void Quaternion_float::toMatrix3(Matrix3_float& out) const
{
    float r[3][3];
    homogeneousTerms(*this, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[i][j];
}

void Quaternion_float::toMatrix3x4Rows(Matrix3x4Rows_float& out) const
{
    // Stored with the same swapped indices that fromMatrix3x4Rows reads, so the two agree on
    // direction.
    float r[3][3];
    homogeneousTerms(*this, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[j][i];
}

} // namespace Qd
