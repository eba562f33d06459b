/*
 * Holds one integer or float and reports what happens to it through signals. The arithmetic calls
 * work out a new value from Number and hand it to setValue, which passes it to assignValue, where
 * the value is stored and the signals old, setted and changed go out in that order; test and get
 * report without storing. Receivers may call back into the same block during a signal, so the code
 * reads Number again instead of relying on the value it stored. The integer side wraps on
 * overflow, while the float side computes in double and rounds once to float.
 */
#include "logic/blocks/number_variable.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

#include <cmath>

// ---- IntNumber

Qd::s32 IntNumber::sigEquals = -1, IntNumber::sigNotEquals = -1, IntNumber::sigSetted = -1, IntNumber::sigOld = -1,
        IntNumber::sigChanged = -1, IntNumber::sigNumber = -1, IntNumber::sigNumberAboveN = -1,
        IntNumber::sigNAboveNumber = -1, IntNumber::sigMax = -1, IntNumber::sigMin = -1;

void IntNumber::setValue(const Qd::s64& v) { assignValue(v); }

// Going from 5 to 7 sends old 5, setted 7 and changed 7. Assigning 5 over 5 sends setted alone,
// and the first assignment to an unset number sends no old.
void IntNumber::assignValue(Qd::s64 v) {
    Qd::s64 previous = Number;
    // Stored before the first signal, so a receiver that reads the block during old already finds
    // the new value.
    Number = v;
    if (v != previous && previous != GLUnsetInt64)
        glSignalInt(this, sigOld, previous);
    // Sends Number and not v, because a receiver of old may have assigned again. If it puts 5 back
    // while 7 is being set, this sends setted 5 and the test below finds nothing changed.
    glSignalInt(this, sigSetted, Number);
    // A receiver may have assigned meanwhile: report the number as it is now.
    if (Number != previous)
        glSignalInt(this, sigChanged, Number);
}

// Changes nothing. With Number 5 and n 7 it sends notEquals, N_above_Number, max 7 and min 5. With
// n 5 it sends equals, neither of the two above signals, then max 5 and min 5. n is copied first,
// so each comparison uses the same n whatever the receivers do.
void IntNumber::test(const Qd::s64* np) {
    Qd::s64 n = *np;
    glSignalVoid(this, n == Number ? sigEquals : sigNotEquals);
    if (Number > n)
        glSignalVoid(this, sigNumberAboveN);
    else if (n > Number)
        glSignalVoid(this, sigNAboveNumber);
    glSignalInt(this, sigMax, n > Number ? n : Number);
    glSignalInt(this, sigMin, n < Number ? n : Number);
}

// An unset Number gets no special treatment in these calls: the marker takes part in the
// arithmetic like any other value.
void IntNumber::add(const Qd::s64* n) { setValue(glWrapAdd(Number, *n)); }
void IntNumber::sub(const Qd::s64* n) { setValue(glWrapSub(Number, *n)); }
void IntNumber::mul(const Qd::s64* n) { setValue(glWrapMul(Number, *n)); }

void IntNumber::pow(const Qd::s64* n) {
    // Both operands pass through single precision first, so 16777217 enters as 16777216. The
    // result is truncated with no half added: 2 to the -1 is 0.5 and becomes 0, where the maths
    // blocks' integer power gives 1.
    double r = std::pow(static_cast<double>(static_cast<float>(Number)), static_cast<double>(static_cast<float>(*n)));
    // NaN, infinities and results beyond the range become the unset marker.
    setValue(glTruncToInt64(r));
}

void IntNumber::div(const Qd::s64* n) {
    // A zero divisor is ignored: Number stays and no signal goes out, not even setted. The maths
    // blocks emit divisionByZero in this case.
    if (*n == 0)
        return;
    setValue(glWrapDiv(Number, *n));
}

void IntNumber::mod(const Qd::s64* n) {
    if (*n == 0)
        return;
    setValue(glWrapSub(Number, glWrapDiv(Number, *n)));
}

// Goes through setValue like the other calculations, so a step sends old, setted and changed as
// well.
void IntNumber::inc1() { setValue(glWrapAdd(Number, 1)); }
void IntNumber::dec1() { setValue(glWrapSub(Number, 1)); }
// Answers on number alone, so receivers of setted and changed are not triggered by a mere query.
void IntNumber::get() { glSignalInt(this, sigNumber, Number); }

bool IntNumber::isPropertySaved(const GLPropertyDescriptor& property) const {
    // The test does not look at which property is asked about, so skipHotseat governs Number and
    // the skipHotseat flag itself alike.
    return (property.flags & GLPropertySaved) && !glHotseatSkips(this, skipHotseat);
}

const GLTypeDescriptor* IntNumber::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP numberP;
    static GLBoolPVP skipP;
    if (!built) {
        // Fetching the base record here builds it first if needed, so the derived type starts from
        // a complete one.
        GLTypeBuilder b(record, built, *NumberBaseINT::getType());
        b.name("IntNumber").factory(&glFactory<IntNumber>).abstract(false).versions(0, GLAllVersions);
        // The default is the unset marker and not 0, so a number that was never assigned can be
        // told from one that holds 0; assignValue relies on this to leave out old.
        numberP.setDefault(GLUnsetInt64);
        skipP.setDefault(false);
        // Bound to the field itself and not to setValue, which keeps property access apart from
        // the signalling path.
        b.property("Number", &numberP, &glSetField<&IntNumber::Number>, &glGetField<&IntNumber::Number>,
                   GLFlagsSaved);
        b.property("skipHotseat", &skipP, &glSetField<&IntNumber::skipHotseat>,
                   &glGetField<&IntNumber::skipHotseat>, GLFlagsSaved);
        b.function("set", "Qd::s64", &glCall<&IntNumber::set>);
        b.function("test", "Qd::s64", &glCall<&IntNumber::test>);
        b.function("add", "Qd::s64", &glCall<&IntNumber::add>);
        b.function("sub", "Qd::s64", &glCall<&IntNumber::sub>);
        b.function("mul", "Qd::s64", &glCall<&IntNumber::mul>);
        b.function("pow", "Qd::s64", &glCall<&IntNumber::pow>);
        b.function("div", "Qd::s64", &glCall<&IntNumber::div>);
        b.function("mod", "Qd::s64", &glCall<&IntNumber::mod>);
        b.function("inc1", "void", &glCall<&IntNumber::inc1>);
        b.function("dec1", "void", &glCall<&IntNumber::dec1>);
        b.function("get", "void", &glCall<&IntNumber::get>);
        sigEquals = b.signal("equals", "void");
        sigNotEquals = b.signal("notEquals", "void");
        sigSetted = b.signal("setted", "Qd::s64");
        sigOld = b.signal("old", "Qd::s64");
        sigChanged = b.signal("changed", "Qd::s64");
        sigNumber = b.signal("number", "Qd::s64");
        sigNumberAboveN = b.signal("Number_above_N", "void");
        sigNAboveNumber = b.signal("N_above_Number", "void");
        sigMax = b.signal("max", "Qd::s64");
        sigMin = b.signal("min", "Qd::s64");
        b.publish();
    }
    return &record;
}

// ---- FloatNumber

Qd::s32 FloatNumber::sigEquals = -1, FloatNumber::sigNotEquals = -1, FloatNumber::sigSetted = -1,
        FloatNumber::sigOld = -1, FloatNumber::sigChanged = -1, FloatNumber::sigNumber = -1,
        FloatNumber::sigNumberAboveN = -1, FloatNumber::sigNAboveNumber = -1, FloatNumber::sigMax = -1,
        FloatNumber::sigMin = -1;

void FloatNumber::setValue(const float& v) { assignValue(v); }

// Follows the same order as the integer version. Because NaN compares unequal even to itself,
// storing NaN over NaN sends old, setted and changed each time.
void FloatNumber::assignValue(float v) {
    float previous = Number;
    Number = v;
    // NaN differs from everything, itself included.
    if (v != previous && previous != GLUnsetFloat)
        glSignalFloat(this, sigOld, previous);
    glSignalFloat(this, sigSetted, Number);
    if (Number != previous)
        glSignalFloat(this, sigChanged, Number);
}

Qd::s32 FloatNumber::getStateInt() const {
    double x = Number;
    // Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. The sum is made in double
    // because in single precision a value just under 0.5 plus 0.5 would round up to 1 and give 1
    // instead of 0.
    return glTruncToInt32(x >= 0.0 ? x + 0.5 : x - 0.5);
}

void FloatNumber::test(const float* np) {
    float n = *np;
    // A NaN n sends notEquals and neither above signal. Its comparisons are all false, so max and
    // min both report Number.
    glSignalVoid(this, n == Number ? sigEquals : sigNotEquals);
    if (Number > n)
        glSignalVoid(this, sigNumberAboveN);
    else if (n > Number)
        glSignalVoid(this, sigNAboveNumber);
    glSignalFloat(this, sigMax, n > Number ? n : Number);
    glSignalFloat(this, sigMin, n < Number ? n : Number);
}

// Computing in double leaves a single rounding, at the cast back to float.
void FloatNumber::add(const float* n) { setValue(static_cast<float>(static_cast<double>(Number) + *n)); }
void FloatNumber::sub(const float* n) { setValue(static_cast<float>(static_cast<double>(Number) - *n)); }
void FloatNumber::mul(const float* n) { setValue(static_cast<float>(static_cast<double>(Number) * *n)); }
void FloatNumber::pow(const float* n) {
    // Unlike the integer version, nothing replaces an undefined result: -8 to the 0.5 stores NaN
    // as the number.
    setValue(static_cast<float>(std::pow(static_cast<double>(Number), static_cast<double>(*n))));
}
void FloatNumber::div(const float* n) {
    // Matches negative zero too; as with integers, the call then leaves Number alone and sends
    // nothing.
    if (*n == 0.0f)
        return;
    setValue(static_cast<float>(static_cast<double>(Number) / *n));
}
void FloatNumber::mod(const float* n) {
    if (*n == 0.0f)
        return;
    double x = Number;
    setValue(static_cast<float>(x - x / *n));
}
// A step smaller than the float spacing is lost: 16777216 plus 1 rounds back to 16777216, so only
// setted is sent.
void FloatNumber::inc1() { setValue(static_cast<float>(static_cast<double>(Number) + 1.0)); }
void FloatNumber::dec1() { setValue(static_cast<float>(static_cast<double>(Number) - 1.0)); }
void FloatNumber::get() { glSignalFloat(this, sigNumber, Number); }

bool FloatNumber::isPropertySaved(const GLPropertyDescriptor& property) const {
    return (property.flags & GLPropertySaved) && !glHotseatSkips(this, skipHotseat);
}

const GLTypeDescriptor* FloatNumber::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP numberP;
    static GLBoolPVP skipP;
    if (!built) {
        GLTypeBuilder b(record, built, *NumberBaseFLOAT::getType());
        b.name("FloatNumber").factory(&glFactory<FloatNumber>).abstract(false).versions(0, GLAllVersions);
        // assignValue compares against this same marker, so the default here and the test there
        // must stay in step.
        numberP.setDefault(GLUnsetFloat);
        skipP.setDefault(false);
        b.property("Number", &numberP, &glSetField<&FloatNumber::Number>, &glGetField<&FloatNumber::Number>,
                   GLFlagsSaved);
        b.property("skipHotseat", &skipP, &glSetField<&FloatNumber::skipHotseat>,
                   &glGetField<&FloatNumber::skipHotseat>, GLFlagsSaved);
        b.function("set", "float", &glCall<&FloatNumber::set>);
        b.function("test", "float", &glCall<&FloatNumber::test>);
        b.function("add", "float", &glCall<&FloatNumber::add>);
        b.function("sub", "float", &glCall<&FloatNumber::sub>);
        b.function("mul", "float", &glCall<&FloatNumber::mul>);
        b.function("pow", "float", &glCall<&FloatNumber::pow>);
        b.function("div", "float", &glCall<&FloatNumber::div>);
        b.function("mod", "float", &glCall<&FloatNumber::mod>);
        b.function("inc1", "void", &glCall<&FloatNumber::inc1>);
        b.function("dec1", "void", &glCall<&FloatNumber::dec1>);
        b.function("get", "void", &glCall<&FloatNumber::get>);
        sigEquals = b.signal("equals", "void");
        sigNotEquals = b.signal("notEquals", "void");
        sigSetted = b.signal("setted", "float");
        sigOld = b.signal("old", "float");
        sigChanged = b.signal("changed", "float");
        sigNumber = b.signal("number", "float");
        sigNumberAboveN = b.signal("Number_above_N", "void");
        sigNAboveNumber = b.signal("N_above_Number", "void");
        sigMax = b.signal("max", "float");
        sigMin = b.signal("min", "float");
        b.publish();
    }
    return &record;
}
