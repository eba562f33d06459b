/*
 * Implements the engine's shared scalar maths as stateless wrappers over the C++ runtime, plus
 * helpers for clamping, finiteness, rounding and stepping toward a target.
 */
#include "engine/core/math.h"

#include <cmath>
#include <cstring>

namespace Qd {

float qdSqrt(float x) { return std::sqrt(x); }
double qdSqrt(double x) { return std::sqrt(x); }
float qdAbs(float x) { return std::fabs(x); }
double qdAbs(double x) { return std::fabs(x); }
float qdFloor(float x) { return std::floor(x); }
float qdFmod(float x, float y) { return std::fmod(x, y); }
float qdPow(float x, float y) { return std::pow(x, y); }
float qdSin(float a) { return std::sin(a); }
float qdCos(float a) { return std::cos(a); }

void qdSinCos(float a, float& sinOut, float& cosOut)
{
    sinOut = std::sin(a);
    cosOut = std::cos(a);
}

float qdAcos(float x) { return std::acos(x); }

float qdAcosClamped(float x)
{
    if (x >= 1.0f)
        return 0.0f;
    if (x <= -1.0f)
        return kPi;
    return std::acos(x);
}

bool qdIsFinite(float x)
{
    u32 bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// Widening before adding 0.5 matters: in float, 0.49999997 + 0.5 rounds to 1, which would give 1
// instead of 0. Ties go up, so -2.5 gives -2.
double qdRoundHalfUp(float x) { return std::floor(static_cast<double>(x) + 0.5); }

s64 qdRoundHalfUpInt64(double x) { return static_cast<s64>(std::floor(x + 0.5)); }

// The step must not be negative. From 5 toward 3 by 1.5 it gives 3.5, then 3.
float approach(float value, float target, float step)
{
    if (value >= target) {
        const float next = value - step;
        return next <= target ? target : next;
    }
    const float next = value + step;
    return next >= target ? target : next;
}

} // namespace Qd
