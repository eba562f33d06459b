/*
 * Walks a fixed table of type getters and appends to the registrar those that are not yet present.
 * Each candidate passes two checks, first by getter and then by registered name, before it is
 * added. Reading the name means calling the getter, so a type's descriptor is already built when
 * its name is compared.
 */
#include "logic/blocks/delay_blocks.h"

#include "logic/blocks/boolean_field.h"
#include "logic/blocks/delayed_call.h"
#include "logic/blocks/delayer.h"
#include "logic/blocks/far_send.h"
#include "logic/blocks/game_mode_switch.h"
#include "logic/blocks/maths.h"
#include "logic/blocks/pauser.h"
#include "logic/blocks/random_switch.h"
#include "logic/blocks/report.h"
#include "logic/blocks/resource_owner.h"
#include "logic/blocks/task.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"

void glRegisterDelayBlockTypes(GLTypeRegistrar& registrar) {
    // The position in this table decides the order of registration, so entries must not be sorted
    // or regrouped. DelayerBase and DelayedCallBase stand before their typed variants.
    const GLTypeGetter getters[] = {
        &CircularRandomSwitchBase::getType,
        &CircularRandomSwitchVOID::getType,
        &CircularRandomSwitchINT::getType,
        &BooleanFieldBase::getType,
        &SemiAutomaticCircularSwitchControllOverABooleanField::getType,
        &BooleanField::getType,
        &BooleanFieldPassiveInterface::getType,
        &SetupArrayFromSwitchForLooter::getType,
        &WeightedChoice::getType,
        &DelayerBase::getType,
        &DelayerVOID::getType,
        &DelayerINT::getType,
        &DelayerFLOAT::getType,
        &BaseMathINT::getType,
        &BaseMathFLOAT::getType,
        &ConstMathINT::getType,
        &ConstMathFLOAT::getType,
        &MathINT::getType,
        &MathFLOAT::getType,
        &DelayedCallBase::getType,
        &DelayedCallVOID::getType,
        &DelayedCallINT::getType,
        &DelayedCallFLOAT::getType,
        &ReportBoxVOID::getType,
        &ReportBoxBOOL::getType,
        &ReportBoxINT::getType,
        &ReportBoxFLOAT::getType,
        &ReportBoxSTRING::getType,
        &ReporterVOID::getType,
        &ReporterBOOL::getType,
        &ReporterINT::getType,
        &ReporterFLOAT::getType,
        &ReporterSTRING::getType,
        &FarSendBase::getType,
        &FarSendVOID::getType,
        &FarSendBOOL::getType,
        &FarSendINT::getType,
        &FarSendFLOAT::getType,
        &FarSendSTRING::getType,
        &FarReceiverBase::getType,
        &FarReceiverVOID::getType,
        &FarReceiverBOOL::getType,
        &FarReceiverINT::getType,
        &FarReceiverFLOAT::getType,
        &FarReceiverSTRING::getType,
        &TaskBase::getType,
        &TaskManager::getType,
        &TaskManagerInterface::getType,
        &Task::getType,
        &TaskPausable::getType,
        &TaskUnInterruptable::getType,
        &GLResourceTarget::getType,
        &GLResourceInterface::getType,
        &GLResourceInterfaceRo::getType,
        &GLResourceOwnerBase::getType,
        &FakeResourceOwner::getType,
        &GLResourceOwner::getType,
        &Pauser::getType,
        &PauserX::getType,
        &GameModeSwitchNG_VOID::getType,
        &GameModeSwitchNG_INT::getType,
        &GameModeSwitchNG_FLOAT::getType,
        &GameModeSwitchNG_STRING::getType,
        &GameModeSwitchVOID::getType,
        &GameModeSwitchINT::getType,
        &GameModeSwitchFLOAT::getType,
        &GameModeSwitchSTRING::getType,
        &GameModeMultiSwitchBase::getType,
        &GameModeMultiSwitchVOID::getType,
        &GameModeMultiSwitchBOOL::getType,
        &GameModeMultiSwitchINT::getType,
        &GameModeMultiSwitchFLOAT::getType,
        &GameModeMultiSwitchSTRING::getType,
    };
    // Stops the build when an entry is added or lost without this number being changed along with
    // it.
    static_assert(sizeof getters / sizeof getters[0] == 73);
    for (GLTypeGetter g : getters) {
        // The same getter is passed over silently, so a second call of this function adds no
        // duplicates. Only a different getter with an equal name reaches the log below.
        if (registrar.contains(g))
            continue;
        // A name that an earlier family registered already is refused: a
        // description could not tell the two types apart.
        const GLStr& name = g()->name;
        // The scan reads the registrar's current count, so it also covers getters added earlier in
        // this loop. Two entries of the table that share a name are therefore caught too, and the
        // first one keeps it.
        bool taken = false;
        for (Qd::s32 i = 0; i < registrar.count() && !taken; ++i)
            taken = registrar.at(i)()->name.equals(name);
        if (taken) {
            // The name is printed with its explicit length, so the output does not depend on a
            // terminating zero.
            glLog("logic type %.*s registered twice: the later one is refused", name.length, name.text);
            continue;
        }
        // Reached only when neither the getter nor its name is present, which keeps names unique
        // among the types this function adds.
        registrar.add(g);
    }
}
