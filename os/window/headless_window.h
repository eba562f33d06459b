// Window without a display: events are injected by tests or tools, and every
// call the engine makes is recorded.
#pragma once
#include "os/window/window.h"
#include <vector>

namespace Qd {

// Destroying only sets a flag: events, size and pointer go on answering afterwards.
class OsHeadlessWindow : public OsWindow {
public:
    explicit OsHeadlessWindow(int clientWidth = 1280, int clientHeight = 720);

    void inject(const OsWindowEvent& event) { m_events.push_back(event); }
    // Queues the event only: modifierDown follows setModifier, so a held shift key needs both
    // calls.
    void injectKey(int engineCode, bool down);
    void injectMouse(OsWindowEventType type, int x, int y, int button = 0);
    void injectWheel(int delta, int x = 0, int y = 0);
    void injectClose();
    void setModifier(OsModifier m, bool down) { m_modifiers[static_cast<int>(m)] = down; }
    // Moves the pointer without adding to warps(); injected mouse events leave this position as it
    // is.
    void setMousePosition(int x, int y) { m_mouseX = x; m_mouseY = y; }
    void setClientSizeFails(bool fails) { m_clientSizeFails = fails; }

    struct Warp {
        int x, y;
    };
    const std::vector<Warp>& warps() const { return m_warps; }
    int systemCursorShows() const { return m_cursorShows; }
    int systemCursorHides() const { return m_cursorHides; }
    bool destroyed() const { return m_destroyed; }
    // Counts unread events: three injected and one polled give 2.
    int pending() const { return static_cast<int>(m_events.size() - m_next); }

    bool pollEvent(OsWindowEvent& event) override;
    // Does not wait: with an empty queue it returns false at once, so a test without events does
    // not hang here.
    bool waitEvent() override { return m_next < m_events.size(); }
    bool modifierDown(OsModifier m) override { return m_modifiers[static_cast<int>(m)]; }
    bool clientSize(int& width, int& height) override;
    void setClientSize(int width, int height) override;
    bool setFullscreen(bool on) override
    {
        // A failure leaves the earlier mode in place; a success changes neither the client size
        // nor the queue.
        if (m_fullscreenFails)
            return false;
        m_fullscreen = on;
        return true;
    }
    bool isFullscreen() const override { return m_fullscreen; }
    void setFullscreenFails(bool fails) { m_fullscreenFails = fails; }
    void mousePosition(int& x, int& y) override { x = m_mouseX; y = m_mouseY; }
    void warpMouse(int x, int y) override;
    // Counts calls, not changes: two shows in a row count twice.
    void showSystemCursor(bool show) override { (show ? m_cursorShows : m_cursorHides)++; }
    bool destroy() override;
    // The GL calls consistently report that there is no context, and swapGl may be called without
    // effect.
    bool hasGlContext() const override { return false; }
    bool makeGlCurrent() override { return false; }
    void swapGl() override {}
    void* glProcAddress(const char*) override { return nullptr; }

private:
    // The queue: read from m_next on; emptied (keeping its storage) once
    // all is read, so a steady flow of events allocates nothing.
    std::vector<OsWindowEvent> m_events;
    // Between calls this is either below m_events.size(), or 0 with the queue empty.
    std::size_t m_next = 0;
    // Indexed by the OsModifier value, which must stay below 6.
    bool m_modifiers[6] = {};
    int m_width;
    int m_height;
    int m_mouseX = 0;
    int m_mouseY = 0;
    bool m_clientSizeFails = false;
    bool m_fullscreen = false;
    bool m_fullscreenFails = false;
    bool m_destroyed = false;
    int m_cursorShows = 0;
    int m_cursorHides = 0;
    std::vector<Warp> m_warps;
};

} // namespace Qd
