/*
 * Turns polled pad, touch, mouse and keyboard state into GUI events, once per Translate, by
 * comparing each poll with the state kept from the one before. Pad, touch and mouse events go to
 * the layers, starting from the last in the list, unless a handler has captured the touch;
 * keyboard events go to a single keyboard handler. Each finger is followed twice under one id, as
 * a touch with press, move and release and as a gesture that becomes a tap, drag or swipe. A
 * source must be set before Translate, which uses it unchecked. The functions at the end add a
 * world-space ray to touch and drag events.
 */
#include "gui/framework/input_translator.h"

#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "engine/scene/camera.h"
#include "gui/framework/gui.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/screen.h"
#include "gui/framework/touch_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GUI {

namespace {

// Stick slots of the pad record: left x, left y, right x, right y.
constexpr Qd::s32 kStickSlot = 17;
constexpr float kStickThreshold = 0.8f;

// Pairs one bit of the button word with the GUI key it sends. The top four bits of the map are no
// buttons: StepPads sets them from the right stick.
struct PadKey {
    Qd::u32 bit;
    Qd::s32 key;
};
constexpr PadKey kPadMap[cGUIInputTranslator::kPadKeys] = {
    {0x1, 0},         {0x2, 1},          {0x4, 2},          {0x8, 3},          {0x80, 7},         {0x10, 4},
    {0x40, 6},        {0x20, 5},         {0x2000, 14},      {0x4000, 15},      {0x1000, 12},      {0x800, 11},
    {0x10000000, 28}, {0x20000000, 29},  {0x40000000, 30},  {0x80000000u, 31},
};
// The index is the GUI keyboard key and the value the engine's key code, so entry 5,
// kGUIKeyboardEnter, is 13. The order has to follow that enum, because Init uses the index as the
// code.
constexpr Qd::s32 kEngineKeys[cGUIInputTranslator::kKeyboardKeys] = {39, 41, 40, 42, 65, 13, 27, 8, 9, 33, 34};

// A NaN or infinite reading counts as a centred stick; finite values pass unchanged.
float clampedStick(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

cGUIInputSource::Pad cGUIEngineInputSource::GetPad(Qd::s32 index)
{
    Pad p;
    if (index < 0 || index >= Qd::kPadCount)
        return p;
    const Qd::PadRecord& r = Qd::qdPad(index);
    p.connected = r.connected != 0;
    p.buttons = r.mask;
    p.leftX = r.analog[kStickSlot];
    p.leftY = r.analog[kStickSlot + 1];
    p.rightX = r.analog[kStickSlot + 2];
    p.rightY = r.analog[kStickSlot + 3];
    return p;
}

Qd::u32 cGUIEngineInputSource::KeyButtons(Qd::s32 index, Qd::s32 engineKey)
{
    if (index < 0 || index >= Qd::kPadCount || engineKey < 0 || engineKey >= Qd::kKeyCodeCount)
        return 0;
    // The pad buttons this key is bound to, which StepPads uses to mask out keys a keyboard
    // handler has taken.
    return Qd::qdPad(index).keyMasks[engineKey];
}

Qd::Display* cGUIEngineInputSource::Source() const
{
    // An explicitly set display wins over the first display of pad 0. The result may be null, and
    // both callers check for that.
    if (display)
        return display;
    const Qd::PadRecord& r = Qd::qdPad(0);
    return r.displayCount > 0 ? r.displays[0] : nullptr;
}

bool cGUIEngineInputSource::KeyDown(Qd::s32 engineKey)
{
    Qd::Display* d = Source();
    return d && d->keyDown(engineKey);
}

void cGUIEngineInputSource::GetTouches(std::vector<Touch>& out)
{
    out.clear();
    const Qd::PadRecord& r = Qd::qdPad(0);
    for (const Qd::PadTouchList& list : r.touches) {
        // The reported count is capped so that the loop cannot run past the points array.
        Qd::s32 n = std::min(list.count, Qd::kPadMaxTouches);
        for (Qd::s32 i = 0; i < n; ++i) {
            const float* v = list.points[i].v;
            // The id is converted to an integer below, which is undefined for a value that is not
            // finite.
            if (!std::isfinite(v[0]) || !std::isfinite(v[2]) || !std::isfinite(v[3]))
                continue;
            out.push_back(Touch{static_cast<Qd::s32>(v[0]), v[2], v[3]});
        }
    }
}

void cGUIEngineInputSource::GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& wheel)
{
    Qd::Display* d = Source();
    if (!d) {
        x = y = wheel = 0;
        return;
    }
    x = d->mouseX();
    y = d->mouseY();
    // This is a running total, not a step; StepMouse takes the difference.
    wheel = d->wheelTotal();
}

cGUIInputTranslator::cGUIInputTranslator() { Init(nullptr); }

void cGUIInputTranslator::Init(cGUIParamHolder* holder)
{
    m_holder = holder;
    m_height = holder ? holder->GetDisplayHeight() : 768;
    m_width = holder ? holder->GetDisplayWidth() : 1024;
    cGUIOrientation o = holder ? holder->GetOrientation() : cGUIOrientation{};
    displayQuarterTurns = o.display;
    userQuarterTurns = o.user;
    bool swapped = holder && holder->IsConfirmSwapped();
    for (Qd::s32 i = 0; i < kPadKeys; ++i) {
        padBits[i] = kPadMap[i].bit;
        padKeys[i] = kPadMap[i].key;
    }
    // Entries 0 and 1 carry kGUIKeyAccept and kGUIKeyBack, so exchanging their keys swaps confirm
    // and back while the button bits stay as they are.
    if (swapped) {
        padKeys[0] = 1;
        padKeys[1] = 0;
    }
    // Slots beyond the known keys get engine key 0 and code -1, and StepKeyboard skips them on
    // either value.
    for (Qd::s32 i = 0; i < 32; ++i) {
        engineKeys[i] = i < kKeyboardKeys ? kEngineKeys[i] : 0;
        keyboardCodes[i] = i < kKeyboardKeys ? i : -1;
    }
    keyboardHandler = holder ? holder->GetKeyboardRoot() : nullptr;
    if (!keyboardHandler)
        keyboardHandler = holder ? holder->GetKeyboardDispatcher() : nullptr;
    // Thresholds scale up on screens lower than 768 pixels.
    float c = m_height > 0 ? 768.0f / static_cast<float>(m_height) : 1.0f;
    if (c < 1.0f)
        c = 1.0f;
    // A height of 384 gives c = 2 and d = 11, so the thresholds become 0.011 and 0.077. At 768 or
    // more d is 1, leaving 0.001 and 0.007. They are fractions of the screen, like the touch
    // coordinates.
    float d = (c - 1.0f) * 10.0f + 1.0f;
    smallThreshold = 0.001f * d;
    swipeThreshold = 0.007f * d;
    runningTime = 0;
    keyboardTime = 0;
    activePad = -1;
    suspendCount = 0;
    touchSuspended = keyboardSuspended = mouseSuspended = 0;
    Reset();
}

void cGUIInputTranslator::Reset()
{
    // A handler may ask for a reset while the steps are walking the touch and gesture lists.
    // Clearing them there would invalidate the iterators in use, so Translate does it at its end.
    if (m_translating) {
        m_resetPending = 1;
        return;
    }
    m_resetPending = 0;
    std::memset(previous, 0, sizeof previous);
    std::memset(held, 0, sizeof held);
    std::memset(nextRepeat, 0, sizeof nextRepeat);
    std::memset(interval, 0, sizeof interval);
    keyboardPrevious = keyboardHeld = 0;
    std::memset(keyboardNextRepeat, 0, sizeof keyboardNextRepeat);
    std::memset(keyboardInterval, 0, sizeof keyboardInterval);
    touches.clear();
    gestures.clear();
    mouseState = 0;
    mouseWheel = 0;
    // The current pointer and wheel total become the new baseline. Otherwise the next step would
    // report the whole wheel total as one scroll.
    if (m_source) {
        Qd::s32 x, y, w;
        m_source->GetMouse(x, y, w);
        mouseX = x;
        mouseY = y;
        mouseWheel = w;
    }
}

bool cGUIInputTranslator::IsPadConnected()
{
    // A chosen active pad is the only one that counts; with -1 any connected pad will do.
    if (activePad >= 0)
        return m_source->GetPad(activePad).connected;
    for (Qd::s32 i = 0; i < kPads; ++i)
        if (m_source->GetPad(i).connected)
            return true;
    return false;
}

void cGUIInputTranslator::Suspend()
{
    // Calls nest: only the first Suspend sets the flags and only the matching last Resume clears
    // them. A Resume too many is ignored.
    if (suspendCount++ == 0)
        touchSuspended = keyboardSuspended = mouseSuspended = 1;
}

void cGUIInputTranslator::Resume()
{
    if (suspendCount == 0)
        return;
    if (--suspendCount == 0)
        touchSuspended = keyboardSuspended = mouseSuspended = 0;
}

void cGUIInputTranslator::Translate(float dt, const std::vector<cGUILayer*>& layers, cGUIOrientation)
{
    // A NaN added to the running time would stay there and make every later repeat comparison
    // false.
    if (!std::isfinite(dt) || dt < 0.0f)
        dt = 0.0f;
    runningTime += dt;
    m_translating = 1;
    // Pads go before the keyboard, so KeyboardTaken sees the focus as it was before this step's
    // keys are handled. The mouse goes after the touches because it tests whether any finger is
    // down.
    StepPads(layers);
    StepTouches(layers);
    StepMouse(layers);
    StepKeyboard(dt);
    m_translating = 0;
    if (m_resetPending)
        Reset();
}

void cGUIInputTranslator::SendKey(const std::vector<cGUILayer*>& layers, Qd::u16 kind, Qd::u16 source, Qd::s32 key)
{
    sGUIKeyEvent e;
    e.kind = kind;
    e.source = source;
    e.key = key;
    // The last layer is asked first, and the first one to handle the key ends the search.
    for (size_t i = layers.size(); i-- > 0;)
        if (layers[i]->AcceptsInput() && layers[i]->HandleKey(e))
            return;
}

bool cGUIInputTranslator::KeyboardTaken() const
{
    if (!keyboardHandler || keyboardSuspended)
        return false;
    // A focusable dispatcher takes the keys while it focuses a handler; any
    // other handler (an overlay's in the root) takes them all.
    auto takes = [](cGUIKeyboardEventHandler* h) {
        auto* d = dynamic_cast<cGUIFocusableKeyboardEventDispatcher*>(h);
        return !d || d->focusedHandler != nullptr;
    };
    auto* root = dynamic_cast<cGUIKeyboardEventDispatcher*>(keyboardHandler);
    if (!root)
        return takes(keyboardHandler);
    // One handler that takes keys is enough. An empty root takes none, which leaves the pad
    // buttons unmasked.
    for (cGUIKeyboardEventHandler* h : root->handlers)
        if (takes(h))
            return true;
    return false;
}

void cGUIInputTranslator::StepPads(const std::vector<cGUILayer*>& layers)
{
    for (Qd::s32 p = 0; p < kPads; ++p) {
        if (activePad >= 0 && p != activePad)
            continue;
        cGUIInputSource::Pad pad = m_source->GetPad(p);
        // The top four bits are cleared because the right stick uses them below.
        Qd::u32 b = pad.buttons & 0x0FFFFFFFu;
        // While a keyboard handler takes the keyboard's keys, a button one of
        // them is bound to (the table's Return as pad A) would reach the
        // menus a second time.
        if (KeyboardTaken())
            for (Qd::s32 i = 0; i < kKeyboardKeys; ++i)
                if (engineKeys[i] > 0 && m_source->KeyDown(engineKeys[i]))
                    b &= ~m_source->KeyButtons(p, engineKeys[i]);
        // The left stick sets the same bits as four of the buttons, so both share one press and
        // repeat state: lx = -0.9 sets 0x40, which sends kGUIKeyLeft.
        float lx = clampedStick(pad.leftX), ly = clampedStick(pad.leftY);
        float rx = clampedStick(pad.rightX), ry = clampedStick(pad.rightY);
        if (lx < -kStickThreshold)
            b |= 0x40;
        if (lx > kStickThreshold)
            b |= 0x20;
        if (ly > kStickThreshold)
            b |= 0x80;
        if (ly < -kStickThreshold)
            b |= 0x10;
        if (rx < -kStickThreshold)
            b |= 0x10000000u;
        if (rx > kStickThreshold)
            b |= 0x20000000u;
        if (ry > kStickThreshold)
            b |= 0x40000000u;
        if (ry < -kStickThreshold)
            b |= 0x80000000u;
        // Bits down now but not in the last step: with prev 0x1 and b 0x3, fresh is 0x2.
        Qd::u32 prev = previous[p];
        Qd::u32 fresh = b & ~prev;
        // Held: newly pressed bits join, released bits leave.
        held[p] = (held[p] | fresh) & b;
        previous[p] = b;
        for (Qd::s32 i = 0; i < kPadKeys; ++i) {
            Qd::u32 m = padBits[i];
            Qd::s32 k = padKeys[i];
            if (fresh & m) {
                nextRepeat[p][k] = runningTime + kFirstRepeat;
                interval[p][k] = kFirstRepeat;
                // Only sending stops during a suspension. The state is still tracked, so a button
                // pressed meanwhile does not arrive as a new Press after Resume.
                if (suspendCount == 0)
                    SendKey(layers, sGUIKeyEvent::Press, static_cast<Qd::u16>(p), k);
            } else if (held[p] & m) {
                bool due = runningTime >= nextRepeat[p][k];
                if (due) {
                    // Each repeat scales the last interval by kRepeatFactor, with kMinRepeat as
                    // the lower bound. The next one is timed from now rather than from the missed
                    // due time, so a long step yields one repeat, not a burst.
                    interval[p][k] = std::max(interval[p][k] * kRepeatFactor, kMinRepeat);
                    nextRepeat[p][k] = runningTime + interval[p][k];
                }
                if (suspendCount == 0) {
                    if (due)
                        SendKey(layers, sGUIKeyEvent::Repeat, static_cast<Qd::u16>(p), k);
                    // Held goes out on every step after the press, following the Repeat when both
                    // fall together.
                    SendKey(layers, sGUIKeyEvent::Held, static_cast<Qd::u16>(p), k);
                }
            }
        }
    }
}

void cGUIInputTranslator::StepKeyboard(float dt)
{
    keyboardTime += dt;
    Qd::u32 b = 0;
    // The code test also guards the shift below, which is undefined for -1.
    for (Qd::s32 i = 0; i < 32; ++i)
        if (keyboardCodes[i] >= 0 && engineKeys[i] > 0 && m_source->KeyDown(engineKeys[i]))
            b |= 1u << keyboardCodes[i];
    Qd::u32 prev = keyboardPrevious;
    Qd::u32 fresh = b & ~prev;
    keyboardHeld = (keyboardHeld | fresh) & b;
    keyboardPrevious = b;
    // As with the pads, key state is tracked even when nothing can be sent.
    bool send = keyboardHandler && !keyboardSuspended;
    for (Qd::s32 c = 0; c < kKeyboardKeys; ++c) {
        Qd::u32 m = 1u << c;
        sGUIKeyEvent e;
        e.source = sGUIKeyEvent::kKeyboardSource;
        e.key = c;
        if (fresh & m) {
            keyboardNextRepeat[c] = keyboardTime + kFirstRepeat;
            keyboardInterval[c] = kFirstRepeat;
            e.kind = sGUIKeyEvent::Press;
            if (send)
                keyboardHandler->HandleKey(e);
        } else if (keyboardHeld & m) {
            if (keyboardTime >= keyboardNextRepeat[c]) {
                keyboardInterval[c] = std::max(keyboardInterval[c] * kRepeatFactor, kMinRepeat);
                keyboardNextRepeat[c] = keyboardTime + keyboardInterval[c];
                e.kind = sGUIKeyEvent::Repeat;
                if (send)
                    keyboardHandler->HandleKey(e);
            }
            e.kind = sGUIKeyEvent::Held;
            if (send)
                keyboardHandler->HandleKey(e);
        }
    }
}

// ---- Touch.

void cGUIInputTranslator::Rotate(float& x, float& y) const
{
    // Turns a point of the 0..1 square by quarter turns: one turn takes (0.25, 0) to (1, 0.25).
    // The copies are needed because x is overwritten before y is computed from it.
    float ox = x, oy = y;
    switch (userQuarterTurns & 3) {
    case 1: x = 1.0f - oy; y = ox; break;
    case 2: x = 1.0f - ox; y = 1.0f - oy; break;
    case 3: x = oy; y = 1.0f - ox; break;
    default: break;
    }
}

void cGUIInputTranslator::SendTouch(const std::vector<cGUILayer*>& layers, const TrackedTouch& t, Qd::s32 kind, float x,
                                    float y)
{
    // Noted before the suspension test, so suspended touches still count as recent activity.
    lastTouchTime = runningTime;
    if (touchSuspended)
        return;
    sGUITouchEvent e;
    e.flags = t.primary ? 0 : sGUITouchEvent::Secondary;
    e.touchId = t.touch.id;
    e.kind = kind;
    // Positions are fractions of the display: 0.5 on a width of 1024 gives pixel 512.
    e.x = static_cast<Qd::s32>(static_cast<float>(m_width) * x);
    e.y = static_cast<Qd::s32>(static_cast<float>(m_height) * y);
    // A capturing handler gets the touch alone; the layers are not asked, not even about
    // AcceptsInput.
    if (t.captured) {
        t.captured->OnTouch(e);
        return;
    }
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if ((*it)->AcceptsInput() && (*it)->HandleTouch(e))
            return;
}

bool cGUIInputTranslator::SendDrag(const std::vector<cGUILayer*>& layers, Gesture& g, Qd::s32 kind, Qd::u32 flags)
{
    if (touchSuspended)
        return false;
    sGUIDragEvent e;
    e.touchId = g.touchId;
    e.kind = kind;
    e.flags = flags;
    e.x = static_cast<Qd::s32>(static_cast<float>(m_width) * g.x);
    e.y = static_cast<Qd::s32>(static_cast<float>(m_height) * g.y);
    e.dx = g.dx;
    e.dy = g.dy;
    if (g.captured) {
        g.captured->OnDrag(e);
    } else {
        // Unlike a touch, a drag reaches every layer that accepts input. Claimed does not stop the
        // round; it only comes back as the result, which makes the move steps leave out their axis
        // events.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if ((*it)->AcceptsInput())
                (*it)->HandleDrag(e);
    }
    return (e.flags & sGUIDragEvent::Claimed) != 0;
}

void cGUIInputTranslator::StartGesture(const std::vector<cGUILayer*>& layers, const TrackedTouch& t)
{
    Gesture g;
    g.touchId = t.touch.id;
    g.x = g.startX = t.touch.x;
    g.y = g.startY = t.touch.y;
    g.startTime = NowMs();
    gestures.push_back(g);
    SendDrag(layers, gestures.back(), sGUIDragEvent::Began, 0);
}

void cGUIInputTranslator::DragStep(const std::vector<cGUILayer*>& layers, Gesture& g, float x, float y)
{
    // Both points are rotated before subtracting, so the deltas follow the user's orientation
    // while the stored position stays unrotated. The sign is old minus new: moving from 0.50 to
    // 0.40 without rotation gives dx = 0.10.
    float nx = x, ny = y, cx = g.x, cy = g.y;
    Rotate(nx, ny);
    Rotate(cx, cy);
    float dx = cx - nx, dy = cy - ny;
    // The stored position is not moved here, so slow motion adds up over several steps until it
    // passes the threshold.
    if (std::sqrt(dx * dx + dy * dy) < smallThreshold)
        return;
    g.x = x;
    g.y = y;
    g.dx = dx;
    g.dy = dy;
    if (SendDrag(layers, g, sGUIDragEvent::Move, 0))
        return;
    AxisSteps(layers, g, std::fabs(dx), std::fabs(dy), 1.01f, 2);
}

// Locks a gesture to one axis and then reports steps along it. The phase is firstPhase while
// undecided, one more for horizontal and two more for vertical: 2, 3, 4 for drags and 5, 6, 7 for
// swipes. With ratio 2, deltas of 0.03 and 0.01 lock horizontal, while 0.03 and 0.02 leave it open
// for the next move.
void cGUIInputTranslator::AxisSteps(const std::vector<cGUILayer*>& layers, Gesture& g, float ax, float ay, float ratio,
                                    int firstPhase)
{
    if (g.phase == firstPhase) {
        // Testing for zero first avoids the division; two zero deltas count as horizontal.
        if (ay == 0.0f || ax / ay > ratio) {
            SendDrag(layers, g, sGUIDragEvent::HorizontalStep, 0);
            g.phase = firstPhase + 1;
        } else if (ax == 0.0f || ay / ax > ratio) {
            SendDrag(layers, g, sGUIDragEvent::VerticalStep, 0);
            g.phase = firstPhase + 2;
        }
    } else if (g.phase == firstPhase + 1) {
        if (ax > smallThreshold)
            SendDrag(layers, g, sGUIDragEvent::HorizontalStep, 0);
    } else if (g.phase == firstPhase + 2) {
        if (ay > smallThreshold)
            SendDrag(layers, g, sGUIDragEvent::VerticalStep, 0);
    }
}

void cGUIInputTranslator::MoveGesture(const std::vector<cGUILayer*>& layers, Gesture& g, float x, float y)
{
    // State -1 is undecided, 2 a drag and 5 a swipe. The first move past the small threshold
    // decides: with 0.001 and 0.007, a distance of 0.005 starts a drag and 0.01 a swipe.
    if (g.state == -1) {
        float ddx = x - g.startX, ddy = y - g.startY;
        float dist = std::sqrt(ddx * ddx + ddy * ddy);
        if (dist > swipeThreshold) {
            g.state = 5;
            g.phase = 5;
        } else if (dist > smallThreshold) {
            g.state = 2;
            g.phase = 2;
            // With the current point as the base, the DragStep below sees no movement and sends
            // nothing; deltas count from here on.
            g.x = x;
            g.y = y;
            DragStep(layers, g, x, y);
            return;
        } else {
            return;
        }
    }
    if (g.state == 2) {
        DragStep(layers, g, x, y);
        return;
    }
    // Swipe.
    float nx = x, ny = y, cx = g.x, cy = g.y;
    Rotate(nx, ny);
    Rotate(cx, cy);
    float dx = cx - nx, dy = cy - ny;
    float len = std::sqrt(dx * dx + dy * dy);
    // A finger that has not moved keeps its swipe, and the Move below repeats the last deltas.
    if (len > 1e-10f) {
        // A swipe that slows below the small threshold, or moves on after more than a second,
        // turns into a drag for good.
        if (len < smallThreshold || NowMs() - g.startTime > 1000) {
            g.state = 2;
            // Carries the locked axis over: 6 becomes 3, 7 becomes 4 and the open phase 5 becomes
            // 2.
            g.phase = g.phase == 6 ? 3 : g.phase == 7 ? 4 : 2;
            DragStep(layers, g, x, y);
            return;
        }
        g.x = x;
        g.y = y;
        g.dx = dx;
        g.dy = dy;
    }
    if (SendDrag(layers, g, sGUIDragEvent::Move, 0))
        return;
    AxisSteps(layers, g, std::fabs(g.dx), std::fabs(g.dy), 2.0f, 5);
}

void cGUIInputTranslator::EndGesture(const std::vector<cGUILayer*>& layers, Qd::s32 touchId)
{
    auto it = std::find_if(gestures.begin(), gestures.end(), [&](const Gesture& g) { return g.touchId == touchId; });
    if (it == gestures.end())
        return;
    // The copy stays valid after the erase and is what the last event is built from.
    Gesture g = *it;
    gestures.erase(it);
    // Swipe phases 5, 6 and 7 equal the values of SwipeEnded, HorizontalSwipeEnded and
    // VerticalSwipeEnded, so renumbering either side breaks this. The other two states replace the
    // kind below.
    Qd::s32 kind = g.phase;
    if (g.state == -1)
        kind = sGUIDragEvent::Tap;
    else if (g.state == 2)
        kind = sGUIDragEvent::DragEnded;
    SendDrag(layers, g, kind, sGUIDragEvent::Last);
}

void cGUIInputTranslator::StepTouches(const std::vector<cGUILayer*>& layers)
{
    // Read again on each step, so a turned or resized display applies to this step's events.
    if (m_holder) {
        cGUIOrientation o = m_holder->GetOrientation();
        displayQuarterTurns = o.display;
        userQuarterTurns = o.user;
        m_width = m_holder->GetDisplayWidth();
        m_height = m_holder->GetDisplayHeight();
    }
    m_source->GetTouches(m_scratch);
    if (m_scratch.size() > static_cast<size_t>(kMaxTouches))
        m_scratch.resize(kMaxTouches);
    bool anyPrimary = false;
    for (const TrackedTouch& t : touches)
        anyPrimary = anyPrimary || t.primary;
    // New touches are appended beyond this count, which keeps the sweep for ended touches from
    // taking them as missing.
    size_t before = touches.size();
    for (const cGUIInputSource::Touch& touch : m_scratch) {
        auto it = std::find_if(touches.begin(), touches.end(), [&](const TrackedTouch& t) { return t.touch.id == touch.id; });
        if (it != touches.end()) {
            if (it->seen)
                continue; // the same id twice in one list
            it->seen = 1;
            TrackedTouch copy = *it;
            SendTouch(layers, copy, sGUITouchEvent::Move, touch.x, touch.y);
            auto g = std::find_if(gestures.begin(), gestures.end(), [&](const Gesture& x) { return x.touchId == touch.id; });
            if (g != gestures.end())
                MoveGesture(layers, *g, touch.x, touch.y);
            continue;
        }
        TrackedTouch t;
        t.touch = touch;
        t.primary = anyPrimary ? 0 : 1;
        // Entered before the Press is sent, so that a handler can already Capture the touch while
        // handling it.
        touches.push_back(t);
        SendTouch(layers, t, sGUITouchEvent::Press, touch.x, touch.y);
        StartGesture(layers, t);
    }
    // Touches of earlier steps not reported now have ended.
    for (size_t i = 0; i < before && i < touches.size();) {
        if (touches[i].seen) {
            // Cleared for the next step, where a touch has to be reported again to stay.
            touches[i].seen = 0;
            ++i;
            continue;
        }
        TrackedTouch t = touches[i];
        // The gesture ends first, so its Last event comes before the touch's Release.
        EndGesture(layers, t.touch.id);
        touches.erase(touches.begin() + static_cast<std::ptrdiff_t>(i));
        // The erase moved the new touches down by one, so the limit has to follow.
        --before;
        SendTouch(layers, t, sGUITouchEvent::Release, t.touch.x, t.touch.y);
    }
}

void cGUIInputTranslator::StepMouse(const std::vector<cGUILayer*>& layers)
{
    Qd::s32 x = 0, y = 0, wheel = 0;
    m_source->GetMouse(x, y, wheel);
    // State 2 means fingers were down, 1 that hovering waits for the mouse to move, and 0 that it
    // hovers. This keeps the pointer from hovering after a touch until the mouse itself is used.
    if (!touches.empty())
        mouseState = 2;
    if (mouseState == 2) {
        mouseX = x;
        mouseY = y;
        mouseState = 1;
    } else {
        // Measured against the last step, in pixels on either axis: from 100, 102 is still resting
        // and 103 has moved.
        bool moved = std::abs(x - mouseX) > 2 || std::abs(y - mouseY) > 2;
        mouseX = x;
        mouseY = y;
        if (mouseState != 1 || moved) {
            mouseState = 0;
            if (moved)
                lastMouseTime = runningTime;
            if (!mouseSuspended) {
                sGUITouchEvent e;
                e.touchId = sGUITouchEvent::kMouseId;
                e.kind = sGUITouchEvent::Hover;
                // A pointer left resting keeps what it hovers but takes no
                // new focus: the keys keep theirs.
                if (!moved)
                    e.flags |= sGUITouchEvent::Resting;
                e.x = x;
                e.y = y;
                for (auto it = layers.rbegin(); it != layers.rend(); ++it)
                    if ((*it)->AcceptsInput() && (*it)->HandleTouch(e))
                        break;
            }
        }
    }
    // A total going from 12 to 10 gives -2, which is sent as dy.
    Qd::s32 notches = wheel - mouseWheel;
    mouseWheel = wheel;
    if (notches != 0) {
        lastMouseTime = runningTime;
        if (!mouseSuspended) {
            sGUIDragEvent e;
            e.touchId = sGUITouchEvent::kMouseId;
            e.kind = sGUIDragEvent::Wheel;
            e.x = x;
            e.y = y;
            e.dy = static_cast<float>(notches);
            for (auto it = layers.rbegin(); it != layers.rend(); ++it)
                if ((*it)->AcceptsInput())
                    (*it)->HandleDrag(e);
        }
    }
}

bool cGUIInputTranslator::Capture(Qd::s32 touchId, cGUITouchInputHandler* handler)
{
    auto t = std::find_if(touches.begin(), touches.end(), [&](const TrackedTouch& x) { return x.touch.id == touchId; });
    auto g = std::find_if(gestures.begin(), gestures.end(), [&](const Gesture& x) { return x.touchId == touchId; });
    // The first capture wins: a touch that already has a handler is refused, even to that same
    // handler, and so is an unknown id.
    if (t == touches.end() || t->captured || (g != gestures.end() && g->captured))
        return false;
    t->captured = handler;
    if (g != gestures.end())
        g->captured = handler;
    return true;
}

void cGUIInputTranslator::ReleaseCaptures(cGUITouchInputHandler* handler)
{
    // To be called before a capturing handler goes away, since later events of its touches would
    // still be sent to it. Afterwards they go to the layers again.
    for (TrackedTouch& t : touches)
        if (t.captured == handler)
            t.captured = nullptr;
    for (Gesture& g : gestures)
        if (g.captured == handler)
            g.captured = nullptr;
}

namespace {
void unproject(Qd::s32 x, Qd::s32 y, float* origin, float* direction, Qd::Fp::Camera& camera, Qd::s32 w, Qd::s32 h)
{
    // A size of zero or less is replaced by 1 to avoid dividing by zero.
    float fw = w > 0 ? static_cast<float>(w) : 1.0f;
    float fh = h > 0 ? static_cast<float>(h) : 1.0f;
    // Maps pixels to -1..1 with y pointing up: on 1024 by 768, x = 512 gives 0 and y = 0 gives 1.
    float sx = (static_cast<float>(x) - fw / 2) * 2 / fw;
    float sy = (static_cast<float>(y) - fh / 2) * -2 / fh;
    // The ray runs from depth -1 to depth 1. Its direction is the whole difference of the two
    // points and is not normalised.
    Qd::Point3_float o = camera.unprojectToWorld(sx, sy, -1.0f);
    Qd::Point3_float e = camera.unprojectToWorld(sx, sy, 1.0f);
    origin[0] = o.x;
    origin[1] = o.y;
    origin[2] = o.z;
    direction[0] = e.x - o.x;
    direction[1] = e.y - o.y;
    direction[2] = e.z - o.z;
}
} // namespace

void guiUnprojectTouchEvent(sGUITouchEvent& event, Qd::Fp::Camera& camera, Qd::s32 width, Qd::s32 height)
{
    unproject(event.x, event.y, event.origin, event.direction, camera, width, height);
    event.flags |= sGUITouchEvent::RayFilled;
}

void guiUnprojectDragEvent(sGUIDragEvent& event, Qd::Fp::Camera& camera, Qd::s32 width, Qd::s32 height)
{
    unproject(event.x, event.y, event.origin, event.direction, camera, width, height);
    event.flags |= sGUIDragEvent::RayFilled;
}

namespace {
template <class Event>
Event sceneRayEvent(const Event& event, void (*unprojectEvent)(Event&, Qd::Fp::Camera&, Qd::s32, Qd::s32))
{
    // Works on a copy, so the caller's event stays as it was. A ray already filled in is kept, and
    // without a scene camera the copy comes back with RayFilled unset, which a reader of the ray
    // has to check.
    Event e = event;
    cGUIParamHolder* h = guiInstance().ParamHolder();
    cGUISceneContext* scene = h ? h->GetGUIScene() : nullptr;
    if (scene && scene->camera && !(e.flags & Event::RayFilled))
        unprojectEvent(e, *scene->camera, h->GetDisplayWidth(), h->GetDisplayHeight());
    return e;
}
} // namespace

sGUITouchEvent guiSceneTouchEvent(const sGUITouchEvent& event) { return sceneRayEvent(event, &guiUnprojectTouchEvent); }
sGUIDragEvent guiSceneDragEvent(const sGUIDragEvent& event) { return sceneRayEvent(event, &guiUnprojectDragEvent); }

} // namespace GUI
