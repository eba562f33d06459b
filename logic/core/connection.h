// Which signal values a receiving function may be handed. Scalars (void,
// bool, int, Qd::s64, float) pass to each other: a scalar of another kind is
// converted by value (see glConvertScalar); a void signal hands a zeroed
// slot. Texts, contacts and object references only pass to the same kind;
// an object reference passes to a function of its class or a base class.
// Any value passes to a function that takes "void".
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

// True when the value can be handed; widenFrom receives the emitted width
// when the receiver reads a wider scalar, else -1.
bool glValueHandoff(const GLStr& signalType, const GLStr& functionType, Qd::s8& widenFrom);
// The same; convert receives the scalar conversion the handoff needs (0:
// none), which then takes the place of widening.
bool glValueHandoff(const GLStr& signalType, const GLStr& functionType, Qd::s8& widenFrom, Qd::u8& convert);

// Scalar kinds of a conversion code (from << 4 | to).
enum GLScalarKind : Qd::u8 { GLScalarNone = 0, GLScalarBool = 1, GLScalarInt32 = 2, GLScalarInt64 = 3, GLScalarFloat = 4 };
constexpr Qd::u8 glScalarConversion(GLScalarKind from, GLScalarKind to) {
    return static_cast<Qd::u8>(from << 4 | to);
}
// Converts the emitted scalar into the receiver's kind, by value: integers
// saturate to the narrower range, floats round halves away from zero (NaN
// gives 0), anything non-zero is true, true is 1.
void glConvertScalar(Qd::u8 convert, const void* value, Qd::u64& slot);
