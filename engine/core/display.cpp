/*
 * Turns window events into polled input state and handler calls. Each pump first applies the
 * releases the previous pump held back, then drains the event queue through handle, polls the
 * modifier keys, and on request derives the pressed and released edges from a snapshot of the key
 * state. In the relative mouse modes the pump also notes the client centre before the events and
 * warps the cursor back to it afterwards; toVirtual depends on both steps.
 */
#include "engine/core/display.h"
#include "os/core/debug.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qd {

OsWindowDesc WindowSettings::toDesc(bool openGl) const
{
    OsWindowDesc d;
    // The description borrows this string's buffer, so the settings must outlive it and the title
    // must not change meanwhile.
    d.title = title.c_str();
    d.titleLength = static_cast<int>(title.size());
    d.x = x;
    d.y = y;
    d.clientWidth = clientWidth;
    d.clientHeight = clientHeight;
    d.popup = popup;
    d.openGl = openGl;
    return d;
}

Display::Display(std::unique_ptr<OsWindow> window, EventHandler* handler)
    : m_window(std::move(window)), m_handler(handler)
{
    if (!m_window)
        osFatal("Display: no window");
}

Display::~Display() = default;

// Fixes the two reference points of toVirtual: the centre the cursor was warped to, and the
// virtual position the movement is added to.
void Display::storeRecentring()
{
    int w = 0;
    int h = 0;
    if (!m_window->clientSize(w, h))
        osFatal("Display: client area query failed");
    m_centreX = w / 2;
    m_centreY = h / 2;
    m_lastX = m_mouseX;
    m_lastY = m_mouseY;
}

void Display::recentreCursor(s32 mouseMode)
{
    if (mouseMode > 4 || m_minimised)
        return;
    storeRecentring();
    m_window->warpMouse(m_centreX, m_centreY);
}

void Display::setClientSize(s32 width, s32 height) { m_window->setClientSize(width, height); }

s32 Display::clientWidth()
{
    int w = 0;
    int h = 0;
    if (!m_window->clientSize(w, h))
        osFatal("Display: client area query failed");
    return w;
}

s32 Display::clientHeight()
{
    int w = 0;
    int h = 0;
    if (!m_window->clientSize(w, h))
        osFatal("Display: client area query failed");
    return h;
}

void Display::raiseCursorVisibility()
{
    // Only the step from 0 to 1 touches the window; later raises just count.
    if (m_cursorVisibility++ == 0)
        m_window->showSystemCursor(false);
}

void Display::destroyWindow()
{
    if (!m_window->destroy())
        osFatal("Display: destroying the window failed");
}

bool Display::anyKeyDown() const
{
    for (u8 k : m_raw)
        if (k)
            return true;
    return false;
}

// Leaves m_snapshot alone on purpose of the edge logic: a key that was down there and is cleared
// here shows up as released at the next edge update.
void Display::clearHeld()
{
    std::memset(m_raw, 0, sizeof m_raw);
    std::memset(m_downThisPump, 0, sizeof m_downThisPump);
    std::memset(m_releaseDue, 0, sizeof m_releaseDue);
    m_buttons = 0;
    m_buttonsDownThisPump = 0;
    m_buttonReleaseDue = 0;
    m_fingerCount = 0;
}

// A release in the same pump as the press is only noted in m_releaseDue, and the next pump clears
// m_raw. A key pressed in an earlier pump is released at once.
void Display::setKey(s32 key, bool down)
{
    if (down) {
        m_raw[key] = 1;
        m_downThisPump[key] = 1;
        // Pressed again before the pump ended, so the noted release no longer holds.
        m_releaseDue[key] = 0;
    } else if (m_downThisPump[key]) {
        m_releaseDue[key] = 1;
    } else {
        m_raw[key] = 0;
    }
    // The six modifier codes are consecutive and index m_modifiers. Recording the change here
    // keeps the poll in pump from reporting it a second time.
    if (key >= KeyLeftShift && key <= KeyRightAlt)
        m_modifiers[key - KeyLeftShift] = down;
}

// The same rule as setKey, with one bit per button in three masks.
void Display::setButton(s32 bit, bool down)
{
    if (down) {
        m_buttons |= bit;
        m_buttonsDownThisPump |= bit;
        m_buttonReleaseDue &= ~bit;
    } else if (m_buttonsDownThisPump & bit) {
        m_buttonReleaseDue |= bit;
    } else {
        m_buttons &= ~bit;
    }
}

// Adds the cursor's offset from the centre, turned by the mode, to the position held at the start
// of the pump. With centre (400, 300), last position (100, 100) and mode 2, an event at (410, 305)
// gives (95, 110). Since m_lastX and m_lastY stay fixed during the pump, a later event replaces
// the earlier offset instead of adding to it.
void Display::toVirtual(s32& x, s32& y)
{
    if (m_mouseMode < 1 || m_mouseMode > 4)
        return;
    s32 nx = x;
    s32 ny = y;
    switch (m_mouseMode) {
    case 1: nx = m_lastX + x - m_centreX; ny = m_lastY + y - m_centreY; break;
    case 2: nx = m_lastX + m_centreY - y; ny = m_lastY + x - m_centreX; break;
    case 3: nx = m_lastX + m_centreX - x; ny = m_lastY + m_centreY - y; break;
    case 4: nx = m_lastX + y - m_centreY; ny = m_lastY + m_centreX - x; break;
    }
    int w = 0;
    int h = 0;
    if (!m_window->clientSize(w, h))
        osFatal("Display: client area query failed");
    nx = nx < 0 ? 0 : nx > w - 1 ? w - 1 : nx;
    ny = ny < 0 ? 0 : ny > h - 1 ? h - 1 : ny;
    x = nx;
    y = ny;
}

void Display::handle(const OsWindowEvent& e)
{
    s32 x = e.x;
    s32 y = e.y;
    bool mouse = e.type == OsWindowEventType::MouseMove || e.type == OsWindowEventType::MouseDown ||
                 e.type == OsWindowEventType::MouseUp || e.type == OsWindowEventType::MouseWheel;
    // Converted before the dispatch, so the handler and the stored position get the same
    // coordinates.
    if (mouse)
        toVirtual(x, y);
    switch (e.type) {
    case OsWindowEventType::Restored:
    case OsWindowEventType::Resized:
        m_minimised = false;
        clearHeld();
        if (m_handler)
            m_handler->onResize(this, e.width, e.height);
        break;
    case OsWindowEventType::Minimised:
        m_minimised = true;
        break;
    case OsWindowEventType::FocusLost:
        // Keys held across the focus loss read as released at the next edge update.
        clearHeld();
        m_focused = false;
        break;
    case OsWindowEventType::FocusGained:
        m_focused = true;
        break;
    case OsWindowEventType::Paint:
        if (m_handler)
            m_handler->onPaint();
        break;
    case OsWindowEventType::Close:
        // The window stays; the main loop turns the flag into a quit request.
        m_closed = true;
        if (m_handler)
            m_handler->onClose();
        break;
    case OsWindowEventType::KeyDown:
    case OsWindowEventType::KeyUp: {
        // Codes outside the key table are folded into key 0, which keeps the array accesses in
        // setKey in range.
        s32 key = validKey(e.key) ? e.key : 0;
        bool down = e.type == OsWindowEventType::KeyDown;
        // The handler runs before the state changes, so a keyDown query made inside it still sees
        // the old state.
        if (m_handler)
            down ? m_handler->onKeyDown(key) : m_handler->onKeyUp(key);
        setKey(key, down);
        break;
    }
    case OsWindowEventType::MouseMove:
        if (m_handler)
            m_handler->onMouseMove(x, y);
        m_mouseX = x;
        m_mouseY = y;
        break;
    case OsWindowEventType::MouseDown:
    case OsWindowEventType::MouseUp: {
        // The window asks for no double-click messages: a second click is a
        // plain button down.
        bool down = e.type == OsWindowEventType::MouseDown;
        if (m_handler)
            down ? m_handler->onMouseDown(e.button, x, y) : m_handler->onMouseUp(e.button, x, y);
        setButton(e.button, down);
        m_mouseX = x;
        m_mouseY = y;
        break;
    }
    case OsWindowEventType::MouseWheel: {
        // The division truncates toward zero: -240 gives -2 notches, 60 gives none.
        s32 notches = e.wheelDelta / 120;
        if (m_handler)
            m_handler->onMouseWheel(notches, x, y);
        m_wheel += notches;
        m_mouseX = x;
        m_mouseY = y;
        break;
    }
    case OsWindowEventType::FingerDown:
    case OsWindowEventType::FingerUp:
    case OsWindowEventType::FingerMove:
        fingerEvent(e);
        break;
    }
}

void Display::removeFinger(s32 index)
{
    // Closing the gap keeps the fingers in touch order, but moves every later finger down one
    // index.
    for (s32 i = index + 1; i < m_fingerCount; ++i)
        m_fingers[i - 1] = m_fingers[i];
    --m_fingerCount;
}

void Display::fingerEvent(const OsWindowEvent& e)
{
    // A NaN would pass through the clamp below unchanged.
    if (!std::isfinite(e.fx) || !std::isfinite(e.fy))
        return;
    float x = std::clamp(e.fx, 0.0f, 1.0f);
    float y = std::clamp(e.fy, 0.0f, 1.0f);
    s32 index = -1;
    // An entry waiting for its release is skipped, so a finger that touches again within the pump
    // gets an entry of its own.
    for (s32 i = 0; i < m_fingerCount; ++i)
        if (m_fingers[i].systemId == e.finger && !m_fingers[i].releaseDue)
            index = i;
    if (e.type == OsWindowEventType::FingerDown && index < 0) {
        if (m_fingerCount >= kMaxFingers)
            return;
        // The smallest id no finger down holds.
        s32 id = 1;
        // The search restarts after each clash because the ids are not sorted: with 2 and 1 taken
        // it tries 1, then 2, and settles on 3. At most kMaxFingers - 1 entries exist here, so the
        // id never exceeds kMaxFingers.
        for (s32 i = 0; i < m_fingerCount; ++i) {
            if (m_fingers[i].id == id) {
                ++id;
                i = -1;
            }
        }
        DisplayFinger& f = m_fingers[m_fingerCount++];
        f = DisplayFinger{};
        f.id = id;
        f.systemId = e.finger;
        f.downThisPump = 1;
        index = m_fingerCount - 1;
    }
    // A move or lift of a finger that is not tracked, for example after clearHeld.
    if (index < 0)
        return;
    DisplayFinger& f = m_fingers[index];
    f.x = x;
    f.y = y;
    if (e.type == OsWindowEventType::FingerUp) {
        if (f.downThisPump)
            f.releaseDue = 1;
        else
            removeFinger(index);
    }
}

void Display::pump(bool edgeUpdate)
{
    bool relative = m_mouseMode >= 1 && m_mouseMode <= 4;
    // Must come before the events, which toVirtual measures against these values.
    if (relative && !m_minimised)
        storeRecentring();
    // Releases held back by the last pump take effect now.
    for (int i = 0; i < kKeyCodeCount; ++i)
        if (m_releaseDue[i])
            m_raw[i] = 0;
    std::memset(m_releaseDue, 0, sizeof m_releaseDue);
    std::memset(m_downThisPump, 0, sizeof m_downThisPump);
    m_buttons &= ~m_buttonReleaseDue;
    m_buttonReleaseDue = 0;
    // Runs backwards because removeFinger shifts the later entries down.
    for (s32 i = m_fingerCount - 1; i >= 0; --i) {
        if (m_fingers[i].releaseDue)
            removeFinger(i);
        else
            m_fingers[i].downThisPump = 0;
    }
    m_buttonsDownThisPump = 0;
    OsWindowEvent e;
    while (m_window->pollEvent(e))
        handle(e);
    for (int i = 0; i < 6; ++i) {
        bool down = m_window->modifierDown(static_cast<OsModifier>(i));
        // A change the key events did not report.
        if (down != m_modifiers[i]) {
            // Relies on OsModifier and the key codes listing the modifiers in the same order.
            s32 code = KeyLeftShift + i;
            if (m_handler)
                down ? m_handler->onKeyDown(code) : m_handler->onKeyUp(code);
            setKey(code, down);
        }
    }
    // Tested again because an event of this pump may have minimised the window.
    if (relative && !m_minimised)
        m_window->warpMouse(m_centreX, m_centreY);
    // Edges are taken against the last edge update, not the last pump, so a key that went down in
    // a pump without one and is still held counts as pressed here.
    if (edgeUpdate) {
        for (int i = 0; i < kKeyCodeCount; ++i) {
            m_pressed[i] = m_raw[i] && !m_snapshot[i];
            m_released[i] = !m_raw[i] && m_snapshot[i];
        }
        std::memcpy(m_snapshot, m_raw, sizeof m_raw);
    }
}

void Display::pumpBlocking()
{
    if (!m_window->waitEvent())
        osFatal("Display: waiting for a window event failed");
    // No edge update, so the pressed and released arrays keep their values.
    pump(false);
}

} // namespace Qd
