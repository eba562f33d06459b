/*
 * Converts, multiplies and inverts affine transforms in two twelve-float layouts that are
 * transposes of each other. The first keeps the axes in rows and applies the left operand first;
 * the second keeps them in columns and applies the right operand first. Mixed products convert the
 * 4x4 to the layout at hand and then use the plain product. Products and rigid inverses are built
 * in a local and stored last, so the destination may also be an operand.
 */
#include "engine/core/matrix3x4.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/core/matrix3x4_rows.h"

namespace Qd {

namespace {
const Matrix3x4_float kIdentity3x4{};
const Matrix3x4Rows_float kIdentity3x4Rows{};

Point3_float row(const Matrix3x4_float& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
Point3_float column(const Matrix3x4Rows_float& m, int j) { return {m.m[0][j], m.m[1][j], m.m[2][j]}; }
void setColumn(Matrix3x4Rows_float& m, int j, const Point3_float& p)
{
    m.m[0][j] = p.x;
    m.m[1][j] = p.y;
    m.m[2][j] = p.z;
}
} // namespace

// --- Matrix3x4_float -------------------------------------------------------

Matrix3x4_float Matrix3x4_float::identity() { return kIdentity3x4; }

Matrix3x4_float Matrix3x4_float::fromMatrix(const Matrix_float& src)
{
    Matrix3x4_float r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = src.m[i][j];
    return r;
}

void Matrix3x4_float::toMatrix(Matrix_float& out) const
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = m[i][j];
        // Column 3 is not stored, so it is rebuilt as affine; projective terms do not survive a
        // round trip.
        out.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

void Matrix3x4_float::multiply(const Matrix3x4_float& a, const Matrix3x4_float& b)
{
    Matrix3x4_float r;
    // The implied column 3 of a is (0, 0, 0, 1), so only row 3 picks up b's translation. If a
    // moves by (1, 0, 0) and b scales by 2 and moves by (0, 0, 5), row 3 becomes (2, 0, 5).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + (i == 3 ? b.m[3][j] : 0.0f);
    *this = r;
}

void Matrix3x4_float::multiply(const Matrix3x4_float& a, const Matrix_float& b) { multiply(a, fromMatrix(b)); }

void Matrix3x4_float::multiply(const Matrix_float& a, const Matrix3x4_float& b) { multiply(fromMatrix(a), b); }

// The transpose is the inverse only for unit, perpendicular axes: a scale of 2 would stay 2
// instead of becoming 0.5.
void Matrix3x4_float::invertRigid(Matrix3x4_float& out) const
{
    Matrix3x4_float r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
    const Point3_float t = row(*this, 3);
    // Column i of R^T is axis i, so each element of -t R^T is a dot product with one axis.
    for (int i = 0; i < 3; ++i)
        r.m[3][i] = -t.dot(row(*this, i));
    out = r;
}

bool Matrix3x4_float::isMirrored() const
{
    // The triple product is the determinant of the axes; zero or NaN counts as not mirrored.
    return qdVectorCross(row(*this, 0), row(*this, 1)).dot(row(*this, 2)) < 0.0f;
}

bool Matrix3x4_float::isOrthonormal(float t) const
{
    // Goes through the 4x4 test so that a tolerance means the same for both types.
    Matrix_float full;
    toMatrix(full);
    return full.isOrthonormal(t);
}

Point3_float Matrix3x4_float::transformPoint(const Point3_float& p) const
{
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// --- Matrix3x4Rows_float ---------------------------------------------------

Matrix3x4Rows_float Matrix3x4Rows_float::identity() { return kIdentity3x4Rows; }

Matrix3x4Rows_float Matrix3x4Rows_float::fromMatrix(const Matrix_float& src)
{
    Matrix3x4Rows_float r;
    // Swapping the indices transposes, and column 3 of the source is never read.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = src.m[j][i];
    return r;
}

void Matrix3x4Rows_float::toMatrix(Matrix_float& out) const
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[j][i] = m[i][j];
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
}

void Matrix3x4Rows_float::multiply(const Matrix3x4Rows_float& a, const Matrix3x4Rows_float& b)
{
    Matrix3x4Rows_float r;
    // Here b's translation passes through a's axes before a's is added: a scale of 2 with offset 1
    // takes b's offset 3 to 7.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + (j == 3 ? a.m[i][3] : 0.0f);
    *this = r;
}

// The conversion transposes b, and (A B)^T = B^T A^T, so a chain written for row vectors must be
// given here in reverse order.
void Matrix3x4Rows_float::multiply(const Matrix3x4Rows_float& a, const Matrix_float& b) { multiply(a, fromMatrix(b)); }

void Matrix3x4Rows_float::multiply(const Matrix_float& a, const Matrix3x4Rows_float& b) { multiply(fromMatrix(a), b); }

void Matrix3x4Rows_float::invertRigid(Matrix3x4Rows_float& out) const
{
    Matrix3x4Rows_float r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
    const Point3_float t = column(*this, 3);
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -t.dot(column(*this, i));
    out = r;
}

bool Matrix3x4Rows_float::isMirrored() const
{
    return qdVectorCross(column(*this, 0), column(*this, 1)).dot(column(*this, 2)) < 0.0f;
}

void Matrix3x4Rows_float::orthogonalize()
{
    // Column 0 keeps its direction and length, and the others lose their part along it: (1, 3, 0)
    // against (2, 0, 0) becomes (0, 3, 0). A zero column 0 turns both others into NaNs.
    const Point3_float c0 = column(*this, 0);
    Point3_float c1 = column(*this, 1);
    Point3_float c2 = column(*this, 2);
    const float l0 = c0.lengthSquared();
    c1 = c1.subtract(c0.scale(c1.dot(c0) / l0));
    c2 = c2.subtract(c0.scale(c2.dot(c0) / l0));
    // Needs the corrected c1; the original could bring back a part along c0.
    c2 = c2.subtract(c1.scale(c2.dot(c1) / c1.lengthSquared()));
    setColumn(*this, 1, c1);
    setColumn(*this, 2, c2);
}

} // namespace Qd
