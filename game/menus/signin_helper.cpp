#include "game/menus/signin_helper.h"

#include "platform/ref_counted.h"

namespace {
// The sign-in manager's one counted helper.
PlatformLib::RCOReference<SigninHelperProcess>& helper()
{
    static PlatformLib::RCOReference<SigninHelperProcess> p;
    return p;
}
} // namespace

SigninHelperProcess::SigninHelperProcess() : PlatformLib::Process("SigninHelper", true) {}
SigninHelperProcess::~SigninHelperProcess() = default;

bool menuStartSigninHelper()
{
    PlatformLib::RCOReference<SigninHelperProcess>& p = helper();
    if (p.Get() && p->GetState() != PlatformLib::Process::StateFinished)
        return false;
    p = new SigninHelperProcess();
    return true;
}

SigninHelperProcess* menuSigninHelper() { return helper().Get(); }

void menuReleaseSigninHelper() { helper().Release(); }
