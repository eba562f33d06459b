// Small numeric pieces shared by the world and the bodies: the physics' own
// linear congruential generator, quaternion product and integration, a
// perpendicular vector and the guarded direction of a kick.
#pragma once
#include "engine/core/quaternion.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

#include <cmath>

namespace Physics {

using Qd::Point3_float;
using Qd::Quaternion_float;
using Qd::s32;
using Qd::u16;
using Qd::u32;
using Qd::u8;

// One draw: x := x * 1664525 + 1013904223 (mod 2^32).
inline u32 randomNext(u32& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// A float in [0, 1) from the upper 23 bits of the state after one draw.
float randomUnit(u32& state);
// a + (b - a) * unit.
float randomRange(u32& state, float a, float b);
// A uniform integer in [0, n] for n below 65536, by rejection on a mask.
s32 qdRandomUpTo(u32& state, u32 n);

// The Hamilton product b * a: rotation a followed by rotation b.
Quaternion_float quaternionProduct(const Quaternion_float& a, const Quaternion_float& b);
// q + h/2 (omega (x) q), normalised.
Quaternion_float integrateOrientation(const Quaternion_float& q, const Point3_float& omega, float h);
// 0 for w >= 1, 2 pi for w <= -1, else 2 acos(w).
float quaternionAngle(float w);
// A vector perpendicular to v (not normalised), chosen by its smallest component.
Point3_float perpendicular(const Point3_float& v);

// Directions shorter than this give no kick (and no NaN).
constexpr float kMinKickLength = 1e-9f;
// The unit vector of v into out; false, out untouched, when |v| < 1e-9.
bool kickDirection(const Point3_float& v, Point3_float& out);

// Inline forms of the engine's qdVectorCross, qdAbs and qdSqrt for the hot
// loops: the same operations, so the same bits.
inline Point3_float cross(const Point3_float& a, const Point3_float& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float absolute(float x) { return std::fabs(x); }
inline float squareRoot(float x) { return std::sqrt(x); }

} // namespace Physics
