/*
 * Routes an input to an output according to the state a resource owner has at the moment the input
 * arrives; nothing is remembered between inputs. The single-owner switches pick exactly one
 * signal. The multi-switch walks its members in order, and the untyped base decides which of them
 * fire while the typed template does the emitting through two virtual calls. Signal indexes are
 * kept in statics of each instantiation and are filled when its getType first builds the type
 * record.
 */
#include "logic/blocks/game_mode_switch.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/enum_providers.h"

// Each object is both a template argument, which makes the block a type of its own, and the source
// of the type name and value kind read in getType.
const GLSwitchKind GLKindNG_VOID{"GameModeSwitchNG_VOID", GLKindVoid};
const GLSwitchKind GLKindNG_INT{"GameModeSwitchNG_INT", GLKindInt};
const GLSwitchKind GLKindNG_FLOAT{"GameModeSwitchNG_FLOAT", GLKindFloat};
const GLSwitchKind GLKindNG_STRING{"GameModeSwitchNG_STRING", GLKindString};
const GLSwitchKind GLKindGM_VOID{"GameModeSwitchVOID", GLKindVoid};
const GLSwitchKind GLKindGM_INT{"GameModeSwitchINT", GLKindInt};
const GLSwitchKind GLKindGM_FLOAT{"GameModeSwitchFLOAT", GLKindFloat};
const GLSwitchKind GLKindGM_STRING{"GameModeSwitchSTRING", GLKindString};
const GLSwitchKind GLKindMM_VOID{"GameModeMultiSwitchVOID", GLKindVoid};
const GLSwitchKind GLKindMM_BOOL{"GameModeMultiSwitchBOOL", GLKindBool};
const GLSwitchKind GLKindMM_INT{"GameModeMultiSwitchINT", GLKindInt};
const GLSwitchKind GLKindMM_FLOAT{"GameModeMultiSwitchFLOAT", GLKindFloat};
const GLSwitchKind GLKindMM_STRING{"GameModeMultiSwitchSTRING", GLKindString};

namespace {
// One provider instance serves every owner property in these blocks, the numbered ones of the
// multi-switch included.
GLObjectPVPGLResourceOwnerBase& ownerProvider() {
    static GLObjectPVPGLResourceOwnerBase p;
    return p;
}

void emitKind(const GLTarget* self, Qd::s32 signal, int kind, const void* v) {
    glEmitSignal(self, signal, glKindValue(kind, v));
}
} // namespace

// ---- Single-owner switches

template <const GLSwitchKind& K>
Qd::s32 GameModeSwitchNGT<K>::sigRunning = -1;
// -1 stands until getType has registered the signal and stored its real index.
template <const GLSwitchKind& K>
Qd::s32 GameModeSwitchNGT<K>::sigPaused = -1;
template <const GLSwitchKind& K>
Qd::s32 GameModeSwitchNGT<K>::sigNotRunning = -1;

template <const GLSwitchKind& K>
void GameModeSwitchNGT<K>::input(const void* v) {
    // Activation is tested before pause, so an owner that is not activated goes to "notRunning"
    // whatever isPaused says. An activated owner gives "paused" or "running".
    Qd::s32 out = sigNotRunning;
    if (resource_owner && resource_owner->isActivated())
        out = resource_owner->isPaused() ? sigPaused : sigRunning;
    emitKind(this, out, K.kind, v);
}

template <const GLSwitchKind& K>
const GLTypeDescriptor* GameModeSwitchNGT<K>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        using C = GameModeSwitchNGT<K>;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(K.name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.property("resource_owner", &ownerProvider(), &glSetField<&GLGameModeSwitchBase::resource_owner>,
                   &glGetField<&GLGameModeSwitchBase::resource_owner>, 0);
        const char* t = glKindTypeName(K.kind);
        b.function("input", t, &glCall<&C::input>);
        sigRunning = b.signal("running", t);
        sigPaused = b.signal("paused", t);
        sigNotRunning = b.signal("notRunning", t);
        b.publish();
    }
    return &record;
}

template <const GLSwitchKind& K>
Qd::s32 GameModeSwitchT<K>::sigRunning = -1;
template <const GLSwitchKind& K>
Qd::s32 GameModeSwitchT<K>::sigNotRunning = -1;

template <const GLSwitchKind& K>
void GameModeSwitchT<K>::input(const void* v) {
    // A missing owner counts as not running. There is no separate paused output here: isRunning
    // alone decides.
    bool running = resource_owner && resource_owner->isRunning();
    emitKind(this, running ? sigRunning : sigNotRunning, K.kind, v);
}

template <const GLSwitchKind& K>
const GLTypeDescriptor* GameModeSwitchT<K>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        using C = GameModeSwitchT<K>;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(K.name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.property("resource_owner", &ownerProvider(), &glSetField<&GLGameModeSwitchBase::resource_owner>,
                   &glGetField<&GLGameModeSwitchBase::resource_owner>, 0);
        const char* t = glKindTypeName(K.kind);
        b.function("input", t, &glCall<&C::input>);
        sigRunning = b.signal("running", t);
        sigNotRunning = b.signal("notRunning", t);
        b.publish();
    }
    return &record;
}

template class GameModeSwitchNGT<GLKindNG_VOID>;
template class GameModeSwitchNGT<GLKindNG_INT>;
template class GameModeSwitchNGT<GLKindNG_FLOAT>;
template class GameModeSwitchNGT<GLKindNG_STRING>;
template class GameModeSwitchT<GLKindGM_VOID>;
template class GameModeSwitchT<GLKindGM_INT>;
template class GameModeSwitchT<GLKindGM_FLOAT>;
template class GameModeSwitchT<GLKindGM_STRING>;

// ---- Multi-switch

bool GameModeMultiSwitchBase::modeHolds(Qd::s32 m, const GLResourceOwnerBase* owner) {
    bool running = owner->isRunning();
    bool pausedActive = owner->isPausedWhileActivated();
    bool activated = owner->isActivated();
    // Modes come in pairs: m / 2 picks the test, and the low bit, which route reads, tells whether
    // to stop after firing. Mode 4 and mode 5 both give 2 and test pausedActive, but 5 ends the
    // walk. The default branch serves modes 10 and 11, as route lets nothing outside 0 to 11
    // through.
    switch (m / 2) {
    case 0:
        return running;
    case 1:
        return !running;
    case 2:
        return pausedActive;
    case 3:
        return !pausedActive;
    case 4:
        return activated;
    default:
        return !activated;
    }
}

// Several members may fire for one input, since an even mode lets the walk go on. With modes 0, 5
// and 8 whose tests all hold, the first two members emit and the third is not judged, because 5 is
// odd. Each owner is examined only when its turn comes, so a handler of an earlier signal can
// still change the outcome for later members.
void GameModeMultiSwitchBase::route(const void* v) {
    bool fired = false;
    int members = instanceSize < MemberCount ? instanceSize : MemberCount;
    for (int i = 0; i < members; ++i) {
        GLResourceOwnerBase* owner = resourceOwner[i];
        // A member without an owner is skipped even for the negated modes, so it does not count as
        // "not running".
        if (!owner)
            continue;
        Qd::s32 m = mode[i];
        if (m < 0 || m >= ModeCount || !modeHolds(m, owner))
            continue;
        // Set before emitting and never cleared, so "Else" is left for inputs where no member
        // fired, which includes an instance size of 0.
        fired = true;
        emitSignal(i, v);
        // A handler may have changed the mode: it is read again.
        if (mode[i] & 1)
            return;
    }
    if (!fired)
        emitElse(v);
}

const GLTypeDescriptor* GameModeMultiSwitchBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The mode array starts as zeros, so a member whose mode is left alone tests "running" and
    // lets the walk continue.
    static GLEnumPVP<GameModeMultiSwitchModeList, Qd::s32> modeP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("GameModeMultiSwitchBase").factory(&glFactory<GameModeMultiSwitchBase>).abstract(false).versions(
            0, GLAllVersions);
        glNumberedProperties(b, "resourceOwner_", 1, MemberCount, &ownerProvider(),
                             &glSetElement<&GameModeMultiSwitchBase::resourceOwner>,
                             &glGetElement<&GameModeMultiSwitchBase::resourceOwner>, 0);
        glNumberedProperties(b, "mode_", 1, MemberCount, &modeP, &glSetElement<&GameModeMultiSwitchBase::mode>,
                             &glGetElement<&GameModeMultiSwitchBase::mode>, 0);
        b.publish();
    }
    return &record;
}

template <const GLSwitchKind& K>
Qd::s32 GameModeMultiSwitchT<K>::sigFirst = -1;
template <const GLSwitchKind& K>
Qd::s32 GameModeMultiSwitchT<K>::sigElse = -1;

template <const GLSwitchKind& K>
void GameModeMultiSwitchT<K>::emitSignal(int i, const void* v) {
    // Relies on the numbered signals having consecutive indexes: i counts from 0 while the signals
    // are numbered from 1, so i = 0 emits the one numbered 1.
    emitKind(this, sigFirst + i, K.kind, v);
}
template <const GLSwitchKind& K>
void GameModeMultiSwitchT<K>::emitElse(const void* v) {
    emitKind(this, sigElse, K.kind, v);
}

template <const GLSwitchKind& K>
const GLTypeDescriptor* GameModeMultiSwitchT<K>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        using C = GameModeMultiSwitchT<K>;
        // The owner and mode properties come from the base record; only the typed input and the
        // signals are added for each kind.
        GLTypeBuilder b(record, built, *GameModeMultiSwitchBase::getType());
        b.name(K.name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        const char* t = glKindTypeName(K.kind);
        b.function("input", t, &glCall<&C::input>);
        // Registers as many signals as there are members, so that sigFirst + i is valid for each i
        // that route can pass.
        sigFirst = glNumberedSignals(b, "Signal", 1, MemberCount, t);
        sigElse = b.signal("Else", t);
        b.publish();
    }
    return &record;
}

template class GameModeMultiSwitchT<GLKindMM_VOID>;
template class GameModeMultiSwitchT<GLKindMM_BOOL>;
template class GameModeMultiSwitchT<GLKindMM_INT>;
template class GameModeMultiSwitchT<GLKindMM_FLOAT>;
template class GameModeMultiSwitchT<GLKindMM_STRING>;
