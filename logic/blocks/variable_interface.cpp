/*
 * Applies set, arithmetic and compare calls to a referenced number object and reports the results
 * as routed signals. Changes go through store, which writes with the number's setter, emits
 * "setted" and then, if the value differs from before, "changed"; test and get only read. The same
 * templates serve the integer and the float type, and the build functions at the end register each
 * with its own provider.
 */
#include "logic/blocks/variable_interface.h"

namespace {
// The arithmetic of one value type: integers wrap, floats are computed in
// double and rounded to float when stored.
Qd::s64 plus(Qd::s64 a, Qd::s64 b) { return glWrapAdd(a, b); }
Qd::s64 minus(Qd::s64 a, Qd::s64 b) { return glWrapSub(a, b); }
Qd::s64 times(Qd::s64 a, Qd::s64 b) { return glWrapMul(a, b); }
Qd::s64 quotient(Qd::s64 a, Qd::s64 b) { return glWrapDiv(a, b); }
float plus(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
float minus(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float times(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float quotient(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }
} // namespace

// Emits "changed" only for a net difference from the value on entry. If the number holds 5, a
// store of 7 whose "setted" receiver stores 5 again ends with now equal to old, so this level
// stays silent; the inner store has already reported its own step from 7 to 5.
template <class N, class V>
void GLVariableInterface<N, V>::store(V value) {
    if (!Number)
        return;
    V old = Number->Number;
    Number->setValue(value);
    // Read back rather than taken from value, so the receivers get what the number holds after its
    // setter has run.
    V now = Number->Number;
    glRouteEmit<V>(this, SigSetted, &now);
    // The "setted" receivers may have stored again: compare what stands now.
    // A NaN on either side compares unequal.
    now = Number->Number;
    if (now != old)
        glRouteEmit<V>(this, SigChanged, &now);
}

// Emits exactly one of three signals and changes nothing. With the number at 3 and an argument of
// 5 the signal is "N_above_Number", as N is the argument.
template <class N, class V>
void GLVariableInterface<N, V>::test(const V* xp) {
    if (!Number)
        return;
    V n = Number->Number, x = *xp;
    if constexpr (std::is_same_v<V, float>) {
        // Equal or unordered (NaN) gives "equals".
        glSignalVoid(this, x > n ? SigNAboveNumber : (x < n ? SigNumberAboveN : SigEquals));
    } else {
        glSignalVoid(this, n > x ? SigNumberAboveN : (n < x ? SigNAboveNumber : SigEquals));
    }
}

template <class N, class V>
void GLVariableInterface<N, V>::add(const V* x) {
    // Checked here although store checks too, because the operand is read through Number before
    // store is entered.
    if (Number)
        store(plus(Number->Number, *x));
}
template <class N, class V>
void GLVariableInterface<N, V>::sub(const V* x) {
    if (Number)
        store(minus(Number->Number, *x));
}
template <class N, class V>
void GLVariableInterface<N, V>::mul(const V* x) {
    if (Number)
        store(times(Number->Number, *x));
}
template <class N, class V>
void GLVariableInterface<N, V>::div(const V* x) {
    // Division by zero (either sign for floats) does nothing at all.
    if (Number && *x != V(0))
        store(quotient(Number->Number, *x));
}
template <class N, class V>
void GLVariableInterface<N, V>::inc1() {
    if (Number)
        store(plus(Number->Number, V(1)));
}
template <class N, class V>
void GLVariableInterface<N, V>::dec1() {
    if (Number)
        store(minus(Number->Number, V(1)));
}
template <class N, class V>
void GLVariableInterface<N, V>::get() {
    if (!Number)
        return;
    V now = Number->Number;
    glRouteEmit<V>(this, SigNumber, &now);
}

template <class N, class V>
template <class Provider>
void GLVariableInterface<N, V>::buildMembers(GLTypeBuilder& b) {
    using Self = GLVariableInterface<N, V>;
    static Provider numberP;
    numberP.setDefault(nullptr);
    const char* t = glValueTypeName<V>();
    b.property("Number", &numberP, &glSetField<&Self::Number>, &glGetField<&Self::Number>, 0);
    b.function("set", t, &glCall<&Self::set>);
    b.function("test", t, &glCall<&Self::test>);
    b.function("add", t, &glCall<&Self::add>);
    b.function("sub", t, &glCall<&Self::sub>);
    b.function("mul", t, &glCall<&Self::mul>);
    b.function("div", t, &glCall<&Self::div>);
    b.function("inc1", "void", &glCall<&Self::inc1>);
    b.function("dec1", "void", &glCall<&Self::dec1>);
    b.function("get", "void", &glCall<&Self::get>);
    // The emitting methods use the enum constants of the class, not the results of these calls, so
    // the order must match the enum: "changed" is 0, "setted" 1, and so on up to "number" at 5.
    b.signal("changed", t);
    b.signal("setted", t);
    b.signal("equals", "void");
    b.signal("Number_above_N", "void");
    b.signal("N_above_Number", "void");
    b.signal("number", t);
}

void VariableInterfaceInt::build(GLTypeBuilder& b) {
    b.name("VariableInterfaceInt").factory(&glFactory<VariableInterfaceInt>).abstract(false).versions(0, GLAllVersions);
    buildMembers<GLObjectPVPIntNumber>(b);
}
KV_ROUTING_GET_TYPE(VariableInterfaceInt, GLTypeDescriptor::getBlank())

void VariableInterfaceFloat::build(GLTypeBuilder& b) {
    b.name("VariableInterfaceFloat").factory(&glFactory<VariableInterfaceFloat>);
    b.abstract(false).versions(0, GLAllVersions);
    buildMembers<GLObjectPVPFloatNumber>(b);
}
KV_ROUTING_GET_TYPE(VariableInterfaceFloat, GLTypeDescriptor::getBlank())

void VariableInterface::build(GLTypeBuilder& b) {
    // Adds no members of its own; the integer interface's descriptor is passed below where the
    // other two types pass the blank one.
    b.name("VariableInterface").factory(&glFactory<VariableInterface>).abstract(false).versions(0, GLAllVersions);
}
KV_ROUTING_GET_TYPE(VariableInterface, *VariableInterfaceInt::getType())
