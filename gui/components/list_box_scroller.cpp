/*
 * Moves a list's scroll position, a fractional row number counted from 1, in answer to keys, the
 * wheel and drags. The input functions only set a state, a mode and a speed; guiListScrollerUpdate
 * then advances the position once per call and publishes it as currentRow plus fraction. The drag
 * tracker keeps its own position, which takes over during a drag and is handed back on release.
 * Motions starting from rest are seeded from currentRow and fraction, so the list continues from
 * where it is shown. The row count must be set before a drag, because it supplies the tracker's
 * range.
 */
#include "gui/components/list_box_scroller.h"

#include <algorithm>
#include <cmath>

namespace GUI {

namespace {

constexpr float kTiny = 0.000001f;

// With range 5, clamping keeps v within 1 to 5, while wrapping turns 6.25 into 1.25 and 0.5 into
// 5.5. A range below 1 counts as 1, which keeps the clamp bounds in order and the fmod divisor
// above zero.
float clampOrWrap(float v, Qd::s32 range, bool wrap)
{
    const float r = static_cast<float>(std::max(range, 1));
    if (!wrap)
        return std::clamp(v, 1.0f, r);
    // Positions run over [1, range + 1).
    float x = std::fmod(v - 1.0f, r);
    // fmod keeps the sign of its first argument, so positions below 1 need one range added.
    if (x < 0)
        x += r;
    return x + 1.0f;
}

// Starts from the shown position and adds to the speed already there, so repeated pushes build up
// unless the caller clears the velocity first.
void startRiraz(sGUIListScroller& s, float velocityChange)
{
    s.state = sGUIListScroller::Riraz;
    s.mode = sGUIListScroller::ModeRiraz;
    s.position = static_cast<float>(s.currentRow) + s.fraction;
    s.velocity += velocityChange;
    s.targetRow = s.stepRow = static_cast<Qd::s32>(s.position + 0.5f);
}

// Leaves state alone; guiListScrollerUpdate turns ModeNone into Idle after the motion.
void stopAt(sGUIListScroller& s, Qd::s32 row)
{
    s.position = static_cast<float>(row);
    s.targetRow = s.stepRow = row;
    s.velocity = 0;
    s.mode = sGUIListScroller::ModeNone;
}

// Speeds up toward stepRow while the distance left exceeds the braking distance, then slows down
// and lands exactly on the row. At speed 4 with deceleration 8 the braking distance is 4 * 4 / 8 /
// 2 = 1 row.
void keyStepMotion(sGUIListScroller& s, float dt)
{
    const sGUIListScrollerSettings& k = s.settings;
    const float goal = static_cast<float>(s.stepRow);
    const float d = std::fabs(goal - s.position);
    if (d <= kTiny) {
        stopAt(s, s.stepRow);
        return;
    }
    const float dir = goal > s.position ? 1.0f : -1.0f;
    float v = s.velocity;
    const bool toward = v * dir >= 0;
    const float braking = k.deceleration > 0 ? v * v / k.deceleration / 2 : 0.0f;
    if (toward && d > braking) {
        float speed = std::fabs(v);
        speed = speed < k.minSpeed ? k.minSpeed : speed + k.acceleration * dt;
        v = dir * std::min(speed, k.maxSpeed);
    } else if (std::fabs(v) > k.minSpeed) {
        // When moving away from the goal, the nearest row sets the braking distance instead, held
        // above zero because the next line divides by it.
        const float distance = toward ? d : std::max(std::fabs(static_cast<float>(s.targetRow) - s.position), kTiny);
        const float brake = v * v / (2 * distance) * dt;
        v = v > 0 ? std::max(v - brake, 0.0f) : std::min(v + brake, 0.0f);
    } else if (!toward) {
        // Slow movement away from the goal is dropped. Within 0.2 of a row it settles at once;
        // otherwise the next update sets off toward the goal from zero speed.
        v = 0;
        if (d < 0.2f) {
            stopAt(s, s.stepRow);
            return;
        }
    } else {
        // Already inside the braking distance and slow: holding the minimum speed keeps the step
        // from dying out short of its row.
        v = dir * k.minSpeed;
    }
    s.velocity = v;
    // A step that would reach or pass the goal in this update ends on it, so it can't swing back
    // and forth around the row.
    if (v * dir > 0 && std::fabs(v * dt) >= d) {
        stopAt(s, s.stepRow);
        return;
    }
    s.position += v * dt;
}

// Coasts with friction until the speed falls to stopSpeed, then makes one last move and ends. The
// position may rest between two rows.
void rirazMotion(sGUIListScroller& s, float dt)
{
    const float speed = std::fabs(s.velocity);
    if (speed < kTiny) {
        s.targetRow = static_cast<Qd::s32>(s.position + 0.5f);
        s.velocity = 0;
        s.mode = sGUIListScroller::ModeNone;
        return;
    }
    if (speed > s.settings.stopSpeed) {
        // Exponential decay makes the speed lost depend on elapsed time, not on how many updates
        // it was split into.
        s.velocity *= std::exp(-s.settings.friction * dt);
        s.position += s.velocity * dt;
        s.stepRow = static_cast<Qd::s32>(std::floor(s.position));
        return;
    }
    const float old = s.position;
    s.position += s.velocity * dt;
    s.targetRow = s.stepRow = static_cast<Qd::s32>(std::floor(s.velocity > 0 ? s.position : old));
    s.velocity = 0;
    s.mode = sGUIListScroller::ModeNone;
}

// The bounds and the wrap every motion ends with.
void finishMotion(sGUIListScroller& s)
{
    s.targetRow = static_cast<Qd::s32>(s.position + 0.5f);
    const Qd::s32 n = std::max(s.count, 1);
    if (s.settings.wrap) {
        // stepRow shifts with the position so that a running key step keeps its distance: with 5
        // rows, position 0.4 heading for row 0 becomes 5.4 heading for row 5.
        if (s.targetRow <= 0) {
            s.targetRow = n;
            s.position += static_cast<float>(n);
            s.stepRow += n;
        } else if (s.targetRow > n) {
            s.targetRow = 1;
            s.position = 1.0f;
            s.stepRow -= n;
        }
    } else if (s.position < 1.0f) {
        // Without wrap, reaching either end also clears the velocity, so the motion ends there.
        stopAt(s, 1);
    } else if (s.position >= static_cast<float>(n)) {
        stopAt(s, n);
    }
    // Lets the next key in: guiListScrollerKeyStep takes one key between motion updates.
    s.keyHandled = 0;
}

// Position 3.25 becomes row 3 and fraction 0.25. Rounding down keeps the fraction from going
// negative, even at 0.7, which gives row 0. The comparison must come before currentRow is
// overwritten.
void takeShownPosition(sGUIListScroller& s, float p)
{
    const Qd::s32 row = static_cast<Qd::s32>(std::floor(p));
    s.changed = row != s.currentRow;
    s.currentRow = row;
    s.fraction = p - static_cast<float>(row);
}

} // namespace

// ---- Drag tracker.

void guiDragTrackerUpdate(sGUIDragTracker& t, float dt)
{
    if (!t.area)
        return;
    t.area->Update(dt);
    cGUITouchAreaBase& a = *t.area;
    const bool dragging = a.dragTouch != -1 && a.dragging;
    if (!dragging) {
        // The last changes are kept, because the release speed is worked out from them after the
        // finger lifts.
        t.dragging = 0;
        return;
    }
    // The first update of a drag only records the starting values, so the position doesn't jump by
    // the touch's absolute place.
    if (!t.dragging) {
        t.dragging = 1;
        t.startX = t.lastX = a.valueX;
        t.startY = t.lastY = a.valueY;
        t.changeX = t.changeY = 0;
        return;
    }
    t.changeX = a.valueX - t.lastX;
    t.changeY = a.valueY - t.lastY;
    t.lastX = a.valueX;
    t.lastY = a.valueY;
    // Values are relative to the area's size, so size times change over cell size gives rows:
    // height 400, change 0.25 and cell 100 move one row. A zero cell size leaves that axis still.
    if (t.cellX != 0)
        t.positionX = clampOrWrap(t.positionX - a.GetWidth() * t.changeX / t.cellX, t.rangeX, t.wrap);
    if (t.cellY != 0)
        t.positionY = clampOrWrap(t.positionY + a.GetHeight() * t.changeY / t.cellY, t.rangeY, t.wrap);
}

void guiDragTrackerSetPosition(sGUIDragTracker& t, float x, float y)
{
    t.positionX = clampOrWrap(x, t.rangeX, t.wrap);
    t.positionY = clampOrWrap(y, t.rangeY, t.wrap);
}

void guiDragTrackerBind(sGUIDragTracker& t)
{
    if (!t.area)
        return;
    if (t.nodeOwner)
        t.area->Bind(t.nodeOwner->movie.Get(), t.nodeOwner->node);
    t.area->axis = static_cast<Qd::u8>(t.axis);
    t.area->valueMode = cGUITouchAreaBase::RelativeSizes;
    t.area->Enable();
}

// Uses only the last update's change, so a finger that rests before lifting gives no speed. The
// result is in the area's units; guiListScrollerUpdate divides it by the cell size to get rows.
float guiDragTrackerReleaseSpeedX(const sGUIDragTracker& t)
{
    return t.area ? 33.0f * t.area->GetWidth() * t.changeX : 0.0f;
}

float guiDragTrackerReleaseSpeedY(const sGUIDragTracker& t)
{
    return t.area ? 33.0f * t.area->GetHeight() * t.changeY : 0.0f;
}

// ---- Scroller.

void guiListScrollerReset(sGUIListScroller& s)
{
    // The area pointer is saved because clearing the tracker would lose it.
    cGUITouchArea* area = s.tracker.area;
    s.position = s.velocity = 0;
    s.count = 0;
    s.targetRow = s.stepRow = 1;
    s.disabled = 1;
    s.mode = sGUIListScroller::ModeNone;
    s.tracker = sGUIDragTracker{};
    s.tracker.area = area;
    s.state = sGUIListScroller::Idle;
}

void guiListScrollerInit(sGUIListScroller& s, const sGUIListScrollerSettings& k)
{
    s.settings = k;
    s.tracker.cellX = k.cellX;
    s.tracker.cellY = k.cellY;
    s.tracker.spare = k.spare;
    s.tracker.nodeOwner = k.nodeOwner;
    s.tracker.axis = k.axis;
    s.tracker.wrap = k.trackerWrap;
    s.vertical = k.vertical;
    s.keyHandled = 0;
    s.currentRow = 1;
    s.fraction = 0;
    s.changed = 0;
}

// Splits the area evenly along the scroll direction: height 400 over 4 rows gives cells of 100. A
// row count of zero or less is ignored, which avoids dividing by zero.
void guiListScrollerSetCellSize(sGUIListScroller& s, Qd::s32 rows)
{
    if (!s.tracker.area || rows <= 0)
        return;
    const float w = s.tracker.area->GetWidth(), h = s.tracker.area->GetHeight();
    if (s.vertical) {
        s.tracker.cellY = h / static_cast<float>(rows);
        s.tracker.cellX = w;
    } else {
        s.tracker.cellX = w / static_cast<float>(rows);
        s.tracker.cellY = h;
    }
}

void guiListScrollerEnable(sGUIListScroller& s)
{
    s.disabled = 0;
    guiDragTrackerBind(s.tracker);
}

void guiListScrollerDisable(sGUIListScroller& s)
{
    s.disabled = 1;
    guiListScrollerSnap(s);
}

void guiListScrollerSetCount(sGUIListScroller& s, Qd::s32 n)
{
    s.count = n;
    s.stepRow = std::min(s.stepRow, n);
    if (s.targetRow > n) {
        stopAt(s, n);
        // A drag carries on, since its position comes from the tracker and not from the row just
        // set.
        if (s.state != sGUIListScroller::Dragging)
            s.state = sGUIListScroller::Idle;
    }
    s.tracker.rangeX = s.vertical ? 1 : n;
    s.tracker.rangeY = s.vertical ? n : 1;
    // Stays at 1 or above even for an empty list, whereas targetRow may drop to 0.
    s.currentRow = std::min(s.currentRow, std::max(n, 1));
}

void guiListScrollerSnap(sGUIListScroller& s)
{
    // Forward motion finishes on the next row, so 3.2 goes to 4; otherwise the current target row
    // is used. The shown row and fraction aren't touched here.
    if (s.velocity > kTiny)
        s.targetRow = static_cast<Qd::s32>(s.position) + 1;
    s.stepRow = s.targetRow;
    s.velocity = 0;
    s.mode = sGUIListScroller::ModeNone;
    s.position = static_cast<float>(s.targetRow);
}

void guiListScrollerStop(sGUIListScroller& s)
{
    if (s.tracker.area)
        s.tracker.area->Reset();
    s.tracker.dragging = 0;
    if (s.state == sGUIListScroller::KeyStep || s.state == sGUIListScroller::Riraz)
        guiListScrollerSnap(s);
    s.state = sGUIListScroller::Idle;
    s.changed = 0;
}

void guiListScrollerHalt(sGUIListScroller& s)
{
    // Must be read before guiListScrollerStop, which may snap the position to a whole row; the
    // list then stays shown where the motion had brought it.
    s.currentRow = static_cast<Qd::s32>(std::floor(s.position));
    s.fraction = s.position - static_cast<float>(s.currentRow);
    guiListScrollerStop(s);
    s.disabled = 1;
    if (s.tracker.area) {
        s.tracker.area->Disable();
        s.tracker.area->Reset();
    }
}

// A motion can turn Idle in the same update that changes the row, so the changed flag keeps that
// last change visible to callers.
bool guiListScrollerIsMoving(const sGUIListScroller& s) { return s.state != sGUIListScroller::Idle || s.changed; }

// A key step counts as idle here; only Riraz and Dragging do not.
bool guiListScrollerIsIdle(const sGUIListScroller& s)
{
    return s.state == sGUIListScroller::Idle || s.state == sGUIListScroller::KeyStep;
}

bool guiListScrollerKeyStep(sGUIListScroller& s, const sGUIKeyEvent& key)
{
    if (s.disabled || s.keyHandled || key.kind == sGUIKeyEvent::Held || s.mode == sGUIListScroller::ModeRiraz)
        return false;
    const sGUIListScrollerSettings& k = s.settings;
    if (key.key == kGUIKeyDown) {
        s.keyHandled = 1;
        if (s.mode == sGUIListScroller::ModeNone)
            s.velocity = k.keySpeed;
        s.mode = sGUIListScroller::ModeKey;
        // Limits how far quick presses can queue up: with targetRow 3, stepRow 5 and runAhead 2,
        // another press leaves stepRow at 5. At the last row without wrap the key is still
        // reported as handled.
        if (k.wrap || s.stepRow < s.count)
            s.stepRow = std::min(std::max(s.targetRow, s.stepRow + 1), s.targetRow + k.runAhead);
        return true;
    }
    if (key.key == kGUIKeyUp) {
        s.keyHandled = 1;
        if (s.mode == sGUIListScroller::ModeNone)
            s.velocity = -k.keySpeed;
        s.mode = sGUIListScroller::ModeKey;
        Qd::s32 row = std::min(s.targetRow, s.stepRow - 1);
        if (!k.wrap)
            row = std::max(row, 1);
        s.stepRow = std::max(row, s.targetRow - k.runAhead);
        return true;
    }
    return false;
}

bool guiListScrollerHandleKey(sGUIListScroller& s, const sGUIKeyEvent& key)
{
    if (s.state == sGUIListScroller::Idle) {
        s.targetRow = s.stepRow = s.currentRow;
        s.position = static_cast<float>(s.currentRow) + s.fraction;
        s.velocity = 0;
        s.mode = sGUIListScroller::ModeNone;
    }
    if (!guiListScrollerKeyStep(s, key))
        return false;
    s.state = sGUIListScroller::KeyStep;
    return true;
}

void guiListScrollerRirazForward(sGUIListScroller& s)
{
    if (s.state == sGUIListScroller::Dragging || !s.touched)
        return;
    startRiraz(s, 30.0f * s.settings.keySpeed);
}

void guiListScrollerRirazBack(sGUIListScroller& s)
{
    if (s.state == sGUIListScroller::Dragging || !s.touched)
        return;
    startRiraz(s, -30.0f * s.settings.keySpeed);
    s.changed = 1;
}

void guiListScrollerOnDrag(sGUIListScroller& s, const sGUIDragEvent& e)
{
    cGUITouchArea* area = s.tracker.area;
    if (!area || s.disabled)
        return;
    const bool wasDragging = area->dragTouch != -1 && area->dragging;
    area->OnDrag(e);
    const bool dragging = area->dragTouch != -1 && area->dragging;
    // Only the update from not dragging to dragging seeds the tracker, and it does so with the
    // shown position, so the list doesn't jump under the finger.
    if (dragging && !wasDragging && s.state != sGUIListScroller::Dragging) {
        s.state = sGUIListScroller::Dragging;
        s.mode = sGUIListScroller::ModeNone;
        s.velocity = 0;
        const float p = static_cast<float>(s.currentRow) + s.fraction;
        guiDragTrackerSetPosition(s.tracker, s.vertical ? 1.0f : p, s.vertical ? p : 1.0f);
    }
    // Claiming the event marks it as taken, even during a drag, when the wheel moves nothing.
    if (e.kind == sGUIDragEvent::Wheel && e.touchId == area->capturedTouch && !(e.flags & sGUIDragEvent::Claimed)) {
        e.flags |= sGUIDragEvent::Claimed;
        if (s.state != sGUIListScroller::Dragging) {
            // Cleared first so that each wheel event sets the speed afresh instead of adding to
            // the last.
            s.velocity = 0;
            startRiraz(s, -30.0f * s.settings.keySpeed * e.dy);
        }
    }
}

void guiListScrollerUpdate(sGUIListScroller& s, float dt)
{
    // Runs before the state is examined, because the Dragging case reads the position and changes
    // it produces.
    guiDragTrackerUpdate(s.tracker, dt);
    switch (s.state) {
    case sGUIListScroller::KeyStep:
    case sGUIListScroller::Riraz:
        if (s.mode == sGUIListScroller::ModeKey)
            keyStepMotion(s, dt);
        else if (s.mode == sGUIListScroller::ModeRiraz)
            rirazMotion(s, dt);
        finishMotion(s);
        takeShownPosition(s, s.position);
        if (s.mode == sGUIListScroller::ModeNone)
            s.state = sGUIListScroller::Idle;
        return;
    case sGUIListScroller::Dragging: {
        const float p = s.vertical ? s.tracker.positionY : s.tracker.positionX;
        takeShownPosition(s, p);
        // While a touch still holds the area the drag goes on; once it is gone, the code below
        // hands position and speed to the Riraz motion, which starts moving on the next update.
        if (s.tracker.area && s.tracker.area->dragTouch != -1)
            return;
        s.mode = sGUIListScroller::ModeRiraz;
        s.position = p;
        // A drag up (y grows) moves toward later rows; along x the tracker's sign is reversed.
        s.velocity = s.vertical ? guiDragTrackerReleaseSpeedY(s.tracker) / std::max(s.tracker.cellY, kTiny)
                                : -guiDragTrackerReleaseSpeedX(s.tracker) / std::max(s.tracker.cellX, kTiny);
        s.targetRow = s.stepRow = static_cast<Qd::s32>(p + 0.5f);
        s.state = sGUIListScroller::Riraz;
        return;
    }
    // Clears the flag, so a row change left by the final motion is reported for one update only.
    default: s.changed = 0; return;
    }
}

} // namespace GUI
