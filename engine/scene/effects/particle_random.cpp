#include "engine/scene/effects/particle_random.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/core/quaternion.h"

#include <cstring>

namespace Qd::Fp {

float qdParticleUnit(u32 value)
{
    const u32 bits = (value >> 9) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

float qdParticleDraw(u32& state)
{
    state = qdParticleStep(state);
    return qdParticleUnit(state);
}

namespace {

// z from the second value, the azimuth from the first.
void directionFrom(u32 a, float z, Point3_float& out)
{
    const float phi = qdParticleUnit(a) * 6.2831855f;
    const float r = qdSqrt(1.0f - z * z);
    out = {r * qdSin(phi), r * qdCos(phi), z};
}

} // namespace

void qdRandomUnitVector(u32& state, Point3_float& out)
{
    const u32 a = qdParticleStep(state);
    const u32 b = qdParticleStep(a);
    state = b;
    directionFrom(a, 2.0f * qdParticleUnit(b) - 1.0f, out);
}

void qdRandomConeDirection(u32& state, Point3_float& out, float angle1, float angle2)
{
    const u32 a = qdParticleStep(state);
    const u32 b = qdParticleStep(a);
    state = b;
    const float c2 = qdCos(angle2);
    directionFrom(a, c2 + (qdCos(angle1) - c2) * qdParticleUnit(b), out);
}

Point3_float qdParticlePerpendicular(const Point3_float& v)
{
    const float ax = qdAbs(v.x), ay = qdAbs(v.y), az = qdAbs(v.z);
    if (ax < ay && ax < az)
        return {0.0f, v.z, -v.y};
    if (ax >= ay && ay < az)
        return {-v.z, 0.0f, v.x};
    return {v.y, -v.x, 0.0f};
}

namespace {

// The rotation-matrix form of q applied to v, q not normalised.
Point3_float rotateBy(const Point3_float& v, const Quaternion_float& q)
{
    Matrix_float m;
    q.toMatrix(m);
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

} // namespace

// The tilt quaternion is built on the unnormalised perpendicular, so for most
// axes it is shorter than a unit one: the tilt comes out somewhat smaller and
// the direction somewhat shorter than 1. Emitted speeds rely on that.
Point3_float qdRandomConeAroundAxis(const Point3_float& axis, float angleMin, float angleMax, u32& state)
{
    const float r1 = qdParticleDraw(state);
    const float t = angleMin + r1 * (angleMax - angleMin);
    const Point3_float w = qdParticlePerpendicular(axis);
    const float s = qdSin(t * 0.5f);
    const Quaternion_float q1{w.x * s, w.y * s, w.z * s, qdCos(t * 0.5f)};
    const float r2 = qdParticleDraw(state);
    const float h = r2 * 2.0f * 3.14159265f * 0.5f;
    const float sh = qdSin(h);
    const Quaternion_float q2{axis.x * sh, axis.y * sh, axis.z * sh, qdCos(h)};
    return rotateBy(rotateBy(axis, q1), q2);
}

} // namespace Qd::Fp
