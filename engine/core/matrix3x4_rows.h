// Affine transforms for column vectors in twelve floats: the transpose of the
// affine part of a Matrix_float. Element (i, j) is element (j, i) of that
// matrix, so columns 0 to 2 are the axes and column 3 the translation.
#pragma once
#include "engine/core/vector.h"

namespace Qd {

struct Matrix_float;

struct Matrix3x4Rows_float {
    // m[row][column].
    float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    static Matrix3x4Rows_float identity();
    // The transposed affine part of a 4x4.
    static Matrix3x4Rows_float fromMatrix(const Matrix_float& src);
    void toMatrix(Matrix_float& out) const;

    // Column-vector product *this = a b: axes Ra Rb, translation Ra tb + ta
    // (b acts first). Operands may alias.
    void multiply(const Matrix3x4Rows_float& a, const Matrix3x4Rows_float& b);
    // Mixed products: the 4x4 operand enters as its (affine) transpose.
    void multiply(const Matrix3x4Rows_float& a, const Matrix_float& b);
    void multiply(const Matrix_float& a, const Matrix3x4Rows_float& b);
    // R^T and -R^T t.
    void invertRigid(Matrix3x4Rows_float& out) const;
    // On the axis columns.
    bool isMirrored() const;
    // Gram-Schmidt on the axis columns, without normalising.
    void orthogonalize();

    bool operator==(const Matrix3x4Rows_float&) const = default;
};

} // namespace Qd
