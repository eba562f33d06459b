/*
 * Sends the profile's score list to the boards, one upload at a time. One static Sender carries
 * the state between frames: armed permits a single upload, is spent by the frame's step, and comes
 * back with the online notification or with a save written after a failed upload. Each step clears
 * away an ended upload before it decides on a new one.
 */
#include "game/meta/waiting_scores.h"

#include "game/meta/score_submission.h"
#include "game/meta/user_profile.h"
#include "platform/online_state.h"

namespace {

struct Sender {
    bool attached = false;
    bool armed = true; // the flag rose since the last upload began
    PlatformLib::RCOReference<PlatformLib::Process> upload;
    // An upload that failed is sent again once a later save was written
    // (the disk that was full has room again).
    bool failed = false;
    Qd::u32 writesAtFailure = 0;
};

Sender& sender()
{
    static Sender s;
    return s;
}

void onOnlineChanged(void* context)
{
    if (PlatformLib::appOnlineState().online)
        static_cast<Sender*>(context)->armed = true;
}

bool running(const PlatformLib::Process* p)
{
    return p && p->GetState() != PlatformLib::Process::StateFinished &&
           p->GetState() != PlatformLib::Process::StateStopped;
}

} // namespace

void waitingScoresUpdate()
{
    Sender& s = sender();
    if (!s.attached) {
        PlatformLib::appOnlineState().stateChanged.Subscribe(&s, &onOnlineChanged);
        s.attached = true;
    }
    if (s.upload && !running(s.upload.Get())) {
        if (s.upload->Failed()) {
            s.failed = true;
            s.writesAtFailure = userProfileState().writesDone;
        }
        s.upload.Release();
    }
    // Waiting for the counter to move keeps a failing upload from starting again every frame:
    // failed at writesDone 4, it is armed again at 5.
    if (s.failed && userProfileState().writesDone != s.writesAtFailure) {
        s.failed = false;
        s.armed = true;
    }
    if (!s.armed || !PlatformLib::appOnlineState().online || !userProfileState().profileLoaded ||
        running(s.upload.Get()))
        return;
    // Spent even when the list turns out empty, so scores added later wait until something arms it
    // again.
    s.armed = false;
    if (userProfileSections().scoreList.entries.empty())
        return;
    s.upload = new cPSP2SubmitScoreProcess();
}

void waitingScoresReset()
{
    Sender& s = sender();
    if (s.attached)
        PlatformLib::appOnlineState().stateChanged.Unsubscribe(&s);
    s.attached = false;
    s.armed = true;
    s.failed = false;
    s.upload.Release();
}
