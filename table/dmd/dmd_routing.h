// Routing blocks for the display's values: the DMI_AND_Data_Ref family
// (replicator, case, state diverter, game-mode switch, circular random
// switch, report box and reporter, state switch, state case) and the PDMING
// family (replicator, case, state case, state diverter, game-mode switch).
// They follow the rules of their generic bases and never look into the
// value: every output gets it as the input did.
#pragma once
#include "logic/blocks/case_block.h"
#include "logic/blocks/game_mode_switch.h"
#include "logic/blocks/random_switch.h"
#include "logic/blocks/state_case.h"
#include "logic/blocks/state_diverter.h"
#include "logic/blocks/state_switch.h"
#include "table/dmd/dmd_interface.h"

class DMING;
class DMING_Interface;
// The value of the next-generation display signals: a reference to a
// display interface of that kind, passed by address.
using PDMING = DMING*;
using PDMING_Interface = DMING_Interface*;
inline void glEmitPDMING(const GLConnection& c, const PDMING* v) { glEmit(c, v); }
inline void glEmitPDMING(const GLTarget* emitter, Qd::s32 signal, const PDMING* v) {
    glEmitSignal(emitter, signal, v);
}

// Emits signal `signal` with the value when the emitter has that signal.
inline void dmRouteEmit(const GLTarget* emitter, Qd::s32 signal, const void* value) {
    if (signal >= 0 && signal < emitter->type->signals.count())
        glEmitSignal(emitter, signal, value);
}

template <class V>
class DmReplicator : public GLTarget {
public:
    void input(const V* value) {
        for (Qd::s32 s = 0; s < type->signals.count(); ++s)
            glEmitSignal(this, s, value);
    }
};
class ReplicatorDMI_AND_Data_Ref : public DmReplicator<DMI_AND_Data_Ref> {
public:
    static const GLTypeDescriptor* getType();
};
class ReplicatorDMING_Interface : public DmReplicator<PDMING_Interface> {
public:
    static const GLTypeDescriptor* getType();
};

template <class V>
class DmCase : public CaseBase {
public:
    static constexpr Qd::s32 Signals = 8;
    // SignalK is signal K - 1; a current case of 8 or more sends nothing.
    void input(const V* value) {
        if (Case >= 0 && Case < Signals)
            dmRouteEmit(this, Case, value);
    }
    void pick(Qd::u16 member) { Case = member; }
};
class CaseDMI_AND_Data_Ref : public DmCase<DMI_AND_Data_Ref> {
public:
    static const GLTypeDescriptor* getType();
};
class CaseDMING : public DmCase<PDMING> {
public:
    static const GLTypeDescriptor* getType();
};

template <class V>
class DmStateCase : public StateCaseBase {
public:
    static constexpr Qd::s32 Signals = 8;
    void input(const V* value) { route(value); }
    // SignalK is signal K + 1, after "outOfRange".
    void emitSignal(Qd::s32 index, const void* value) override {
        if (index >= 0 && index < Signals)
            dmRouteEmit(this, index + 1, value);
    }
};
class StateCaseDMI_AND_Data_Ref : public DmStateCase<DMI_AND_Data_Ref> {
public:
    static const GLTypeDescriptor* getType();
};
class StateCaseDMING : public DmStateCase<PDMING> {
public:
    static const GLTypeDescriptor* getType();
};

template <class V>
class DmStateDiverter : public StateDiverterBase {
public:
    void input(const V* value) { route(value); }
    void emitSignal(Qd::s32 index, const void* value) override { dmRouteEmit(this, index + 1, value); }
    void emitElse(const void* value) override { dmRouteEmit(this, SigElse, value); }
};
class StateDiverterDMI_AND_Data_Ref : public DmStateDiverter<DMI_AND_Data_Ref> {
public:
    static const GLTypeDescriptor* getType();
};
class StateDiverterDMING : public DmStateDiverter<PDMING> {
public:
    static const GLTypeDescriptor* getType();
};

class StateSwitchDMI_AND_Data_Ref : public StateSwitchBase {
public:
    static const GLTypeDescriptor* getType();
    void input(const DMI_AND_Data_Ref* value) { route(value); }
    void emitSignal(Qd::s32 index, const void* value) override { dmRouteEmit(this, index + 1, value); }
    void emitElse(const void* value) override { dmRouteEmit(this, SigElse, value); }
};

// "running" when the owner runs, else "notRunning" (also without owner).
template <class V>
class DmGameModeSwitch : public GLGameModeSwitchBase {
public:
    static constexpr Qd::s32 SigRunning = 0;
    static constexpr Qd::s32 SigNotRunning = 1;
    void input(const V* value) {
        bool runs = resource_owner && resource_owner->isRunning();
        glEmitSignal(this, runs ? SigRunning : SigNotRunning, value);
    }
};
class GameModeSwitchDMI_AND_Data_Ref : public DmGameModeSwitch<DMI_AND_Data_Ref> {
public:
    static const GLTypeDescriptor* getType();
};
class GameModeSwitchDMING : public DmGameModeSwitch<PDMING> {
public:
    static const GLTypeDescriptor* getType();
};

class CircularRandomSwitchDMI_AND_DataRef : public CircularRandomSwitchBase {
public:
    static const GLTypeDescriptor* getType();
    void input(const DMI_AND_Data_Ref* value) { pick(value); }
    void emitCase(Qd::s32 output, const void* value) override { dmRouteEmit(this, output, value); }
};

class ReportBoxDMI_AND_Data_Ref : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigReport = 0;
};
GL_OBJECT_PVP(GLObjectPVPReportBoxDMI_AND_Data_Ref, ReportBoxDMI_AND_Data_Ref, "ReportBoxDMI_AND_Data_Ref");

class ReporterDMI_AND_Data_Ref : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ReportBoxDMI_AND_Data_Ref* ReportBox = nullptr;
    // Without a box the report is dropped.
    void report(const DMI_AND_Data_Ref* value) {
        if (ReportBox)
            glEmitSignal(ReportBox, ReportBoxDMI_AND_Data_Ref::SigReport, value);
    }
};
