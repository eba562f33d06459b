/*
 * Builds and applies 3x3 rotations, inverts and tests matrices, and fits covariance matrices to
 * points or triangles. Row i is the image of axis i, so vectors multiply from the left throughout.
 * The inverse and both covariances gather their results in locals and write the destination last.
 * No method reports failure: degenerate input shows up as infinities or NaNs in the result.
 */
#include "engine/core/matrix3.h"

#include "engine/core/math.h"

namespace Qd {

namespace {
const Matrix3_float kIdentity3{};

Point3_float row(const Matrix3_float& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
} // namespace

Matrix3_float Matrix3_float::identity() { return kIdentity3; }

// Row 1 is where Y goes: at a = pi/2 it is (0, 0, 1), so Y turns onto Z.
void Matrix3_float::makeRotationX(float a)
{
    float s, c;
    qdSinCos(a, s, c);
    *this = Matrix3_float{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

// The minus sign sits above the diagonal here, unlike X and Z: at pi/2 row 2 is (1, 0, 0), so Z
// turns onto X.
void Matrix3_float::makeRotationY(float a)
{
    float s, c;
    qdSinCos(a, s, c);
    *this = Matrix3_float{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

void Matrix3_float::makeRotationZ(float a)
{
    float s, c;
    qdSinCos(a, s, c);
    *this = Matrix3_float{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

void Matrix3_float::rotateX(float a)
{
    // Rx x M only mixes rows 1 and 2.
    float s, c;
    qdSinCos(a, s, c);
    for (int j = 0; j < 3; ++j) {
        // Both old values are read first, because the new row 2 still needs the old row 1.
        const float r1 = m[1][j], r2 = m[2][j];
        m[1][j] = c * r1 + s * r2;
        m[2][j] = -s * r1 + c * r2;
    }
}

void Matrix3_float::invert(Matrix3_float& out) const
{
    const auto& a = m;
    // Holds the cofactors already transposed, and lets out be this same matrix.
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
    // Row 0 times the adjugate's column 0 is the determinant. For diag(2, 4, 5), c[0][0] is 20 and
    // the determinant 40, giving 0.5.
    const float inv = 1.0f / (a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = c[i][j] * inv;
}

bool Matrix3_float::isOrthonormal(float t) const
{
    static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : kPairs) {
        const Point3_float a = row(*this, p[0]), b = row(*this, p[1]);
        // Bounds the cosine without dividing by the lengths; the negated comparison makes a NaN
        // fail.
        if (!(qdAbs(a.dot(b)) <= t * a.length() * b.length()))
            return false;
    }
    // The tolerance applies to the squared length, so t = 0.01 accepts lengths from about 0.995 to
    // 1.005.
    for (int i = 0; i < 3; ++i)
        if (!(qdAbs(row(*this, i).lengthSquared() - 1.0f) <= t))
            return false;
    return true;
}

Point3_float Matrix3_float::transformVector(const Point3_float& v) const
{
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

void Matrix3_float::covarianceOfPoints(const Point3_float* points, int count)
{
    Point3_float mean;
    for (int i = 0; i < count; ++i)
        mean += points[i];
    mean = mean.divide(static_cast<float>(count));
    float c[3][3] = {};
    for (int i = 0; i < count; ++i) {
        const Point3_float d = points[i].subtract(mean);
        const float v[3] = {d.x, d.y, d.z};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                c[r][k] += v[r] * v[k];
    }
    // Divides by count, not count - 1: x values 0 and 2 give a variance of 1. A count of zero ends
    // in NaNs.
    const float inv = 1.0f / static_cast<float>(count);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m[r][k] = c[r][k] * inv;
}

void Matrix3_float::covarianceOfTriangles(const Point3_float* vertices, int triangleCount)
{
    // Covariance of the surface taken as uniform mass: each triangle adds
    // area / 12 x (9 c c^T + p p^T + q q^T + r r^T) about the origin, c its
    // centroid; the area-weighted mean is removed at the end.
    double moment[3][3] = {};
    double centre[3] = {};
    double totalArea = 0.0;
    for (int t = 0; t < triangleCount; ++t) {
        const Point3_float& p = vertices[3 * t];
        const Point3_float& q = vertices[3 * t + 1];
        const Point3_float& r = vertices[3 * t + 2];
        // The length of the cross product ignores winding, and a degenerate triangle weighs
        // nothing.
        const double area = 0.5 * qdVectorCross(q.subtract(p), r.subtract(p)).length();
        const double pv[3] = {p.x, p.y, p.z}, qv[3] = {q.x, q.y, q.z}, rv[3] = {r.x, r.y, r.z};
        double cv[3];
        for (int i = 0; i < 3; ++i) {
            cv[i] = (pv[i] + qv[i] + rv[i]) / 3.0;
            centre[i] += area * cv[i];
        }
        totalArea += area;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                moment[i][j] += area / 12.0 * (9.0 * cv[i] * cv[j] + pv[i] * pv[j] + qv[i] * qv[j] + rv[i] * rv[j]);
    }
    // A total area of zero, from no triangles or only degenerate ones, makes every element NaN.
    for (int i = 0; i < 3; ++i)
        centre[i] /= totalArea;
    // Moves the second moment from the origin to the mean; the sums are doubles because this
    // difference cancels digits for a distant surface.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = static_cast<float>(moment[i][j] / totalArea - centre[i] * centre[j]);
}

} // namespace Qd
