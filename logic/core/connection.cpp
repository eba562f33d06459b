/*
 * Decides from type names alone whether a signal's value may be passed to a function, and converts
 * scalars whose kinds differ. glValueHandoff returns a conversion code or a width to widen from;
 * glConvertScalar takes such a code with the emitted value and fills the receiver's 64-bit slot.
 * The name tests in kindOf and scalarKindOf must list the same scalar spellings, or a pair would
 * be accepted without its conversion.
 */
#include "logic/core/connection.h"

#include "logic/core/text_helpers.h"
#include "logic/core/type_map.h"

#include <cstring>
#include <limits>

namespace {
enum class Kind { Scalar, Text, Contact, Object };

GLScalarKind scalarKindOf(const GLStr& t) {
    if (t.equalsText("bool"))
        return GLScalarBool;
    if (t.equalsText("int") || t.equalsText("s32") || t.equalsText("Qd::s32"))
        return GLScalarInt32;
    if (t.equalsText("Qd::s64") || t.equalsText("s64"))
        return GLScalarInt64;
    if (t.equalsText("float"))
        return GLScalarFloat;
    return GLScalarNone;
}

// The width is in bytes, and 0 for void and for kinds that are not scalars. A name that matches
// nothing counts as an object type, so a new scalar must be added both here and in scalarKindOf.
Kind kindOf(const GLStr& t, int& width) {
    width = 0;
    if (t.equalsText("void") || t.equalsText("GLVoid"))
        return Kind::Scalar;
    if (t.equalsText("bool")) {
        width = 1;
        return Kind::Scalar;
    }
    if (t.equalsText("int") || t.equalsText("s32") || t.equalsText("Qd::s32")) {
        width = 4;
        return Kind::Scalar;
    }
    if (t.equalsText("float")) {
        width = 4;
        return Kind::Scalar;
    }
    if (t.equalsText("Qd::s64") || t.equalsText("s64")) {
        width = 8;
        return Kind::Scalar;
    }
    if (t.equalsText("GLUcs2") || t.equalsText("GLStr"))
        return Kind::Text;
    if (t.equalsText("Physics::Contact"))
        return Kind::Contact;
    return Kind::Object;
}
} // namespace

bool glValueHandoff(const GLStr& signalType, const GLStr& functionType, Qd::s8& widenFrom) {
    Qd::u8 convert = 0;
    return glValueHandoff(signalType, functionType, widenFrom, convert);
}

bool glValueHandoff(const GLStr& signalType, const GLStr& functionType, Qd::s8& widenFrom, Qd::u8& convert) {
    widenFrom = -1;
    convert = 0;
    int sw = 0, fw = 0;
    Kind sk = kindOf(signalType, sw);
    Kind fk = kindOf(functionType, fw);
    if (fk == Kind::Scalar && fw == 0)
        return true; // the receiver does not read its argument
    if (sk != fk)
        return false;
    switch (sk) {
    case Kind::Scalar: {
        GLScalarKind from = scalarKindOf(signalType), to = scalarKindOf(functionType);
        // Float to int gives 0x42 (4 << 4 | 2) and leaves widenFrom at -1. Void has no scalar kind
        // and goes on to the width test: void to int sets widenFrom to 0.
        if (from != GLScalarNone && from != to) {
            convert = glScalarConversion(from, to);
            return true;
        }
        if (fw > sw)
            widenFrom = static_cast<Qd::s8>(sw);
        return true;
    }
    // GLUcs2 and GLStr are both texts but do not pass to each other; the names must match.
    case Kind::Text:
        return signalType.equals(functionType);
    case Kind::Contact:
        return true;
    case Kind::Object:
        // A next-generation display's render signal names its value by the
        // display interface it is emitted from; its children's render
        // functions take the display itself and check what they are given.
        if (signalType.equalsText("PDMING_Interface") && functionType.equalsText("PDMING"))
            return true;
        return glTypeIsA(functionType, signalType);
    }
    return false;
}

namespace {
// Clamps before the cast: 3000000000 becomes 2147483647 for a 32-bit integer.
template <typename T>
T saturate(Qd::s64 v) {
    if (v < std::numeric_limits<T>::min())
        return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}
} // namespace

// The slot is cleared first because only the receiver's width is copied in; the bytes beyond it
// stay zero. An unknown source kind leaves the whole slot zero.
void glConvertScalar(Qd::u8 convert, const void* value, Qd::u64& slot) {
    slot = 0;
    auto from = static_cast<GLScalarKind>(convert >> 4);
    auto to = static_cast<GLScalarKind>(convert & 0xF);
    // Every kind passes through a 64-bit integer, except float to float
    // (never converted) and integers to float (converted directly).
    Qd::s64 i = 0;
    float f = 0.0f;
    bool isFloat = false;
    switch (from) {
    case GLScalarBool:
        i = *static_cast<const bool*>(value) ? 1 : 0;
        break;
    case GLScalarInt32:
        i = *static_cast<const Qd::s32*>(value);
        break;
    case GLScalarInt64:
        i = *static_cast<const Qd::s64*>(value);
        break;
    case GLScalarFloat:
        f = *static_cast<const float*>(value);
        isFloat = true;
        break;
    default:
        return;
    }
    switch (to) {
    case GLScalarBool: {
        // f == f fails for NaN, which therefore gives false.
        bool b = isFloat ? (f == f && f != 0.0f) : i != 0;
        std::memcpy(&slot, &b, sizeof b);
        break;
    }
    case GLScalarInt32: {
        Qd::s32 v = isFloat ? glRoundToInt(f) : saturate<Qd::s32>(i);
        std::memcpy(&slot, &v, sizeof v);
        break;
    }
    case GLScalarInt64: {
        Qd::s64 v = isFloat ? glRoundToInt64(f) : i;
        std::memcpy(&slot, &v, sizeof v);
        break;
    }
    case GLScalarFloat: {
        // Large integers lose their low digits here: a float has 24 significant bits, so 16777217
        // becomes 16777216.
        float v = isFloat ? f : static_cast<float>(i);
        std::memcpy(&slot, &v, sizeof v);
        break;
    }
    default:
        break;
    }
}
