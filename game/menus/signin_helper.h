// The sign-in helper: the process the title screen's press starts through
// the sign-in manager. It has no work of its own: it starts, runs through
// the process states and finishes.
#pragma once
#include "platform/process.h"

class SigninHelperProcess : public PlatformLib::Process {
public:
    SigninHelperProcess();
    ~SigninHelperProcess() override;
};

// Starts a helper unless the manager's current one is still running (a
// process that has finished is replaced); false when none was started.
bool menuStartSigninHelper();
// The manager's helper (null when none was started; tests).
SigninHelperProcess* menuSigninHelper();
// Drops the manager's helper (at shutdown and in tests).
void menuReleaseSigninHelper();
