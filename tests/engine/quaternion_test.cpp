/*
 * Checks rotations held as quaternions and as 4x4, 4x3, 3x3 and transposed 3x4 matrices by
 * reaching one result along two routes and comparing them. The helpers at the top compare element
 * by element within a tolerance and build unit quaternions; rigid, further down, builds
 * rotation-plus-translation matrices for the transform tests. Matrices follow the row-vector
 * convention with the translation in row 3, except Matrix3x4Rows_float, which holds the transpose.
 * The tests share no state, so each can run alone or in any order.
 */
#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/core/matrix3.h"
#include "engine/core/matrix3x4.h"
#include "engine/core/matrix3x4_rows.h"
#include "engine/core/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Qd::Matrix3_float;
using Qd::Matrix3x4_float;
using Qd::Matrix3x4Rows_float;
using Qd::Matrix_float;
using Qd::Point3_float;
using Qd::Quaternion_float;

// As a float this lies slightly above pi, so cos(kPi / 2) comes out near -4.4e-8 instead of 0. The
// positive-w check in FromToVariants depends on that sign.
constexpr float kPi = 3.1415927f;

// The EXPECT macros here are non-fatal and report the line inside the helper, not the caller's, so
// one bad comparison can log several failures and the test goes on.
void expectPointNear(const Point3_float& a, const Point3_float& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectQuatNear(const Quaternion_float& a, const Quaternion_float& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// Same rotation: q or -q.
void expectSameRotation(const Quaternion_float& a, const Quaternion_float& b, float tol = 1e-5f)
{
    // A negative dot product means the two lie in opposite hemispheres, so b is negated before the
    // comparison. A dot of exactly zero keeps b as it is, and the comparison then fails as it
    // should.
    const float sign = a.dot(b) < 0.0f ? -1.0f : 1.0f;
    expectQuatNear(a, {sign * b.x, sign * b.y, sign * b.z, sign * b.w}, tol);
}

void expectMatrixNear(const Matrix_float& a, const Matrix_float& b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << j;
}

// Scales to length 1. The components must not all be zero, because the length is the divisor.
Quaternion_float unitQuat(float x, float y, float z, float w)
{
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
    return {x * inv, y * inv, z * inv, w * inv};
}

TEST(Quaternion, MatrixRoundTripCoversEveryBranch)
{
    // For a unit quaternion the trace of the 3x3 part is 4w² - 1, so w picks the branch. The first
    // case has w² = 0.81 / 0.95 and a trace near 2.41; the second has w² = 0.01 / 0.87 and a trace
    // near -0.95, which leaves the choice to the largest diagonal element.
    const Quaternion_float cases[] = {
        unitQuat(0.1f, 0.2f, 0.3f, 0.9f),   // trace > 0
        unitQuat(0.9f, 0.1f, -0.2f, 0.1f),  // x largest
        unitQuat(0.1f, -0.9f, 0.3f, 0.05f), // y largest
        unitQuat(-0.2f, 0.1f, 0.95f, 0.1f), // z largest
        {1, 0, 0, 0},                       // half turn about X: trace -1
        {0, 0, 1, 0},
    };
    for (const Quaternion_float& q : cases) {
        Matrix_float m;
        q.toMatrixFull(m);
        EXPECT_TRUE(m.isRotation(1e-5f));
        expectSameRotation(Quaternion_float::fromMatrix(m), q);

        // The 3x3 and transposed forms have their own conversion pairs, so every branch is run
        // again through each of them.
        Matrix3_float m3;
        q.toMatrix3(m3);
        expectSameRotation(Quaternion_float::fromMatrix3(m3), q);

        Matrix3x4Rows_float rows;
        q.toMatrix3x4Rows(rows);
        expectSameRotation(Quaternion_float::fromMatrix3x4Rows(rows), q);
    }
    // The half turn about X takes the largest-diagonal branch with i = 0 and
    // comes back exactly.
    Matrix_float hx;
    // The diagonal is (1, -1, -1): the trace is -1 and x is the largest component. The sine of kPi
    // is not quite zero in float, hence the small tolerance on w.
    hx.makeRotationX(kPi);
    const Quaternion_float q = Quaternion_float::fromMatrix(hx);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
}

TEST(Quaternion, MatchesAxisRotations)
{
    // Comparing with directly built axis rotations pins down handedness and element order. The
    // round trip above cannot do that, since a transposed write and a transposed read would
    // cancel.
    Matrix_float fromQ, direct;
    Quaternion_float::fromAxisAngle({0, 1, 0}, 0.7f).toMatrixFull(fromQ);
    direct.makeRotationY(0.7f);
    expectMatrixNear(fromQ, direct);
    Matrix_float r;
    r.rotateQuaternion(Quaternion_float::fromAxisAngle({1, 0, 0}, 0.5f));
    direct.makeRotationX(0.5f);
    expectMatrixNear(r, direct);
}

TEST(Quaternion, HomogeneousFormsScaleWithSquaredLength)
{
    const Quaternion_float u = unitQuat(0.3f, -0.5f, 0.2f, 0.7f);
    Quaternion_float twice;
    // Doubling the quaternion makes its squared length 4. The homogeneous form does not divide
    // that out, so its 3x3 part must be 4 times the unit rotation.
    u.scale(2.0f, twice);
    Matrix_float unit, hom, homT;
    u.toMatrix(unit);
    twice.toMatrixHomogeneous(hom);
    twice.toMatrixHomogeneousTransposed(homT);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(hom.m[i][j], 4.0f * unit.m[i][j], 1e-5f);
            // The indices of the reference are swapped, so a routine that forgot to transpose
            // fails on the off-diagonal elements.
            EXPECT_NEAR(homT.m[i][j], 4.0f * unit.m[j][i], 1e-5f);
        }
    Matrix3_float m3;
    u.toMatrix3(m3);
    EXPECT_TRUE(m3.isOrthonormal(1e-5f));
}

TEST(Quaternion, SlerpEndPointsAndShortestArc)
{
    // With a common axis, slerp is plain interpolation of the angle: halfway between 0.2 and 1.4
    // is 0.8, which gives a reference that does not come from slerp.
    const Quaternion_float a = Quaternion_float::fromAxisAngle({0, 0, 1}, 0.2f);
    const Quaternion_float b = Quaternion_float::fromAxisAngle({0, 0, 1}, 1.4f);
    expectQuatNear(Quaternion_float::slerp(a, b, 0.0f), a);
    expectQuatNear(Quaternion_float::slerp(a, b, 1.0f), b);
    expectQuatNear(Quaternion_float::slerp(a, b, 0.5f), Quaternion_float::fromAxisAngle({0, 0, 1}, 0.8f));

    // -b is the same rotation: the path goes the short way and ends on -(-b).
    const Quaternion_float nb{-b.x, -b.y, -b.z, -b.w};
    expectQuatNear(Quaternion_float::slerp(a, nb, 0.5f), Quaternion_float::fromAxisAngle({0, 0, 1}, 0.8f));
    expectQuatNear(Quaternion_float::slerp(a, nb, 1.0f), b);

    // q and -q: q for every t.
    const Quaternion_float na{-a.x, -a.y, -a.z, -a.w};
    // The dot product of a and -a is -1. After the sign flip both ends are the same quaternion, so
    // no t may move the result or divide by the sine of a zero angle.
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
        expectQuatNear(Quaternion_float::slerp(a, na, t), a, 1e-6f);
}

// Exact comparison with no tolerance, except that EXPECT_EQ on floats takes 0 and -0 as equal.
void expectQuatEqual(const Quaternion_float& a, const Quaternion_float& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
}

TEST(Quaternion, SlerpEndPointsAreExact)
{
    // t = 0 and t = 1 give the inputs bit for bit (the second with the sign
    // of the shorter arc), not one float step off.
    const Quaternion_float identity{0, 0, 0, 1};
    // The fourth pair has a negative cosine too, though barely: -0.05 - 0.21 + 0.18 + 0.04 = -0.04
    // before normalising. Both signs are therefore met well away from the nearly-equal case.
    const Quaternion_float pairs[][2] = {
        {identity, Quaternion_float::fromAxisAngle({0, 0, 1}, 1.0f)},
        {identity, Quaternion_float::fromAxisAngle({1, 0, 0}, 2.5f)},
        {Quaternion_float::fromAxisAngle({0, 0, 1}, 0.2f), Quaternion_float::fromAxisAngle({0, 0, 1}, 1.4f)},
        {unitQuat(0.1f, -0.7f, 0.2f, 0.4f), unitQuat(-0.5f, 0.3f, 0.9f, 0.1f)},
        {unitQuat(0.3f, 0.3f, -0.3f, 0.8f), unitQuat(-0.3f, -0.2f, 0.35f, -0.75f)}, // negative cosine
    };
    for (const auto& p : pairs) {
        // Multiplying by 1 or -1 is exact in float, so the expected value carries no rounding of
        // its own.
        const float sign = p[0].dot(p[1]) < 0.0f ? -1.0f : 1.0f;
        expectQuatEqual(Quaternion_float::slerp(p[0], p[1], 0.0f), p[0]);
        expectQuatEqual(Quaternion_float::slerp(p[0], p[1], 1.0f),
                        {sign * p[1].x, sign * p[1].y, sign * p[1].z, sign * p[1].w});
    }
}

TEST(Quaternion, FromMatrixDividesByTwoS)
{
    // Each component is the correctly rounded quotient by 2s (here 3), in
    // both branches; a multiplication by the reciprocal is one step off for
    // these numerators.
    const auto quotient = [](float n) { return static_cast<float>(static_cast<double>(n) / 3.0); };
    Matrix_float m = Matrix_float::identity();
    m.m[0][0] = 0.5f, m.m[1][1] = 0.5f, m.m[2][2] = 0.25f; // trace + 1 = 2.25: s = 1.5
    // The mirrored elements stay 0 from identity, so each difference is just the value set here: x
    // takes m[1][2] - m[2][1], y takes m[2][0] - m[0][2], z takes m[0][1] - m[1][0]. Sixty-fourths
    // are exact in float.
    m.m[1][2] = 10.0f / 64, m.m[2][0] = 5.0f / 64, m.m[0][1] = 7.0f / 64;
    Quaternion_float q = Quaternion_float::fromMatrix(m);
    // The component that selects the branch is s / 2, here 1.5 / 2, and is exact.
    EXPECT_EQ(q.w, 0.75f);
    EXPECT_EQ(q.x, quotient(10.0f / 64));
    EXPECT_EQ(q.y, quotient(5.0f / 64));
    EXPECT_EQ(q.z, quotient(7.0f / 64));

    m = Matrix_float::identity();
    // The trace is -0.75 and m[2][2] is the largest diagonal element, so s = sqrt(1 + 0.25 + 0.5 +
    // 0.5) = 1.5.
    m.m[0][0] = -0.5f, m.m[1][1] = -0.5f, m.m[2][2] = 0.25f; // i = 2, s = 1.5
    m.m[0][1] = 14.0f / 64, m.m[2][0] = 17.0f / 64, m.m[2][1] = 20.0f / 64;
    q = Quaternion_float::fromMatrix(m);
    EXPECT_EQ(q.z, 0.75f);
    // In this branch w still comes from a difference, m[0][1] - m[1][0], while x and y come from
    // sums, m[2][0] + m[0][2] and m[2][1] + m[1][2].
    EXPECT_EQ(q.w, quotient(14.0f / 64));
    EXPECT_EQ(q.x, quotient(17.0f / 64));
    EXPECT_EQ(q.y, quotient(20.0f / 64));
}

TEST(Quaternion, SlerpNearlyEqualUsesLinearWeights)
{
    // cosine = 0.999995 (above 0.99999): weights 1 - t and t, not renormalised.
    const Quaternion_float a{0, 0, 0, 1};
    const Quaternion_float b{0.0031622437f, 0, 0, 0.999995f};
    const Quaternion_float r = Quaternion_float::slerp(a, b, 0.5f);
    EXPECT_FLOAT_EQ(r.x, 0.5f * b.x);
    // The blend has a squared length of about 0.9999975. Renormalising would raise w by about
    // 1.25e-6, some twenty float steps, and EXPECT_FLOAT_EQ allows four, so the check tells the
    // two apart.
    EXPECT_FLOAT_EQ(r.w, 0.5f + 0.5f * b.w);
}

TEST(Quaternion, SlerpApproxIsCloseAndUnit)
{
    // The ends are 2 radians apart about one axis, so the quaternions are 1 radian apart and their
    // cosine is near 0.54, a wide arc for an approximation.
    const Quaternion_float a = Quaternion_float::fromAxisAngle({0, 1, 0}, -0.4f);
    const Quaternion_float b = Quaternion_float::fromAxisAngle({0, 1, 0}, 1.6f);
    for (float t : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        const Quaternion_float approx = Quaternion_float::slerpApprox(a, b, t);
        EXPECT_NEAR(approx.dot(approx), 1.0f, 1e-5f);
        // The looser 2e-3 allows an error along the arc only; the line before still holds the
        // length to 1e-5.
        expectQuatNear(approx, Quaternion_float::slerp(a, b, t), 2e-3f);
    }
}

TEST(Quaternion, FromToVariants)
{
    const Point3_float x(1, 0, 0), y(0, 1, 0), negX(-1, 0, 0), z(0, 0, 1);
    // x cross y is z, so the turn from x to y is a quarter turn about +z. Swapped arguments would
    // give the opposite sign.
    expectQuatNear(Quaternion_float::fromTo(x, y, 1e-12f, z), Quaternion_float::fromAxisAngle(z, kPi / 2));
    // Opposite vectors: a half turn about the fallback axis.
    expectQuatNear(Quaternion_float::fromTo(x, negX, 1e-12f, z), {0, 0, 1, 0}, 1e-6f);
    expectQuatNear(Quaternion_float::fromTo(x, x, 1e-12f, z), {0, 0, 0, 1});
    // With no fallback axis to take, this variant answers opposite vectors with the identity
    // instead of a half turn. For other input it must agree with fromTo, as the next line checks.
    expectQuatNear(Quaternion_float::fromToOrIdentity(x, negX, 1e-12f), {0, 0, 0, 1});
    expectQuatNear(Quaternion_float::fromToOrIdentity(x, y, 1e-12f), Quaternion_float::fromAxisAngle(z, kPi / 2));

    // The half turn has w = cos(pi/2) slightly below zero in float; the
    // positive-w variant flips it.
    const Quaternion_float raw = Quaternion_float::fromTo(x, negX, 1e-12f, z);
    const Quaternion_float pos = Quaternion_float::fromToPositiveW(x, negX, 1e-12f, z);
    EXPECT_GE(pos.w, 0.0f);
    // Zero tolerance: the flip has to be a pure negation of all four components, with nothing
    // recomputed.
    expectSameRotation(pos, raw, 0.0f);

    // The rotation really turns a into b.
    const Point3_float a = Point3_float(1, 2, -0.5f).safeNormalized();
    const Point3_float b = Point3_float(-3, 0.5f, 2).safeNormalized();
    Matrix_float m;
    Quaternion_float::fromTo(a, b, 1e-12f, z).toMatrixFull(m);
    expectPointNear(m.transformPoint(a), b);
}

TEST(Quaternion, SmallOperations)
{
    // The values are small integers and halves, exact in float, so equality can be tested without
    // a tolerance.
    Quaternion_float q{1, 2, 3, 4};
    EXPECT_EQ(q.dot({1, 1, 1, 1}), 10.0f);
    q.divide(2.0f);
    EXPECT_EQ(q, Quaternion_float(0.5f, 1, 1.5f, 2));
    q.setZero();
    EXPECT_EQ(q, Quaternion_float(0, 0, 0, 0));
    EXPECT_EQ(Quaternion_float::identity(), Quaternion_float(0, 0, 0, 1));
}

// Builds a rotation from three Euler angles and writes the translation into row 3. There is no
// scale, which the rigid inverses and the isRotation checks below require.
Matrix_float rigid(float ax, float ay, float az, const Point3_float& t)
{
    Matrix_float m;
    m.makeEulerXYZ(ax, ay, az);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

TEST(Transform, InterpolateEndPoints)
{
    const Matrix_float a = rigid(0.3f, -0.2f, 1.0f, {1, 2, 3});
    const Matrix_float b = rigid(-1.0f, 0.6f, 0.1f, {-5, 0, 9});
    Matrix_float out;
    Matrix_float::interpolate(out, a, b, 0.0f);
    expectMatrixNear(out, a);
    Matrix_float::interpolate(out, a, b, 1.0f);
    expectMatrixNear(out, b);
    Matrix_float::interpolate(out, a, b, 0.5f);
    // The translation is blended linearly: (1 - 5) / 2 = -2, (2 + 0) / 2 = 1, (3 + 9) / 2 = 6.
    expectPointNear(out.getTranslation(), {-2, 1, 6});
    // Averaging the matrix elements would reach the same midpoint translation but shrink the axes,
    // so this check shows that the rotation is interpolated as a rotation.
    EXPECT_TRUE(out.isRotation(1e-5f));
}

TEST(Transform, InterpolateWithScaleBlendsScale)
{
    Matrix_float a = rigid(0.3f, -0.2f, 1.0f, {1, 2, 3});
    Matrix_float b = rigid(-1.0f, 0.6f, 0.1f, {-5, 0, 9});
    a.scaleRows(2, 2, 2);
    b.scaleRows(4, 1, 3);
    Matrix_float out;
    Matrix_float::interpolateWithScale(out, a, b, 0.0f);
    expectMatrixNear(out, a, 1e-5f);
    Matrix_float::interpolateWithScale(out, a, b, 1.0f);
    expectMatrixNear(out, b, 1e-5f);
    Matrix_float::interpolateWithScale(out, a, b, 0.5f);
    // Each axis is blended separately: (2 + 4) / 2 = 3, (2 + 1) / 2 = 1.5, (2 + 3) / 2 = 2.5.
    expectPointNear(out.getScale(), {3, 1.5f, 2.5f});
}

TEST(Transform, DecomposeAndRebuild)
{
    struct Case {
        Point3_float scale;
        // Differs from the applied scale when that mirrors. A quaternion cannot hold a reflection,
        // so (-2, 2, 2) comes back as -2 on every axis, with a half turn about the first axis
        // absorbed into the rotation.
        Point3_float wantScale;
    } cases[] = {
        {{2, 0.5f, 3}, {2, 0.5f, 3}},
        {{-2, 2, 2}, {-2, -2, -2}}, // a mirror negates every scale component
    };
    for (const Case& c : cases) {
        Matrix_float m = rigid(0.4f, 1.1f, -0.7f, {4, 5, 6});
        m.scaleRows(c.scale);
        Point3_float position, scale;
        Quaternion_float rotation;
        m.decompose(position, scale, rotation);
        expectPointNear(position, {4, 5, 6});
        expectPointNear(scale, c.wantScale);
        EXPECT_NEAR(rotation.dot(rotation), 1.0f, 1e-5f);
        Matrix_float back;
        // Rebuilding shows that the three parts belong together even where the signs of the scale
        // are not those put in.
        back.makeTransform(rotation, scale, position);
        expectMatrixNear(back, m, 1e-5f);
    }
    Matrix_float zero = Matrix_float::identity();
    zero.scaleRows(0, 0, 0);
    Point3_float p, s;
    // Starts as a half turn, so the identity expected below can only have been written by
    // decompose. Zero-length rows hold no direction to recover a rotation from.
    Quaternion_float r{1, 0, 0, 0};
    zero.decompose(p, s, r);
    EXPECT_EQ(r, Quaternion_float::identity());
}

TEST(Matrix3, InverseRotationAndCovariance)
{
    Matrix3_float m;
    m.makeRotationZ(0.3f);
    m.rotateX(0.8f);
    Matrix3_float rz, rx;
    rz.makeRotationZ(0.3f);
    rx.makeRotationX(0.8f);
    // rotateX is Rx x M: (0, 1, 0) goes through Rx first.
    expectPointNear(m.transformVector({0, 1, 0}), rz.transformVector(rx.transformVector({0, 1, 0})));
    EXPECT_TRUE(m.isOrthonormal(1e-5f));
    Matrix3_float inv;
    m.invert(inv);
    expectPointNear(inv.transformVector(m.transformVector({1, 2, 3})), {1, 2, 3});

    const Point3_float pts[] = {{1, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -2, 0}};
    Matrix3_float c;
    // The mean is zero, and the sums of squares are divided by the point count: 2 / 4 = 0.5 along
    // x and 8 / 4 = 2 along y. Dividing by n - 1 would give 2 / 3 and 8 / 3.
    c.covarianceOfPoints(pts, 4);
    EXPECT_FLOAT_EQ(c.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(c.m[2][2], 0.0f);
    EXPECT_FLOAT_EQ(c.m[0][1], 0.0f);

    // A unit square in the xy plane (two triangles): uniform surface
    // variance 1/12 along x and y, none along z.
    const Point3_float tris[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Matrix3_float ct;
    // The count is in triangles, three points each. Treating the six vertices as plain points
    // would give 1/4 along x instead of 1/12.
    ct.covarianceOfTriangles(tris, 2);
    EXPECT_NEAR(ct.m[0][0], 1.0f / 12.0f, 1e-6f);
    EXPECT_NEAR(ct.m[1][1], 1.0f / 12.0f, 1e-6f);
    EXPECT_NEAR(ct.m[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(ct.m[2][2], 0.0f, 1e-6f);
}

TEST(Matrix3x4, RigidInverseAndProducts)
{
    const Matrix_float full = rigid(0.9f, -0.3f, 2.1f, {3, -1, 8});
    const Matrix3x4_float a = Matrix3x4_float::fromMatrix(full);
    Matrix3x4_float inv, prod;
    a.invertRigid(inv);
    prod.multiply(inv, a);
    // Row 3 is included, so an inverse with the right rotation but a wrong translation fails as
    // well.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(prod.m[i][j], Matrix3x4_float::identity().m[i][j], 1e-5f);
    EXPECT_TRUE(a.isOrthonormal(1e-5f));
    EXPECT_FALSE(a.isMirrored());

    const Matrix_float other = rigid(-0.2f, 0.4f, 0.0f, {1, 1, 1});
    // The full 4x4 product is the reference. The three overloads, with either or both operands in
    // the 4x3 form, must all reach it.
    Matrix_float wantFull;
    wantFull.multiply(full, other);
    const Matrix3x4_float want = Matrix3x4_float::fromMatrix(wantFull);
    Matrix3x4_float mixed1, mixed2, plain;
    mixed1.multiply(a, other);
    mixed2.multiply(full, Matrix3x4_float::fromMatrix(other));
    plain.multiply(a, Matrix3x4_float::fromMatrix(other));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(mixed1.m[i][j], want.m[i][j], 1e-5f);
            EXPECT_NEAR(mixed2.m[i][j], want.m[i][j], 1e-5f);
            EXPECT_NEAR(plain.m[i][j], want.m[i][j], 1e-5f);
        }
}

TEST(Matrix3x4Rows, ColumnFormMatchesRowForm)
{
    const Matrix_float a = rigid(0.9f, -0.3f, 2.1f, {3, -1, 8});
    const Matrix_float b = rigid(-0.2f, 0.4f, 0.5f, {1, 2, -1});
    const Matrix3x4Rows_float ra = Matrix3x4Rows_float::fromMatrix(a);
    const Matrix3x4Rows_float rb = Matrix3x4Rows_float::fromMatrix(b);
    EXPECT_EQ(ra.m[0][3], 3.0f); // translation in column 3
    EXPECT_EQ(ra.m[1][0], a.m[0][1]);

    // Column form a b = row form b x a.
    Matrix_float rowProduct;
    // The operands are swapped because transposing a product reverses it: the transpose of b x a
    // is the transpose of a times the transpose of b.
    rowProduct.multiply(b, a);
    const Matrix3x4Rows_float want = Matrix3x4Rows_float::fromMatrix(rowProduct);
    Matrix3x4Rows_float got, mixed1, mixed2;
    got.multiply(ra, rb);
    // In the mixed overloads the 4x4 operand stays in row-vector form, so the routine has to
    // transpose it while multiplying.
    mixed1.multiply(ra, b);
    mixed2.multiply(a, rb);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-5f);
            EXPECT_NEAR(mixed1.m[i][j], want.m[i][j], 1e-5f);
            EXPECT_NEAR(mixed2.m[i][j], want.m[i][j], 1e-5f);
        }

    Matrix3x4Rows_float inv, id;
    ra.invertRigid(inv);
    id.multiply(inv, ra);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id.m[i][j], Matrix3x4Rows_float::identity().m[i][j], 1e-5f);

    Matrix_float mirror = a;
    // Negating one row turns the determinant from 1 to -1, which is what makes the matrix a
    // mirror.
    mirror.scaleRows(1, -1, 1);
    EXPECT_TRUE(Matrix3x4Rows_float::fromMatrix(mirror).isMirrored());
    EXPECT_FALSE(ra.isMirrored());

    // Column 0 is (1, 0, 0), column 1 becomes (0.5, 1, 0) and column 2 becomes (1, 0, 2), so
    // neither of the latter is perpendicular to the first.
    Matrix3x4Rows_float skew = Matrix3x4Rows_float::identity();
    skew.m[0][1] = 0.5f;
    skew.m[2][2] = 2.0f;
    skew.m[0][2] = 1.0f;
    skew.orthogonalize();
    Matrix_float back;
    skew.toMatrix(back);
    EXPECT_TRUE(back.isOrthogonal(1e-6f));
    EXPECT_EQ(skew.m[0][0], 1.0f); // column 0 kept
}

} // namespace
