/*
 * Registers the threshold routers: an abstract base with holder and limits, and one family per
 * value type.
 */
#include "logic/blocks/state_switch.h"

void StateSwitchBase::build(GLTypeBuilder& b) { buildRouter<StateSwitchBase>(b, "StateSwitchBase"); }
KV_ROUTING_GET_TYPE(StateSwitchBase, GLTypeDescriptor::getBlank())

KV_STATE_ROUTER_TYPE(StateSwitchVOID, StateSwitchBase)
KV_STATE_ROUTER_TYPE(StateSwitchINT, StateSwitchBase)
KV_STATE_ROUTER_TYPE(StateSwitchFLOAT, StateSwitchBase)
KV_STATE_ROUTER_TYPE(StateSwitchSTRING, StateSwitchBase)

void StateSwitchInt::build(GLTypeBuilder& b) {
    // Takes all its members from the StateSwitchINT record and differs in name and factory.
    b.name("StateSwitchInt").factory(&glBoundedFactory<StateSwitchInt, Members>);
    b.abstract(false).versions(0, GLAllVersions);
}
KV_ROUTING_GET_TYPE(StateSwitchInt, *StateSwitchINT::getType())
