/*
 * Counts inputs and routes each one to a "true" or "false" signal, depending on how the running
 * count compares with a limit. An input method first calls countInput, which raises the counter,
 * sends "count" and then evaluates matches; the result picks the signal that carries the input's
 * value onward. Counter, expression and limit live in the shared base, so the typed classes differ
 * only in the value they pass through. The signal indices are static and stay -1 until the
 * matching getType has run its registration.
 */
#include "logic/blocks/counter_filter.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/scalar_providers.h"

Qd::s32 CounterFilterBase::sigCount = -1;

// The count is widened to 64 bits so that it compares with limit without truncation. Cases 2 to 5
// put limit on the left: case 2 holds while the count is at most limit, case 4 once the count has
// gone past it. With limit 3, case 2 accepts counts 1, 2 and 3, and case 4 accepts 4 onward. An
// expression outside 0 to 5 matches nothing, so such inputs leave on "false".
bool CounterFilterBase::matches() const {
    Qd::s64 c = counter;
    switch (expression) {
    case 0:
        return c == limit;
    // With limit 3 this accepts counts 3, 6, 9 and so on. The c > 0 test keeps out a fresh
    // counter, since 0 would otherwise count as a multiple of every limit, and also a counter that
    // has wrapped to negative.
    case 1:
        // A limit of 0 has no multiples: never matches.
        return c > 0 && limit != 0 && glWrapRem(c, limit) == 0;
    case 2:
        return limit >= c;
    case 3:
        return limit > c;
    case 4:
        return limit < c;
    case 5:
        return limit <= c;
    default:
        return false;
    }
}

bool CounterFilterBase::countInput() {
    // The addition is done unsigned because signed overflow is undefined in C++; after 2147483647
    // the counter continues at -2147483648.
    counter = static_cast<Qd::s32>(static_cast<Qd::u32>(counter) + 1u);
    glSignalInt(this, sigCount, static_cast<Qd::s64>(counter));
    // A receiver of "count" may have changed the counter, limit or expression.
    return matches();
}

// Undoes setLimit by going back to the limit that onStart captured. That copy holds only the low
// 32 bits, so a starting limit of 4294967297 comes back as 1. The expression keeps its current
// value.
void CounterFilterBase::reset() {
    counter = 0;
    limit = static_cast<Qd::s64>(startLimit);
}

const GLTypeDescriptor* CounterFilterBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP counterP;
    static GLEnumPVP<GLExpressionList, Qd::s32> expressionP;
    static GLInt64PVP limitP;
    if (!built) {
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("CounterFilterBase").factory(&glFactory<CounterFilterBase>).abstract(true).versions(0, GLAllVersions);
        counterP.setDefault(0);
        expressionP.setDefault(GLExpressionList::value(0));
        limitP.setDefault(1);
        b.property("counter", &counterP, &glSetField<&CounterFilterBase::counter>,
                   &glGetField<&CounterFilterBase::counter>, GLFlagsInternalSaved);
        b.property("expression", &expressionP, &glSetField<&CounterFilterBase::expression>,
                   &glGetField<&CounterFilterBase::expression>, 0);
        b.property("limit", &limitP, &glSetField<&CounterFilterBase::limit>, &glGetField<&CounterFilterBase::limit>,
                   GLFlagsSaved);
        b.function("reset", "void", &glCall<&CounterFilterBase::fnReset>);
        b.function("resetCounter", "void", &glCall<&CounterFilterBase::resetCounter>);
        b.function("setLimit", "Qd::s64", &glCall<&CounterFilterBase::setLimit>);
        sigCount = b.signal("count", "Qd::s64");
        b.publish();
    }
    return &record;
}

// Defines the signal indices and the type registration of one typed filter. Evaluating
// CounterFilterBase::getType() for the builder registers the base first, which also assigns
// sigCount. T is the registered type name of the value and has to agree with the parameter of that
// class's input method.
#define KV_FILTER_TYPE(Class, T, Emit)                                                           \
    Qd::s32 Class::sigTrue = -1, Class::sigFalse = -1;                                           \
    const GLTypeDescriptor* Class::getType() {                                                   \
        static GLTypeDescriptor record;                                                          \
        static Qd::u8 built = 0;                                                                 \
        if (!built) {                                                                            \
            GLTypeBuilder b(record, built, *CounterFilterBase::getType());                       \
            b.name(#Class).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions); \
            b.function("input", T, &glCall<&Class::input>);                                      \
            sigTrue = b.signal("true", T);                                                       \
            sigFalse = b.signal("false", T);                                                     \
            b.publish();                                                                         \
        }                                                                                        \
        return &record;                                                                          \
    }

// countInput runs while the arguments are evaluated, so "count" goes out before "true" or "false".
void CounterFilterVOID::input() { glSignalVoid(this, countInput() ? sigTrue : sigFalse); }
void CounterFilterBOOL::input(const bool* v) {
    // Read before countInput, because receivers of "count" run inside it and could change what v
    // points to.
    bool value = *v;
    glSignalBool(this, countInput() ? sigTrue : sigFalse, value);
}
void CounterFilterINT::input(const Qd::s64* v) {
    Qd::s64 value = *v;
    glSignalInt(this, countInput() ? sigTrue : sigFalse, value);
}
void CounterFilterFLOAT::input(const float* v) {
    float value = *v;
    glSignalFloat(this, countInput() ? sigTrue : sigFalse, value);
}
void CounterFilterSTRING::input(const GLUcs2* v) {
    // The sender's text may change while "count" is out: keep a copy.
    GLUcs2 value = *v;
    glSignalString(this, countInput() ? sigTrue : sigFalse, value);
}

KV_FILTER_TYPE(CounterFilterVOID, "void", _)
KV_FILTER_TYPE(CounterFilterBOOL, "bool", _)
KV_FILTER_TYPE(CounterFilterINT, "Qd::s64", _)
KV_FILTER_TYPE(CounterFilterFLOAT, "float", _)
KV_FILTER_TYPE(CounterFilterSTRING, "GLUcs2", _)

#undef KV_FILTER_TYPE
