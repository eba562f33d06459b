/*
 * Runs the wait for a sign-in as one counted process, shared through a static reference. Init
 * publishes the process as the manager's state and raises the first event, Update polls until it
 * can end, and OnFinished raises the closing events and clears the state.
 */
#include "game/menus/signin_helper.h"

#include "game/menus/signin_manager.h"
#include "engine/config_objects/gui_log.h"
#include "os/online/online.h"
#include "platform/ref_counted.h"

namespace {
// The sign-in manager's one counted helper.
PlatformLib::RCOReference<SigninHelperProcess>& helper()
{
    static PlatformLib::RCOReference<SigninHelperProcess> p;
    return p;
}

bool onlineUserLoggedOn()
{
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUser* user = online ? online->user() : nullptr;
    return user && user->loggedOn();
}

bool signedInNow()
{
    MenuSigninCheck check = menuSigninCheck();
    return check ? check() : onlineUserLoggedOn();
}

bool haveOnlineLayer() { return menuSigninCheck() != nullptr || Qd::osOnline() != nullptr; }
} // namespace

MenuSigninCheck& menuSigninCheck()
{
    static MenuSigninCheck check = nullptr;
    return check;
}

SigninHelperProcess::SigninHelperProcess() : PlatformLib::Process("SigninHelper", true) {}
SigninHelperProcess::~SigninHelperProcess() = default;

bool SigninHelperProcess::Init(double)
{
    SigninManager* m = SigninManager::Instance();
    m->SetSignedInState(this);
    m_announced = true;
    m->first.Raise();
    return true;
}

bool SigninHelperProcess::Update(double dt)
{
    // With neither a check nor an online layer there is nothing to wait for: the process ends with
    // signedIn still false, so only the third event follows.
    if (!haveOnlineLayer())
        return true;
    if (signedInNow()) {
        signedIn = true;
        return true;
    }
    // Waiting time is the sum of the update steps: at 0.5 s per update the 60th one reaches 30 s
    // and gives up.
    m_waited += dt;
    if (m_waited >= kSigninTimeout) {
        guiLog("menus: the player did not sign in within " + std::to_string(int(kSigninTimeout)) + " s");
        return true;
    }
    return false;
}

void SigninHelperProcess::OnFinished()
{
    if (!m_announced)
        return;
    // Cleared before anything is raised, so a second call raises nothing; without a completed Init
    // the check above returns early.
    m_announced = false;
    // The manager's reference is dropped last: raising may release others.
    PlatformLib::RCOReference<SigninHelperProcess> keep(this);
    SigninManager* m = SigninManager::Instance();
    if (signedIn)
        m->second.Raise();
    m->third.Raise();
    if (m->SignedInState() == this)
        m->SetSignedInState(nullptr);
}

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
