/*
 * Holds the vector operations that need square roots, limits or branching. The bounding-box
 * helpers work as a pair: setPlusMax and setMinusMax prepare the two corners, then minInto and
 * maxInto grow them point by point. moveToward scales the step for each axis and leaves the
 * clamping to stepCoordinate.
 */
#include "engine/core/vector.h"

#include "engine/core/math.h"

namespace Qd {

float Point3_float::length() const { return qdSqrt(lengthSquared()); }

void Point3_float::normalize() { *this *= 1.0f / length(); }

Point3_float Point3_float::safeNormalized() const
{
    const float sq = lengthSquared();
    // The limit is on the squared length, so it corresponds to a length of 1e-8.
    if (sq < 1e-16f)
        return {1.0f, 0.0f, 0.0f};
    return scale(1.0f / qdSqrt(sq));
}

void Point3_float::minInto(Point3_float& target) const
{
    if (x < target.x)
        target.x = x;
    if (y < target.y)
        target.y = y;
    if (z < target.z)
        target.z = z;
}

void Point3_float::maxInto(Point3_float& target) const
{
    if (x > target.x)
        target.x = x;
    if (y > target.y)
        target.y = y;
    if (z > target.z)
        target.z = z;
}

void Point3_float::setMinusMax() { x = y = z = -kFloatMax; }
void Point3_float::setPlusMax() { x = y = z = kFloatMax; }

Point3_float qdVectorCross(const Point3_float& a, const Point3_float& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point3_float lerp(const Point3_float& a, const Point3_float& b, float t)
{
    const float u = 1.0f - t;
    return {a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t};
}

namespace {
float stepCoordinate(float value, float target, float step)
{
    if (value < target) {
        const float next = value + step;
        // Clamping stops a large step from overshooting and swinging back on the next call.
        return next > target ? target : next;
    }
    const float next = value - step;
    return next < target ? target : next;
}
} // namespace

void moveToward(Point3_float& p, const Point3_float& target, float step)
{
    const float dx = qdAbs(target.x - p.x);
    const float dy = qdAbs(target.y - p.y);
    const float dz = qdAbs(target.z - p.z);
    float r = dx;
    if (dy > r)
        r = dy;
    if (dz > r)
        r = dz;
    // This also keeps r from being zero in the divisions below.
    if (r < 0.001f)
        return;
    // From (0, 0, 0) to (4, 2, 0) with step 1, r is 4, so x moves by 1 and y by 0.5; both arrive
    // on the fourth call.
    p.x = stepCoordinate(p.x, target.x, step * dx / r);
    p.y = stepCoordinate(p.y, target.y, step * dy / r);
    p.z = stepCoordinate(p.z, target.z, step * dz / r);
}

} // namespace Qd
