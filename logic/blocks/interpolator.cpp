/*
 * Moves a float toward a goal a little each frame and signals every change of position. Setters
 * store the new value and call refresh, which decides whether per-frame processing must start,
 * stop or finish at once; process then steps until the goal is near enough and reachGoal snaps
 * onto it. Interpolator works on the plain number line. InterpolatorNG measures and confines
 * positions through a metric, which may clamp, bounce or wrap, and its Mode chooses between
 * seeking, counting and manual control. Its metric instance must carry the current range before
 * any distance is measured.
 */
#include "logic/blocks/interpolator.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/scalar_providers.h"

#include <cmath>
#include <cstring>

namespace {
constexpr float OneThirtyFirst = 0.032258064f;
// Reflections of the elastic metric before the value is folded into the
// range in one step: far-away values would otherwise bounce for very long.
constexpr int MaxReflections = 64;

// Decides whether a property goes into a save. Outside "HotseatSaveMode" every property flagged as
// saved is kept. In that mode skip drops them all, and smart keeps only "Goal", plus "Mode" when
// modeToo is set. Position is then not stored, and refresh after reading lets the object travel
// from where it stands to the restored goal. The names must match those registered in getType.
bool hotseatKeeps(const GLTarget* object, const GLPropertyDescriptor& property, bool skip, bool smart,
                  bool modeToo) {
    if (!(property.flags & GLPropertySaved))
        return false;
    if (!object->engine->isModeOn("HotseatSaveMode"))
        return true;
    if (skip)
        return false;
    if (!smart)
        return true;
    return property.name.equalsText("Goal") || (modeToo && property.name.equalsText("Mode"));
}
} // namespace

// ---- Metrics

bool Metric::isNear(float a, float b, float tolerance) const { return std::fabs(a - b) < tolerance; }

// The lower bound is applied last, so it wins in an inverted range: with min 5 and max 1 every x
// gives 5. A NaN fails the first comparison and becomes max.
float LinearMetric::normalize(float x) const {
    float r = x < max ? x : max;
    return min < r ? r : min;
}

float LinearElasticMetric::normalize(float x) const {
    // Written as a negation so that a NaN bound also ends here. The x == x test is false only for
    // NaN, which is passed on unchanged.
    if (!(max > min))
        return (x == x) ? min : x; // an empty or inverted range has one place
    // Mirrors x at the bound it crossed until it lies inside. In the range 0 to 10, -23 becomes
    // 23, then -3, then 3.
    for (int i = 0; i < MaxReflections; ++i) {
        if (!(x < min || x > max))
            return x;
        x = x < min ? 2.0f * min - x : 2.0f * max - x;
    }
    // Infinity changes sign with each reflection; the even number of them brings back the sign it
    // came with, so +infinity ends at max and -infinity at min.
    if (!std::isfinite(x))
        return x > 0 ? max : min;
    // Bouncing repeats every two spans, so the remainder gives the place directly, and the second
    // half of the period runs backwards. In the range 0 to 10, an offset of 1233935 leaves 15,
    // which folds to 20 - 15 = 5. Doubles keep the doubled span and the remainder precise.
    double span = static_cast<double>(max) - min;
    double y = std::fmod(static_cast<double>(x) - min, 2.0 * span);
    if (y < 0)
        y += 2.0 * span;
    if (y > span)
        y = 2.0 * span - y;
    // Rounding back to float can land just past a bound, hence the last clamp.
    float r = static_cast<float>(min + y);
    return r < min ? min : (r > max ? max : r);
}

// Returns the signed way from b to a by the shorter arc. With start 0 and length 360, a = 350 and
// b = 10 give d = 340 and a way round of 20, negated to -20 because d is positive. Exactly half a
// circle apart, the result is r, the arc opposite in sign to d.
float CircularMetric::distance(float a, float b) const {
    float d = (a - start) - (b - start);
    float r = std::fabs(std::fabs(d) - length);
    if (d > 0.0f)
        r = -r;
    return std::fabs(r) > std::fabs(d) ? d : r;
}

float CircularMetric::normalize(float x) const {
    // A zero-length circle has a single place.
    if (length == 0.0f)
        return start;
    // Negative offsets are handled apart because fmod keeps the sign of its first argument. With
    // start 0 and length 360, -30 becomes 360 - 30 = 330.
    float y = x - start;
    if (y >= 0.0f)
        return start + std::fmod(y, length);
    return start + length - std::fmod(-y, length);
}

bool CircularMetric::isNear(float a, float b, float tolerance) const {
    // The second test catches two points on either side of the seam: on a circle of 360, 359.9 and
    // 0 differ by 359.9 but lie about 0.1 apart.
    float d = std::fabs(a - b);
    return d < tolerance || std::fabs(length - d) < tolerance;
}

// The result is never positive, so stepToGoal, which negates it, always sees a goal ahead in the
// rising direction. With length 360, from 350 to 10 gives -20, and from 10 to 350 gives -340.
float CWMetric::distance(float a, float b) const {
    float d = (a - start) - (b - start);
    return d <= 0.0f ? d : -std::fabs(d - length);
}

// Mirror image of CWMetric: never negative, so the goal is reached by falling values. With length
// 360, from 10 to 350 gives 20.
float CCWMetric::distance(float a, float b) const {
    float d = (a - start) - (b - start);
    return d >= 0.0f ? d : std::fabs(std::fabs(d) - length);
}

namespace {
// Names and prototypes are matched by position, and count must equal the length of both lists.
// Index 0 is the default metric of InterpolatorNG.
const char* const metricNames[] = {"Linear", "LinearElastic", "Circular", "CircularCW", "CircularCCW"};
Metric* const* prototypes() {
    // Made once, shared by every interpolator, alive until the process ends.
    static Metric* const list[] = {new LinearMetric(), new LinearElasticMetric(), new CircularMetric(),
                                   new CWMetric(), new CCWMetric()};
    return list;
}
} // namespace

Qd::s32 MetricList::count() { return 5; }
Qd::PureString MetricList::name(Qd::s32 i) {
    return Qd::PureString(metricNames[i], static_cast<Qd::s32>(std::strlen(metricNames[i])));
}
Metric* const& MetricList::value(Qd::s32 i) { return prototypes()[i]; }

// ---- Interpolator

Qd::s32 Interpolator::sigPosition = -1, Interpolator::sigGoalReached = -1;

// Delta is the step for one frame at 60 frames a second, and k scales it to the real frame time:
// dt = 1/30 gives k = 2. The step is capped at the remaining distance so that it does not
// overshoot.
void Interpolator::process(float dt) {
    float k = dt * 60.0f;
    float a = std::fabs(Position - Goal);
    float b = k * Delta;
    float step = b < a ? b : a;
    // Nothing left to go, no speed or no elapsed time: return without a signal.
    if (step == 0.0f)
        return;
    if (Goal < Position)
        step = -step;
    // Within one Delta of the goal the step is halved, giving a soft landing. Farther away it is
    // blended as one part new step and 30 parts previous step, so speed builds up gradually: from
    // rest, a step of 3.1 becomes 0.1. LastDelta carries the signed result to the next frame.
    if (smoothStop) {
        if (a < Delta)
            step = step * 0.5f;
        else
            step = (step + 30.0f * LastDelta) * OneThirtyFirst;
        LastDelta = step;
    }
    Position = Position + step;
    glSignalFloat(this, sigPosition, Position);
    // The tolerance grows with the frame time like the step does. Position and Goal are read after
    // the signal, so a change made by a handler counts here.
    if (epsilon * k >= std::fabs(Position - Goal))
        reachGoal();
}

// Processing is switched off before "goalReached" goes out, so a handler may set a new goal and
// have refresh start the motion again. In the opposite order that restart would be undone.
void Interpolator::reachGoal() {
    if (Position != Goal) {
        Position = Goal;
        glSignalFloat(this, sigPosition, Position);
    }
    LastDelta = 0.0f;
    disableProcess();
    glSignalVoid(this, sigGoalReached);
}

// While idle, a distance within epsilon starts nothing and emits nothing. While active, zero Delta
// is tested first, so the motion stops without "goalReached" even if the goal is near.
void Interpolator::refresh() {
    float d = std::fabs(Position - Goal);
    float t = epsilon;
    if (!active) {
        if (t < d)
            enableProcess();
    } else if (Delta == 0.0f) {
        disableProcess();
    } else if (t >= d) {
        reachGoal();
    }
}

// Position and Goal start equal, so there is nothing to travel until a goal is set. No "position"
// signal is sent for the starting value.
void Interpolator::onStart() {
    processEnabled = originalProcessEnabled;
    engine->addAfterRestoreCall(this, &GLProcessableBase::reapplyAfterRestore);
    Position = Goal = startingPosition;
    LastDelta = 0.0f;
    Delta = startingDeltaPerFrame;
}

void Interpolator::reset() {
    Position = Goal = startingPosition;
    LastDelta = 0.0f;
    Delta = startingDeltaPerFrame;
}

// The restored values were not set through the setters, so the check they would make is done here.
bool Interpolator::afterSnapshotRead() {
    refresh();
    return false;
}

bool Interpolator::isPropertySaved(const GLPropertyDescriptor& property) const {
    return hotseatKeeps(this, property, skipHotSeat, PositionVsHotseat_SmartWorkaround, false);
}

// Does not call refresh: an idle interpolator stays idle even if this takes it away from its goal.
void Interpolator::setPosition(const float* v) {
    if (*v != Position) {
        Position = *v;
        glSignalFloat(this, sigPosition, Position);
    }
}

void Interpolator::setGoal(const float* v) {
    Goal = *v;
    refresh();
}

void Interpolator::setMaxDeltaPerFrame(const float* v) {
    Delta = *v;
    refresh();
}

const GLTypeDescriptor* Interpolator::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, skipP, smartP, smoothP;
    static GLFloatPVP positionP, goalP, lastP, deltaP, startP, epsilonP, startDeltaP;
    // The record is filled on the first call only. The builder receives the built flag, and the
    // provider objects are static because the record keeps using their addresses.
    if (!built) {
        using C = Interpolator;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Interpolator").factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        originalP.setDefault(false);
        enabledP.setDefault(false);
        positionP.setDefault(0.0f);
        goalP.setDefault(0.0f);
        lastP.setDefault(0.0f);
        deltaP.setDefault(0.0f);
        skipP.setDefault(false);
        smartP.setDefault(true);
        startP.setDefault(0.0f);
        epsilonP.setDefault(0.001f);
        startDeltaP.setDefault(0.0f);
        smoothP.setDefault(false);
        b.property("originalProcessEnabled", &originalP, &glSetField<&C::originalProcessEnabled>,
                   &glGetField<&C::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&C::processEnabled>, &glGetField<&C::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&C::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&C::fnDisableProcess>);
        b.property("Position", &positionP, &glSetField<&C::Position>, &glGetField<&C::Position>, GLFlagsInternalSaved);
        b.property("Goal", &goalP, &glSetField<&C::Goal>, &glGetField<&C::Goal>, GLFlagsInternalSaved);
        b.property("LastDelta", &lastP, &glSetField<&C::LastDelta>, &glGetField<&C::LastDelta>, GLFlagsInternalSaved);
        b.property("Delta", &deltaP, &glSetField<&C::Delta>, &glGetField<&C::Delta>, GLFlagsInternalSaved);
        b.property("skipHotSeat", &skipP, &glSetField<&C::skipHotSeat>, &glGetField<&C::skipHotSeat>, GLFlagsSaved);
        b.property("PositionVsHotseat_SmartWorkaround", &smartP, &glSetField<&C::PositionVsHotseat_SmartWorkaround>,
                   &glGetField<&C::PositionVsHotseat_SmartWorkaround>, GLFlagsSaved);
        b.property("startingPosition", &startP, &glSetField<&C::startingPosition>,
                   &glGetField<&C::startingPosition>, GLFlagsSaved);
        b.property("epsilon", &epsilonP, &glSetField<&C::epsilon>, &glGetField<&C::epsilon>, GLFlagsSaved);
        b.property("startingDeltaPerFrame", &startDeltaP, &glSetField<&C::startingDeltaPerFrame>,
                   &glGetField<&C::startingDeltaPerFrame>, GLFlagsSaved);
        b.property("smoothStop", &smoothP, &glSetField<&C::smoothStop>, &glGetField<&C::smoothStop>, GLFlagsSaved);
        b.function("setPosition", "float", &glCall<&C::setPosition>);
        b.function("setGoal", "float", &glCall<&C::setGoal>);
        b.function("setMaxDeltaPerFrame", "float", &glCall<&C::setMaxDeltaPerFrame>);
        sigPosition = b.signal("position", "float");
        sigGoalReached = b.signal("goalReached", "void");
        b.publish();
    }
    return &record;
}

// ---- InterpolatorNG

Qd::s32 InterpolatorNG::sigPosition = -1, InterpolatorNG::sigGoalReached = -1,
        InterpolatorNG::sigGoalAlreadySetted = -1;

InterpolatorNG::~InterpolatorNG() { ReferenceCountedObject::releaseRef(activeMetric); }

// The range goes into an instance owned by this object, since the prototypes are shared. The new
// instance is made and counted before the old one is released. A metric chosen later takes effect
// when onStart or reset calls this again.
void InterpolatorNG::replaceMetric() {
    // An unknown metric name leaves no prototype: the range then clamps.
    Metric* prototype = metric ? metric : MetricList::value(0);
    Metric* made = prototype->createWithRange(range_min, range_max);
    made->addRef();
    ReferenceCountedObject::releaseRef(activeMetric);
    activeMetric = made;
}

// Creates the instance on first use, so setters also work before onStart has run.
Metric& InterpolatorNG::metricNow() {
    if (!activeMetric)
        replaceMetric();
    return *activeMetric;
}

void InterpolatorNG::process(float dt) {
    // Counting has no goal and does not end by itself. At a bound normalize decides: a linear
    // range holds the value there and no further signal is sent, a circle wraps round.
    if (Mode == ModeDown || Mode == ModeUp) {
        float delta = Delta * dt * 60.0f;
        float x = metricNow().normalize(Mode == ModeUp ? Position + delta : Position - delta);
        if (x != Position) {
            Position = x;
            glSignalFloat(this, sigPosition, Position);
        }
    } else if (Mode == ModeSeek) {
        stepToGoal(dt);
    }
}

void InterpolatorNG::stepToGoal(float dt) {
    Metric& m = metricNow();
    // The sign is turned so that g is the way still to go, positive when the goal lies upward. The
    // step is g limited to -b and b: g = -5 with b = 2 gives -2.
    float g = -m.distance(Position, Goal);
    float k = dt * 60.0f;
    float b = k * Delta;
    float step = b < g ? b : (-b > g ? -b : g);
    if (step == 0.0f)
        return;
    if (smoothStop) {
        if (std::fabs(g) < Delta)
            step = step * 0.5f;
        else
            step = (step + 30.0f * LastDelta) * OneThirtyFirst;
        LastDelta = step;
    }
    // Rounds the step to five decimals, 0.123456 becoming 0.12346. LastDelta was stored before
    // this, so the smoothing works with the unrounded value.
    step = static_cast<float>(std::floor(static_cast<double>(step) * 100000.0 + 0.5) * 0.00001);
    float x = m.normalize(Position + step);
    if (x != Position) {
        Position = x;
        glSignalFloat(this, sigPosition, Position);
    }
    // Uses the metric's own nearness, so on a circle a goal just across the seam counts as
    // reached.
    if (m.isNear(Position, Goal, epsilon * k))
        reachGoal();
}

void InterpolatorNG::reachGoal() {
    if (Position != Goal) {
        Position = Goal;
        glSignalFloat(this, sigPosition, Position);
    }
    LastDelta = 0.0f;
    disableProcess();
    glSignalVoid(this, sigGoalReached);
}

void InterpolatorNG::refresh() {
    // Counting modes need processing whatever the distance. Modes other than seeking leave the
    // processing state untouched.
    if (Mode == ModeDown || Mode == ModeUp) {
        enableProcess();
        return;
    }
    if (Mode != ModeSeek)
        return;
    float d = std::fabs(metricNow().distance(Position, Goal));
    float t = epsilon;
    // Unlike Interpolator, an idle object within epsilon but not exactly on the goal snaps to it
    // and emits "goalReached". At distance 0 an idle object does nothing.
    if (active) {
        if (Delta == 0.0f)
            disableProcess();
        else if (d <= t)
            reachGoal();
    } else if (d > t) {
        enableProcess();
    } else if (d > 0.0f) {
        reachGoal();
    }
}

void InterpolatorNG::onStart() {
    processEnabled = originalProcessEnabled;
    engine->addAfterRestoreCall(this, &GLProcessableBase::reapplyAfterRestore);
    // The configured range is remembered before setMin or setMax can overwrite it; reset restores
    // it from here.
    orig_range_min = range_min;
    orig_range_max = range_max;
    Position = Goal = startingPosition;
    LastDelta = 0.0f;
    Delta = startingDeltaPerFrame;
    replaceMetric();
}

void InterpolatorNG::reset() {
    Position = Goal = startingPosition;
    LastDelta = 0.0f;
    Delta = startingDeltaPerFrame;
    range_min = orig_range_min;
    range_max = orig_range_max;
    // Must follow the restoring of the range, which the new metric instance takes over. Mode is
    // then unset until setGoal, a count or manualControll chooses one.
    replaceMetric();
    Mode = GLUnsetInt64;
}

bool InterpolatorNG::afterSnapshotRead() {
    // The range is restored as properties, but the metric holds its own copy; it must be updated
    // before refresh measures the distance.
    metricNow().setRange(range_min, range_max);
    refresh();
    return false;
}

bool InterpolatorNG::isPropertySaved(const GLPropertyDescriptor& property) const {
    return hotseatKeeps(this, property, skipHotSeat, PositionVsHotseat_SmartWorkaround, true);
}

void InterpolatorNG::setPosition(const float* v) {
    float x = metricNow().normalize(*v);
    if (x != Position) {
        Position = x;
        glSignalFloat(this, sigPosition, Position);
    }
}

// Like setPosition, but afterwards checks whether the goal must be sought again. The early test
// compares the raw value, before it is fitted to the range.
void InterpolatorNG::setPosition_and_check(const float* v) {
    if (*v == Position)
        return;
    setPosition(v);
    refresh();
}

// A repeated goal is reported but not ignored: the mode still changes to seeking, so this also
// ends a count or manual control. The comparison uses the normalized value, so in a linear range
// of 0 to 1 the goals 2 and 3 are the same.
void InterpolatorNG::setGoal(const float* v) {
    float x = metricNow().normalize(*v);
    if (x == Goal)
        glSignalVoid(this, sigGoalAlreadySetted);
    Goal = x;
    Mode = ModeSeek;
    refresh();
}

void InterpolatorNG::setMaxDeltaPerFrame(const float* v) {
    Delta = *v;
    refresh();
}

// In this mode refresh returns early, so a new Delta or range does not restart the motion; setGoal
// or a count does.
void InterpolatorNG::manualControll() {
    disableProcess();
    Mode = ModeManual;
}

// Position is refitted with a signal, Goal silently. The metric is fetched again for Goal because
// a "position" handler may have caused it to be replaced.
void InterpolatorNG::rangeChanged() {
    Metric& m = metricNow();
    m.setRange(range_min, range_max);
    float x = m.normalize(Position);
    if (x != Position) {
        Position = x;
        glSignalFloat(this, sigPosition, Position);
    }
    Goal = metricNow().normalize(Goal);
    refresh();
}

// Each bound acts at once, so when both change, Position and Goal are also fitted to the range
// that exists between the two calls.
void InterpolatorNG::setMin(const float* v) {
    range_min = *v;
    rangeChanged();
}

void InterpolatorNG::setMax(const float* v) {
    range_max = *v;
    rangeChanged();
}

// Takes a speed and gives it the direction of the goal: a negative distance means the goal lies
// upward, so the value keeps its sign. It seeds the smoothing in stepToGoal, for instance to begin
// at speed instead of from rest.
void InterpolatorNG::setLastDelta(const float* v) {
    LastDelta = metricNow().distance(Position, Goal) < 0.0f ? *v : -*v;
}

// Speed comes from Delta; with Delta 0 the object is processed but does not move.
void InterpolatorNG::countUp() {
    enableProcess();
    Mode = ModeUp;
}

void InterpolatorNG::countDown() {
    enableProcess();
    Mode = ModeDown;
}

const GLTypeDescriptor* InterpolatorNG::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, skipP, smartP, smoothP;
    static GLFloatPVP positionP, goalP, lastP, deltaP, origMinP, origMaxP, startP, epsilonP, startDeltaP, minP,
        maxP;
    static GLInt64PVP modeP;
    static GLEnumPVP<MetricList, Metric*> metricP;
    if (!built) {
        using C = InterpolatorNG;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("InterpolatorNG").factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        originalP.setDefault(false);
        enabledP.setDefault(false);
        positionP.setDefault(0.0f);
        goalP.setDefault(0.0f);
        lastP.setDefault(0.0f);
        deltaP.setDefault(0.0f);
        modeP.setDefault(0);
        origMinP.setDefault(0.0f);
        origMaxP.setDefault(0.0f);
        skipP.setDefault(false);
        smartP.setDefault(true);
        startP.setDefault(0.0f);
        epsilonP.setDefault(0.001f);
        startDeltaP.setDefault(0.0f);
        smoothP.setDefault(false);
        minP.setDefault(0.0f);
        maxP.setDefault(1.0f);
        // The default is the shared linear prototype itself; replaceMetric derives the private
        // instance from it.
        metricP.setDefault(MetricList::value(0));
        b.property("originalProcessEnabled", &originalP, &glSetField<&C::originalProcessEnabled>,
                   &glGetField<&C::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&C::processEnabled>, &glGetField<&C::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&C::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&C::fnDisableProcess>);
        b.property("Position", &positionP, &glSetField<&C::Position>, &glGetField<&C::Position>, GLFlagsInternalSaved);
        b.property("Goal", &goalP, &glSetField<&C::Goal>, &glGetField<&C::Goal>, GLFlagsInternalSaved);
        b.property("LastDelta", &lastP, &glSetField<&C::LastDelta>, &glGetField<&C::LastDelta>, GLFlagsInternalSaved);
        b.property("Delta", &deltaP, &glSetField<&C::Delta>, &glGetField<&C::Delta>, GLFlagsInternalSaved);
        b.property("Mode", &modeP, &glSetField<&C::Mode>, &glGetField<&C::Mode>, GLFlagsInternalSaved);
        b.property("orig_range_min", &origMinP, &glSetField<&C::orig_range_min>, &glGetField<&C::orig_range_min>,
                   GLFlagsInternalSaved);
        b.property("orig_range_max", &origMaxP, &glSetField<&C::orig_range_max>, &glGetField<&C::orig_range_max>,
                   GLFlagsInternalSaved);
        b.property("skipHotSeat", &skipP, &glSetField<&C::skipHotSeat>, &glGetField<&C::skipHotSeat>, GLFlagsSaved);
        b.property("PositionVsHotseat_SmartWorkaround", &smartP, &glSetField<&C::PositionVsHotseat_SmartWorkaround>,
                   &glGetField<&C::PositionVsHotseat_SmartWorkaround>, GLFlagsSaved);
        b.property("startingPosition", &startP, &glSetField<&C::startingPosition>,
                   &glGetField<&C::startingPosition>, GLFlagsSaved);
        b.property("epsilon", &epsilonP, &glSetField<&C::epsilon>, &glGetField<&C::epsilon>, GLFlagsSaved);
        b.property("startingDeltaPerFrame", &startDeltaP, &glSetField<&C::startingDeltaPerFrame>,
                   &glGetField<&C::startingDeltaPerFrame>, GLFlagsSaved);
        b.property("smoothStop", &smoothP, &glSetField<&C::smoothStop>, &glGetField<&C::smoothStop>, GLFlagsSaved);
        b.property("range_min", &minP, &glSetField<&C::range_min>, &glGetField<&C::range_min>, GLFlagsSaved);
        b.property("range_max", &maxP, &glSetField<&C::range_max>, &glGetField<&C::range_max>, GLFlagsSaved);
        // Registered with flags 0, unlike the range, so the metric choice is not part of a save.
        b.property("Metric", &metricP, &glSetField<&C::metric>, &glGetField<&C::metric>, 0);
        b.function("setPosition", "float", &glCall<&C::setPosition>);
        b.function("setPosition_and_check", "float", &glCall<&C::setPosition_and_check>);
        b.function("setGoal", "float", &glCall<&C::setGoal>);
        b.function("setMaxDeltaPerFrame", "float", &glCall<&C::setMaxDeltaPerFrame>);
        b.function("manualControll", "void", &glCall<&C::manualControll>);
        b.function("setMin", "float", &glCall<&C::setMin>);
        b.function("setMax", "float", &glCall<&C::setMax>);
        b.function("setLastDelta", "float", &glCall<&C::setLastDelta>);
        b.function("countUp", "void", &glCall<&C::countUp>);
        b.function("countDown", "void", &glCall<&C::countDown>);
        sigPosition = b.signal("position", "float");
        sigGoalReached = b.signal("goalReached", "void");
        sigGoalAlreadySetted = b.signal("goalAlreadySetted", "void");
        b.publish();
    }
    return &record;
}
