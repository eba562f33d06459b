/*
 * Routes an input by comparing a stored Value with numbered limits. The typed classes supply
 * limits and signals through the virtual getLimit() and emitSignal(), so the scan exists once in
 * the base.
 */
#include "logic/blocks/switch_block.h"

#include "logic/providers/scalar_providers.h"

namespace {
// Used by SwitchBase, which has no such constant; inside the typed classes their own Members hides
// it, and both are 32.
constexpr Qd::s32 Members = 32;
}

void SwitchBase::route(const void* value) {
    for (Qd::s32 i = static_cast<Qd::s32>(instanceSize) - 1; i >= 0; --i) {
        float limit = getLimit(i);
        // Limits below -FLT_MAX/2 (and NaN) are not in use.
        if (!(limit >= GLHalfUnsetFloat))
            continue;
        // The scan runs from the highest number down and the first hit ends it, so limits need not
        // be sorted. With limits 0, 10, 20 and Value 15, the third fails and the second sends
        // Signal2. A NaN Value matches nothing.
        if (limit <= Value) {
            emitSignal(i, value);
            return;
        }
    }
}

void SwitchBase::build(GLTypeBuilder& b) {
    static GLFloatPVP valueP;
    valueP.setDefault(0.0f);
    b.name("SwitchBase").factory(&glBoundedFactory<SwitchBase, Members>).abstract(false).versions(0, GLAllVersions);
    b.property("Value", &valueP, &glSetField<&SwitchBase::Value>, &glGetField<&SwitchBase::Value>, GLFlagsSaved);
    b.function("setValue", "float", &glCall<&SwitchBase::setValue>);
    // Integers are stored as float, so large ones are rounded: 16777217 becomes 16777216.
    b.function("intSetValue", "Qd::s64", &glCall<&SwitchBase::intSetValue>);
}
KV_ROUTING_GET_TYPE(SwitchBase, GLTypeDescriptor::getBlank())

template <class V>
void GLSwitchOf<V>::buildMembers(GLTypeBuilder& b) {
    using Self = GLSwitchOf<V>;
    static GLFloatPVP limitP;
    limitP.setDefault(GLUnsetFloat);
    glRunProperties(b, "limit_", 1, Members, &limitP, &glSetElement<&Self::limits>, &glGetElement<&Self::limits>, 0);
    b.function("input", glValueTypeName<V>(), &glCall<&Self::input>);
    // With no "Else" before them, these signals start at number 0, which is why emitSignal() here
    // passes the index without adding 1.
    glRunSignals(b, "Signal", 1, Members, glValueTypeName<V>());
}

#define KV_SWITCH_TYPE(Class, BaseRecord, ...)                                                     \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glBoundedFactory<Class, Members>).abstract(false).versions(0, GLAllVersions); \
        __VA_ARGS__;                                                                               \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, BaseRecord)
// The first four register limits, input and signals; the last three inherit them, so their extra
// step is empty.
KV_SWITCH_TYPE(SwitchVOID, *SwitchBase::getType(), buildMembers(b))
KV_SWITCH_TYPE(SwitchInt, *SwitchBase::getType(), buildMembers(b))
KV_SWITCH_TYPE(SwitchFloat, *SwitchBase::getType(), buildMembers(b))
KV_SWITCH_TYPE(SwitchString, *SwitchBase::getType(), buildMembers(b))
KV_SWITCH_TYPE(SwitchINT, *SwitchInt::getType(), (void)0)
KV_SWITCH_TYPE(SwitchFLOAT, *SwitchFloat::getType(), (void)0)
KV_SWITCH_TYPE(SwitchSTRING, *SwitchString::getType(), (void)0)
#undef KV_SWITCH_TYPE
