// Conversions between a body's rotation rows and the engine's rotation forms,
// shared by the hinged and sliding playfield bodies.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/matrix3.h"
#include "physics/body_math.h"

namespace Physics {

inline Qd::Matrix3_float matrixOfRows(const Point3_float r[3])
{
    Qd::Matrix3_float m;
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = r[i].x;
        m.m[i][1] = r[i].y;
        m.m[i][2] = r[i].z;
    }
    return m;
}

inline void rowsOfMatrix(const Qd::Matrix3_float& m, Point3_float r[3])
{
    for (int i = 0; i < 3; ++i)
        r[i] = Point3_float(m.m[i][0], m.m[i][1], m.m[i][2]);
}

inline void rowsOfQuaternion(const Quaternion_float& q, Point3_float r[3])
{
    Qd::Matrix3_float m;
    q.toMatrix3(m);
    rowsOfMatrix(m, r);
}

inline Quaternion_float quaternionOfRows(const Point3_float r[3]) { return Quaternion_float::fromMatrix3(matrixOfRows(r)); }

inline void copyRotation(const Point3_float from[3], Point3_float to[3])
{
    for (int i = 0; i < 3; ++i)
        to[i] = from[i];
}

// Rows 0..2 of a rotation turned about its own x row by a (M := Rx(a) x M).
inline void rotateRowsAboutX(const Point3_float from[3], float a, Point3_float to[3])
{
    Qd::Matrix3_float m = matrixOfRows(from);
    m.rotateX(a);
    rowsOfMatrix(m, to);
}

// The node's world rows 0..2 and its translation.
inline void worldRowsOf(const Qd::Matrix_float& m, Point3_float r[3], Point3_float& t)
{
    for (int i = 0; i < 3; ++i)
        r[i] = m.getRow(i);
    t = m.getRow(3);
}

} // namespace Physics
