/*
 * Builds, combines, tests and inverts 4x4 matrices that act on row vectors: the vector stands left
 * of the matrix, row 3 holds the translation, and in a product a * b the effect of a comes first.
 * The first three rows are the images of the axes, so the scale, mirroring and orthogonality code
 * treats them as 3D vectors through row3 and setRow3. The general inverses share one adjugate
 * routine, while the Euler and rotate methods build simple rotations and multiply them in. Apart
 * from orthogonality(), code that divides by a row length or a determinant needs it to be
 * non-zero.
 */
#include "engine/core/matrix.h"

#include "engine/core/math.h"
#include "engine/core/quaternion.h"

#include <cmath>

namespace Qd {

namespace {

// identity() returns this value, so the default members of Matrix_float have to form the identity.
const Matrix_float kIdentity{};

Point3_float row3(const Matrix_float& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// Column 3 is left alone, so rescaling or orthogonalizing the axes keeps whatever m[i][3] held.
void setRow3(Matrix_float& m, int i, const Point3_float& p)
{
    m.m[i][0] = p.x;
    m.m[i][1] = p.y;
    m.m[i][2] = p.z;
}

// The projection and viewport builders call this first because they then assign only their
// non-zero elements.
void setZero(Matrix_float& m)
{
    for (auto& r : m.m)
        for (float& e : r)
            e = 0.0f;
}

// The adjugate (transpose of the cofactor matrix) and the determinant.
float adjugate(const Matrix_float& src, float adj[4][4])
{
    const auto& a = src.m;
    // s0 to s5 are the 2x2 minors of rows 0 and 1, for the column pairs 01, 02, 03, 12, 13 and 23.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    // c0 to c5 are the minors of rows 2 and 3 over the same column pairs, so s0 and c5 cover
    // complementary columns, as do s1 and c4, and so on.
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    // Each entry is a 3x3 cofactor expanded along one row with the shared minors. It is stored
    // already transposed, so src times adj equals the determinant times the identity.
    adj[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    adj[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    adj[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    adj[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    adj[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    adj[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    adj[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    adj[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    adj[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    adj[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    adj[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    adj[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    adj[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    adj[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    adj[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    adj[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;

    // Laplace expansion over the two row pairs: each minor of the upper rows times its
    // complementary minor of the lower rows, with alternating sign by column pair.
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// Both vectors need a non-zero length; orthogonality() rules out tiny rows before calling this.
float absCosine(const Point3_float& a, const Point3_float& b)
{
    return qdAbs(a.dot(b)) / (a.length() * b.length());
}

} // namespace

Matrix_float Matrix_float::identity() { return kIdentity; }

// The product is built in a local, so this matrix may also be a or b. preMultiply, postMultiply
// and makeEuler depend on that.
void Matrix_float::multiply(const Matrix_float& a, const Matrix_float& b)
{
    Matrix_float r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    *this = r;
}

// Valid only when column 3 of both inputs is 0, 0, 0, 1: those elements are never read, and the
// result gets exactly that column. The last row is a's translation carried through b plus b's own
// translation.
void Matrix_float::multiplyAffine(const Matrix_float& a, const Matrix_float& b)
{
    Matrix_float r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        r.m[i][3] = 0.0f;
    }
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = a.m[3][0] * b.m[0][j] + a.m[3][1] * b.m[1][j] + a.m[3][2] * b.m[2][j] + b.m[3][j];
    r.m[3][3] = 1.0f;
    *this = r;
}

void Matrix_float::preMultiply(const Matrix_float& a) { multiply(a, *this); }

void Matrix_float::postMultiply(const Matrix_float& a) { multiply(*this, a); }

// Same as multiplying a scale matrix on the left: the scale acts along the local axes before the
// rest of the transform, and the translation in row 3 stays as it is.
void Matrix_float::scaleRows(float sx, float sy, float sz)
{
    const float s[3] = {sx, sy, sz};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] *= s[i];
}

// Row lengths carry no sign, so a mirrored matrix reports positive scales; isMirrored() tells the
// two apart.
Point3_float Matrix_float::getScale() const
{
    return {row3(*this, 0).length(), row3(*this, 1).length(), row3(*this, 2).length()};
}

// Each row is stretched by wanted over current length, which keeps its direction: a row of length
// 2 with 3 wanted is multiplied by 1.5. A row of length zero has no direction to keep and must not
// be passed in.
void Matrix_float::setScale(const Point3_float& s)
{
    const float want[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
        setRow3(*this, i, row3(*this, i).scale(want[i] / row3(*this, i).length()));
}

void Matrix_float::removeScale()
{
    for (int i = 0; i < 3; ++i)
        setRow3(*this, i, row3(*this, i).divide(row3(*this, i).length()));
}

bool Matrix_float::isMirrored() const
{
    // This triple product is the determinant of the 3x3 part. The identity gives 1; negating one
    // axis gives -1 and so counts as mirrored.
    return qdVectorCross(row3(*this, 0), row3(*this, 1)).dot(row3(*this, 2)) < 0.0f;
}

bool Matrix_float::isFinite() const
{
    for (const auto& r : m)
        for (float e : r)
            if (!qdIsFinite(e))
                return false;
    return true;
}

// Returns 1 minus the largest |cosine| between two axes: 1 when all are perpendicular, 0.5 when
// the worst pair meets at 60 degrees, 0 when two are parallel. Near-zero rows also give 0, which
// avoids dividing by their length.
float Matrix_float::orthogonality() const
{
    const Point3_float r0 = row3(*this, 0), r1 = row3(*this, 1), r2 = row3(*this, 2);
    if (r0.length() < 1e-30f || r1.length() < 1e-30f || r2.length() < 1e-30f)
        return 0.0f;
    float worst = absCosine(r0, r1);
    const float c02 = absCosine(r0, r2);
    const float c12 = absCosine(r1, r2);
    if (c02 > worst)
        worst = c02;
    if (c12 > worst)
        worst = c12;
    return 1.0f - worst;
}

bool Matrix_float::isOrthogonal(float t) const
{
    static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : kPairs) {
        const Point3_float a = row3(*this, p[0]), b = row3(*this, p[1]);
        // The tolerance is multiplied by the lengths instead of dividing by them, so a zero row
        // passes here although orthogonality() gives it 0. The negated <= makes a NaN fail, which
        // a plain > test would let through.
        if (!(qdAbs(a.dot(b)) <= t * a.length() * b.length()))
            return false;
    }
    return true;
}

bool Matrix_float::isOrthonormal(float t) const
{
    if (!isOrthogonal(t))
        return false;
    for (int i = 0; i < 3; ++i)
        if (!(qdAbs(row3(*this, i).lengthSquared() - 1.0f) <= t))
            return false;
    return true;
}

bool Matrix_float::isRotation(float t) const { return isOrthonormal(t) && !isMirrored(); }

// Adds the test that column 3 is 0, 0, 0, 1 within t. The translation is not restricted.
bool Matrix_float::isOrthonormalAffine(float t) const
{
    return isOrthonormal(t) && qdAbs(m[0][3]) <= t && qdAbs(m[1][3]) <= t && qdAbs(m[2][3]) <= t &&
           qdAbs(m[3][3] - 1.0f) <= t;
}

bool Matrix_float::hasUniformScale(float t) const
{
    const Point3_float s = getScale();
    // The tolerance is relative to the x scale, and y and z are each compared with x only. With x
    // = 1 and t = 0.1, y = 0.92 and z = 1.08 both pass.
    return qdAbs(s.x - s.y) <= s.x * t && qdAbs(s.x - s.z) <= s.x * t;
}

namespace {
// A rotation about axis a leaves row a as the unit axis and turns the other
// two rows (b, c) within the plane of b and c.
bool isRotationAbout(const Matrix_float& mat, int a, int b, int c, float t)
{
    const auto& m = mat.m;
    auto len2 = [](float u, float v) { return qdSqrt(u * u + v * v); };
    return qdAbs(m[a][a] - 1.0f) <= t && qdAbs(m[a][b]) <= t && qdAbs(m[a][c]) <= t && qdAbs(m[b][a]) <= t &&
           qdAbs(m[c][a]) <= t && qdAbs(len2(m[b][b], m[b][c]) - 1.0f) <= t &&
           qdAbs(len2(m[c][b], m[c][c]) - 1.0f) <= t && qdAbs(m[c][b] * m[b][b] + m[c][c] * m[b][c]) <= t;
}
} // namespace

bool Matrix_float::isRotationX(float t) const { return isRotationAbout(*this, 0, 1, 2, t); }
bool Matrix_float::isRotationY(float t) const { return isRotationAbout(*this, 1, 0, 2, t); }
bool Matrix_float::isRotationZ(float t) const { return isRotationAbout(*this, 2, 0, 1, t); }

// Gram-Schmidt without normalizing: row 0 stays as it is, row 1 loses its part along row 0, and
// row 2 its parts along both. Rows 0 and 1 must not be parallel, since the squared length of the
// reduced row 1 is a divisor.
void Matrix_float::orthogonalize()
{
    const Point3_float r0 = row3(*this, 0);
    Point3_float r1 = row3(*this, 1);
    Point3_float r2 = row3(*this, 2);
    const float l0 = r0.lengthSquared();
    r1 = r1.subtract(r0.scale(r1.dot(r0) / l0));
    r2 = r2.subtract(r0.scale(r2.dot(r0) / l0));
    r2 = r2.subtract(r1.scale(r2.dot(r1) / r1.lengthSquared()));
    setRow3(*this, 1, r1);
    setRow3(*this, 2, r2);
}

// Row 0 keeps its direction and the others are bent to fit it, so row order decides which axis is
// preserved. Normalizing each row before it is used for projection is what lets the projections
// skip a division. Handedness and translation are unchanged.
void Matrix_float::orthonormalize()
{
    Point3_float r0 = row3(*this, 0);
    r0.normalize();
    Point3_float r1 = row3(*this, 1);
    r1 = r1.subtract(r0.scale(r1.dot(r0)));
    r1.normalize();
    Point3_float r2 = row3(*this, 2);
    r2 = r2.subtract(r0.scale(r2.dot(r0))).subtract(r1.scale(r2.dot(r1)));
    r2.normalize();
    setRow3(*this, 0, r0);
    setRow3(*this, 1, r1);
    setRow3(*this, 2, r2);
}

// The adjugate is complete in a local array before out is written, so out may be this matrix.
void Matrix_float::invert(Matrix_float& out) const
{
    float adj[4][4];
    const float inv = 1.0f / adjugate(*this, adj);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = adj[i][j] * inv;
}

void Matrix_float::invertTranspose(Matrix_float& out) const
{
    float adj[4][4];
    const float inv = 1.0f / adjugate(*this, adj);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = adj[j][i] * inv;
}

// The result is the inverse transpose times the determinant squared, with no division. That factor
// is positive for an invertible src, so transformed planes keep their facing but not their length;
// normalize them where distances matter.
void Matrix_float::makePlaneTransform(const Matrix_float& src)
{
    float adj[4][4];
    const float det = adjugate(src, adj);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = adj[j][i] * det;
}

// Only the upper 3x3 of out is written; its translation and column 3 keep their old values. The
// cofactors are all taken first, so out may be this matrix.
void Matrix_float::invert3x3(Matrix_float& out) const
{
    const auto& a = m;
    float c[3][3];
    c[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    c[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    c[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    c[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    c[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    c[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    c[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    c[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    c[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float inv = 1.0f / (a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = c[i][j] * inv;
}

// For an orthonormal 3x3 part the transpose is the inverse, so no determinant is needed. Any scale
// in the rows makes the result wrong as an inverse; use invert() then.
void Matrix_float::invertRigid(Matrix_float& out) const
{
    Matrix_float r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
        r.m[i][3] = 0.0f;
    }
    const Point3_float t = getTranslation();
    // Undoing the translation has to happen in the rotated frame, so the new offset is the old one
    // negated and projected on each original axis.
    for (int i = 0; i < 3; ++i)
        r.m[3][i] = -t.dot(row3(*this, i));
    r.m[3][3] = 1.0f;
    out = r;
}

// Mirrors in the plane n . p + d = 0, with n of unit length. For n = (0, 1, 0) and d = -2, the
// plane y = 2, a point at y = 5 goes to -5 + 4 = -1.
void Matrix_float::makeReflection(const Point3_float& n, float d)
{
    const float v[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * v[i] * v[j];
        m[i][3] = 0.0f;
        m[3][i] = -2.0f * d * v[i];
    }
    m[3][3] = 1.0f;
}

// Multiplying a row vector p by this matrix gives v x p, in that order.
void Matrix_float::makeCrossProductMatrix(const Point3_float& v)
{
    *this = Matrix_float{{{0.0f, v.z, -v.y, 0.0f}, {-v.z, 0.0f, v.x, 0.0f}, {v.y, -v.x, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// A positive angle turns +Y toward +Z. Likewise makeRotationY turns +Z toward +X and makeRotationZ
// turns +X toward +Y.
void Matrix_float::makeRotationX(float a)
{
    float s, c;
    qdSinCos(a, s, c);
    *this = Matrix_float{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

void Matrix_float::makeRotationY(float a)
{
    float s, c;
    qdSinCos(a, s, c);
    *this = Matrix_float{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

void Matrix_float::makeRotationZ(float a)
{
    float s, c;
    qdSinCos(a, s, c);
    *this = Matrix_float{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

void Matrix_float::makeRotationAxis(const Point3_float& n, float a)
{
    Quaternion_float::fromAxisAngle(n, a).toMatrixFull(*this);
}

// Multiplying on the left turns about the matrix's own axes and leaves the translation row
// unchanged.
void Matrix_float::rotateX(float a)
{
    Matrix_float r;
    r.makeRotationX(a);
    preMultiply(r);
}

void Matrix_float::rotateY(float a)
{
    Matrix_float r;
    r.makeRotationY(a);
    preMultiply(r);
}

void Matrix_float::rotateZ(float a)
{
    Matrix_float r;
    r.makeRotationZ(a);
    preMultiply(r);
}

void Matrix_float::rotateAxis(const Point3_float& n, float a)
{
    Matrix_float r;
    r.makeRotationAxis(n, a);
    preMultiply(r);
}

void Matrix_float::rotateQuaternion(const Quaternion_float& q)
{
    Matrix_float r;
    q.toMatrixFull(r);
    preMultiply(r);
}

// Multiplying on the right turns about the world axes through the origin, so the translation is
// swung round as well.
void Matrix_float::rotateXWorld(float a)
{
    Matrix_float r;
    r.makeRotationX(a);
    postMultiply(r);
}

void Matrix_float::rotateYWorld(float a)
{
    Matrix_float r;
    r.makeRotationY(a);
    postMultiply(r);
}

void Matrix_float::rotateZWorld(float a)
{
    Matrix_float r;
    r.makeRotationZ(a);
    postMultiply(r);
}

void Matrix_float::rotateQuaternionWorld(const Quaternion_float& q)
{
    Matrix_float r;
    q.toMatrixFull(r);
    postMultiply(r);
}

namespace {
enum Axis { X, Y, Z };

void makeAxisRotation(Matrix_float& m, Axis axis, float a)
{
    if (axis == X)
        m.makeRotationX(a);
    else if (axis == Y)
        m.makeRotationY(a);
    else
        m.makeRotationZ(a);
}

// The first angle is applied first, each turn being about a fixed axis; makeEulerXYZ(a, b, c) is
// Rx(a) * Ry(b) * Rz(c). Reusing out as an input of the second product works because multiply
// builds its result in a local.
void makeEuler(Matrix_float& out, Axis first, Axis second, Axis third, float a, float b, float c)
{
    Matrix_float ra, rb, rc;
    makeAxisRotation(ra, first, a);
    makeAxisRotation(rb, second, b);
    makeAxisRotation(rc, third, c);
    out.multiply(ra, rb);
    out.multiply(out, rc);
}
} // namespace

void Matrix_float::makeEulerXYX(float a, float b, float c) { makeEuler(*this, X, Y, X, a, b, c); }
void Matrix_float::makeEulerXYZ(float a, float b, float c) { makeEuler(*this, X, Y, Z, a, b, c); }
void Matrix_float::makeEulerXZX(float a, float b, float c) { makeEuler(*this, X, Z, X, a, b, c); }
void Matrix_float::makeEulerXZY(float a, float b, float c) { makeEuler(*this, X, Z, Y, a, b, c); }
void Matrix_float::makeEulerYXY(float a, float b, float c) { makeEuler(*this, Y, X, Y, a, b, c); }
void Matrix_float::makeEulerYXZ(float a, float b, float c) { makeEuler(*this, Y, X, Z, a, b, c); }
void Matrix_float::makeEulerYZX(float a, float b, float c) { makeEuler(*this, Y, Z, X, a, b, c); }
void Matrix_float::makeEulerYZY(float a, float b, float c) { makeEuler(*this, Y, Z, Y, a, b, c); }
void Matrix_float::makeEulerZXY(float a, float b, float c) { makeEuler(*this, Z, X, Y, a, b, c); }
void Matrix_float::makeEulerZXZ(float a, float b, float c) { makeEuler(*this, Z, X, Z, a, b, c); }
void Matrix_float::makeEulerZYX(float a, float b, float c) { makeEuler(*this, Z, Y, X, a, b, c); }
void Matrix_float::makeEulerZYZ(float a, float b, float c) { makeEuler(*this, Z, Y, Z, a, b, c); }

// d becomes the z axis unchanged and should have unit length; r is only a hint for y and must not
// be parallel to d. With r = (0, 1, 0) and d = (0, 0, 1), the axes come out as the identity.
void Matrix_float::makeOrientation(const Point3_float& r, const Point3_float& d, const Point3_float& p)
{
    Point3_float x = qdVectorCross(r, d);
    x.normalize();
    const Point3_float y = qdVectorCross(d, x);
    *this = Matrix_float{{{x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {d.x, d.y, d.z, 0.0f}, {p.x, p.y, p.z, 1.0f}}};
}

// Maps x from -1..1 to x..x + width and z from -1..1 to 0..depth. The negative y factor puts clip
// y = 1 at the top edge, y, and -1 at y + height.
void Matrix_float::makeViewport(float x, float y, float width, float height, float depth)
{
    setZero(*this);
    m[0][0] = width / 2.0f;
    m[1][1] = -height / 2.0f;
    m[2][2] = depth / 2.0f;
    m[3][0] = x + width / 2.0f;
    m[3][1] = y + height / 2.0f;
    m[3][2] = depth / 2.0f;
    m[3][3] = 1.0f;
}

void Matrix_float::transformVector4(float v[4]) const
{
    // Every output component needs all four inputs, so v is overwritten only at the end.
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
    for (int j = 0; j < 4; ++j)
        v[j] = r[j];
}

// Planes go through the inverse transpose so that the plane's dot product with a transformed point
// equals the original one. The inverse is recomputed on each call; for many planes, compute it
// once with invertTranspose.
void Matrix_float::transformPlane(float plane[4]) const
{
    Matrix_float it;
    invertTranspose(it);
    it.transformVector4(plane);
}

// Takes w as 1 and ignores column 3, so there is no perspective divide; use transformVector4 with
// projections.
Point3_float Matrix_float::transformPoint(const Point3_float& p) const
{
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

void Matrix_float::transpose(Matrix_float& out) const
{
    // The copy allows out to be this matrix, which transposeInPlace relies on.
    const Matrix_float src = *this;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = src.m[j][i];
}

void Matrix_float::transposeInPlace() { transpose(*this); }

void Matrix_float::getFrustumCorners(Point3_float out[8]) const
{
    // Clip z runs from -1 to 1, as the signed-depth projections produce it: the first four corners
    // are on the near plane, the last four on the far one.
    static constexpr float kClip[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    Matrix_float inv;
    invert(inv);
    for (int i = 0; i < 8; ++i) {
        float v[4] = {kClip[i][0], kClip[i][1], kClip[i][2], 1.0f};
        inv.transformVector4(v);
        // Unprojected corners come back with w other than 1 under perspective, so dividing by it
        // is needed to get real positions.
        out[i] = Point3_float(v[0], v[1], v[2]).divide(v[3]);
    }
}

namespace {
float focal(float fov) { return 1.0f / std::tan(fov / 2.0f); }
} // namespace

// The view looks down -z, and w becomes -z. fov, in radians, spans x, and k scales y, as width
// over height does. Depth runs 0 to 1: with n = 1 and f = 3, z = -3 gives (4.5 - 1.5) / 3 = 1.
void Matrix_float::makePerspective(float fov, float k, float n, float f)
{
    const float s = focal(fov);
    setZero(*this);
    m[0][0] = s;
    m[1][1] = s * k;
    m[2][2] = f / (n - f);
    m[2][3] = -1.0f;
    m[3][2] = n * f / (n - f);
}

// Differs from makePerspective in depth only, which runs -1 to 1: with n = 1 and f = 3, z = -1
// gives (2 - 3) / 1 = -1.
void Matrix_float::makePerspectiveSignedDepth(float fov, float k, float n, float f)
{
    const float s = focal(fov);
    setZero(*this);
    m[0][0] = s;
    m[1][1] = s * k;
    m[2][2] = (f + n) / (n - f);
    m[2][3] = -1.0f;
    m[3][2] = 2.0f * n * f / (n - f);
}

void Matrix_float::makePerspectiveRotated(float fov, float k, float n, float f)
{
    const float s = focal(fov);
    setZero(*this);
    m[0][1] = -s;
    m[1][0] = s * k;
    m[2][2] = f / (f - n);
    m[2][3] = -1.0f;
    m[3][2] = f * n / (f - n);
}

void Matrix_float::makePerspectiveSignedDepthRotated(float fov, float k, float n, float f)
{
    const float s = focal(fov);
    setZero(*this);
    // Swapping the x and y columns turns the image a quarter: view +x lands on clip +y, and view
    // +y on clip -x.
    m[0][1] = s;
    m[1][0] = -s * k;
    m[2][2] = (f + n) / (n - f);
    m[2][3] = -1.0f;
    m[3][2] = 2.0f * n * f / (n - f);
}

// Maps l..r and b..t to -1..1, and z from -n..-f to 0..1, with w staying 1. For l = 0 and r = 800,
// x = 800 gives 2 - 1 = 1. Each pair of bounds must differ.
void Matrix_float::makeOrtho(float l, float r, float b, float t, float n, float f)
{
    setZero(*this);
    m[0][0] = 2.0f / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[2][2] = -1.0f / (f - n);
    m[3][0] = -(r + l) / (r - l);
    m[3][1] = -(t + b) / (t - b);
    m[3][2] = n / (n - f);
    m[3][3] = 1.0f;
}

void Matrix_float::makeOrthoSignedDepth(float l, float r, float b, float t, float n, float f)
{
    setZero(*this);
    m[0][0] = 2.0f / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[2][2] = -2.0f / (f - n);
    m[3][0] = -(r + l) / (r - l);
    m[3][1] = -(t + b) / (t - b);
    // Together with the z factor this sends z = -n to -1 and z = -f to 1.
    m[3][2] = -(f + n) / (f - n);
    m[3][3] = 1.0f;
}

void Matrix_float::makeOrthoRotated(float l, float r, float b, float t, float n, float f)
{
    setZero(*this);
    m[0][1] = -2.0f / (r - l);
    m[1][0] = 2.0f / (t - b);
    m[2][2] = 1.0f / (f - n);
    m[3][0] = -(r + l) / (r - l);
    m[3][1] = -(t + b) / (t - b);
    m[3][2] = n / (f - n);
    m[3][3] = 1.0f;
}

void Matrix_float::makeOrthoSignedDepthRotated(float l, float r, float b, float t, float n, float f)
{
    setZero(*this);
    m[0][1] = 2.0f / (r - l);
    m[1][0] = -2.0f / (t - b);
    m[2][2] = -2.0f / (f - n);
    m[3][0] = -(r + l) / (r - l);
    m[3][1] = -(t + b) / (t - b);
    m[3][2] = -(f + n) / (f - n);
    m[3][3] = 1.0f;
}

void qdMatrixMultiply(Matrix_float& out, const Matrix_float& a, const Matrix_float& b) { out.multiply(a, b); }

// Compares squared lengths so that a single square root is enough. For perpendicular axes this is
// the largest stretch of the 3x3 part; a sheared matrix can stretch some directions further.
float qdMaxAxisScale(const Matrix_float& m)
{
    float best = row3(m, 0).lengthSquared();
    for (int i = 1; i < 3; ++i) {
        const float l = row3(m, i).lengthSquared();
        if (l > best)
            best = l;
    }
    return qdSqrt(best);
}

} // namespace Qd
