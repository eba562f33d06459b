// Float forms of the C runtime's maths and the few scalar helpers the engine
// shares. Everything is single precision unless a double overload says so.
#pragma once
#include "engine/core/types.h"

namespace Qd {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFloatMax = 3.4028235e38f;

float qdSqrt(float x);
double qdSqrt(double x);
float qdAbs(float x);
double qdAbs(double x);
float qdFloor(float x);
float qdFmod(float x, float y);
float qdPow(float x, float y);
float qdSin(float a);
float qdCos(float a);
void qdSinCos(float a, float& sinOut, float& cosOut);
float qdAcos(float x);
// 0 for x >= 1 and pi for x <= -1, so rounding past the domain is harmless.
float qdAcosClamped(float x);
// True unless the exponent bits are all ones (infinity or NaN).
bool qdIsFinite(float x);
// floor(x + 0.5).
double qdRoundHalfUp(float x);
s64 qdRoundHalfUpInt64(double x);

// One float stepped toward a target, never past it.
float approach(float value, float target, float step);

} // namespace Qd
