/*
 * Keeps a number variable inside [Min, Max] by overriding setValue: the value is clamped there,
 * passed to the inherited assignValue, and the clamping is reported afterwards. Setting a bound,
 * jumping to one and drawing at random all end in that setter, while reset restores bounds and
 * number directly. Draws come from the engine's generator. The integer and float classes follow
 * the same steps and differ mainly in how they draw.
 */
#include "logic/blocks/ranged_number.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

namespace {

// The members both ranged numbers add to their number base, in the same order.
template <class C, class P, class V>
void glBuildRangedMembers(GLTypeBuilder& b, P& minP, P& maxP, V zero, const char* valueType, Qd::s32& overflow,
                          Qd::s32& underflow) {
    // The zero is passed in so that its type matches the provider, Qd::s64 or float.
    minP.setDefault(zero);
    maxP.setDefault(zero);
    b.property("Min", &minP, &glSetField<&C::Min>, &glGetField<&C::Min>, GLFlagsSaved);
    b.property("Max", &maxP, &glSetField<&C::Max>, &glGetField<&C::Max>, GLFlagsSaved);
    b.function("setMinValue", valueType, &glCall<&C::setMinValue>);
    b.function("setMaxValue", valueType, &glCall<&C::setMaxValue>);
    b.function("setMin", "void", &glCall<&C::setMin>);
    b.function("setMax", "void", &glCall<&C::setMax>);
    b.function("setRandom", "void", &glCall<&C::setRandom>);
    b.function("setDifferentRandom", "void", &glCall<&C::setDifferentRandom>);
    // The references are the class's own static signal numbers, so each of the two classes keeps
    // its own pair.
    overflow = b.signal("overflow", "void");
    underflow = b.signal("underflow", "void");
}

} // namespace

namespace {
// "setDifferentRandom" draws until the value differs from the number; a
// range that cannot give another value (a float range narrower than the
// number's precision) must not keep the frame waiting.
constexpr int MaxDifferentDraws = 1024;
} // namespace

// ---- IntRangedNumber

Qd::s32 IntRangedNumber::sigOverflow = -1, IntRangedNumber::sigUnderflow = -1;

// A bound is assigned plainly: with Min above Max (possible only from the
// description or a snapshot) a clamp through the virtual setter would send
// the value from one bound to the other without end.
void IntRangedNumber::setValue(const Qd::s64& v) {
    // With Max 10 and Number 8, a value of 15 assigns 10 and then sends "overflow", so receivers
    // already read the clamped number. A second 15 sends only "overflow", because the number is at
    // the bound and assignValue is skipped. A value equal to a bound is in range and takes the
    // last branch.
    if (v > Max) {
        if (Number != Max)
            assignValue(Max);
        glSignalVoid(this, sigOverflow);
    } else if (v < Min) {
        if (Number != Min)
            assignValue(Min);
        glSignalVoid(this, sigUnderflow);
    } else {
        assignValue(v);
    }
}

void IntRangedNumber::onStart() {
    // Remembers the described bounds, which setMinValue and setMaxValue may change later.
    startMin = Min;
    startMax = Max;
}

void IntRangedNumber::reset() {
    Min = startMin;
    Max = startMax;
    // The base writes the number directly, so a reset neither clamps nor sends signals.
    IntNumber::reset();
}

// A minimum above Max takes Max along. From range 0 to 10 with Number 5, a new minimum of 20 sets
// Min, then setMaxValue sets Max to 20 and does not call back, since the bounds are now equal.
// Number is still below Min, so passing it through setValue raises it to 20 and sends "underflow".
void IntRangedNumber::setMinValue(const Qd::s64* v) {
    Min = *v;
    if (*v > Max)
        setMaxValue(v);
    if (Number < Min)
        setValue(Number);
}

// Mirrors setMinValue: with Min 5 and Number 7, a new maximum of 3 moves both bounds to 3, and the
// number follows with "overflow".
void IntRangedNumber::setMaxValue(const Qd::s64* v) {
    Max = *v;
    if (*v < Min)
        setMinValue(v);
    if (Number > Max)
        setValue(Number);
}

// As long as Min does not exceed Max, a bound counts as in range, so jumping to it sends the
// assignment's signals but no "underflow" or "overflow".
void IntRangedNumber::setMin() { setValue(Min); }
void IntRangedNumber::setMax() { setValue(Max); }

Qd::s64 IntRangedNumber::draw() {
    // Unsigned arithmetic, because the distance between two signed 64-bit bounds may not fit a
    // signed one. It is the distance and not the number of values: 5 for the range -2 to 3. Adding
    // an offset of 5 to -2 wraps round to 3 as intended.
    Qd::u64 count = static_cast<Qd::u64>(Max) - static_cast<Qd::u64>(Min);
    return static_cast<Qd::s64>(static_cast<Qd::u64>(Min) + engine->random.uniform64(count));
}

void IntRangedNumber::setRandom() { setValue(draw()); }

void IntRangedNumber::setDifferentRandom() {
    if (Min == Max)
        return;
    // If every draw equals the number, it stays unchanged and no signal is sent.
    for (int i = 0; i < MaxDifferentDraws; ++i) {
        Qd::s64 v = draw();
        if (v != Number) {
            setValue(v);
            return;
        }
    }
}

const GLTypeDescriptor* IntRangedNumber::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP minP, maxP;
    if (!built) {
        // Building on the base record makes the inherited number members available here too.
        GLTypeBuilder b(record, built, *IntNumber::getType());
        b.name("IntRangedNumber").factory(&glFactory<IntRangedNumber>).abstract(false).versions(0, GLAllVersions);
        glBuildRangedMembers<IntRangedNumber>(b, minP, maxP, Qd::s64{0}, "Qd::s64", sigOverflow, sigUnderflow);
        b.publish();
    }
    return &record;
}

// ---- FloatRangedNumber

Qd::s32 FloatRangedNumber::sigOverflow = -1, FloatRangedNumber::sigUnderflow = -1;

void FloatRangedNumber::setValue(const float& v) {
    if (v > Max) {
        if (Number != Max)
            assignValue(Max);
        glSignalVoid(this, sigOverflow);
    } else if (v < Min) {
        if (Number != Min)
            assignValue(Min);
        glSignalVoid(this, sigUnderflow);
    } else {
        assignValue(v);
    }
}

void FloatRangedNumber::onStart() {
    startMin = Min;
    startMax = Max;
}

void FloatRangedNumber::reset() {
    Min = startMin;
    Max = startMax;
    FloatNumber::reset();
}

// The two setters call each other at most once, as in the integer class: after the second
// assignment both bounds are equal.
void FloatRangedNumber::setMinValue(const float* v) {
    Min = *v;
    if (*v > Max)
        setMaxValue(v);
    if (Number < Min)
        setValue(Number);
}

void FloatRangedNumber::setMaxValue(const float* v) {
    Max = *v;
    if (*v < Min)
        setMinValue(v);
    if (Number > Max)
        setValue(Number);
}

void FloatRangedNumber::setMin() { setValue(Min); }
void FloatRangedNumber::setMax() { setValue(Max); }

double FloatRangedNumber::draw() {
    // 8388608 is 2 to the power of 23, so a 32-bit draw shifted right by 9 gives a fraction from 0
    // to just below 1. The range is computed in double, where the difference of two large float
    // bounds does not overflow. With Min 2, Max 4 and a fraction of 0.5 the result is 3.
    double f = static_cast<double>(engine->random.next() >> 9) / 8388608.0;
    return static_cast<double>(Min) + (static_cast<double>(Max) - static_cast<double>(Min)) * f;
}

// Rounding to float can turn a draw just below Max into Max itself, which setValue accepts without
// "overflow".
void FloatRangedNumber::setRandom() { setValue(static_cast<float>(draw())); }

void FloatRangedNumber::setDifferentRandom() {
    if (Min == Max)
        return;
    for (int i = 0; i < MaxDifferentDraws; ++i) {
        double v = draw();
        if (v != static_cast<double>(Number)) {
            setValue(static_cast<float>(v));
            return;
        }
    }
}

const GLTypeDescriptor* FloatRangedNumber::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP minP, maxP;
    if (!built) {
        GLTypeBuilder b(record, built, *FloatNumber::getType());
        b.name("FloatRangedNumber").factory(&glFactory<FloatRangedNumber>).abstract(false).versions(0, GLAllVersions);
        glBuildRangedMembers<FloatRangedNumber>(b, minP, maxP, 0.0f, "float", sigOverflow, sigUnderflow);
        b.publish();
    }
    return &record;
}
