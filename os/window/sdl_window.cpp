// The real window: SDL2 video with an optional OpenGL 3.3 core context. With
// a display set, the desktop's own driver is asked for, and a display that
// cannot be reached is a failure with its reason (the game would otherwise
// run unseen); with none, SDL's offscreen driver is used.
#include "os/window/key_codes.h"
#include "os/window/sdl_keys.h"
#include "os/window/window.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Qd {

namespace {

std::string g_lastError;

bool hasDesktop()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// A display server that is still starting (as under a virtual X server
// started just before the game) answers a moment later: the desktop's
// driver gets a few tries before the offscreen one.
constexpr int kDesktopAttempts = 5;
constexpr int kWindowAttempts = 3;
constexpr Uint32 kDesktopRetryMs = 100;

// A window asked for at the desktop's size would reach past the work area
// (panels, and its own title bar under a window manager): its client area
// is shrunk to what fits and the window placed at the work area's corner.
void fitInWorkArea(SDL_Window* w)
{
    // A driver without a desktop (offscreen, dummy) has no work area to keep to.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)
        return;
    const int display = SDL_GetWindowDisplayIndex(w);
    SDL_Rect area;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    int cw = 0, ch = 0;
    SDL_GetWindowSize(w, &cw, &ch);
    const int fitW = area.w - left - right, fitH = area.h - top - bottom;
    if (fitW <= 0 || fitH <= 0 || (cw <= fitW && ch <= fitH))
        return;
    SDL_SetWindowSize(w, cw < fitW ? cw : fitW, ch < fitH ? ch : fitH);
    SDL_SetWindowPosition(w, area.x + left, area.y + top);
}

// False with g_lastError set when no video driver starts.
bool initVideo()
{
    auto start = [] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        g_lastError = SDL_GetError();
        return false;
    };
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return start();
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool chosenDesktop = chosen && (std::string(chosen) == "x11" || std::string(chosen) == "wayland");
    if (chosen && *chosen && !chosenDesktop)
        return start();
    if (!chosenDesktop && !hasDesktop()) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        return start();
    }
    // Each start names the desktop's driver: a fallback of an earlier start
    // must not stay behind in the hint. A display server's connection can
    // be refused for a moment (one that is starting, or busy with other
    // clients): every desktop start waits and tries again.
    const char* x = std::getenv("DISPLAY");
    const char* driver = chosenDesktop ? chosen : x && *x ? "x11" : "wayland";
    std::string reason;
    for (int attempt = 0; attempt < kDesktopAttempts; ++attempt) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        reason = SDL_GetError();
        SDL_Delay(kDesktopRetryMs << attempt);
    }
    g_lastError = std::string("the display cannot be reached (") +
                  (x && *x ? std::string("DISPLAY=") + x : std::string("WAYLAND_DISPLAY set")) + ", the " + driver +
                  " video driver did not start: " + reason +
                  "); unset it, or set SDL_VIDEODRIVER=offscreen to run without a window";
    return false;
}

int buttonBit(Uint8 sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_RIGHT: return 4;
    default: return 0;
    }
}

class SdlWindow : public OsWindow {
public:
    SdlWindow(SDL_Window* w, SDL_GLContext gl) : m_window(w), m_gl(gl), m_id(SDL_GetWindowID(w)) {}
    ~SdlWindow() override
    {
        destroy();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool pollEvent(OsWindowEvent& out) override
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (translate(e, out))
                return true;
        }
        return false;
    }

    bool waitEvent() override { return SDL_WaitEvent(nullptr) == 1; }

    // As this window's key events left it: the events and this answer
    // never disagree, so a modifier is reported once.
    bool modifierDown(OsModifier m) override { return m_modifiers[static_cast<int>(m)]; }

    bool clientSize(int& width, int& height) override
    {
        if (!m_window)
            return false;
        SDL_GetWindowSize(m_window, &width, &height);
        return true;
    }

    void setClientSize(int width, int height) override
    {
        if (m_window)
            SDL_SetWindowSize(m_window, width, height);
    }

    bool setFullscreen(bool on) override
    {
        return m_window && SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    }
    bool isFullscreen() const override
    {
        return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    }

    void mousePosition(int& x, int& y) override { SDL_GetMouseState(&x, &y); }

    // The engine holds the pointer at a point (the client centre in its
    // relative modes) and reads its movement from there. The player's own
    // pointer is not moved (a desktop pointer stays free to leave the
    // window, and a warp the system refuses or delays would read as a
    // jump): from a hold on, positions are reported from the hold point,
    // moved by what the pointer has moved since. Before the first event they
    // count from the client's corner, where the engine's position starts.
    void warpMouse(int x, int y) override
    {
        m_holdX = x;
        m_holdY = y;
        m_baseX = m_pointerX;
        m_baseY = m_pointerY;
        m_held = true;
    }

    void showSystemCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    bool destroy() override
    {
        if (!m_window)
            return false;
        if (m_gl)
            SDL_GL_DeleteContext(m_gl);
        m_gl = nullptr;
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        return true;
    }

    bool hasGlContext() const override { return m_gl != nullptr; }
    bool makeGlCurrent() override { return m_gl && SDL_GL_MakeCurrent(m_window, m_gl) == 0; }
    void swapGl() override
    {
        if (m_gl)
            SDL_GL_SwapWindow(m_window);
    }
    void* glProcAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }

private:
    bool mine(Uint32 windowId) const { return windowId == 0 || windowId == m_id; }

    bool translate(const SDL_Event& e, OsWindowEvent& out)
    {
        out = OsWindowEvent{};
        switch (e.type) {
        case SDL_QUIT:
            out.type = OsWindowEventType::Close;
            return true;
        case SDL_WINDOWEVENT:
            if (!mine(e.window.windowID))
                return false;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: out.type = OsWindowEventType::Close; return true;
            case SDL_WINDOWEVENT_EXPOSED: out.type = OsWindowEventType::Paint; return true;
            case SDL_WINDOWEVENT_MINIMIZED: out.type = OsWindowEventType::Minimised; return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                for (bool& m : m_modifiers)
                    m = false;
                out.type = OsWindowEventType::FocusLost;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = OsWindowEventType::FocusGained; return true;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                out.type = OsWindowEventType::Restored;
                clientSize(out.width, out.height);
                return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out.type = OsWindowEventType::Resized;
                out.width = e.window.data1;
                out.height = e.window.data2;
                return true;
            default: return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!mine(e.key.windowID))
                return false;
            out.type = e.type == SDL_KEYDOWN ? OsWindowEventType::KeyDown : OsWindowEventType::KeyUp;
            out.key = osTranslateSdlKey(e.key.keysym.sym);
            if (out.key >= KeyLeftShift && out.key <= KeyRightAlt)
                m_modifiers[out.key - KeyLeftShift] = e.type == SDL_KEYDOWN;
            return true;
        case SDL_MOUSEMOTION:
            // Mouse events the system makes from touches: the touch itself arrives as a finger.
            if (!mine(e.motion.windowID) || e.motion.which == SDL_TOUCH_MOUSEID)
                return false;
            out.type = OsWindowEventType::MouseMove;
            report(e.motion.x, e.motion.y, out);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!mine(e.button.windowID) || buttonBit(e.button.button) == 0 || e.button.which == SDL_TOUCH_MOUSEID)
                return false;
            out.type = e.type == SDL_MOUSEBUTTONDOWN ? OsWindowEventType::MouseDown : OsWindowEventType::MouseUp;
            out.button = buttonBit(e.button.button);
            out.clicks = e.button.clicks;
            report(e.button.x, e.button.y, out);
            return true;
        case SDL_MOUSEWHEEL:
            if (!mine(e.wheel.windowID))
                return false;
            out.type = OsWindowEventType::MouseWheel;
            out.wheelDelta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
            report(e.wheel.mouseX, e.wheel.mouseY, out);
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            // A finger event without a window belongs to the one window there is.
            if (e.tfinger.windowID != 0 && !mine(e.tfinger.windowID))
                return false;
            out.type = e.type == SDL_FINGERDOWN ? OsWindowEventType::FingerDown
                       : e.type == SDL_FINGERUP ? OsWindowEventType::FingerUp
                                                : OsWindowEventType::FingerMove;
            out.finger = static_cast<long long>(e.tfinger.fingerId);
            out.fx = e.tfinger.x;
            out.fy = e.tfinger.y;
            return true;
        default:
            return false;
        }
    }

    // A pointer position as the engine reads it (see warpMouse).
    void report(int x, int y, OsWindowEvent& out)
    {
        m_pointerX = x;
        m_pointerY = y;
        out.x = m_held ? m_holdX + x - m_baseX : x;
        out.y = m_held ? m_holdY + y - m_baseY : y;
    }

    SDL_Window* m_window;
    SDL_GLContext m_gl;
    Uint32 m_id;
    bool m_modifiers[6] = {};
    // The pointer's last position in the client, the hold point and the
    // pointer's position when it was held.
    int m_pointerX = 0, m_pointerY = 0;
    int m_holdX = 0, m_holdY = 0;
    int m_baseX = 0, m_baseY = 0;
    bool m_held = false;
};

} // namespace

std::unique_ptr<OsWindow> osCreateWindow(const OsWindowDesc& desc)
{
    if (!initVideo())
        return nullptr;
    std::string title = desc.title ? std::string(desc.title, static_cast<std::size_t>(desc.titleLength)) : std::string();
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (desc.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (desc.popup)
        flags |= SDL_WINDOW_BORDERLESS;
    else
        flags |= SDL_WINDOW_RESIZABLE;
    // A window as large as the work area opens maximised: the window manager
    // then fits it, title bar and all, between the desktop's panels.
    SDL_Rect area;
    if (!desc.fullscreen && !desc.popup && SDL_GetDisplayUsableBounds(0, &area) == 0 && area.w > 0 && area.h > 0 &&
        desc.clientWidth >= area.w && desc.clientHeight >= area.h)
        flags |= SDL_WINDOW_MAXIMIZED;
    if (desc.openGl) {
        flags |= SDL_WINDOW_OPENGL;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    }
    // A window the server refuses for a moment is asked for again, as the
    // driver's start is.
    SDL_Window* w = nullptr;
    for (int attempt = 0; attempt < kWindowAttempts && !w; ++attempt) {
        if (attempt > 0)
            SDL_Delay(kDesktopRetryMs << attempt);
        w = SDL_CreateWindow(title.c_str(), desc.x, desc.y, desc.clientWidth, desc.clientHeight, flags);
        if (!w)
            g_lastError = SDL_GetError();
    }
    if (!w) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (!desc.fullscreen)
        fitInWorkArea(w);
    SDL_GLContext gl = nullptr;
    if (desc.openGl) {
        gl = SDL_GL_CreateContext(w);
        if (!gl) {
            g_lastError = SDL_GetError();
            SDL_DestroyWindow(w);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
    }
    return std::make_unique<SdlWindow>(w, gl);
}

bool osDesktopSize(int& width, int& height)
{
    if (!initVideo())
        return false;
    SDL_DisplayMode mode;
    bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0;
    if (ok) {
        width = mode.w;
        height = mode.h;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

void osDisplayModes(std::vector<OsDisplayMode>& out)
{
    out.clear();
    if (!initVideo())
        return;
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
            continue;
        bool seen = false;
        for (const OsDisplayMode& m : out)
            seen = seen || (m.width == mode.w && m.height == mode.h);
        if (!seen)
            out.push_back({mode.w, mode.h, mode.refresh_rate});
    }
    SDL_DisplayMode desktop;
    if (out.empty() && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        out.push_back({desktop.w, desktop.h, desktop.refresh_rate});
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool osDisplayModeSupported(int width, int height)
{
    std::vector<OsDisplayMode> modes;
    osDisplayModes(modes);
    for (const OsDisplayMode& m : modes)
        if (m.width == width && m.height == height)
            return true;
    return false;
}

bool osSetGlSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

int osGlSwapInterval() { return SDL_GL_GetSwapInterval(); }

const char* osVideoDriverName()
{
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

const char* osWindowLastError() { return g_lastError.c_str(); }

bool osMessageBox(const char* caption, const char* text, bool yesNo)
{
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxButtonData okButton[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"}};
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = caption;
    data.message = text;
    data.numbuttons = yesNo ? 2 : 1;
    data.buttons = yesNo ? yesNoButtons : okButton;
    int answer = 1;
    // Without a desktop no box can be shown: the call goes on as if answered yes.
    if (SDL_ShowMessageBox(&data, &answer) != 0)
        return true;
    return answer == 1;
}

} // namespace Qd
