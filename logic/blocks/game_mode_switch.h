// Game-mode switches: each input goes to one output chosen from the state of
// one resource owner at that moment. The NG family has "running", "paused"
// and "notRunning"; the plain family "running" and "notRunning". The
// multi-switch judges up to 32 owners, each with a mode of its own.
#pragma once
#include "logic/blocks/delay_members.h"
#include "logic/blocks/resource_owner.h"

class GLGameModeSwitchBase : public GLTarget {
public:
    GLResourceOwnerBase* resource_owner = nullptr;
    void onStart() override {}
};

template <const GLSwitchKind& K>
class GameModeSwitchNGT : public GLGameModeSwitchBase {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigRunning, sigPaused, sigNotRunning;
    // Without an owner the input goes to "notRunning".
    void input(const void* v);
};

template <const GLSwitchKind& K>
class GameModeSwitchT : public GLGameModeSwitchBase {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigRunning, sigNotRunning;
    void input(const void* v);
};

extern const GLSwitchKind GLKindNG_VOID, GLKindNG_INT, GLKindNG_FLOAT, GLKindNG_STRING;
extern const GLSwitchKind GLKindGM_VOID, GLKindGM_INT, GLKindGM_FLOAT, GLKindGM_STRING;
using GameModeSwitchNG_VOID = GameModeSwitchNGT<GLKindNG_VOID>;
using GameModeSwitchNG_INT = GameModeSwitchNGT<GLKindNG_INT>;
using GameModeSwitchNG_FLOAT = GameModeSwitchNGT<GLKindNG_FLOAT>;
using GameModeSwitchNG_STRING = GameModeSwitchNGT<GLKindNG_STRING>;
using GameModeSwitchVOID = GameModeSwitchT<GLKindGM_VOID>;
using GameModeSwitchINT = GameModeSwitchT<GLKindGM_INT>;
using GameModeSwitchFLOAT = GameModeSwitchT<GLKindGM_FLOAT>;
using GameModeSwitchSTRING = GameModeSwitchT<GLKindGM_STRING>;

class GameModeMultiSwitchBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr int MemberCount = 32;
    static constexpr Qd::s32 ModeCount = 12;

    GLResourceOwnerBase* resourceOwner[MemberCount] = {};
    Qd::s32 mode[MemberCount] = {};

    virtual void emitSignal(int, const void*) {}
    virtual void emitElse(const void*) {}
    // Members 1 to the instance size (at most 32) in order; a member whose
    // mode is not one of the twelve never fires.
    void route(const void* v);
    // Whether member n's owner state satisfies mode m (0 to 11).
    static bool modeHolds(Qd::s32 m, const GLResourceOwnerBase* owner);
};

template <const GLSwitchKind& K>
class GameModeMultiSwitchT : public GameModeMultiSwitchBase {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigFirst, sigElse;
    void emitSignal(int i, const void* v) override;
    void emitElse(const void* v) override;
    void input(const void* v) { route(glKindValue(K.kind, v)); }
};

extern const GLSwitchKind GLKindMM_VOID, GLKindMM_BOOL, GLKindMM_INT, GLKindMM_FLOAT, GLKindMM_STRING;
using GameModeMultiSwitchVOID = GameModeMultiSwitchT<GLKindMM_VOID>;
using GameModeMultiSwitchBOOL = GameModeMultiSwitchT<GLKindMM_BOOL>;
using GameModeMultiSwitchINT = GameModeMultiSwitchT<GLKindMM_INT>;
using GameModeMultiSwitchFLOAT = GameModeMultiSwitchT<GLKindMM_FLOAT>;
using GameModeMultiSwitchSTRING = GameModeMultiSwitchT<GLKindMM_STRING>;
