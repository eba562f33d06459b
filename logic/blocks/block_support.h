// Small helpers shared by the value, timer and test blocks: emission of a
// signal by index, the record getter pattern, the hot-seat filter, and
// integer arithmetic with defined results where C++ leaves them undefined.
#pragma once
#include "logic/core/emit.h"
#include "logic/core/engine.h"
#include "logic/core/type_builder.h"

#include <cmath>
#include <cstdint>
#include <limits>

// Property flag words as the builders use them.
constexpr Qd::u32 GLFlagsSaved = GLPropertySaved;
constexpr Qd::u32 GLFlagsInternalSaved = GLPropertySaved | GLPropertyInternal;

inline void glSignalVoid(const GLTarget* emitter, Qd::s32 signal) {
    static const Qd::u64 zero = 0;
    glEmitSignal(emitter, signal, &zero);
}
inline void glSignalBool(const GLTarget* emitter, Qd::s32 signal, bool v) { glEmitSignal(emitter, signal, &v); }
inline void glSignalInt(const GLTarget* emitter, Qd::s32 signal, Qd::s64 v) { glEmitSignal(emitter, signal, &v); }
inline void glSignalFloat(const GLTarget* emitter, Qd::s32 signal, float v) { glEmitSignal(emitter, signal, &v); }
inline void glSignalString(const GLTarget* emitter, Qd::s32 signal, const GLUcs2& v) {
    glEmitSignal(emitter, signal, &v);
}

// The per-player state filter of types with a skip-hot-seat flag.
inline bool glHotseatSkips(const GLTarget* object, bool skipHotseat) {
    return skipHotseat && object->engine && object->engine->isModeOn("HotseatSaveMode");
}

// ---- Integer arithmetic on 64 bits with two's complement wrap-around.
inline Qd::s64 glWrapAdd(Qd::s64 a, Qd::s64 b) {
    return static_cast<Qd::s64>(static_cast<Qd::u64>(a) + static_cast<Qd::u64>(b));
}
inline Qd::s64 glWrapSub(Qd::s64 a, Qd::s64 b) {
    return static_cast<Qd::s64>(static_cast<Qd::u64>(a) - static_cast<Qd::u64>(b));
}
inline Qd::s64 glWrapMul(Qd::s64 a, Qd::s64 b) {
    return static_cast<Qd::s64>(static_cast<Qd::u64>(a) * static_cast<Qd::u64>(b));
}
// Truncated quotient; the lowest value divided by -1 wraps to itself. b != 0.
inline Qd::s64 glWrapDiv(Qd::s64 a, Qd::s64 b) {
    if (b == -1)
        return glWrapSub(0, a);
    return a / b;
}
// Remainder with the sign of the dividend; x % -1 is 0 for every x. b != 0.
inline Qd::s64 glWrapRem(Qd::s64 a, Qd::s64 b) {
    if (b == -1)
        return 0;
    return a % b;
}

// Float to a signed 32-bit integer, truncating toward zero. NaN and values
// outside the range give the lowest 32-bit value, as the processor's
// truncating conversion does.
inline Qd::s32 glTruncToInt32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return std::numeric_limits<Qd::s32>::min();
    return static_cast<Qd::s32>(x);
}
// The same for 64 bits.
inline Qd::s64 glTruncToInt64(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return std::numeric_limits<Qd::s64>::min();
    return static_cast<Qd::s64>(x);
}

constexpr Qd::s64 GLUnsetInt64 = std::numeric_limits<Qd::s64>::min();
constexpr float GLUnsetFloat = -std::numeric_limits<float>::max();
