// The engine's window: pumps the window's events into key, button, mouse and
// wheel state plus calls to an event handler, and offers a relative mouse mode
// for rotated screens (the system cursor held at the client centre, the
// movement rotated into a virtual position clamped to the client area).
#pragma once
#include "engine/core/types.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"
#include <memory>
#include <string>

namespace Qd {

class Display;

class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void onClose() {}
    virtual void onPaint() {}
    virtual void onKeyDown(s32 key) {}
    virtual void onKeyUp(s32 key) {}
    virtual void onMouseMove(s32 x, s32 y) {}
    virtual void onMouseDown(s32 button, s32 x, s32 y) {}
    virtual void onMouseUp(s32 button, s32 x, s32 y) {}
    virtual void onMouseWheel(s32 notches, s32 x, s32 y) {}
    virtual void onResize(Display* display, s32 width, s32 height) {}
};

// Filled by the display manager before the display is made.
struct WindowSettings {
    std::string title;
    s32 x = 0;
    s32 y = 0;
    s32 clientWidth = 0;
    s32 clientHeight = 0;
    bool popup = false;
    s32 largeIcon = -1; // resource id, -1 for the default icon
    s32 smallIcon = -1;

    OsWindowDesc toDesc(bool openGl) const;
};

enum MouseButtonBit : s32 { MouseLeft = 1, MouseMiddle = 2, MouseRight = 4 };

// A finger on the window: id 1..kMaxFingers, kept while the finger is down;
// x, y fractions of the client area.
struct DisplayFinger {
    s32 id = 0;
    long long systemId = 0;
    float x = 0.0f;
    float y = 0.0f;
    u8 downThisPump = 0;
    u8 releaseDue = 0;
};

class Display {
public:
    // Takes over an open window (made from the settings by the caller's
    // backend).
    explicit Display(std::unique_ptr<OsWindow> window, EventHandler* handler = nullptr);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    void setEventHandler(EventHandler* handler) { m_handler = handler; }
    EventHandler* eventHandler() const { return m_handler; }

    // Every pending event; with edgeUpdate the pressed/released arrays follow.
    // A key or button that goes down and up again within one pump stays down
    // until the next pump, so the step between them sees it pressed once.
    void pump(bool edgeUpdate);
    // Waits for one event, then pumps.
    void pumpBlocking();
    void recentreCursor(s32 mouseMode);
    void setClientSize(s32 width, s32 height);
    // Client size; a failing query is a broken invariant.
    s32 clientWidth();
    s32 clientHeight();
    // The first raise hides the system cursor over the window.
    void raiseCursorVisibility();
    // Destroys the window itself (a failure is a broken invariant).
    void destroyWindow();

    bool anyKeyDown() const;
    bool keyDown(s32 key) const { return validKey(key) && m_raw[key] != 0; }
    bool keyPressed(s32 key) const { return validKey(key) && m_pressed[key] != 0; }
    bool keyReleased(s32 key) const { return validKey(key) && m_released[key] != 0; }
    s32 mouseX() const { return m_mouseX; }
    s32 mouseY() const { return m_mouseY; }
    s32 buttonMask() const { return m_buttons; }
    s32 wheelTotal() const { return m_wheel; }
    // The fingers down; one that touched and lifted within one pump stays
    // until the next pump. Fingers past kMaxFingers are ignored.
    static constexpr s32 kMaxFingers = 8;
    s32 fingerCount() const { return m_fingerCount; }
    const DisplayFinger& fingerAt(s32 i) const { return m_fingers[i]; }

    void setMouseMode(s32 mode) { m_mouseMode = mode; }
    s32 mouseMode() const { return m_mouseMode; }
    bool closed() const { return m_closed; }
    bool minimised() const { return m_minimised; }
    // False from a focus loss until the window has its focus again (a window
    // that never heard of its focus has it).
    bool focused() const { return m_focused; }
    s32 cursorVisibility() const { return m_cursorVisibility; }
    OsWindow* window() const { return m_window.get(); }

private:
    static bool validKey(s32 key) { return key >= 0 && key < kKeyCodeCount; }
    void handle(const OsWindowEvent& e);
    void toVirtual(s32& x, s32& y);
    void storeRecentring();
    void clearHeld();
    void setKey(s32 key, bool down);
    void setButton(s32 bit, bool down);
    void fingerEvent(const OsWindowEvent& e);
    void removeFinger(s32 index);

    std::unique_ptr<OsWindow> m_window;
    s32 m_mouseMode = 0;
    s32 m_centreX = 0;
    s32 m_centreY = 0;
    s32 m_lastX = 0;
    s32 m_lastY = 0;
    u8 m_raw[kKeyCodeCount] = {};
    u8 m_snapshot[kKeyCodeCount] = {};
    u8 m_pressed[kKeyCodeCount] = {};
    u8 m_released[kKeyCodeCount] = {};
    // Went down during the current pump / released in it after going down.
    u8 m_downThisPump[kKeyCodeCount] = {};
    u8 m_releaseDue[kKeyCodeCount] = {};
    s32 m_buttonsDownThisPump = 0;
    s32 m_buttonReleaseDue = 0;
    s32 m_mouseX = 0;
    s32 m_mouseY = 0;
    s32 m_buttons = 0;
    s32 m_wheel = 0;
    DisplayFinger m_fingers[kMaxFingers];
    s32 m_fingerCount = 0;
    s32 m_cursorVisibility = 0;
    bool m_closed = false;
    bool m_minimised = false;
    bool m_focused = true;
    EventHandler* m_handler = nullptr;
    bool m_modifiers[6] = {};
};

} // namespace Qd
