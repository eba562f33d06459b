// Rumble of the current player's pad and the touch pass with the screen
// rectangles and claimed touches of the HUD controls.
#include "table/input/input_state.h"

#include "engine/core/pad.h"

#include <algorithm>
#include <vector>

namespace {

// A screen area owned by a HUD control, found by its key. Touches inside it neither flip nor
// launch.
struct TouchRect {
    Qd::s32 key;
    float x0, x1, y0, y1;
};

// Grown only when a control registers; the per-step pass only scans them.
std::vector<TouchRect> inputTouchRects;
// Ids of touches a control has taken over. inputTouchPass skips processPoint for them, though they
// can still keep a tracked view point alive.
std::vector<Qd::s32> inputClaimedTouches;

// Touch point fields of the pad layer.
constexpr int PointId = 0, PointIsTouch = 1, PointX = 2, PointY = 3, PointPressure = 4;

// Edges count as inside on all four sides, and a rectangle with swapped bounds contains nothing.
bool inside(float x, float y, float x0, float x1, float y0, float y1) { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
bool inside(float x, float y, const float* rect) { return inside(x, y, rect[0], rect[1], rect[2], rect[3]); }

Qd::s32 pointId(const Qd::PadTouchPoint& p) { return static_cast<Qd::s32>(p.v[PointId]); }

bool claimed(Qd::s32 id) {
    return std::find(inputClaimedTouches.begin(), inputClaimedTouches.end(), id) != inputClaimedTouches.end();
}

// Separates a new touch from a held one by looking for its id in pad 0's previous list.
bool inPrevious(Qd::s32 id) {
    const Qd::PadTouchList& prev = Qd::qdPad(0).previousTouches[0];
    for (Qd::s32 i = 0; i < prev.count && i < Qd::kPadMaxTouches; ++i)
        if (pointId(prev.points[i]) == id)
            return true;
    return false;
}

// Adds one unclaimed point to the record. It only raises flags and values, so it never cancels
// what the pad bindings set.
void processPoint(InputState& r, const Qd::PadTouchPoint& p) {
    const float x = p.v[PointX], y = p.v[PointY], pressure = p.v[PointPressure];
    const bool realTouch = p.v[PointIsTouch] != 0.0f;
    const bool inView = inside(x, y, viewTouchRect);
    const bool inPause = inside(x, y, pauseTouchRect);
    // Starts with the view and pause areas and then adds each control's rectangle, so pressing a
    // button on screen does not also flip or launch.
    bool excluded = inView || inPause;
    for (const TouchRect& t : inputTouchRects)
        excluded = excluded || inside(x, y, t.x0, t.x1, t.y0, t.y1);
    // Sideways position as the player sees it, in 0..1. With rotation 2, x = 0.2 becomes u = 0.8
    // and works the right flipper.
    float u = x;
    switch (inputSettings.displayRotation & 3) {
    case 1: u = y; break;
    case 2: u = 1.0f - x; break;
    case 3: u = 1.0f - y; break;
    default: break;
    }
    // The band from 0.4 to 0.6 belongs to neither flipper. Points that are not real touches never
    // flip.
    const bool left = !excluded && realTouch && u < 0.4f;
    const bool right = !excluded && realTouch && u > 0.6f;
    r.activity = true;
    if (left) {
        r.leftFlipper = true;
        r.leftFlipperValue = r.leftFlipperValue > pressure ? r.leftFlipperValue : pressure;
    }
    if (right) {
        r.rightFlipper = true;
        r.rightFlipperValue = r.rightFlipperValue > pressure ? r.rightFlipperValue : pressure;
    }
    // Presses are for new points only; a finger resting on the screen would otherwise launch or
    // pause on every step.
    if (!inPrevious(pointId(p))) {
        if (!excluded && touchLaunches)
            r.launchTrigger = true;
        if (inView)
            r.viewPressed = true;
        if (inPause)
            r.buttonsPressed |= InputStart;
    }
    // Tests the record rather than this point, so a launch set earlier by the pad also reads as
    // button A.
    if (r.launchTrigger) {
        r.buttons |= InputA;
        r.buttonsPressed |= InputA;
    }
    if (inView) {
        if (realTouch)
            viewTouchActive = true;
        else if (trackedViewTouch == 255)
            trackedViewTouch = static_cast<Qd::u8>(pointId(p) & 0xFF);
        r.viewHeld = true;
    }
}

} // namespace

void inputResetTouchLists() {
    inputTouchRects.clear();
    inputClaimedTouches.clear();
}

void inputTouchPass(InputState& r) {
    if (guiOwnsTouch || !inputSettings.touchControl)
        return;
    viewTouchActive = false;
    // Sampled before the loop because processPoint may start tracking during it. A point first
    // seen now counts through this flag; on later steps it must be found again through stillHeld.
    const bool noneTracked = trackedViewTouch == 255;
    bool stillHeld = false;
    const Qd::PadTouchList& now = Qd::qdPad(0).touches[0];
    for (Qd::s32 i = 0; i < now.count && i < Qd::kPadMaxTouches; ++i) {
        const Qd::PadTouchPoint& p = now.points[i];
        const Qd::s32 id = pointId(p);
        // Both sides are cut to eight bits since only the low byte was stored: id 300 is tracked
        // as 44 and still matches.
        if (static_cast<Qd::s8>(id) == static_cast<Qd::s8>(trackedViewTouch) && p.v[PointIsTouch] == 0.0f)
            stillHeld = true;
        if (!claimed(id))
            processPoint(r, p);
    }
    // The tracked point keeps the view held even after it leaves the view rectangle. Once it is
    // gone from the list, tracking ends.
    if ((noneTracked || stillHeld) && trackedViewTouch != 255) {
        lastInputFromPad = false;
        r.viewHeld = true;
        viewTouchActive = false;
    } else {
        trackedViewTouch = 255;
    }
}

// Keeps one rectangle per key: a known key is updated in place, which lets a control call this
// again when it moves.
void inputSetTouchRect(Qd::s32 key, float x0, float x1, float y0, float y1) {
    const Qd::s32 i = inputFindTouchRect(key);
    if (i >= 0)
        inputTouchRects[static_cast<size_t>(i)] = TouchRect{key, x0, x1, y0, y1};
    else
        inputTouchRects.push_back(TouchRect{key, x0, x1, y0, y1});
}

void inputRemoveTouchRect(Qd::s32 key) {
    const Qd::s32 i = inputFindTouchRect(key);
    // An unknown key is ignored. Erasing shifts the later entries, so indexes from
    // inputFindTouchRect do not survive a removal.
    if (i >= 0)
        inputTouchRects.erase(inputTouchRects.begin() + i);
}

Qd::s32 inputFindTouchRect(Qd::s32 key) {
    for (size_t i = 0; i < inputTouchRects.size(); ++i)
        if (inputTouchRects[i].key == key)
            return static_cast<Qd::s32>(i);
    return -1;
}

Qd::s32 inputTouchRectCount() { return static_cast<Qd::s32>(inputTouchRects.size()); }

void inputAddTouchZone(Qd::s32 touchId) {
    // Without duplicates, a single inputRemoveTouchZone releases the touch.
    if (!claimed(touchId))
        inputClaimedTouches.push_back(touchId);
}

void inputRemoveTouchZone(Qd::s32 touchId) {
    auto it = std::find(inputClaimedTouches.begin(), inputClaimedTouches.end(), touchId);
    if (it != inputClaimedTouches.end())
        inputClaimedTouches.erase(it);
}

void inputClearTouchZones() { inputClaimedTouches.clear(); }
Qd::s32 inputTouchZoneCount() { return static_cast<Qd::s32>(inputClaimedTouches.size()); }

// ---- Rumble

void inputSetRumble(Qd::u32 left, Qd::u32 right) {
    // In all-pads mode no single pad belongs to the player, so no rumble is requested.
    if (assignedPad[0] < 0)
        return;
    const Qd::s32 pad = inputCurrentRecord == &inputRecords[0] ? assignedPad[0] : assignedPad[1];
    if (pad < 0 || pad >= Qd::kPadCount)
        return;
    Qd::PadRecord& p = Qd::qdPad(pad);
    const bool on = inputSettings.vibration;
    // Speeds are capped at 65535, so 70000 becomes 65535. With vibration switched off, zero is
    // requested instead of returning early.
    p.requestedLeft = on ? static_cast<Qd::s32>(std::min<Qd::u32>(left, 65535)) : 0;
    p.requestedRight = on ? static_cast<Qd::s32>(std::min<Qd::u32>(right, 65535)) : 0;
    Qd::qdPadUpdateVibration(p, pad);
}

bool inputStopAllRumble() {
    bool result = true;
    for (Qd::s32 i = 0; i < Qd::kPadCount; ++i) {
        Qd::PadRecord& p = Qd::qdPad(i);
        // Requests are cleared even on pads that need no send, so an old request does not remain.
        p.requestedLeft = p.requestedRight = 0;
        if (p.sentLeft == 0 && p.sentRight == 0)
            continue;
        Qd::OsPads* backend = Qd::qdPadsBackend();
        // A missing backend counts as a failed send.
        result = backend && backend->setVibration(i, 0, 0);
        // A refused send keeps the last sent speeds, so the next stop retries.
        if (result)
            p.sentLeft = p.sentRight = 0;
    }
    return result;
}
