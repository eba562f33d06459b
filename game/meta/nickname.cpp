/*
 * Changes the player's name in stages. A job on a queue asks the online layer to take the name,
 * and only if that succeeds does the inner process give it to the primary player and raise
 * NameChanged. The outer process waits for the inner one, opens a message box where the outcome
 * calls for it, and then passes the result code to the completion.
 */
#include "game/meta/nickname.h"

#include "os/online/online.h"
#include "platform/online_players.h"
#include "game/meta/tables_section.h"

using PlatformLib::Process;

void cSetNickNameJob::Run()
{
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineFriends* friends = online ? online->friends() : nullptr;
    // Without an online layer or its friends interface the status is Unavailable, so the job fails
    // instead of seeming to succeed.
    const Qd::OsOnlineStatus st = friends ? friends->setPersonaName(name) : Qd::OsOnlineStatus::Unavailable;
    if (st != Qd::OsOnlineStatus::Ok)
        SetError(static_cast<Qd::s32>(st));
}

cSetNickNameProcess::cSetNickNameProcess(std::string n) : Process("SetNickName", true), name(std::move(n)) {}

bool cSetNickNameProcess::Update(double)
{
    if (step == 0) {
        if (!Qd::osPersonaNameValid(name)) {
            SetError(static_cast<Qd::s32>(Qd::OsOnlineStatus::InvalidArgument));
            return true;
        }
        PlatformLib::PlayerManager* players = PlatformLib::PlayerManager::Existing();
        PlatformLib::PlayerBase* me = players ? players->GetPrimaryPlayer() : nullptr;
        // Asking for the current name ends the process before a job is made.
        if (me && me->Name() == name) {
            SetError(kUnchanged);
            return true;
        }
        job = new cSetNickNameJob(name);
        job->Start("Online");
        WaitForJob(job.Get(), ReactNone, ReactNone, ReactNone);
        step = 1;
        return false;
    }
    // Tested before failure, so a cancelled job reports kWithdrawn whatever its own result was.
    if (job->CancelRequested()) {
        SetError(kWithdrawn);
        return true;
    }
    if (!job->Failed()) {
        PlatformLib::PlayerManager* players = PlatformLib::PlayerManager::Existing();
        if (PlatformLib::PlayerBase* me = players ? players->GetPrimaryPlayer() : nullptr) {
            // The name is set before the event is raised, so a listener that reads the player
            // finds the new one.
            me->SetName(name);
            players->NameChanged.Raise(me->Index(), profileDecodeName(name));
        }
    }
    return true;
}

cChangeNickNameProcess::cChangeNickNameProcess(std::string name, bool quiet, bool secondOption, bool showSuccess,
                                               void* userData, Completion completion, Qd::MetaBoxes* boxes)
    : Process("cChangeNickNameProcess", true), nickname(new cSetNickNameProcess(std::move(name))), quiet(quiet),
      secondOption(secondOption), showSuccess(showSuccess), userData(userData), completion(completion),
      m_boxes(boxes)
{
}

bool cChangeNickNameProcess::Init(double)
{
    // The first call starts the wait and answers false; a later call finds m_waited set and lets
    // Init end.
    if (m_waited || !nickname)
        return true;
    // The sub-process's error becomes this process's; its abort aborts this.
    m_waited = true;
    WaitForProcess(nickname.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
    return false;
}

void cChangeNickNameProcess::Abort()
{
    if (nickname && nickname->GetState() != StateFinished)
        nickname->Abort();
    Process::Abort();
}

bool cChangeNickNameProcess::OnFinish(bool aborted)
{
    // Step 0 lets go of the inner process and may open the box; step 1 holds until the box has
    // finished, then runs the completion. Cancelling at step 0 ends without either.
    if (step == 0) {
        if (nickname) {
            if (nickname->GetState() != StateFinished)
                nickname->Abort();
            nickname = nullptr;
        }
        if (aborted)
            return true;
        step = 1;
        // Answers false, not true, so that the next call still reaches the completion.
        if (quiet || !m_boxes)
            return false;
        // An unchanged name counts as success for the box, yet the completion still gets -2.
        const bool failed = Failed() && ErrorCode() != cSetNickNameProcess::kUnchanged;
        if (failed && ErrorCode() == cSetNickNameProcess::kWithdrawn)
            return false;
        if (!failed && !showSuccess)
            return false;
        Qd::MetaMessageBox b;
        b.textId = failed ? "NICK_CHANGE_FAIL" : "NICK_CHANGE_SUCCESSFULL";
        b.buttons = {{"MBOK", 0}};
        box = m_boxes->open(b);
        return false;
    }
    if (box && box->GetState() != StateFinished)
        return false;
    box = nullptr;
    if (userData && completion)
        completion(userData, ErrorCode());
    return true;
}
