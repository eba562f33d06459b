// 3x3 float matrices in the row-vector convention of matrix.h (the physics'
// orientation matrix).
#pragma once
#include "engine/core/vector.h"

namespace Qd {

struct Matrix3_float {
    // m[row][column].
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    static Matrix3_float identity();

    void makeRotationX(float a);
    void makeRotationY(float a);
    void makeRotationZ(float a);
    // M := Rx x M.
    void rotateX(float a);
    // Adjugate over determinant, no test for zero.
    void invert(Matrix3_float& out) const;
    bool isOrthonormal(float tolerance) const;
    Point3_float transformVector(const Point3_float& v) const;

    // Covariance of a point set about its mean, divided by the count.
    void covarianceOfPoints(const Point3_float* points, int count);
    // Area-weighted covariance of a triangle surface; every three consecutive
    // vertices form one triangle.
    void covarianceOfTriangles(const Point3_float* vertices, int triangleCount);

    bool operator==(const Matrix3_float&) const = default;
};

} // namespace Qd
