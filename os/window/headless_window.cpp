/*
 * Keeps injected events in a queue and hands them out in order through pollEvent, while size,
 * pointer and destruction are plain state that the other calls read or change. The inject helpers
 * each fill in one event and pass it to inject. The queue is a vector with a read index, so taking
 * an event moves no others.
 */
#include "os/window/headless_window.h"

namespace Qd {

OsHeadlessWindow::OsHeadlessWindow(int clientWidth, int clientHeight) : m_width(clientWidth), m_height(clientHeight)
{
    m_events.reserve(64);
}

void OsHeadlessWindow::injectKey(int engineCode, bool down)
{
    OsWindowEvent e;
    e.type = down ? OsWindowEventType::KeyDown : OsWindowEventType::KeyUp;
    e.key = engineCode;
    inject(e);
}

void OsHeadlessWindow::injectMouse(OsWindowEventType type, int x, int y, int button)
{
    OsWindowEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    inject(e);
}

void OsHeadlessWindow::injectWheel(int delta, int x, int y)
{
    OsWindowEvent e;
    e.type = OsWindowEventType::MouseWheel;
    e.wheelDelta = delta;
    e.x = x;
    e.y = y;
    inject(e);
}

void OsHeadlessWindow::injectClose()
{
    OsWindowEvent e;
    e.type = OsWindowEventType::Close;
    inject(e);
}

bool OsHeadlessWindow::pollEvent(OsWindowEvent& event)
{
    if (m_next >= m_events.size())
        return false;
    event = m_events[m_next++];
    if (m_next == m_events.size()) {
        m_events.clear();
        m_next = 0;
    }
    // The reported size changes when the event is read, not when it is injected, so such an event
    // must carry its width and height.
    if (event.type == OsWindowEventType::Restored || event.type == OsWindowEventType::Resized) {
        m_width = event.width;
        m_height = event.height;
    }
    return true;
}

bool OsHeadlessWindow::clientSize(int& width, int& height)
{
    if (m_clientSizeFails)
        return false;
    width = m_width;
    height = m_height;
    return true;
}

void OsHeadlessWindow::setClientSize(int width, int height)
{
    // No Resized event is queued; a caller that needs one injects it.
    m_width = width;
    m_height = height;
}

void OsHeadlessWindow::warpMouse(int x, int y)
{
    m_warps.push_back(Warp{x, y});
    m_mouseX = x;
    m_mouseY = y;
}

bool OsHeadlessWindow::destroy()
{
    // Only the first call returns true.
    if (m_destroyed)
        return false;
    m_destroyed = true;
    return true;
}

} // namespace Qd
