// Rotation quaternions (x, y, z, w); the rotation by angle a about the unit
// axis n is (n sin(a/2), cos(a/2)). Matrices follow matrix.h's row-vector
// convention.
#pragma once
#include "engine/core/vector.h"

namespace Qd {

struct Matrix_float;
struct Matrix3_float;
struct Matrix3x4Rows_float;

struct Quaternion_float {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion_float() = default;
    constexpr Quaternion_float(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static Quaternion_float identity() { return {}; }
    static Quaternion_float fromAxisAngle(const Point3_float& axis, float angle);
    // From the rotation part; the rows are not normalised first.
    static Quaternion_float fromMatrix(const Matrix_float& m);
    static Quaternion_float fromMatrix3(const Matrix3_float& m);
    static Quaternion_float fromMatrix3x4Rows(const Matrix3x4Rows_float& m);

    // The rotation turning unit a into unit b. When a x b is shorter than the
    // tolerance (squared) the vectors count as parallel and the fallback axis
    // is used (angle 0 or pi).
    static Quaternion_float fromTo(const Point3_float& a, const Point3_float& b, float tolerance,
                                   const Point3_float& fallbackAxis);
    // As fromTo, negated at the end when w < 0.
    static Quaternion_float fromToPositiveW(const Point3_float& a, const Point3_float& b, float tolerance,
                                            const Point3_float& fallbackAxis);
    // As fromTo, but the identity for parallel vectors.
    static Quaternion_float fromToOrIdentity(const Point3_float& a, const Point3_float& b, float tolerance);

    // Spherical interpolation along the shorter arc, not renormalised.
    static Quaternion_float slerp(const Quaternion_float& q0, const Quaternion_float& q1, float t);
    // Fast approximation of slerp, normalised.
    static Quaternion_float slerpApprox(const Quaternion_float& q0, const Quaternion_float& q1, float t);

    float dot(const Quaternion_float& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    void scale(float s, Quaternion_float& out) const;
    // All four components times 1 / s.
    void divide(float s);
    void setZero();

    // The 3x3 part of `out` for a unit quaternion; other elements untouched.
    void toMatrix(Matrix_float& out) const;
    // toMatrix, then column 3 and the translation of the identity.
    void toMatrixFull(Matrix_float& out) const;
    // The 3x3 part written in a form exact for any length (scaled by the
    // squared length); the transposed twin writes the column-vector form.
    void toMatrixHomogeneous(Matrix_float& out) const;
    void toMatrixHomogeneousTransposed(Matrix_float& out) const;
    void toMatrix3(Matrix3_float& out) const;
    // The homogeneous form, transposed, into the axis columns; the
    // translation column is left as it is.
    void toMatrix3x4Rows(Matrix3x4Rows_float& out) const;

    bool operator==(const Quaternion_float&) const = default;
};

} // namespace Qd
