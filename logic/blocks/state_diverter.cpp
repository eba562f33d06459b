#include "logic/blocks/state_diverter.h"

#include "logic/providers/scalar_providers.h"

void StateDiverterBase::route(const void* value) {
    if (!stateHolder) {
        emitElse(value);
        return;
    }
    // Read once, before the scan; compared in double precision.
    double x = stateHolder->getStateFloat();
    for (Qd::s32 i = static_cast<Qd::s32>(instanceSize) - 1; i >= 0; --i) {
        double limit = limits[i];
        if (limit >= 0.0 && limit == x) {
            emitSignal(i, value);
            return;
        }
    }
    emitElse(value);
}

void StateDiverterBase::build(GLTypeBuilder& b) {
    static GLObjectPVPStateHolder holderP;
    static GLFloatPVP limitP;
    holderP.setDefault(nullptr);
    limitP.setDefault(GLUnsetFloat);
    b.name("StateDiverterBase").factory(&glBoundedFactory<StateDiverterBase, Members>);
    b.abstract(true).versions(0, GLAllVersions);
    b.property("StateHolder", &holderP, &glSetField<&StateDiverterBase::stateHolder>,
               &glGetField<&StateDiverterBase::stateHolder>, 0);
    glRunProperties(b, "limit_", 1, Members, &limitP, &glSetElement<&StateDiverterBase::limits>,
                    &glGetElement<&StateDiverterBase::limits>, 0);
}
KV_ROUTING_GET_TYPE(StateDiverterBase, GLTypeDescriptor::getBlank())

template <class V>
void GLStateDiverterOf<V>::buildMembers(GLTypeBuilder& b) {
    b.function("input", glValueTypeName<V>(), &glCall<&GLStateDiverterOf<V>::input>);
    b.signal("Else", glValueTypeName<V>());
    glRunSignals(b, "Signal", 1, Members, glValueTypeName<V>());
}

#define KV_STATE_DIVERTER_TYPE(Class)                                                              \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glBoundedFactory<Class, Members>).abstract(false).versions(0, GLAllVersions); \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *StateDiverterBase::getType())
KV_STATE_DIVERTER_TYPE(StateDiverterVOID)
KV_STATE_DIVERTER_TYPE(StateDiverterINT)
KV_STATE_DIVERTER_TYPE(StateDiverterFLOAT)
KV_STATE_DIVERTER_TYPE(StateDiverterSTRING)
#undef KV_STATE_DIVERTER_TYPE

void StateDiverterInt::build(GLTypeBuilder& b) {
    b.name("StateDiverterInt").factory(&glBoundedFactory<StateDiverterInt, Members>);
    b.abstract(false).versions(0, GLAllVersions);
}
KV_ROUTING_GET_TYPE(StateDiverterInt, *StateDiverterINT::getType())
