// Three-component vectors in double precision, for geometry whose answer a
// float's rounding would spoil (exact spheres, bounds that must hold, the
// offline collision build). A float point widens to one exactly.
#pragma once
#include "engine/core/vector.h"

namespace Qd {

struct Point3_double {
    double x, y, z;
};

inline Point3_double qdDoubleOf(const Point3_float& p) { return {p.x, p.y, p.z}; }
inline Point3_double qdDoubleSub(const Point3_double& a, const Point3_double& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double qdDoubleDot(const Point3_double& a, const Point3_double& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3_double qdDoubleCross(const Point3_double& a, const Point3_double& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace Qd
