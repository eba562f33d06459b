/*
 * Adds the type getters of the routing and selection blocks to a registrar, in one fixed sequence.
 * The getters are only passed on as addresses here, not called, so no type record is built by this
 * step.
 */
#include "logic/blocks/routing_blocks.h"

#include "logic/blocks/array_block.h"
#include "logic/blocks/assert_box.h"
#include "logic/blocks/case_block.h"
#include "logic/blocks/collector.h"
#include "logic/blocks/const_switch.h"
#include "logic/blocks/replicator.h"
#include "logic/blocks/state_array.h"
#include "logic/blocks/state_case.h"
#include "logic/blocks/state_diverter.h"
#include "logic/blocks/state_switch.h"
#include "logic/blocks/switch_block.h"
#include "logic/blocks/variable_interface.h"
#include "logic/core/type_map.h"

void glRegisterRoutingBlockTypes(GLTypeRegistrar& registrar) {
    // The position in this array decides the order of registration. Sorting or regrouping the
    // entries would change an order that the data format depends on, even though the code would
    // still compile.
    const GLTypeGetter getters[] = {
        &VariableInterfaceInt::getType,
        &VariableInterfaceFloat::getType,
        &VariableInterface::getType,
        &ReplicatorVOID::getType,
        &ReplicatorBOOL::getType,
        &ReplicatorINT::getType,
        &ReplicatorFLOAT::getType,
        &ReplicatorSTRING::getType,
        &StartSignal::getType,
        &ArrayBase::getType,
        &ArrayINT::getType,
        &ArrayFLOAT::getType,
        &ArraySTRING::getType,
        &StateArrayBase::getType,
        &StateArrayINT::getType,
        &StateArrayFLOAT::getType,
        &StateArraySTRING::getType,
        &Collector::getType,
        &DiverterX::getType,
        &CaseBase::getType,
        &CaseVOID::getType,
        &CaseINT::getType,
        &CaseFLOAT::getType,
        &CaseSTRING::getType,
        &AssertBoxBase::getType,
        &AssertBoxVOID::getType,
        &AssertBoxINT::getType,
        &AssertBoxFLOAT::getType,
        &AssertBoxSTRING::getType,
        &StateCaseBase::getType,
        &StateCaseVOID::getType,
        &StateCaseINT::getType,
        &StateCaseFLOAT::getType,
        &StateCaseSTRING::getType,
        &ConstSwitchINT::getType,
        &ConstSwitchFLOAT::getType,
        &ConstDiverterVOID::getType,
        &ConstDiverterINT::getType,
        &StateDiverterBase::getType,
        &StateDiverterVOID::getType,
        &StateDiverterINT::getType,
        &StateDiverterFLOAT::getType,
        &StateDiverterSTRING::getType,
        &StateDiverterInt::getType,
        &StateSwitchBase::getType,
        &StateSwitchVOID::getType,
        &StateSwitchINT::getType,
        &StateSwitchFLOAT::getType,
        &StateSwitchSTRING::getType,
        &StateSwitchInt::getType,
        &SwitchBase::getType,
        &SwitchVOID::getType,
        &SwitchInt::getType,
        &SwitchFloat::getType,
        &SwitchString::getType,
        &SwitchINT::getType,
        &SwitchFLOAT::getType,
        &SwitchSTRING::getType,
    };
    // Stops the build when an entry is added or dropped without changing the number. It guards the
    // count alone: two swapped entries still pass.
    static_assert(sizeof getters / sizeof getters[0] == 58);
    // A getter the registrar already holds is skipped and keeps its earlier place, while the rest
    // are still appended in sequence. Calling the function twice therefore adds nothing the second
    // time.
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
