/*
 * Sends an input to the signal numbered by the holder's state. The typed "input" functions pass
 * their value as an untyped pointer to the shared route(), which picks an index and hands it to
 * the virtual emitSignal(), where the type is restored. The range check decides whether a state
 * outside the size is clamped or reported.
 */
#include "logic/blocks/state_case.h"

#include "logic/providers/scalar_providers.h"

void StateCaseBase::route(const void* value) {
    // Without a holder there is no state to route by.
    if (!stateHolder) {
        glSignalVoid(this, SigOutOfRange);
        return;
    }
    Qd::s32 s = stateHolder->getStateInt();
    Qd::s32 last = static_cast<Qd::s32>(instanceSize) - 1;
    // With size 4, last is 3: state 7 becomes 3 and state -2 becomes 0. A size of 0 makes last -1,
    // which the lower bound lifts to 0.
    Qd::s32 c = s < last ? s : last;
    if (c < 0)
        c = 0;
    // An index that differs from the state means clamping took place. State 7 of size 4 thus
    // leaves through Signal3 with the check off, and through "outOfRange" with it on.
    if (!RangeCheck || c == s)
        emitSignal(c, value);
    else
        glSignalVoid(this, SigOutOfRange);
}

void StateCaseBase::build(GLTypeBuilder& b) {
    static GLObjectPVPStateHolder holderP;
    static GLBoolPVP rangeP, warnP;
    holderP.setDefault(nullptr);
    rangeP.setDefault(false);
    warnP.setDefault(false);
    b.name("StateCaseBase").factory(&glFactory<StateCaseBase>).abstract(false).versions(0, GLAllVersions);
    b.property("StateHolder", &holderP, &glSetField<&StateCaseBase::stateHolder>,
               &glGetField<&StateCaseBase::stateHolder>, GLFlagsSaved);
    b.property("RangeCheck", &rangeP, &glSetField<&StateCaseBase::RangeCheck>,
               &glGetField<&StateCaseBase::RangeCheck>, GLFlagsSaved);
    b.property("onlyWarningInRangeCheck", &warnP, &glSetField<&StateCaseBase::onlyWarningInRangeCheck>,
               &glGetField<&StateCaseBase::onlyWarningInRangeCheck>, GLFlagsSaved);
    // Must be the first signal, as SigOutOfRange is 0 and the typed families count theirs from 1.
    b.signal("outOfRange", "void");
}
KV_ROUTING_GET_TYPE(StateCaseBase, GLTypeDescriptor::getBlank())

template <class V>
void GLStateCaseOf<V>::emitSignal(Qd::s32 index, const void* value) {
    // SignalK is signal K + 1, after "outOfRange".
    if (index >= 0 && index < Members)
        glRouteEmit<V>(this, index + 1, static_cast<const V*>(value));
}

template <class V>
void GLStateCaseOf<V>::buildMembers(GLTypeBuilder& b) {
    b.function("input", glValueTypeName<V>(), &glCall<&GLStateCaseOf<V>::input>);
    b.signalFamily("Signal", Members, glValueTypeName<V>());
}

#define KV_STATE_CASE_TYPE(Class)                                                                  \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions);      \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *StateCaseBase::getType())
KV_STATE_CASE_TYPE(StateCaseVOID)
KV_STATE_CASE_TYPE(StateCaseINT)
KV_STATE_CASE_TYPE(StateCaseFLOAT)
KV_STATE_CASE_TYPE(StateCaseSTRING)
#undef KV_STATE_CASE_TYPE
