// Rigid and affine transforms in twelve floats: a Matrix_float without its
// column 3. Rows 0 to 2 are the axes, row 3 the translation (row vectors).
#pragma once
#include "engine/core/vector.h"

namespace Qd {

struct Matrix_float;

struct Matrix3x4_float {
    // m[row][column]: three axis rows and the translation row.
    float m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

    static Matrix3x4_float identity();
    // The affine part of a 4x4 (its column 3 is dropped).
    static Matrix3x4_float fromMatrix(const Matrix_float& src);
    void toMatrix(Matrix_float& out) const;

    // *this = a x b: axes Ra Rb, translation ta Rb + tb. Operands may alias.
    void multiply(const Matrix3x4_float& a, const Matrix3x4_float& b);
    // Mixed products; the 4x4 operand is taken as affine.
    void multiply(const Matrix3x4_float& a, const Matrix_float& b);
    void multiply(const Matrix_float& a, const Matrix3x4_float& b);
    // R^T and -t R^T.
    void invertRigid(Matrix3x4_float& out) const;
    bool isMirrored() const;
    bool isOrthonormal(float tolerance) const;
    Point3_float transformPoint(const Point3_float& p) const;

    bool operator==(const Matrix3x4_float&) const = default;
};

} // namespace Qd
