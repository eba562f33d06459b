// The operating system's window behind a neutral interface: create, pump
// events, client size, cursor, and an OpenGL context for the renderer. Keys
// arrive already in the engine's numbering (os/window/key_codes.h).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace Qd {

struct OsWindowDesc {
    const char* title = nullptr;
    int titleLength = 0;
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    // A borderless window; otherwise an ordinary one with a frame the
    // player can close and resize.
    bool popup = false;
    // Full screen at the desktop's size (before popup).
    bool fullscreen = false;
    // Ask for an OpenGL 3.3 core context with the window.
    bool openGl = false;
};

enum class OsWindowEventType {
    Close,
    Paint,
    Restored,   // restored or maximised: width, height = new client size
    Resized,    // client size changed without a minimise: width, height
    Minimised,
    FocusLost,
    FocusGained,
    KeyDown,    // key = engine code (0 for keys without one)
    KeyUp,
    MouseMove,  // x, y client pixels
    MouseDown,  // button = 1 left, 2 middle, 4 right; clicks = 2 for a double click
    MouseUp,
    MouseWheel, // wheelDelta in multiples of 120 per notch; x, y client pixels
    FingerDown, // finger = the system's finger id; fx, fy fractions of the client area
    FingerUp,
    FingerMove,
};

struct OsWindowEvent {
    OsWindowEventType type = OsWindowEventType::Paint;
    int key = 0;
    int x = 0;
    int y = 0;
    int button = 0;
    int clicks = 1;
    int wheelDelta = 0;
    int width = 0;
    int height = 0;
    long long finger = 0;
    float fx = 0.0f;
    float fy = 0.0f;
};

// The six modifier keys polled after each pump, in engine code order 160..165.
enum class OsModifier { LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt };

class OsWindow {
public:
    virtual ~OsWindow() = default;

    // Next pending event of this window; false when none is left.
    virtual bool pollEvent(OsWindowEvent& event) = 0;
    // Blocks until an event is pending (false on failure).
    virtual bool waitEvent() = 0;
    virtual bool modifierDown(OsModifier m) = 0;
    // Client size in pixels; false when it cannot be read.
    virtual bool clientSize(int& width, int& height) = 0;
    virtual void setClientSize(int width, int height) = 0;
    // Full screen at the desktop's size, or back to an ordinary window;
    // false when the backend refuses (or has no such mode).
    virtual bool setFullscreen(bool on) { return false; }
    virtual bool isFullscreen() const { return false; }
    // Mouse position in client pixels (current, not from an event).
    virtual void mousePosition(int& x, int& y) = 0;
    virtual void warpMouse(int x, int y) = 0;
    virtual void showSystemCursor(bool show) = 0;
    virtual bool destroy() = 0;

    // OpenGL: whether the window has a context, make it current, present.
    virtual bool hasGlContext() const = 0;
    virtual bool makeGlCurrent() = 0;
    virtual void swapGl() = 0;
    virtual void* glProcAddress(const char* name) = 0;
};

// Window backends. The real one opens a window through the desktop (or the
// offscreen driver when no display is set or SDL_VIDEODRIVER asks for it);
// null when creation failed, also when a display is set but cannot be
// reached.
std::unique_ptr<OsWindow> osCreateWindow(const OsWindowDesc& desc);
// Size of the desktop's current display mode; false when it cannot be read.
bool osDesktopSize(int& width, int& height);
struct OsDisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0; // 0 when the driver does not say
};
// The desktop's display modes, each size once, in the driver's order; the
// desktop mode alone when the driver lists none. The graphics adapter's mode
// list and the mode check below both read this list.
void osDisplayModes(std::vector<OsDisplayMode>& out);
// Whether osDisplayModes lists a mode of that size.
bool osDisplayModeSupported(int width, int height);
// Swap interval of the current OpenGL context: 0 presents at once, n waits
// for the n-th vertical blank. False when the driver refuses the interval.
bool osSetGlSwapInterval(int interval);
// The current context's swap interval as the driver reports it.
int osGlSwapInterval();
// Name of the video driver in use ("x11", "offscreen", ...), empty before a window.
const char* osVideoDriverName();

// A reason text for the last failed osCreateWindow.
const char* osWindowLastError();

// Message box of the real backend: answers true for Yes (or OK).
bool osMessageBox(const char* caption, const char* text, bool yesNo);

} // namespace Qd
