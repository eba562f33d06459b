/*
 * Checks scalar, vector and matrix math against hand-worked results, identities and matrices built
 * another way. The matrix tests rest on one convention: points are row vectors, multiply(a, b)
 * applies a first, and row 3 holds the translation. Shared helpers compare element by element
 * within a tolerance, and a sample affine matrix with uneven scale feeds several tests, so
 * changing its numbers also changes the scales they expect. Exact comparison is used where both
 * sides should round alike.
 */
#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/core/quaternion.h"
#include "engine/core/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Qd::Matrix_float;
using Qd::Point3_float;

// As a float this lies slightly above pi/2, so its cosine is about -4e-8 rather than 0. Results of
// quarter turns therefore need a tolerance.
constexpr float kHalfPi = 1.5707964f;

void expectPointNear(const Point3_float& a, const Point3_float& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The tolerance is absolute and applies to each element. Passing 0 demands equal values, though 0
// and -0 still match.
void expectMatrixNear(const Matrix_float& a, const Matrix_float& b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << j;
}

// A general affine transform with scale, shear-free rotation and translation.
Matrix_float sampleAffine()
{
    Matrix_float m;
    // The rotation is built first and its rows are scaled afterwards, so the rows stay
    // perpendicular and get lengths 1.5, 0.5 and 2. In row-vector terms a point is scaled, then
    // rotated, then moved. The determinant is 1.5 x 0.5 x 2 = 1.5, so the matrix can be inverted.
    m.makeEulerZXY(0.3f, -1.1f, 2.0f);
    m.scaleRows(1.5f, 0.5f, 2.0f);
    m.m[3][0] = 4.0f;
    m.m[3][1] = -2.0f;
    m.m[3][2] = 7.5f;
    return m;
}

TEST(Scalars, CaseTable)
{
    // Input outside [-1, 1] is clamped first: 1.5 counts as 1 and gives 0, where a plain acos
    // would give NaN.
    EXPECT_FLOAT_EQ(Qd::qdAcosClamped(1.5f), 0.0f);
    EXPECT_FLOAT_EQ(Qd::qdAcosClamped(-1.0f), 3.1415927f);
    EXPECT_FLOAT_EQ(Qd::qdAcosClamped(0.0f), kHalfPi);
    EXPECT_TRUE(Qd::qdIsFinite(3.4028235e38f));
    EXPECT_FALSE(Qd::qdIsFinite(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(Qd::qdIsFinite(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(Qd::qdRoundHalfUp(2.5f), 3.0);
    // Halves go towards plus infinity, not away from zero: -2.5 + 0.5 = -2, and the floor of that
    // is -2.
    EXPECT_EQ(Qd::qdRoundHalfUp(-2.5f), -2.0);
    // In double the sum does not round up to 1.
    EXPECT_EQ(Qd::qdRoundHalfUp(0.49999997f), 0.0);
    EXPECT_EQ(Qd::qdRoundHalfUpInt64(-0.5), 0);
    // The result is too big for 32 bits, and a float could not hold the half at this size, so the
    // value must stay in double until it becomes an integer.
    EXPECT_EQ(Qd::qdRoundHalfUpInt64(1e12 + 0.5), 1000000000001LL);
}

TEST(Scalars, ApproachNeverOvershoots)
{
    // The step is a positive size and the direction comes from comparing v with target. From 0.1
    // towards 0 a step of 0.25 would reach -0.15, so the result stops at 0.
    struct Case {
        float v, target, step, want;
    } cases[] = {
        {0.9f, 1.0f, 0.25f, 1.0f}, // would be 1.15
        {0.0f, 1.0f, 0.25f, 0.25f},
        {1.0f, 0.0f, 0.25f, 0.75f},
        {0.1f, 0.0f, 0.25f, 0.0f},
        {0.5f, 0.5f, 0.25f, 0.5f}, // equal stays
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Qd::approach(c.v, c.target, c.step), c.want) << c.v << " -> " << c.target;
}

TEST(Point3, NormalisingAndCross)
{
    expectPointNear(Point3_float(1e-9f, 0, 0).safeNormalized(), {1, 0, 0});
    // A zero vector has no direction, so safeNormalized falls back to the x axis instead of
    // dividing by zero.
    expectPointNear(Point3_float(0, 0, 0).safeNormalized(), {1, 0, 0});
    expectPointNear(Point3_float(3, 4, 0).safeNormalized(), {0.6f, 0.8f, 0});
    Point3_float p(0, 0, 2);
    p.normalize();
    expectPointNear(p, {0, 0, 1});
    expectPointNear(Qd::qdVectorCross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    // Worked out: (2x6 - 3x5, 3x4 - 1x6, 1x5 - 2x4) = (-3, 6, -3). Swapping the operands would
    // flip the signs.
    expectPointNear(Qd::qdVectorCross({1, 2, 3}, {4, 5, 6}), {-3, 6, -3});
    expectPointNear(Qd::lerp({0, 2, 4}, {2, 4, 8}, 0.25f), {0.5f, 2.5f, 5});
}

TEST(Point3, BoxGrowth)
{
    Point3_float lo, hi;
    // The box starts inside out, with lo at the largest values and hi at the lowest, so the first
    // point replaces both. minInto and maxInto update their argument, not the point they are
    // called on.
    lo.setPlusMax();
    hi.setMinusMax();
    for (const Point3_float& p : {Point3_float(1, -2, 3), Point3_float(-1, 5, 0)}) {
        p.minInto(lo);
        p.maxInto(hi);
    }
    EXPECT_EQ(lo, Point3_float(-1, -2, 0));
    EXPECT_EQ(hi, Point3_float(1, 5, 3));
}

TEST(Point3, MoveTowardArrivesTogether)
{
    Point3_float p(0, 0, 0);
    // The step applies to the axis with the largest difference and the others move in proportion.
    // Here that is x with 2, so a step of 1 covers half the way on each axis and gives (1, 0.5,
    // 0). A step along the straight line would cover less.
    Qd::moveToward(p, {2, 1, 0}, 1.0f);
    expectPointNear(p, {1, 0.5f, 0});
    Qd::moveToward(p, {2, 1, 0}, 5.0f);
    EXPECT_EQ(p, Point3_float(2, 1, 0)); // clamped at the target
    Point3_float q(0, 0, 0);
    // A target this close counts as reached: the point stays where it is and does not snap to
    // 0.0005.
    Qd::moveToward(q, {0.0005f, 0, 0}, 1.0f);
    EXPECT_EQ(q, Point3_float(0, 0, 0));
    Point3_float r(3, 3, 3);
    // The differences are (-2, 0, 1). The largest size is 2, so each axis goes half its way: x
    // falls to 2, y stays and z rises to 3.5.
    Qd::moveToward(r, {1, 3, 4}, 1.0f);
    expectPointNear(r, {2, 3, 3.5f});
}

TEST(Matrix, RotationsAreRightHanded)
{
    // A new matrix is the identity, so rotateX gives a plain x rotation. The make functions after
    // it replace the contents, so m can be reused without a reset.
    Matrix_float m;
    m.rotateX(kHalfPi);
    expectPointNear(m.transformPoint({0, 1, 0}), {0, 0, 1});
    m.makeRotationY(kHalfPi);
    expectPointNear(m.transformPoint({0, 0, 1}), {1, 0, 0});
    m.makeRotationZ(kHalfPi);
    expectPointNear(m.transformPoint({1, 0, 0}), {0, 1, 0});
    m.makeRotationAxis({0, 0, 1}, kHalfPi);
    expectPointNear(m.transformPoint({1, 0, 0}), {0, 1, 0});
}

TEST(Matrix, LocalAndWorldRotationOrder)
{
    const float a = 0.4f, b = -1.2f;
    Matrix_float rx, ry, want;
    rx.makeRotationX(a);
    ry.makeRotationY(b);

    // rotateYWorld multiplies on the right, so the y turn comes after the x turn and about the
    // fixed axis. The plain rotateY below multiplies on the left, so its turn reaches the point
    // first, about the matrix's own axis.
    Matrix_float m;
    m.rotateX(a);
    m.rotateYWorld(b);
    want.multiply(rx, ry);
    expectMatrixNear(m, want);

    Matrix_float n;
    n.rotateX(a);
    n.rotateY(b);
    want.multiply(ry, rx);
    expectMatrixNear(n, want);
}

TEST(Matrix, EulerBuildersComposeInNameOrder)
{
    const float a = 0.7f, b = -0.4f, c = 1.9f;
    Matrix_float rx, ry, rz, want, got;
    rx.makeRotationX(a);
    ry.makeRotationY(b);
    rz.makeRotationZ(c);
    want.multiply(rx, ry);
    // The result is also the first operand, so multiply has to cope with output that aliases
    // input.
    want.multiply(want, rz);
    got.makeEulerXYZ(a, b, c);
    expectMatrixNear(got, want);

    Matrix_float ry2, rx2;
    ry2.makeRotationY(a);
    rx2.makeRotationX(c);
    Matrix_float rz2;
    rz2.makeRotationZ(b);
    want.multiply(ry2, rz2);
    want.multiply(want, rx2);
    // Arguments follow the order of the letters in the name, not x, y, z: a turns about y, b about
    // z and c about x.
    got.makeEulerYZX(a, b, c);
    expectMatrixNear(got, want);

    Matrix_float x;
    x.makeRotationX(a);
    // With two zero angles the extra factors are sines of 0 and cosines of 1, which drop out
    // exactly, so the tolerance is 0.
    got.makeEulerXYZ(a, 0, 0);
    expectMatrixNear(got, x, 0.0f);
}

TEST(Matrix, InverseTimesMatrixIsIdentity)
{
    const Matrix_float m = sampleAffine();
    Matrix_float inv, prod;
    m.invert(inv);
    prod.multiply(inv, m);
    expectMatrixNear(prod, Matrix_float::identity(), 1e-5f);
    prod.multiply(m, inv);
    expectMatrixNear(prod, Matrix_float::identity(), 1e-5f);

    // A projective matrix inverts too.
    Matrix_float p, pinv;
    // The last column is not (0, 0, 0, 1) here, so a shortcut for affine matrices would fail. The
    // tolerance is wider because near and far differ by a factor of 200.
    p.makePerspective(1.0f, 1.3f, 0.5f, 100.0f);
    p.invert(pinv);
    prod.multiply(p, pinv);
    expectMatrixNear(prod, Matrix_float::identity(), 1e-4f);

    Matrix_float it, t;
    m.invertTranspose(it);
    inv.transpose(t);
    // The combined call must give the same floats as invert followed by transpose, with no
    // tolerance.
    expectMatrixNear(it, t, 0.0f);
}

TEST(Matrix, RigidAnd3x3Inverses)
{
    Matrix_float r;
    // Rotation and translation without scale, the case where the inverse is the transposed
    // rotation plus the translation turned back through it.
    r.makeEulerXZY(0.2f, 1.0f, -2.2f);
    r.m[3][0] = 1;
    r.m[3][1] = 2;
    r.m[3][2] = 3;
    Matrix_float inv, prod;
    r.invertRigid(inv);
    prod.multiply(r, inv);
    expectMatrixNear(prod, Matrix_float::identity());

    const Matrix_float a = sampleAffine();
    Matrix_float out;
    // Marker values outside the 3x3 block show whether invert3x3 writes there. Callers must fill
    // the rest of the output themselves.
    out.m[3][0] = 42.0f;
    out.m[0][3] = 43.0f;
    a.invert3x3(out);
    EXPECT_EQ(out.m[3][0], 42.0f); // untouched outside the 3x3 part
    EXPECT_EQ(out.m[0][3], 43.0f);
    // For an affine matrix the upper 3x3 of the full inverse equals the inverse of the upper 3x3,
    // so the two methods can be compared directly.
    Matrix_float full;
    a.invert(full);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(out.m[i][j], full.m[i][j], 1e-5f);
}

TEST(Matrix, SingularInverseIsNotFinite)
{
    Matrix_float m;
    m.m[1][0] = 2;
    m.m[1][1] = 0;
    m.m[1][2] = 0; // row 1 = 2 x row 0
    m.m[0][0] = 1;
    // inv starts as the identity, so a non-finite result shows that invert wrote to it and did not
    // leave the old value. isFinite on the output is how a caller can detect a singular input.
    Matrix_float inv;
    m.invert(inv);
    EXPECT_FALSE(inv.isFinite());
    EXPECT_TRUE(m.isFinite());
}

TEST(Matrix, PlaneTransformOfUniformScale)
{
    Matrix_float s;
    s.m[0][0] = s.m[1][1] = s.m[2][2] = 2.0f;
    Matrix_float p;
    p.makePlaneTransform(s);
    Matrix_float want;
    // The inverse transpose of s is diag(0.5, 0.5, 0.5, 1), and the expected matrix is 64 times
    // that. The common factor does not move a plane, because multiples of a plane equation
    // describe the same points, but the coefficients come out unnormalised.
    want.m[0][0] = want.m[1][1] = want.m[2][2] = 32.0f;
    want.m[3][3] = 64.0f;
    EXPECT_EQ(p, want);
}

TEST(Matrix, TransformPlaneFollowsPoints)
{
    // Plane z = 1: (0, 0, 1, -1). Moved by the sample transform, the image of
    // a point on it lies on the image plane.
    const Matrix_float m = sampleAffine();
    // The four numbers are a, b, c, d in ax + by + cz + d = 0, and transformPlane overwrites them.
    // The test looks for a sum of zero, so it does not fix the length of the resulting normal.
    float plane[4] = {0, 0, 1, -1};
    m.transformPlane(plane);
    for (const Point3_float& p : {Point3_float(3, -4, 1), Point3_float(0, 0, 1), Point3_float(-7, 2, 1)}) {
        const Point3_float q = m.transformPoint(p);
        EXPECT_NEAR(plane[0] * q.x + plane[1] * q.y + plane[2] * q.z + plane[3], 0.0f, 1e-4f);
    }
}

TEST(Matrix, ScaleAndShapeTests)
{
    Matrix_float m = sampleAffine();
    // Scale is read as the lengths of rows 0 to 2. Those rows are perpendicular but not of unit
    // length, which is why the orthogonal test passes and the orthonormal one fails.
    expectPointNear(m.getScale(), {1.5f, 0.5f, 2.0f});
    EXPECT_FALSE(m.isOrthonormal(1e-4f));
    EXPECT_TRUE(m.isOrthogonal(1e-5f));
    EXPECT_FALSE(m.hasUniformScale(1e-3f));
    EXPECT_EQ(qdMaxAxisScale(m), 2.0f);
    // setScale replaces the old lengths rather than multiplying them, so uneven rows become
    // uniform.
    m.setScale({3, 3, 3});
    EXPECT_TRUE(m.hasUniformScale(1e-5f));
    m.removeScale();
    EXPECT_TRUE(m.isRotation(1e-5f));
    EXPECT_TRUE(m.isOrthonormalAffine(1e-5f));
    EXPECT_NEAR(m.orthogonality(), 1.0f, 1e-5f);

    Matrix_float mirror;
    // Negating one axis keeps the rows perpendicular and of unit length but makes the determinant
    // -1. isRotation therefore has to check handedness as well.
    mirror.m[0][0] = -1.0f;
    EXPECT_TRUE(mirror.isMirrored());
    EXPECT_TRUE(mirror.isOrthonormal(1e-6f));
    EXPECT_FALSE(mirror.isRotation(1e-6f));

    Matrix_float zero;
    // A zero row gives the measure 0, not NaN from a division by its length.
    zero.m[1][1] = 0.0f;
    EXPECT_EQ(zero.orthogonality(), 0.0f);

    Matrix_float proj = Matrix_float::identity();
    // The 3x3 block is still orthonormal, but this element makes w depend on z, so the matrix is
    // no longer affine.
    proj.m[2][3] = -1.0f;
    EXPECT_FALSE(proj.isOrthonormalAffine(1e-6f));
}

TEST(Matrix, AxisRotationRecognition)
{
    // The angle must not be 0, as the three matrices would then be the same identity and could not
    // be told apart.
    Matrix_float x, y, z;
    x.makeRotationX(0.8f);
    y.makeRotationY(0.8f);
    z.makeRotationZ(0.8f);
    EXPECT_TRUE(x.isRotationX(1e-6f));
    EXPECT_FALSE(x.isRotationY(1e-6f));
    EXPECT_TRUE(y.isRotationY(1e-6f));
    EXPECT_FALSE(y.isRotationZ(1e-6f));
    EXPECT_TRUE(z.isRotationZ(1e-6f));
    EXPECT_FALSE(z.isRotationX(1e-6f));
}

TEST(Matrix, GramSchmidt)
{
    Matrix_float m;
    m.m[0][0] = 2;
    m.m[1][0] = 1;
    m.m[1][1] = 3;
    m.m[2][0] = 1;
    m.m[2][1] = 1;
    m.m[2][2] = 4;
    Matrix_float o = m;
    // Row 1 loses its part along row 0: (1, 3, 0) - 0.5 x (2, 0, 0) = (0, 3, 0). Row 2 loses its
    // parts along both and becomes (0, 0, 4). The lengths 2, 3 and 4 remain until orthonormalize,
    // which runs on the untouched m.
    o.orthogonalize();
    EXPECT_TRUE(o.isOrthogonal(1e-6f));
    expectPointNear(o.getRow(0), {2, 0, 0}); // row 0 kept, nothing normalised
    expectPointNear(o.getRow(1), {0, 3, 0});
    m.orthonormalize();
    EXPECT_TRUE(m.isRotation(1e-6f));
}

TEST(Matrix, AffineMultiplyMatchesFull)
{
    const Matrix_float a = sampleAffine();
    Matrix_float b;
    b.makeEulerYXY(1.0f, 0.5f, -0.3f);
    b.m[3][1] = 9.0f;
    Matrix_float full, affine;
    full.multiply(a, b);
    // Both inputs end in the column (0, 0, 0, 1), which is what lets the shorter product agree
    // with the full one.
    affine.multiplyAffine(a, b);
    expectMatrixNear(affine, full, 1e-5f);
}

TEST(Matrix, ReflectionAndCrossProduct)
{
    Matrix_float r;
    // The arguments are the normal and d of the plane equation, so z - 2 = 0. A point at z = 5 is
    // 3 above the plane and lands at 5 - 2 x 3 = -1.
    r.makeReflection({0, 0, 1}, -2.0f); // plane z = 2
    expectPointNear(r.transformPoint({1, 1, 5}), {1, 1, -1});
    expectPointNear(r.transformPoint({1, 1, 2}), {1, 1, 2});

    Matrix_float c;
    const Point3_float v(1, 2, 3), p(-4, 0.5f, 2);
    // The vector in the matrix is the left operand, so transforming p gives v x p and not p x v.
    c.makeCrossProductMatrix(v);
    expectPointNear(c.transformPoint(p), Qd::qdVectorCross(v, p));
}

TEST(Matrix, OrientationAndViewport)
{
    Matrix_float o;
    // The first argument becomes row 1, the second row 2 and the third the translation. Row 0 is
    // row 1 x row 2, here (-1, 0, 0), which keeps the result a proper rotation.
    o.makeOrientation({0, 1, 0}, {0, 0, -1}, {1, 2, 3});
    expectPointNear(o.getRow(0), {-1, 0, 0});
    expectPointNear(o.getRow(1), {0, 1, 0});
    expectPointNear(o.getRow(2), {0, 0, -1});
    expectPointNear(o.getTranslation(), {1, 2, 3});
    EXPECT_TRUE(o.isRotation(1e-6f));

    Matrix_float v;
    // Screen y runs downwards: y = 1 maps to the top at 20 and y = -1 to 20 + 480 = 500. Depth
    // goes from [-1, 1] to [0, 1], so 0 becomes 0.5.
    v.makeViewport(10, 20, 640, 480, 1);
    expectPointNear(v.transformPoint({-1, 1, 0}), {10, 20, 0.5f});
    expectPointNear(v.transformPoint({1, -1, 1}), {650, 500, 1});
}

TEST(Matrix, ProjectionTerms)
{
    const float fov = 1.2f, k = 1.5f, n = 0.25f, f = 50.0f;
    // The field of view is horizontal, since x is scaled by s alone and y by s times k.
    const float s = 1.0f / std::tan(fov / 2.0f);
    struct Term {
        int r, c;
        float v;
    };
    struct Case {
        const char* name;
        void (Matrix_float::*build)(float, float, float, float);
        Term terms[5];
    } cases[] = {
        {"perspective", &Matrix_float::makePerspective,
         {{0, 0, s}, {1, 1, s * k}, {2, 2, f / (n - f)}, {2, 3, -1}, {3, 2, n * f / (n - f)}}},
        {"signed", &Matrix_float::makePerspectiveSignedDepth,
         {{0, 0, s}, {1, 1, s * k}, {2, 2, (f + n) / (n - f)}, {2, 3, -1}, {3, 2, 2 * n * f / (n - f)}}},
        {"rotated", &Matrix_float::makePerspectiveRotated,
         {{0, 1, -s}, {1, 0, s * k}, {2, 2, f / (f - n)}, {2, 3, -1}, {3, 2, f * n / (f - n)}}},
        {"signed rotated", &Matrix_float::makePerspectiveSignedDepthRotated,
         {{0, 1, s}, {1, 0, -s * k}, {2, 2, (f + n) / (n - f)}, {2, 3, -1}, {3, 2, 2 * n * f / (n - f)}}},
    };
    for (const Case& c : cases) {
        Matrix_float m;
        (m.*c.build)(fov, k, n, f);
        Matrix_float want;
        // A new matrix has ones on the diagonal. They are cleared so that elements not named in
        // the table, such as [3][3], are expected to be 0.
        want.m[0][0] = want.m[1][1] = want.m[2][2] = want.m[3][3] = 0.0f;
        for (const Term& t : c.terms)
            want.m[t.r][t.c] = t.v;
        EXPECT_EQ(m, want) << c.name;
    }

    // Depth 0 at the near plane and 1 at the far plane.
    Matrix_float p;
    p.makePerspective(fov, k, n, f);
    // The camera looks along -z, so the planes lie at z = -n and z = -f. The -1 at [2][3] makes w
    // equal to -z, and depth is z / w: 50 / 50 = 1 at the far plane.
    float nearPoint[4] = {0, 0, -n, 1}, farPoint[4] = {0, 0, -f, 1};
    p.transformVector4(nearPoint);
    p.transformVector4(farPoint);
    EXPECT_NEAR(nearPoint[2] / nearPoint[3], 0.0f, 1e-6f);
    EXPECT_NEAR(farPoint[2] / farPoint[3], 1.0f, 1e-6f);
}

TEST(Matrix, OrthoTerms)
{
    // The box is off centre so that the shift terms are not zero. For x the scale is 2 / 8 = 0.25
    // and the shift -4 / 8 = -0.5, which takes -2 to -1 and 6 to 1.
    const float l = -2, r = 6, b = -1, t = 3, n = 1, f = 11;
    struct Term {
        int r, c;
        float v;
    };
    struct Case {
        const char* name;
        void (Matrix_float::*build)(float, float, float, float, float, float);
        Term terms[7];
    } cases[] = {
        {"ortho", &Matrix_float::makeOrtho,
         {{0, 0, 2 / (r - l)}, {1, 1, 2 / (t - b)}, {2, 2, -1 / (f - n)}, {3, 0, -(r + l) / (r - l)},
          {3, 1, -(t + b) / (t - b)}, {3, 2, n / (n - f)}, {3, 3, 1}}},
        {"signed", &Matrix_float::makeOrthoSignedDepth,
         {{0, 0, 2 / (r - l)}, {1, 1, 2 / (t - b)}, {2, 2, -2 / (f - n)}, {3, 0, -(r + l) / (r - l)},
          {3, 1, -(t + b) / (t - b)}, {3, 2, -(f + n) / (f - n)}, {3, 3, 1}}},
        {"rotated", &Matrix_float::makeOrthoRotated,
         {{0, 1, -2 / (r - l)}, {1, 0, 2 / (t - b)}, {2, 2, 1 / (f - n)}, {3, 0, -(r + l) / (r - l)},
          {3, 1, -(t + b) / (t - b)}, {3, 2, n / (f - n)}, {3, 3, 1}}},
        {"signed rotated", &Matrix_float::makeOrthoSignedDepthRotated,
         {{0, 1, 2 / (r - l)}, {1, 0, -2 / (t - b)}, {2, 2, -2 / (f - n)}, {3, 0, -(r + l) / (r - l)},
          {3, 1, -(t + b) / (t - b)}, {3, 2, -(f + n) / (f - n)}, {3, 3, 1}}},
    };
    for (const Case& c : cases) {
        Matrix_float m;
        (m.*c.build)(l, r, b, t, n, f);
        Matrix_float want;
        want.m[0][0] = want.m[1][1] = want.m[2][2] = want.m[3][3] = 0.0f;
        for (const Term& term : c.terms)
            want.m[term.r][term.c] = term.v;
        EXPECT_EQ(m, want) << c.name;
    }
}

TEST(Matrix, FrustumCornersOfOrthoBox)
{
    Matrix_float p;
    p.makeOrthoSignedDepth(-2, 6, -1, 3, 1, 11);
    // Corners 0 to 3 are on the near plane and 4 to 7 on the far one. Each set starts at left
    // bottom, with right bottom, right top and left top after it.
    Point3_float c[8];
    p.getFrustumCorners(c);
    expectPointNear(c[0], {-2, -1, -1});
    expectPointNear(c[2], {6, 3, -1});
    expectPointNear(c[4], {-2, -1, -11});
    expectPointNear(c[7], {-2, 3, -11});

    Matrix_float persp;
    // A 90 degree view is as wide on each side as it is deep, so the half width is 1 at the near
    // plane and 10 at the far one.
    persp.makePerspectiveSignedDepth(kHalfPi, 1.0f, 1.0f, 10.0f);
    persp.getFrustumCorners(c);
    expectPointNear(c[1], {1, -1, -1}, 1e-4f);
    expectPointNear(c[6], {10, 10, -10}, 1e-3f);
}

TEST(Matrix, TransposeAndVector4)
{
    Matrix_float m = sampleAffine();
    // With 0.5 here, w becomes 1 x 0.5 + 1 = 1.5 for the vector below. The x of transformPoint
    // still equals the undivided v[0], so that method does not divide by w.
    m.m[0][3] = 0.5f;
    Matrix_float t;
    m.transpose(t);
    EXPECT_EQ(t.m[3][0], 0.5f);
    Matrix_float u = m;
    u.transposeInPlace();
    EXPECT_EQ(u, t);
    float v[4] = {1, 2, 3, 1};
    m.transformVector4(v);
    const Point3_float p = m.transformPoint({1, 2, 3});
    EXPECT_FLOAT_EQ(v[0], p.x);
    EXPECT_FLOAT_EQ(v[3], 1.5f);
}

} // namespace
