/*
 * Small numeric helpers for the bodies: random draws, quaternion steps and vector directions. The
 * random functions keep no state of their own and advance the caller's, so the same starting state
 * and calls repeat the same values.
 */
#include "physics/body_math.h"

#include "engine/core/math.h"

#include <cstring>

namespace Physics {

float randomUnit(u32& state)
{
    // The 23 kept bits become the mantissa of a float in [1, 2); a drawn state of 0x80000000 gives
    // 1.5, hence 0.5.
    const u32 bits = (randomNext(state) >> 9) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

float randomRange(u32& state, float a, float b) { return a + (b - a) * randomUnit(state); }

s32 qdRandomUpTo(u32& state, u32 n)
{
    n &= 0xFFFFu;
    // Smears the top bit downwards into a mask: n = 5 gives 7, and draws of 6 or 7 are repeated.
    // The number of draws used therefore varies.
    u32 m = n | n >> 1 | n >> 2 | n >> 3;
    m |= m >> 4;
    m |= m >> 8;
    u32 x = state;
    u32 r;
    do {
        x = x * 1664525u + 1013904223u;
        r = (x >> 16) & m;
    } while (r > n);
    state = x;
    return static_cast<s32>(r);
}

Quaternion_float quaternionProduct(const Quaternion_float& a, const Quaternion_float& b)
{
    Quaternion_float q;
    q.x = a.w * b.x + a.x * b.w + a.z * b.y - a.y * b.z;
    q.y = a.y * b.w - a.z * b.x + a.w * b.y + a.x * b.z;
    q.z = a.z * b.w + a.y * b.x - a.x * b.y + a.w * b.z;
    q.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    return q;
}

Quaternion_float integrateOrientation(const Quaternion_float& q, const Point3_float& w, float h)
{
    const float k = h * 0.5f;
    Quaternion_float r;
    r.x = q.x + k * (q.w * w.x + w.y * q.z - w.z * q.y);
    r.y = q.y + k * (q.w * w.y + w.z * q.x - w.x * q.z);
    r.z = q.z + k * (q.w * w.z + w.x * q.y - w.y * q.x);
    r.w = q.w - k * (w.x * q.x + w.y * q.y + w.z * q.z);
    const float len = squareRoot(r.dot(r));
    r.divide(len);
    return r;
}

float quaternionAngle(float w)
{
    if (w >= 1.0f)
        return 0.0f;
    if (w <= -1.0f)
        return Qd::kTwoPi;
    return 2.0f * Qd::qdAcos(w);
}

Point3_float perpendicular(const Point3_float& v)
{
    const float ax = absolute(v.x), ay = absolute(v.y), az = absolute(v.z);
    // Ties fall through: (1, 5, 1) reaches the last case and gives (5, -1, 0).
    if (ax < ay && ax < az)
        return {0.0f, v.z, -v.y};
    if (ax >= ay && ay < az)
        return {-v.z, 0.0f, v.x};
    return {v.y, -v.x, 0.0f};
}

bool kickDirection(const Point3_float& v, Point3_float& out)
{
    const float len = squareRoot(v.lengthSquared());
    // Written negated so that a NaN length also returns false.
    if (!(len >= kMinKickLength))
        return false;
    out = v.scale(1.0f / len);
    return true;
}

} // namespace Physics
