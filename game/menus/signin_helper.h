// The sign-in helper: the process the title screen's press starts through
// the sign-in manager. While it runs the manager holds it as its signed-in
// state and the screens show busy; it waits until the player is signed in to
// the online layer (or gives up after a while), then raises the manager's
// signed-in notification (on a sign-in) and its busy-ended notification.
#pragma once
#include "platform/process.h"

class SigninHelperProcess : public PlatformLib::Process {
public:
    // How long a sign-in may take before the helper gives up.
    static constexpr double kSigninTimeout = 30.0;

    SigninHelperProcess();
    ~SigninHelperProcess() override;

    bool Init(double dt) override;
    bool Update(double dt) override;
    void OnFinished() override;

    bool signedIn = false;

private:
    double m_waited = 0.0;
    bool m_announced = false;
};

// Whether the player is signed in; null: the online layer's user is logged
// on (false without an online layer).
using MenuSigninCheck = bool (*)();
MenuSigninCheck& menuSigninCheck();

// Starts a helper unless the manager's current one is still running (a
// process that has finished is replaced); false when none was started.
bool menuStartSigninHelper();
// The manager's helper (null when none was started; tests).
SigninHelperProcess* menuSigninHelper();
// Drops the manager's helper (at shutdown and in tests).
void menuReleaseSigninHelper();
