/*
 * Builds the type descriptors through which the routing blocks expose their named input functions
 * and output signals. The build helpers hold what blocks of one kind share across value types;
 * blocks without such a sibling are described in place. DM_ROUTING_TYPE wraps a description in the
 * class's getType, which runs it on the first call and later returns the same record. The classes
 * emit by signal index, so the order of declarations here has to match the index arithmetic in
 * their input and emit methods.
 */
#include "table/dmd/dmd_routing.h"

#include "logic/blocks/delay_members.h"

namespace {
// Values travel to the outputs as untyped pointers, so the compiler does not check that this name
// agrees with the class's value type. The pairing is made by hand in each helper call.
constexpr const char* DmiName = "DMI_AND_Data_Ref";
constexpr const char* DmingName = "PDMING";

template <class C>
void buildReplicator(GLTypeBuilder& b, const char* name, const char* valueType, Qd::s32 signals) {
    b.name(name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
    b.function("input", valueType, &glCall<&C::input>);
    // DmReplicator::input loops over the type's signal count, so the number of outputs is set here
    // and the class needs no matching constant.
    glRunSignals(b, "Signal", 1, signals, valueType);
}

template <class C>
void buildCase(GLTypeBuilder& b, const char* name, const char* valueType) {
    b.name(name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
    b.sizes({2, 4, 8, 16, 24, 32});
    b.function("input", valueType, &glCall<&C::input>);
    // A case function only stores its member number in Case and emits nothing. The choice takes
    // effect at the next input.
    glRunFunctions(b, "case", 1, C::Signals, "void", &glCall<&C::pick>);
    // Case is used directly as the signal index, so Signal1 must sit at index 0: with Case 2 the
    // value leaves through Signal3.
    glRunSignals(b, "Signal", 1, C::Signals, valueType);
}

template <class C>
void buildStateCase(GLTypeBuilder& b, const char* name, const char* valueType) {
    b.name(name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
    b.function("input", valueType, &glCall<&C::input>);
    // Numbering starts at 0 here, unlike the other blocks. The inherited "outOfRange" holds index
    // 0, and emitSignal adds 1 to step over it, so state index 2 goes to signal 3, which is
    // Signal2.
    glRunSignals(b, "Signal", 0, C::Signals, valueType);
}

template <class C>
void buildStateDiverter(GLTypeBuilder& b, const char* name, const char* valueType) {
    b.name(name).factory(&glBoundedFactory<C, StateDiverterBase::Members>).abstract(false);
    b.versions(0, GLAllVersions);
    b.function("input", valueType, &glCall<&C::input>);
    // Else has to come before the run: emitSignal adds 1 to its index, so index 0 reaches Signal1
    // only while one signal precedes it.
    b.signal("Else", valueType);
    glRunSignals(b, "Signal", 1, StateDiverterBase::Members, valueType);
}

template <class C>
void buildGameModeSwitch(GLTypeBuilder& b, const char* name, const char* valueType) {
    // Static because the descriptor is given its address and outlives this call.
    static GLObjectPVPGLResourceOwnerBase ownerP;
    b.name(name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
    b.property("resource_owner", &ownerP, &glSetField<&C::resource_owner>, &glGetField<&C::resource_owner>,
               GLFlagsSaved);
    b.function("input", valueType, &glCall<&C::input>);
    // Must stay ahead of "notRunning": the class emits index 0 while the owner runs and index 1
    // otherwise.
    b.signal("running", valueType);
    b.signal("notRunning", valueType);
}
} // namespace

// The base expression is evaluated only inside the first build, so a base's own getType completes
// before the derived description starts. The macro never sets the flag itself; it hands it to the
// builder along with the record.
#define DM_ROUTING_TYPE(Class, Base, ...)                                                          \
    const GLTypeDescriptor* Class::getType() {                                                     \
        static GLTypeDescriptor record;                                                            \
        static Qd::u8 built = 0;                                                                   \
        if (!built) {                                                                              \
            GLTypeBuilder b(record, built, Base);                                                  \
            __VA_ARGS__;                                                                           \
            b.publish();                                                                           \
        }                                                                                          \
        return &record;                                                                            \
    }

// Blocks that extend a generic base pass that base's descriptor; the rest start from the blank
// one, so their own first signal has index 0.
DM_ROUTING_TYPE(ReplicatorDMI_AND_Data_Ref, GLTypeDescriptor::getBlank(),
                buildReplicator<ReplicatorDMI_AND_Data_Ref>(b, "ReplicatorDMI_AND_Data_Ref", DmiName, 32))
DM_ROUTING_TYPE(ReplicatorDMING_Interface, GLTypeDescriptor::getBlank(),
                buildReplicator<ReplicatorDMING_Interface>(b, "ReplicatorDMING_Interface", "PDMING_Interface", 16))
DM_ROUTING_TYPE(CaseDMI_AND_Data_Ref, *CaseBase::getType(),
                buildCase<CaseDMI_AND_Data_Ref>(b, "CaseDMI_AND_Data_Ref", DmiName))
DM_ROUTING_TYPE(CaseDMING, *CaseBase::getType(), buildCase<CaseDMING>(b, "CaseDMING", DmingName))
DM_ROUTING_TYPE(StateCaseDMI_AND_Data_Ref, *StateCaseBase::getType(),
                buildStateCase<StateCaseDMI_AND_Data_Ref>(b, "StateCaseDMI_AND_Data_Ref", DmiName))
DM_ROUTING_TYPE(StateCaseDMING, *StateCaseBase::getType(),
                buildStateCase<StateCaseDMING>(b, "StateCaseDMING", DmingName))
DM_ROUTING_TYPE(StateDiverterDMI_AND_Data_Ref, *StateDiverterBase::getType(),
                buildStateDiverter<StateDiverterDMI_AND_Data_Ref>(b, "StateDiverterDMI_AND_Data_Ref", DmiName))
DM_ROUTING_TYPE(StateDiverterDMING, *StateDiverterBase::getType(),
                buildStateDiverter<StateDiverterDMING>(b, "StateDiverterDMING", DmingName))
DM_ROUTING_TYPE(GameModeSwitchDMI_AND_Data_Ref, GLTypeDescriptor::getBlank(),
                buildGameModeSwitch<GameModeSwitchDMI_AND_Data_Ref>(b, "GameModeSwitchDMI_AND_Data_Ref", DmiName))
DM_ROUTING_TYPE(GameModeSwitchDMING, GLTypeDescriptor::getBlank(),
                buildGameModeSwitch<GameModeSwitchDMING>(b, "GameModeSwitchDMING", DmingName))

DM_ROUTING_TYPE(StateSwitchDMI_AND_Data_Ref, *StateSwitchBase::getType(), {
    using C = StateSwitchDMI_AND_Data_Ref;
    b.name("StateSwitchDMI_AND_Data_Ref").factory(&glBoundedFactory<C, StateSwitchBase::Members>);
    b.abstract(false).versions(0, GLAllVersions).variantNamePattern("StateSwitchX%nDMI_AND_Data_Ref");
    b.function("input", DmiName, &glCall<&C::input>);
    b.signal("Else", DmiName);
    glRunSignals(b, "Signal", 1, StateSwitchBase::Members, DmiName);
})

DM_ROUTING_TYPE(CircularRandomSwitchDMI_AND_DataRef, *CircularRandomSwitchBase::getType(), {
    using C = CircularRandomSwitchDMI_AND_DataRef;
    b.name("CircularRandomSwitchDMI_AND_DataRef").factory(&glFactory<C>).abstract(false);
    b.versions(0, GLAllVersions).sizes({2, 4, 8, 12, 16, 32});
    b.function("input", DmiName, &glCall<&C::input>);
    glNumberedSignals(b, "Signal", 1, CircularRandomSwitchBase::OutputCount, DmiName);
})

DM_ROUTING_TYPE(ReportBoxDMI_AND_Data_Ref, GLTypeDescriptor::getBlank(), {
    b.name("ReportBoxDMI_AND_Data_Ref").factory(&glFactory<ReportBoxDMI_AND_Data_Ref>).abstract(false);
    b.signal("Report", DmiName);
})

DM_ROUTING_TYPE(ReporterDMI_AND_Data_Ref, GLTypeDescriptor::getBlank(), {
    using C = ReporterDMI_AND_Data_Ref;
    static GLObjectPVPReportBoxDMI_AND_Data_Ref boxP;
    b.name("ReporterDMI_AND_Data_Ref").factory(&glFactory<C>).abstract(false);
    b.property("ReportBox", &boxP, &glSetField<&C::ReportBox>, &glGetField<&C::ReportBox>, 0);
    b.function("report", DmiName, &glCall<&C::report>);
})
#undef DM_ROUTING_TYPE
