/*
 * Applies a wanted display mode through an abstract target and keeps it only if the player answers
 * in time. The process is driven by repeated Update calls: antialiasing goes first, then the size,
 * then a question box with a running countdown, and a refusal by the target leads to an error box
 * instead. Update only records how the process ended; OnFinished acts on that record, writing the
 * profile or putting the old size back. The target built on the display manager keeps window and
 * back buffer at one size and lists the modes on offer.
 */
#include "game/menus/display_mode.h"

#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_device.h"
#include "game/meta/user_profile.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/text_literal.h"
#include "os/window/window.h"

#include <cmath>
#include <string>

using Qd::s32;

namespace {

// Not owned here. A process takes this pointer through its constructor's default argument, so
// setting another target later does not affect a process that already exists.
cDisplayModeTarget* g_target = nullptr;

using GUI::text;

// A number as the box's "%n" argument.
struct NumberText {
    // Widens the ASCII digits one by one. The longest s32, -2147483648, has 11 characters, so 16
    // units are enough.
    explicit NumberText(s32 v)
    {
        const std::string s = std::to_string(v);
        length = static_cast<s32>(s.size());
        for (s32 i = 0; i < length; ++i)
            units[i] = static_cast<Qd::u16>(s[static_cast<size_t>(i)]);
    }
    Qd::PureUcs2 view() const { return Qd::PureUcs2(units, length); }
    Qd::u16 units[16] = {};
    s32 length = 0;
};

} // namespace

cDisplayModeTarget* menuDisplayTarget() { return g_target; }
void menuSetDisplayTarget(cDisplayModeTarget* target) { g_target = target; }

// ---- The display manager's target.

void cDisplayManagerModeTarget::BackBufferSize(s32& width, s32& height)
{
    width = m_dm.width;
    height = m_dm.height;
}

void cDisplayManagerModeTarget::DesktopSize(s32& width, s32& height)
{
    int w = 0, h = 0;
    // An installed hook takes precedence over the system query and writes straight into the
    // outputs; the system's answer arrives in w and h and is copied below. If the chosen query
    // fails, the back buffer's size stands in.
    if (m_dm.hooks.desktopSize ? m_dm.hooks.desktopSize(width, height) : Qd::osDesktopSize(w, h)) {
        if (!m_dm.hooks.desktopSize) {
            width = w;
            height = h;
        }
        return;
    }
    width = m_dm.width;
    height = m_dm.height;
}

s32 cDisplayManagerModeTarget::Multisample() { return m_dm.multisampleKind; }

bool cDisplayManagerModeTarget::SetMultisample(s32 kind) { return m_dm.setMultisampleKind(kind); }

bool cDisplayManagerModeTarget::SetSize(s32 width, s32 height)
{
    Qd::Display* display = m_dm.display();
    Qd::OsWindow* window = display ? display->window() : nullptr;
    if (!window)
        return false;
    s32 dw = 0, dh = 0;
    DesktopSize(dw, dh);
    // Full screen is deduced from the size alone: on a 1920x1080 desktop, 1920x1080 asks for full
    // screen and 1280x720 for an ordinary window.
    const bool full = width == dw && height == dh;
    // A failed switch does not stop the change; it is logged only when full screen was wanted, and
    // the sizing below goes on.
    if (window->isFullscreen() != full && !window->setFullscreen(full) && full) {
        guiLog("menus: the window cannot go full screen; it keeps the desktop's size as an ordinary window");
    }
    display->setClientSize(width, height);
    return m_dm.resizeBackBuffer(width, height);
}

bool cDisplayManagerModeTarget::Fullscreen()
{
    Qd::Display* display = m_dm.display();
    return display && display->window() && display->window()->isFullscreen();
}

bool cDisplayManagerModeTarget::WindowActive()
{
    // Keyboard focus is not consulted: a window in the background still counts as active unless it
    // is minimised or closed.
    Qd::Display* display = m_dm.display();
    return display && !display->minimised() && !display->closed();
}

void cDisplayManagerModeTarget::DisplayModes(std::vector<std::pair<s32, s32>>& out)
{
    out.clear();
    std::vector<Qd::OsDisplayMode> modes;
    Qd::osDisplayModes(modes);
    for (const Qd::OsDisplayMode& m : modes) {
        std::pair<s32, s32> size(m.width, m.height);
        // The system can list one size several times; only its first appearance is kept, so the
        // order stays the display's.
        bool seen = false;
        for (const auto& o : out)
            seen = seen || o == size;
        if (!seen)
            out.push_back(size);
    }
}

void cDisplayManagerModeTarget::MultisampleModes(std::vector<s32>& out)
{
    // Kind 0 is put in even without a device, and the loop skips the device's own 0 so that it is
    // not listed twice.
    out.assign(1, 0);
    if (Qd::RenderDevice* device = m_dm.renderDevice()) {
        Qd::MultisampleList list;
        device->listMultisampleTypes(list);
        for (s32 i = 0; i < list.count && i < static_cast<s32>(list.kinds.size()); ++i)
            if (list.kinds[static_cast<size_t>(i)] != 0)
                out.push_back(list.kinds[static_cast<size_t>(i)]);
    }
}

// ---- The process.

cChangeGraphModeProcess::cChangeGraphModeProcess(s32 width, s32 height, s32 antialiasing, cDisplayModeTarget* target)
    : Process("cChangeGraphModeProcess", true), wantedWidth(width), wantedHeight(height),
      wantedAntialiasing(antialiasing), m_target(target)
{
    // Must be read before Update changes anything, as this is the size a revert returns to.
    if (m_target)
        m_target->BackBufferSize(oldWidth, oldHeight);
}

cChangeGraphModeProcess::~cChangeGraphModeProcess()
{
    confirmBox.Release();
    errorBox.Release();
}

s32 cChangeGraphModeProcess::Answer(cGUIMsgBoxProcess* box)
{
    if (!box)
        return 255;
    const s32 s = box->GetState();
    if (s != StateFinished && s != StateStopped)
        return -1;
    return box->Failed() ? 255 : box->GetPressedButton();
}

void cChangeGraphModeProcess::OpenErrorBox(const char* textId)
{
    errorBox = PlatformLib::RCOReference<cGUIMsgBoxProcess>(new cGUIMsgBoxProcess(text(textId), 0, 1));
    errorBox->AddButton(text("CONTINUE"), 0, nullptr, nullptr);
    errorBox->AddButton(text("BACK"), 1, nullptr, nullptr);
}

bool cChangeGraphModeProcess::ApplyResolutionStep()
{
    // With the size unchanged there is nothing to confirm, so a change of antialiasing alone
    // succeeds without a question.
    if (wantedWidth == oldWidth && wantedHeight == oldHeight) {
        m_succeeded = true;
        return true;
    }
    if (!m_target->SetSize(wantedWidth, wantedHeight)) {
        OpenErrorBox("RES_CHANGE_ERROR");
        state = ResolutionError;
        return false;
    }
    countdown = kConfirmSeconds;
    shownSeconds = static_cast<s32>(kConfirmSeconds);
    confirmBox = PlatformLib::RCOReference<cGUIMsgBoxProcess>(new cGUIMsgBoxProcess(text("RESOLUTION_AYS"), 0, 1));
    confirmBox->AddTextArgument(NumberText(shownSeconds).view());
    confirmBox->AddButton(text("RESOLUTION_KEEP_CHANGES"), 0, nullptr, nullptr);
    confirmBox->AddButton(text("RESOLUTION_REVERT"), 1, nullptr, nullptr);
    state = Confirming;
    return false;
}

bool cChangeGraphModeProcess::Update(double dt)
{
    if (!m_target) {
        SetError(ResultFailed);
        return true;
    }
    switch (state) {
    case ApplyAntialiasing:
        if (wantedAntialiasing != m_target->Multisample() && !m_target->SetMultisample(wantedAntialiasing)) {
            OpenErrorBox("AA_CHANGE_ERROR");
            state = AntialiasingError;
            return false;
        }
        // Set before the step runs, because the step moves the state on itself when it opens a
        // box.
        state = ApplyResolution;
        return ApplyResolutionStep();
    case ApplyResolution:
        return ApplyResolutionStep();
    case Confirming: {
        const s32 answer = Answer(confirmBox.Get());
        if (answer >= 0) {
            if (answer == 1)
                SetError(ResultReverted);
            else
                m_succeeded = true;
            return true;
        }
        // Tested after the answer, so a finished box is still honoured while the window is
        // inactive; only the countdown waits.
        if (!m_target->WindowActive())
            return false;
        countdown -= static_cast<float>(dt);
        if (countdown <= 0.0f) {
            // On timeout the box is still open and has to be closed here; the size itself is put
            // back in OnFinished.
            confirmBox->Abort();
            SetError(ResultReverted);
            return true;
        }
        // Rounds to the nearest second: 14.5 shows 15, 14.4 shows 14, and below 0.5 the box shows
        // 0 until time runs out. The text is touched only when the number changes.
        const s32 seconds = static_cast<s32>(std::floor(countdown + 0.5f));
        if (seconds != shownSeconds) {
            shownSeconds = seconds;
            confirmBox->SetFirstArgument(NumberText(seconds).view());
        }
        return false;
    }
    case AntialiasingError: {
        const s32 answer = Answer(errorBox.Get());
        if (answer < 0)
            return false;
        // Released first because the resolution step may open its own error box in the same
        // member.
        errorBox.Release();
        if (answer == 0) {
            state = ApplyResolution;
            return ApplyResolutionStep();
        }
        SetError(ResultFailed);
        return true;
    }
    case ResolutionError: {
        const s32 answer = Answer(errorBox.Get());
        if (answer < 0)
            return false;
        if (answer == 0)
            m_succeeded = true;
        else
            SetError(ResultFailed);
        return true;
    }
    default:
        SetError(ResultFailed);
        return true;
    }
}

// Callers check the target first. Comparing with the current back buffer makes a second call do
// nothing once the old size is back.
void cChangeGraphModeProcess::RestoreOldSize()
{
    s32 w = 0, h = 0;
    m_target->BackBufferSize(w, h);
    if (w != oldWidth || h != oldHeight)
        m_target->SetSize(oldWidth, oldHeight);
}

void cChangeGraphModeProcess::CloseBoxes()
{
    // A negative answer means the box is still running; empty references and boxes that have
    // already ended are left alone.
    for (auto* box : {&confirmBox, &errorBox})
        if (*box && Answer(box->Get()) < 0)
            (*box)->Abort();
}

void cChangeGraphModeProcess::OnFinished()
{
    // A plain failure takes neither branch: the profile stays as it was and no size is restored.
    if (m_target && m_succeeded) {
        GraphicsValues& g = userProfileSections().graphics.values();
        g.width = wantedWidth;
        g.height = wantedHeight;
        g.antialiasing = static_cast<Qd::u8>(wantedAntialiasing);
        // The kind too: the next start opens the same mode.
        g.fullscreen = m_target->Fullscreen() ? 1 : 0;
    } else if (m_target && ErrorCode() == ResultReverted) {
        RestoreOldSize();
    }
    CloseBoxes();
}

void cChangeGraphModeProcess::Abort()
{
    // Aborted while confirming: the old size comes back.
    if (m_target && state == Confirming && GetState() != StateFinished && !m_succeeded && ErrorCode() != ResultReverted)
        RestoreOldSize();
    CloseBoxes();
    Process::Abort();
}
