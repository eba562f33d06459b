/*
 * Plans the clips that bring a mechanism to a goal state, one step at a time. A mechanism state is
 * the number of the clip that led there, so it indexes possibilityList, and the end state of that
 * entry is the resolved state the planning works with. Requests set Goal or Clip and step raises
 * the signal for the next move; stateReached is called on arrival and either steps again or
 * reports the result. prepareRoutes has to run before this, as the resolved state and the route
 * lookup depend on it.
 */
#include "table/sensors/resolver.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/logic_log.h"
#include "logic/providers/scalar_providers.h"
#include "table/sensors/mechanism.h"
#include "table/sensors/numbered_members.h"
#include "table/sensors/sensor_side.h"
#include "table/sensors/solution.h"

#include <cstdio>

Qd::s32 SemiAbstractResolver_::sigStateReady = -1, SemiAbstractResolver_::sigStateReached = -1,
        SemiAbstractResolver_::sigGoState = -1, SemiAbstractResolver_::sigRewindState = -1,
        SemiAbstractResolver_::sigRewindStateWithBlend = -1, SemiAbstractResolver_::sigClipPlayed = -1,
        SemiAbstractResolver_::sigNoWay = -1;

// The arrays have no initialisers of their own. prepareRoutes reads start states until it meets a
// negative one, so slots the data does not fill must hold a defined value.
SemiAbstractResolver_::SemiAbstractResolver_() {
    for (Qd::s32 i = 0; i < MaxPossibilities; ++i)
        startState[i] = endState[i] = GLUnsetInt64;
}

// Gives null both for an unset mechanics and for one that is not a MechanicsBase, so callers check
// the result.
MechanicsBase* SemiAbstractResolver_::mechanism() const { return dynamic_cast<MechanicsBase*>(mechanics); }

Qd::s32 SemiAbstractResolver_::entryStart(Qd::s64 i) const {
    if (i < 0 || i >= possibilityList.count())
        return -1;
    return static_cast<Qd::s32>(static_cast<Qd::u32>(possibilityList[static_cast<Qd::s32>(i)]) & 0xffffu);
}

// The cast to 16 signed bits turns the stored 0xffff back into -1. entryStart does not do this and
// gives 65535 for a negative start.
Qd::s32 SemiAbstractResolver_::entryEnd(Qd::s64 i) const {
    if (i < 0 || i >= possibilityList.count())
        return -1;
    return static_cast<Qd::s16>(static_cast<Qd::u32>(possibilityList[static_cast<Qd::s32>(i)]) >> 16);
}

// Packs both states in one value: start 2 and end 5 give 2 + 5 * 65536 = 327682. The sum is
// unsigned so that a high end state does not overflow a signed shift.
void SemiAbstractResolver_::addPossibility(Qd::s64 s, Qd::s64 e) {
    Qd::u32 start = s < 0 ? 0xffffu : static_cast<Qd::u32>(s) & 0xffffu;
    Qd::u32 end = e < 0 ? 0xffffu : static_cast<Qd::u32>(e) & 0xffffu;
    possibilityList.append(static_cast<Qd::s32>(start + (end << 16)));
}

// If the mechanism is in state 3 and entry 3 leads from 0 to 2, the result is 2. Without a
// mechanism, or for a state the list lacks, it is -1.
Qd::s32 SemiAbstractResolver_::getResolvedState() const {
    MechanicsBase* m = mechanism();
    return m ? entryEnd(m->getStateInt()) : -1;
}

Qd::s32 SemiAbstractResolver_::getMechanismState() const {
    MechanicsBase* m = mechanism();
    return m ? m->getStateInt() : 0;
}

bool SemiAbstractResolver_::isMechanismMoving() const {
    MechanicsBase* m = mechanism();
    return m && m->player && m->player->playing;
}

float SemiAbstractResolver_::getClipDuration(Qd::s32 n) const {
    MechanicsBase* m = mechanism();
    return m ? m->getClipDuration(n) : 0.0f;
}

// Finds the used possibilities and the highest state number, makes sure there is a Solution and
// lets it build the routes.
void SemiAbstractResolver_::prepareRoutes() {
    Qd::s32 size = instanceSize < MaxPossibilities ? static_cast<Qd::s32>(instanceSize) : MaxPossibilities;
    Qd::s32 count = 0;
    Qd::s64 top = 0;
    // The first negative start ends the list, so possibilities after a gap are ignored.
    while (count < size && startState[count] >= 0) {
        if (startState[count] > top)
            top = startState[count];
        ++count;
    }
    // An end may be higher than every start, and the table must have room for it too. A negative
    // end does not count.
    for (Qd::s32 p = 0; p < count; ++p)
        if (endState[p] >= 0 && endState[p] > top)
            top = endState[p];
    // A Solution set from the data is kept; otherwise one is created, named after this resolver.
    if (!specialSolution) {
        char text[300];
        int n = std::snprintf(text, sizeof text, "%.*s_Solution", static_cast<int>(name.length),
                              name.text ? name.text : "");
        if (n < 0 || n >= static_cast<int>(sizeof text))
            n = static_cast<int>(sizeof text) - 1;
        GLStr solutionName = engine->copyText(Qd::PureString(text, n));
        specialSolution = dynamic_cast<Solution*>(
            engine->createObject(GLStr::fromText("Solution"), solutionName, solutionName, true));
    }
    if (!specialSolution)
        return;
    // The table holds (top + 1)^2 entries: state numbers from the data are
    // bounded before they size it.
    if (top >= MechanismRouteTable::MaxStates) {
        glLogRangeOnce(rangeLogged, this, "state", top, MechanismRouteTable::MaxStates);
        top = MechanismRouteTable::MaxStates - 1;
    }
    // Emptied first, so that a repeated call does not add to the old entries and shift the clip
    // numbers. The state count is top + 1 because states start at 0.
    possibilityList.clear();
    specialSolution->build(*this, static_cast<Qd::s32>(top) + 1, count);
}

// The routes come first: with an empty possibilityList, getResolvedState would give -1 as the
// Goal.
void SemiAbstractResolver_::onStart() {
    prepareRoutes();
    Goal = getResolvedState();
    Clip = -1;
    if (PauserOwner)
        PauserOwner->interfaceList.append(GLResourcePair{nullptr, this});
}

// Raises at most one signal, for the next move only. With clip 4 leading from 1 to 3 and the
// mechanism at 0, Goal becomes 1 and goState names the first clip on the way there. Once the
// mechanism stands at 1, the next call raises rewindState with 4.
void SemiAbstractResolver_::step() {
    // A requested clip can start only from its own start state, so that state replaces the goal
    // until the clip plays.
    if (Clip >= 0)
        Goal = entryStart(Clip);
    Qd::s32 cur = getResolvedState();
    // At the goal there is nothing to do unless a clip waits, and that one is held back while the
    // mechanism still moves.
    if (Goal == cur) {
        if (Clip >= 0 && !isMechanismMoving())
            glSignalInt(this, sigRewindState, Clip);
        return;
    }
    Qd::s32 p = specialSolution ? specialSolution->getFirstPossibility(cur, Goal) : -1;
    if (p >= 0)
        glSignalInt(this, sigGoState, p);
    else
        glSignalVoid(this, sigNoWay);
}

// A new goal cancels a waiting clip. If the resolved state is already the goal, stateReady is
// raised only when the mechanism is at rest.
void SemiAbstractResolver_::enterState(Qd::s64 g) {
    Clip = -1;
    Qd::s32 cur = getResolvedState();
    if (g == cur) {
        Goal = static_cast<Qd::s32>(g);
        if (!isMechanismMoving())
            glSignalInt(this, sigStateReady, Goal);
        return;
    }
    Qd::s32 old = Goal;
    Goal = static_cast<Qd::s32>(g);
    // On the way to another goal only the new Goal is stored, and stateReached plans on from the
    // state where the running clip ends. A step is taken at once if the mechanism rests or had no
    // further leg to go.
    if (old == cur || !isMechanismMoving())
        step();
}

// Example: clip 4 leads from 1 to 3 and was requested. When the mechanism arrives in state 4, Goal
// becomes 3 and the signals are clipPlayed 4, stateReached 3 and stateReady 3.
void SemiAbstractResolver_::stateReached() {
    Qd::s32 played = -1;
    if (getMechanismState() == Clip) {
        Goal = getResolvedState();
        played = Clip;
    }
    Qd::s32 b = Goal;
    Qd::s32 cur = getResolvedState();
    // This was only an intermediate state: the next leg starts and b = -1 suppresses the two
    // arrival signals.
    if (cur != b) {
        step();
        // At the goal without having played the requested clip: step starts a clip that was
        // waiting for this state, or does nothing if there is none.
        b = -1;
    } else if (played < 0) {
        step();
    }
    if (played >= 0)
        glSignalInt(this, sigClipPlayed, played);
    if (b >= 0) {
        glSignalInt(this, sigStateReached, b);
        glSignalInt(this, sigStateReady, b);
    }
}

// A negative n means no clip, and step then goes on toward the present Goal.
void SemiAbstractResolver_::playClip(Qd::s64 n) {
    Clip = static_cast<Qd::s32>(n);
    step();
}

// Skips the route: the clip is requested whatever state the mechanism is in, and Goal is the
// clip's end at once.
void SemiAbstractResolver_::instant_playClip_withBlend(Qd::s64 n) {
    Clip = static_cast<Qd::s32>(n);
    Goal = entryEnd(n);
    glSignalInt(this, sigRewindStateWithBlend, n);
}

// Uses the mechanism's initial state and not its present one, so the result does not depend on
// whether the mechanism was reset before.
void SemiAbstractResolver_::reset() {
    MechanicsBase* m = mechanism();
    Goal = m ? entryEnd(m->getInitialState()) : -1;
    Clip = -1;
    refreshProcess();
}

// In HotseatSaveMode nothing of the resolver is saved if its mechanism has skipHotseat set.
bool SemiAbstractResolver_::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    MechanicsBase* m = mechanism();
    return !(m && m->skipHotseat && engine && engine->isModeOn("HotseatSaveMode"));
}

// ---- Type records

GL_OBJECT_PVP(GLObjectPVPMechanicsBase, MechanicsBaseBase, "MechanicsBaseBase");
GL_OBJECT_PVP(GLObjectPVPSolution, Solution, "Solution");

// Built on the first call; the signal ids are -1 before that.
const GLTypeDescriptor* SemiAbstractResolver_::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, autoOnP, autoOffP;
    static GLObjectPVPGLResourceOwnerBase ownerP, pauserP;
    static GLIntPVP goalP, clipP;
    static GLObjectPVPMechanicsBase mechanicsP;
    static GLObjectPVPSolution solutionP;
    static GLInt64PVP startP, endP;
    if (!built) {
        (void)GLResource::interfaceId();
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("SemiAbstractResolver_").factory(&glFactory<SemiAbstractResolver_>).abstract(false).versions(
            0, GLAllVersions);
        // The largest size equals MaxPossibilities, the bound prepareRoutes puts on instanceSize.
        b.sizes({2, 4, 8, 16, 24, 32, 64, 128, 150});
        b.interface("GLResource");
        using R = SemiAbstractResolver_;
        goalP.setDefault(0);
        clipP.setDefault(0);
        startP.setDefault(GLUnsetInt64);
        endP.setDefault(GLUnsetInt64);
        b.property("originalProcessEnabled", &originalP, &glSetField<&R::originalProcessEnabled>,
                   &glGetField<&R::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&R::processEnabled>, &glGetField<&R::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&R::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&R::fnDisableProcess>);
        b.property("Owner", &ownerP, &glSetField<&R::Owner>, &glGetField<&R::Owner>, GLFlagsInternalSaved);
        b.property("Goal", &goalP, &glSetField<&R::Goal>, &glGetField<&R::Goal>, GLFlagsInternalSaved);
        b.property("Clip", &clipP, &glSetField<&R::Clip>, &glGetField<&R::Clip>, GLFlagsInternalSaved);
        b.property("AutoOn", &autoOnP, &glSetField<&R::AutoOn>, &glGetField<&R::AutoOn>, GLFlagsInternalSaved);
        b.property("AutoOff", &autoOffP, &glSetField<&R::AutoOff>, &glGetField<&R::AutoOff>, GLFlagsInternalSaved);
        b.property("PauserOwner", &pauserP, &glSetField<&R::PauserOwner>, &glGetField<&R::PauserOwner>,
                   GLFlagsSaved);
        b.property("mechanics", &mechanicsP, &glSetField<&R::mechanics>, &glGetField<&R::mechanics>, GLFlagsSaved);
        b.property("specialSolution", &solutionP, &glSetField<&R::specialSolution>,
                   &glGetField<&R::specialSolution>, 0);
        // Registers possibility_0_START_state to possibility_149_START_state, with the number as
        // index into startState.
        glNumberedPropertiesWithSuffix(b, "possibility_START_state", "possibility_", "_START_state",
                                       MaxPossibilities, &startP, &glSetElement<&R::startState>,
                                       &glGetElement<&R::startState>, 0);
        glNumberedPropertiesWithSuffix(b, "possibility_END_state", "possibility_", "_END_state", MaxPossibilities,
                                       &endP, &glSetElement<&R::endState>, &glGetElement<&R::endState>, 0);
        b.function("enterState", "Qd::s64", &glCall<&R::fnEnterState>);
        b.function("_stateReached", "void", &glCall<&R::stateReached>);
        b.function("playClip", "Qd::s64", &glCall<&R::fnPlayClip>);
        b.function("instant_playClip_withBlend", "Qd::s64", &glCall<&R::fnInstant>);
        sigStateReady = b.signal("stateReady", "Qd::s64");
        sigStateReached = b.signal("stateReached", "Qd::s64");
        sigGoState = b.signal("goState", "Qd::s64");
        sigRewindState = b.signal("rewindState", "Qd::s64");
        sigRewindStateWithBlend = b.signal("rewindState_withBlend", "Qd::s64");
        sigClipPlayed = b.signal("clipPlayed", "Qd::s64");
        sigNoWay = b.signal("noWay", "void");
        b.orderHint("possibility_START_state", "possibility_END_state");
        b.publish();
    }
    return &record;
}

// Adds only a name. Asking for the parent record first also sets the signal ids both types share.
const GLTypeDescriptor* AbstractResolver_::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *SemiAbstractResolver_::getType());
        b.name("AbstractResolver_").factory(&glFactory<AbstractResolver_>).abstract(false).versions(0,
                                                                                                  GLAllVersions);
        b.publish();
    }
    return &record;
}
