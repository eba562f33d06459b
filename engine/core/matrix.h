// 4x4 float matrices for row vectors: v' = v x M, so A x B applies A first.
// Stored row by row: rows 0 to 2 are the images of the X, Y and Z axes, row 3
// the translation; column 3 holds the projective terms, (0, 0, 0, 1) for an
// affine transform. Rotations are right-handed, angles in radians.
//
// Nothing here fails or allocates: a singular matrix or a zero vector gives
// infinities or NaNs unless an operation says otherwise.
#pragma once
#include "engine/core/vector.h"

namespace Qd {

struct Quaternion_float;

struct Matrix_float {
    // m[row][column].
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix_float identity();

    // *this = a x b (all 16 terms); a or b may be *this.
    void multiply(const Matrix_float& a, const Matrix_float& b);
    // *this = a x b for two affine matrices; column 3 written as (0, 0, 0, 1).
    void multiplyAffine(const Matrix_float& a, const Matrix_float& b);
    // *this = a x *this.
    void preMultiply(const Matrix_float& a);
    // *this = *this x a.
    void postMultiply(const Matrix_float& a);

    // Columns of the 3x3 part.
    Point3_float getColumn0() const { return {m[0][0], m[1][0], m[2][0]}; }
    Point3_float getColumn1() const { return {m[0][1], m[1][1], m[2][1]}; }
    Point3_float getColumn2() const { return {m[0][2], m[1][2], m[2][2]}; }
    Point3_float getRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    Point3_float getTranslation() const { return getRow(3); }

    // Rows 0, 1, 2 (all four elements each) times sx, sy, sz.
    void scaleRows(float sx, float sy, float sz);
    void scaleRows(const Point3_float& s) { scaleRows(s.x, s.y, s.z); }
    // Lengths of the three axis rows.
    Point3_float getScale() const;
    // Each axis row rescaled to the given length.
    void setScale(const Point3_float& s);
    // Each axis row divided by its length.
    void removeScale();

    bool isMirrored() const;
    bool isFinite() const;
    // 0 when an axis row is shorter than 1e-30; else 1 minus the largest
    // absolute cosine between two axis rows.
    float orthogonality() const;
    bool isOrthogonal(float tolerance) const;
    bool isOrthonormal(float tolerance) const;
    bool isRotation(float tolerance) const;
    bool isOrthonormalAffine(float tolerance) const;
    bool hasUniformScale(float tolerance) const;
    bool isRotationX(float tolerance) const;
    bool isRotationY(float tolerance) const;
    bool isRotationZ(float tolerance) const;

    // Gram-Schmidt on the axis rows without normalising.
    void orthogonalize();
    // Gram-Schmidt on the axis rows with normalising.
    void orthonormalize();

    // Cofactor inverse: adjugate times 1 / determinant, no test for zero.
    void invert(Matrix_float& out) const;
    // The transpose of the inverse (the normal matrix).
    void invertTranspose(Matrix_float& out) const;
    // *this = the cofactor matrix of `src` times its determinant: its inverse
    // transpose scaled by det^2 > 0, which carries planes with no division.
    void makePlaneTransform(const Matrix_float& src);
    // The inverse of the 3x3 part into out's 3x3 part; out's other elements
    // are left as they are.
    void invert3x3(Matrix_float& out) const;
    // For a rotation plus translation: R^T and -t R^T.
    void invertRigid(Matrix_float& out) const;

    // Reflection in the plane n . p + d = 0 (n unit).
    void makeReflection(const Point3_float& n, float d);
    // The matrix with p x M = v x p.
    void makeCrossProductMatrix(const Point3_float& v);

    void makeRotationX(float a);
    void makeRotationY(float a);
    void makeRotationZ(float a);
    // Rotation by `a` about the unit axis n.
    void makeRotationAxis(const Point3_float& n, float a);

    // M := R x M: the rotation acts in the local frame, before the matrix.
    void rotateX(float a);
    void rotateY(float a);
    void rotateZ(float a);
    void rotateAxis(const Point3_float& n, float a);
    void rotateQuaternion(const Quaternion_float& q);
    // M := M x R: the rotation acts after the matrix.
    void rotateXWorld(float a);
    void rotateYWorld(float a);
    void rotateZWorld(float a);
    void rotateQuaternionWorld(const Quaternion_float& q);

    // M = Ra(a) x Rb(b) x Rc(c) for the axis sequence in the name.
    void makeEulerXYX(float a, float b, float c);
    void makeEulerXYZ(float a, float b, float c);
    void makeEulerXZX(float a, float b, float c);
    void makeEulerXZY(float a, float b, float c);
    void makeEulerYXY(float a, float b, float c);
    void makeEulerYXZ(float a, float b, float c);
    void makeEulerYZX(float a, float b, float c);
    void makeEulerYZY(float a, float b, float c);
    void makeEulerZXY(float a, float b, float c);
    void makeEulerZXZ(float a, float b, float c);
    void makeEulerZYX(float a, float b, float c);
    void makeEulerZYZ(float a, float b, float c);

    // Axes from a reference vector r and a unit direction d, at position p.
    void makeOrientation(const Point3_float& r, const Point3_float& d, const Point3_float& p);
    void makeViewport(float x, float y, float width, float height, float depth);

    // (x, y, z, w) := (x, y, z, w) x M.
    void transformVector4(float v[4]) const;
    // Carries the plane (a, b, c, d) through M.
    void transformPlane(float plane[4]) const;
    // (x, y, z, 1) x M without the projective divide.
    Point3_float transformPoint(const Point3_float& p) const;

    void transpose(Matrix_float& out) const;
    void transposeInPlace();

    // The eight world corners of the clip cube (-1..1 on every axis) of a
    // view-projection matrix.
    void getFrustumCorners(Point3_float out[8]) const;

    // Projections for a camera looking down -z, w = -z. f = 1 / tan(fov / 2),
    // k the aspect factor. The rotated forms serve a screen turned by a
    // quarter turn; their terms are exactly as the camera code expects.
    void makePerspective(float fov, float aspect, float zNear, float zFar);
    void makePerspectiveSignedDepth(float fov, float aspect, float zNear, float zFar);
    void makePerspectiveRotated(float fov, float aspect, float zNear, float zFar);
    void makePerspectiveSignedDepthRotated(float fov, float aspect, float zNear, float zFar);
    void makeOrtho(float l, float r, float b, float t, float zNear, float zFar);
    void makeOrthoSignedDepth(float l, float r, float b, float t, float zNear, float zFar);
    void makeOrthoRotated(float l, float r, float b, float t, float zNear, float zFar);
    void makeOrthoSignedDepthRotated(float l, float r, float b, float t, float zNear, float zFar);

    // Rotation rows of q times the scale, row 3 the position, affine.
    void makeTransform(const Quaternion_float& q, const Point3_float& scale, const Point3_float& position);
    // Position, axis scales (all negated for a mirrored matrix) and rotation.
    void decompose(Point3_float& position, Point3_float& scale, Quaternion_float& rotation) const;
    // Slerped rotation and blended translation; the scale is not carried.
    static void interpolate(Matrix_float& out, const Matrix_float& a, const Matrix_float& b, float t);
    // As interpolate, with the axis scales blended linearly.
    static void interpolateWithScale(Matrix_float& out, const Matrix_float& a, const Matrix_float& b, float t);

    bool operator==(const Matrix_float&) const = default;
};

// out = a x b.
void qdMatrixMultiply(Matrix_float& out, const Matrix_float& a, const Matrix_float& b);
// The largest length of the three axis rows.
float qdMaxAxisScale(const Matrix_float& m);

} // namespace Qd
