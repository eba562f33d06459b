/*
 * Maps numbered states to the clips of a clip player and plays until the finished clip is the one
 * of the wanted state. bindResources has to supply the player before onStart builds clipOfState
 * and stateOfClip, which the other methods read through clipOf and stateOf. setState only names a
 * target; enableProcess, onAnimFinished and playState then start its clip, or move on to a newer
 * target when a clip ends. jumpToState, rewindToState, seekInState and playFree write the player's
 * fields directly, and what they leave in finishedClip steers the next onAnimFinished.
 */
#include "table/sensors/mechanism.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/sensors/numbered_members.h"
#include "table/sensors/sensor_side.h"

#include <limits>

// The ids stay -1 until MechanicsBase::getType registers the signals.
Qd::s32 MechanicsBase::sigEnteringState = -1, MechanicsBase::sigAnimFinished = -1,
        MechanicsBase::sigSpeedSetted = -1, MechanicsBase::sigDebugUnhandled = -1;

namespace {
MechanismClipPlayer* addAnimation(GLTarget* object, const GLStr& name, Qd::s64 ballIndex) {
    GLSensorSide* side = glSensorSide(object);
    // An object without a sensor side gets no player, which is why the methods below check player
    // before using it.
    if (!side)
        return nullptr;
    return side->addAnimation(name, ballIndex < 0 ? -1 : static_cast<Qd::s32>(ballIndex));
}
} // namespace

void GLAnimation::bindResources() { player = addAnimation(this, Animation, ball_idx); }

// ---- MechanicsBase

// The first assignment of Speed (the property default) always reports.
MechanicsBase::MechanicsBase() : Speed(-std::numeric_limits<float>::max()) {}

bool MechanicsBase::hotseat() const { return engine && engine->isModeOn("HotseatSaveMode"); }

// Capped at MaxClips, so that loops over the states stay within the numbered clip members.
Qd::s32 MechanicsBase::getClipCount() const {
    return instanceSize < MaxClips ? static_cast<Qd::s32>(instanceSize) : MaxClips;
}

// Pulls a number into range instead of refusing it: with 8 clips, -3 gives 0 and 12 gives 7. With
// no clips the answer is 0, so callers still need clipOf to learn whether a clip exists.
Qd::s32 MechanicsBase::clampState(Qd::s64 n) const {
    Qd::s32 count = getClipCount();
    if (n < 0 || count <= 0)
        return 0;
    return n >= count ? count - 1 : static_cast<Qd::s32>(n);
}

// Gives -1 for a state outside the table, a state without a clip and a missing player alike. A
// result of 0 or more therefore proves that player is set, and callers rely on that.
Qd::s32 MechanicsBase::clipOf(Qd::s64 n) const {
    if (n < 0 || n >= clipOfState.count())
        return -1;
    Qd::s32 c = clipOfState[static_cast<Qd::s32>(n)];
    return player && player->hasClip(c) ? c : -1;
}

Qd::s32 MechanicsBase::stateOf(Qd::s32 c) const { return c >= 0 && c < stateOfClip.count() ? stateOfClip[c] : -1; }

void MechanicsBase::bindResources() { player = addAnimation(this, Animation, ball_idx); }

void MechanicsBase::onStart() {
    registerAfterRestore(this);
    // Speed and state are captured here as the values reset goes back to.
    OrigSpeed = Speed;
    initialState = static_cast<Qd::s32>(state);
    restoreOrder = 100;
    clipOfState.clear();
    stateOfClip.clear();
    // One slot for each clip of the player, filled with -1 first, because the loop below writes
    // stateOfClip by clip index and not in order.
    for (Qd::s32 c = 0; player && c < player->clipCount(); ++c)
        stateOfClip.append(-1);
    for (Qd::s32 n = 0; n < getClipCount(); ++n) {
        if (clip[n].length <= 0) {
            // A state without a clip still takes an entry, so that the index in clipOfState stays
            // equal to the state number.
            clipOfState.append(-1);
            continue;
        }
        Qd::s32 c = player ? player->clipIndex(clip[n]) : -1;
        if (c < 0)
            glLog("mechanism %.*s: clip%d \"%.*s\" is not in its animation; state %d has no clip",
                  static_cast<int>(name.length), name.text ? name.text : "", static_cast<int>(n),
                  static_cast<int>(clip[n].length), clip[n].text, static_cast<int>(n));
        clipOfState.append(c);
        // If two states name the same clip, the later one wins: with states 2 and 5 both on clip
        // 3, both still play clip 3, but its end is reported as state 5.
        if (c >= 0)
            stateOfClip[c] = n;
    }
    if (MechaList* list = glMechaList(engine))
        if (player)
            list->insert(MechaListKey{player, ListenerKind}, this);
}

// Returns true only if the state changed and its clip is not the one already finished. False can
// thus also mean that the new state was stored but nothing has to play.
bool MechanicsBase::setState(Qd::s64 n) {
    Qd::s32 s = clampState(n);
    if (s == state)
        return false;
    state = s;
    Qd::s32 c = clipOf(s);
    // Without a player both sides are -1, so the method ends here.
    if (c == (player ? player->finishedClip : -1))
        return false;
    if (c < 0)
        disableProcess();
    else
        enableProcess();
    return true;
}

void MechanicsBase::enableProcess() {
    GLProcessableBase::enableProcess();
    // An idle player will not report an end that could start the next clip, so the check is made
    // at once. If a clip is playing it is left to finish, and onAnimFinished then picks up the new
    // state.
    if (!player || !player->playing)
        onAnimFinished(false);
}

void MechanicsBase::disableProcess() { GLProcessableBase::disableProcess(); }

// Decides what follows when a clip ends, or when enableProcess finds the player idle. If state 2's
// clip has ended while state is 4, it signals 2 and then plays 4; once the finished clip belongs
// to state, processing stops. With emit false the same decision is made without the signal.
void MechanicsBase::onAnimFinished(bool emit) {
    if (!player) {
        disableProcess();
        return;
    }
    Qd::s32 fin = player->finishedClip;
    Qd::s32 member = fin >= 0 ? stateOf(fin) : -1;
    if (emit && fin >= 0 && member >= 0)
        glSignalInt(this, sigAnimFinished, member);
    // Read after the signal, so a state set while the signal is being handled decides what plays
    // next.
    Qd::s32 c = clipOf(state);
    // No finished clip means free play, a seek or a rewind came before. From logic version 2 on, a
    // running player is then left alone, and an idle one starts the clip directly, without the
    // enteringState signal that playState sends.
    if (glTableLogicVersion(this) >= 2 && fin < 0) {
        if (player->playing)
            return;
        if (c >= 0) {
            player->playClip(c);
            return;
        }
    }
    if (c < 0 || c == fin)
        disableProcess();
    else
        playState(state, 0.0f);
}

void MechanicsBase::playState(Qd::s64 n, float blend) {
    Qd::s32 s = clampState(n);
    Qd::s32 c = clipOf(s);
    // Tested before state is written, so a call for a state without a clip keeps the old target
    // and lets onAnimFinished act on that.
    if (c < 0) {
        onAnimFinished(false);
        return;
    }
    state = s;
    glSignalInt(this, sigEnteringState, s);
    // Any negative blend stands for the member blendTime; if that is 0 as well, the clip starts
    // without blending.
    if (blend < 0.0f)
        blend = blendTime;
    if (blend == 0.0f)
        player->playClip(c);
    else
        player->playBlended(c, blend);
    // Has to follow the start of the clip: with the player still idle, enableProcess would go
    // through onAnimFinished back into playState.
    enableProcess();
}

// Puts the mechanism in a state at once, at the end of its clip and without a signal. A state
// without a clip leaves the pose as it is.
void MechanicsBase::jumpToState(Qd::s64 n) {
    Qd::s32 s = clampState(n);
    state = s;
    if (player) {
        Qd::s32 c = clipOf(s);
        player->playing = false;
        // Marking the clip as finished makes the state count as reached, so onAnimFinished will
        // not play it again.
        player->clip = player->finishedClip = c;
        if (c >= 0)
            player->applyAt(player->clipEndTime(c));
        player->stamp = takeClipPlayerStamp();
    }
    disableProcess();
}

void MechanicsBase::setSpeed(float v) {
    // Repeated values send no signal and do not touch the player.
    if (v == Speed)
        return;
    Speed = v;
    glSignalFloat(this, sigSpeedSetted, Speed);
    if (player)
        player->speed = Speed;
}

// Runs the player with no clip selected and leaves state as it was. The finishedClip of -1 is what
// lets onAnimFinished recognise free play.
void MechanicsBase::playFree() {
    if (!player)
        return;
    player->endTime = player->startTime = -1.0f;
    player->clip = player->finishedClip = -1;
    player->blendProgress = 100.0f;
    player->blendRate = 0.0f;
    player->playing = true;
    player->stamp = takeClipPlayerStamp();
}

float MechanicsBase::getClipDuration(Qd::s32 n) const {
    Qd::s32 c = clipOf(n);
    return c < 0 ? 0.0f : player->clipEndTime(c) - player->clipStartTime(c);
}

void MechanicsBase::rewindToState(Qd::s64 n) {
    // Refuses a bad number where jumpToState would clamp it: with 8 clips, state 12 is logged and
    // ignored, and the present state stays.
    if (n < 0 || n >= getClipCount()) {
        glLogRangeOnce(rangeLogged, this, "state", n, getClipCount());
        return;
    }
    state = n;
    if (!player)
        return;
    // With no finished clip recorded, the state does not count as reached, although it is already
    // the current one.
    player->clip = player->finishedClip = -1;
    Qd::s32 c = clipOf(n);
    if (c >= 0)
        player->applyAt(player->clipStartTime(c));
    player->stamp = takeClipPlayerStamp();
}

void MechanicsBase::seekInState(float x) {
    if (!player)
        return;
    Qd::s32 c = clipOf(state);
    if (c >= 0) {
        float start = player->clipStartTime(c), end = player->clipEndTime(c);
        // A clip from 2.0 to 6.0 with x = 0.25 is shown at 3.0. x is not limited here, so the
        // caller must keep it within 0 to 1.
        player->applyAt(start + (end - start) * x);
    }
    player->clip = player->finishedClip = -1;
    player->stamp = takeClipPlayerStamp();
}

void MechanicsBase::enterAndPlay(Qd::s64 n, float blend) {
    // Stored before playState runs, so the new state holds even if it has no clip; playState alone
    // would keep the old one.
    state = clampState(n);
    playState(state, blend);
}

std::string MechanicsBase::describeClip(Qd::s32 n) const {
    if (n < 0 || n >= getClipCount())
        return "Unknown";
    // The text is taken by its length, so it need not end in a zero. State 3 with clip "open"
    // gives "clip:3(open)".
    return "clip:" + std::to_string(n) + "(" +
           std::string(clip[n].text ? clip[n].text : "", static_cast<size_t>(clip[n].length)) + ")";
}

void MechanicsBase::reset() {
    Speed = OrigSpeed;
    state = initialState;
    // Returns to the starting state at the end of its clip, without playing or signalling.
    jumpToState(initialState);
    refreshProcess();
}

bool MechanicsBase::isPropertySaved(const GLPropertyDescriptor& property) const {
    return (property.flags & GLPropertySaved) && !(hotseat() && skipHotseat);
}

// Remembers the state from before the restore, because the snapshot overwrites state and
// lateAfterSnapshotRead has to compare the two.
void MechanicsBase::beforeSnapshotRead() {
    if (hotseat())
        stateBeforeRestore = static_cast<Qd::s32>(state);
}

bool MechanicsBase::afterSnapshotRead() {
    // Written straight to the player, because setSpeed returns early when Speed already holds the
    // restored value.
    if (player)
        player->speed = Speed;
    return hotseat() && !skipHotseat;
}

// Brings the player in line with the restored state. With hotseatRestoreWithAnim, going from 2 to
// a restored 5 plays the clip of 5, while an unchanged state leaves the player alone; without it
// the mechanism jumps in either case.
void MechanicsBase::lateAfterSnapshotRead() {
    if (!hotseatRestoreWithAnim)
        jumpToState(state);
    else if (static_cast<Qd::s32>(state) != stateBeforeRestore)
        playState(state, hotseatRestoreWithBlend ? -std::numeric_limits<float>::max() : 0.0f);
}

// ---- Type records

const GLTypeDescriptor* GLAnimation::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP ballP;
    static GLAnimationPVP animationP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Animation").factory(&glFactory<GLAnimation>).abstract(false).versions(0, GLAllVersions);
        ballP.setDefault(GLUnsetInt64);
        b.property("ball_idx", &ballP, &glSetField<&GLAnimation::ball_idx>, &glGetField<&GLAnimation::ball_idx>,
                   GLFlagsSaved);
        b.property("Animation", &animationP, &glSetField<&GLAnimation::Animation>,
                   &glGetField<&GLAnimation::Animation>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* MechanicsBaseBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("MechanicsBaseBase").factory(&glFactory<MechanicsBaseBase>).abstract(false).versions(0,
                                                                                                  GLAllVersions);
        b.publish();
    }
    return &record;
}

namespace {
const std::initializer_list<Qd::s32> AllClipSizes = {2, 4, 8, 16, 32, 64, 128, 150};
}

const GLTypeDescriptor* MechanicsBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, skipP, withAnimP, withBlendP;
    static GLFloatPVP origSpeedP, speedP, blendP;
    static GLInt64PVP ballP, stateP;
    static GLAnimationPVP animationP;
    static GLGeometryPVPTable geometryP;
    static GLClipSelectorPVPAnimation clipP;
    if (!built) {
        (void)GLResource::interfaceId();
        GLTypeBuilder b(record, built, *MechanicsBaseBase::getType());
        // The registered names differ from the class names: this class is "MechanicsBaseX", while
        // "MechanicsBase" in table data creates a MechanicsBase8.
        b.name("MechanicsBaseX").factory(&glFactory<MechanicsBase>).abstract(false).versions(0, GLAllVersions);
        b.sizes(AllClipSizes);
        b.interface("GLResource");
        using M = MechanicsBase;
        origSpeedP.setDefault(1.0f);
        speedP.setDefault(1.0f);
        ballP.setDefault(GLUnsetInt64);
        stateP.setDefault(GLUnsetInt64);
        blendP.setDefault(0.0f);
        b.property("originalProcessEnabled", &originalP, &glSetField<&M::originalProcessEnabled>,
                   &glGetField<&M::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&M::processEnabled>, &glGetField<&M::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&M::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&M::fnDisableProcess>);
        b.property("OrigSpeed", &origSpeedP, &glSetField<&M::OrigSpeed>, &glGetField<&M::OrigSpeed>,
                   GLFlagsInternalSaved);
        // Goes through a setter function and not a plain field write, so that an assignment also
        // signals and reaches the player.
        b.property("Speed", &speedP, &glCall<&M::fnSetSpeed>, &glGetField<&M::Speed>, GLFlagsInternalSaved);
        b.property("ball_idx", &ballP, &glSetField<&M::ball_idx>, &glGetField<&M::ball_idx>, 0);
        b.property("Animation", &animationP, &glSetField<&M::Animation>, &glGetField<&M::Animation>, 0);
        b.property("Geometry", &geometryP, &glSetField<&M::Geometry>, &glGetField<&M::Geometry>, 0);
        // Written as a plain field, so restoring it moves nothing by itself; lateAfterSnapshotRead
        // does that.
        b.property("state", &stateP, &glSetField<&M::state>, &glGetField<&M::state>, GLFlagsSaved);
        b.property("blendTime", &blendP, &glSetField<&M::blendTime>, &glGetField<&M::blendTime>, 0);
        b.property("skipHotseat", &skipP, &glSetField<&M::skipHotseat>, &glGetField<&M::skipHotseat>, 0);
        b.property("hotseatRestoreWithAnim", &withAnimP, &glSetField<&M::hotseatRestoreWithAnim>,
                   &glGetField<&M::hotseatRestoreWithAnim>, 0);
        b.property("hotseatRestoreWithBlend", &withBlendP, &glSetField<&M::hotseatRestoreWithBlend>,
                   &glGetField<&M::hotseatRestoreWithBlend>, 0);
        glNumberedProperties(b, "clip", 0, MaxClips, false, &clipP, &glSetElement<&M::clip>,
                             &glGetElement<&M::clip>, 0);
        sigEnteringState = b.signal("enteringState", "Qd::s64");
        sigAnimFinished = b.signal("AnimFinished", "Qd::s64");
        sigSpeedSetted = b.signal("SpeedSetted", "float");
        sigDebugUnhandled = b.signal("debug_unhandled", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* MechanicsBase8::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *MechanicsBase::getType());
        b.name("MechanicsBase").factory(&glFactory<MechanicsBase8>).abstract(false).versions(0, GLAllVersions);
        b.sizes({8});
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* MechanicsX::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *MechanicsBase::getType());
        b.name("MechanicsX").factory(&glFactory<MechanicsX>).abstract(false).versions(0, GLAllVersions);
        b.sizes(AllClipSizes);
        b.publish();
    }
    return &record;
}

// Adds no members or signals to its parent's record; it differs from MechanicsX in offering size 8
// alone.
const GLTypeDescriptor* Mechanics::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *MechanicsBase::getType());
        b.name("Mechanics").factory(&glFactory<Mechanics>).abstract(false).versions(0, GLAllVersions);
        b.sizes({8});
        b.publish();
    }
    return &record;
}
