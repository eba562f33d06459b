// Sends the profile's waiting scores (its score list) to the online boards,
// one upload job at a time on the "Online" queue; each score is offered to
// the friends' board of its id first, so that it shows there at once. An uploaded entry leaves
// the list and the profile is saved; an entry that fails stays, with every
// entry behind it, for the upload process of a later game.
#pragma once
#include "platform/process.h"
#include "platform/scoreboard.h"

#include <functional>

// Whether the program is shutting down: an upload then still removes its
// entry but requests no save (the program installs it; never by default).
void setScoreSubmissionShutdownQuery(std::function<bool()> query);

class cSubmitScoreProcess : public PlatformLib::Process {
public:
    explicit cSubmitScoreProcess(bool add) : Process("cSubmitScoreProcess", add) {}
};

class cPSP2SubmitScoreProcess : public cSubmitScoreProcess {
public:
    // Registers with the platform's process manager.
    cPSP2SubmitScoreProcess();
    bool Update(double dt) override;
    virtual void StartUpload(Qd::s32 leaderboardId, Qd::s64 score);

    Qd::s32 step = 0;
    PlatformLib::RCOReference<PlatformLib::SteamSetScoreJob> job;
    // The score the running job was given (the job keeps it unsigned).
    Qd::s64 jobScore = 0;
    Qd::s32 uploads = 0;
};
