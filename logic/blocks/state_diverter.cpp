/*
 * Registers the exact-match routers: an abstract base with holder and limits, and one family per
 * value type.
 */
#include "logic/blocks/state_diverter.h"

void StateDiverterBase::build(GLTypeBuilder& b) { buildRouter<StateDiverterBase>(b, "StateDiverterBase"); }
KV_ROUTING_GET_TYPE(StateDiverterBase, GLTypeDescriptor::getBlank())

KV_STATE_ROUTER_TYPE(StateDiverterVOID, StateDiverterBase)
KV_STATE_ROUTER_TYPE(StateDiverterINT, StateDiverterBase)
KV_STATE_ROUTER_TYPE(StateDiverterFLOAT, StateDiverterBase)
KV_STATE_ROUTER_TYPE(StateDiverterSTRING, StateDiverterBase)

void StateDiverterInt::build(GLTypeBuilder& b) {
    // Adds no members: "input", "Else" and the signals come from the StateDiverterINT record.
    b.name("StateDiverterInt").factory(&glBoundedFactory<StateDiverterInt, Members>);
    b.abstract(false).versions(0, GLAllVersions);
}
KV_ROUTING_GET_TYPE(StateDiverterInt, *StateDiverterINT::getType())
