#include "logic/blocks/state_switch.h"

#include "logic/providers/scalar_providers.h"

void StateSwitchBase::route(const void* value) {
    if (!stateHolder) {
        emitElse(value);
        return;
    }
    // Read once, before the scan; compared in double precision.
    double x = stateHolder->getStateFloat();
    for (Qd::s32 i = static_cast<Qd::s32>(instanceSize) - 1; i >= 0; --i) {
        float limit = limits[i];
        if (limit == GLUnsetFloat)
            continue;
        // Ordered: a NaN state or limit never passes.
        if (x >= static_cast<double>(limit)) {
            emitSignal(i, value);
            return;
        }
    }
    emitElse(value);
}

void StateSwitchBase::build(GLTypeBuilder& b) {
    static GLObjectPVPStateHolder holderP;
    static GLFloatPVP limitP;
    holderP.setDefault(nullptr);
    limitP.setDefault(GLUnsetFloat);
    b.name("StateSwitchBase").factory(&glBoundedFactory<StateSwitchBase, Members>);
    b.abstract(true).versions(0, GLAllVersions);
    b.property("StateHolder", &holderP, &glSetField<&StateSwitchBase::stateHolder>,
               &glGetField<&StateSwitchBase::stateHolder>, 0);
    glRunProperties(b, "limit_", 1, Members, &limitP, &glSetElement<&StateSwitchBase::limits>,
                    &glGetElement<&StateSwitchBase::limits>, 0);
}
KV_ROUTING_GET_TYPE(StateSwitchBase, GLTypeDescriptor::getBlank())

template <class V>
void GLStateSwitchOf<V>::buildMembers(GLTypeBuilder& b) {
    b.function("input", glValueTypeName<V>(), &glCall<&GLStateSwitchOf<V>::input>);
    b.signal("Else", glValueTypeName<V>());
    glRunSignals(b, "Signal", 1, Members, glValueTypeName<V>());
}

#define KV_STATE_DIVERTER_TYPE(Class)                                                              \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glBoundedFactory<Class, Members>).abstract(false).versions(0, GLAllVersions); \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *StateSwitchBase::getType())
KV_STATE_DIVERTER_TYPE(StateSwitchVOID)
KV_STATE_DIVERTER_TYPE(StateSwitchINT)
KV_STATE_DIVERTER_TYPE(StateSwitchFLOAT)
KV_STATE_DIVERTER_TYPE(StateSwitchSTRING)
#undef KV_STATE_DIVERTER_TYPE

void StateSwitchInt::build(GLTypeBuilder& b) {
    b.name("StateSwitchInt").factory(&glBoundedFactory<StateSwitchInt, Members>);
    b.abstract(false).versions(0, GLAllVersions);
}
KV_ROUTING_GET_TYPE(StateSwitchInt, *StateSwitchINT::getType())
