// The display-mode change: what it acts on (the window, the back buffer and
// the multisampling mode) and the process that applies a wanted mode when
// the player backs out of the settings, with a timed confirmation that
// brings the old size back when it is not confirmed.
#pragma once
#include "gui/framework/message_box.h"
#include "platform/process.h"

#include <utility>
#include <vector>

namespace Qd {
class DisplayManager;
}

class cDisplayModeTarget {
public:
    virtual ~cDisplayModeTarget() = default;
    virtual void BackBufferSize(Qd::s32& width, Qd::s32& height) = 0;
    // The adapter's current desktop mode.
    virtual void DesktopSize(Qd::s32& width, Qd::s32& height) = 0;
    virtual Qd::s32 Multisample() = 0;
    // Applies the kind and resizes the back buffer at its size; false (the
    // previous kind back in place) when the device refuses it.
    virtual bool SetMultisample(Qd::s32 kind) = 0;
    // The window's client area and the back buffer at that size: the
    // desktop's size is full screen, any other an ordinary window.
    virtual bool SetSize(Qd::s32 width, Qd::s32 height) = 0;
    virtual bool Fullscreen() = 0;
    // While the window is inactive the confirmation's countdown stands still.
    virtual bool WindowActive() = 0;
    // The sizes the display offers, in its order; the multisample kinds
    // the device supports (0 first).
    virtual void DisplayModes(std::vector<std::pair<Qd::s32, Qd::s32>>& out) = 0;
    virtual void MultisampleModes(std::vector<Qd::s32>& out) = 0;
};

// The real target: the display manager's device over its display's window.
class cDisplayManagerModeTarget : public cDisplayModeTarget {
public:
    explicit cDisplayManagerModeTarget(Qd::DisplayManager& dm) : m_dm(dm) {}
    void BackBufferSize(Qd::s32& width, Qd::s32& height) override;
    void DesktopSize(Qd::s32& width, Qd::s32& height) override;
    Qd::s32 Multisample() override;
    bool SetMultisample(Qd::s32 kind) override;
    bool SetSize(Qd::s32 width, Qd::s32 height) override;
    bool Fullscreen() override;
    bool WindowActive() override;
    void DisplayModes(std::vector<std::pair<Qd::s32, Qd::s32>>& out) override;
    void MultisampleModes(std::vector<Qd::s32>& out) override;

private:
    Qd::DisplayManager& m_dm;
};

// The program's target (null: no display, the graphics settings change nothing).
cDisplayModeTarget* menuDisplayTarget();
void menuSetDisplayTarget(cDisplayModeTarget* target);

class cChangeGraphModeProcess : public PlatformLib::Process {
public:
    enum State : Qd::s32 {
        ApplyAntialiasing = 0,
        ApplyResolution = 1,
        Confirming = 2,
        AntialiasingError = 64,
        ResolutionError = 128
    };
    enum Result : Qd::s32 { ResultFailed = -1, ResultReverted = -2 };
    static constexpr float kConfirmSeconds = 15.0f;

    // The current back-buffer size becomes the old size.
    cChangeGraphModeProcess(Qd::s32 width, Qd::s32 height, Qd::s32 antialiasing,
                            cDisplayModeTarget* target = menuDisplayTarget());
    ~cChangeGraphModeProcess() override;
    bool Update(double dt) override;
    void Abort() override;
    void OnFinished() override;

    Qd::s32 state = ApplyAntialiasing;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> confirmBox;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> errorBox;
    Qd::s32 wantedWidth = 0;
    Qd::s32 wantedHeight = 0;
    Qd::s32 oldWidth = 0;
    Qd::s32 oldHeight = 0;
    Qd::s32 wantedAntialiasing = 0;
    float countdown = 0.0f;
    Qd::s32 shownSeconds = 0;

private:
    // True when the process has ended (with its result set).
    bool ApplyResolutionStep();
    void OpenErrorBox(const char* textId);
    // The pressed button of a finished box; -1 while it is open, 255 when
    // it ended without an answer.
    static Qd::s32 Answer(cGUIMsgBoxProcess* box);
    void RestoreOldSize();
    void CloseBoxes();

    cDisplayModeTarget* m_target;
    bool m_succeeded = false;
};
