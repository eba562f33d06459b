// Changing the player's nickname: the change itself (a job on the "Online"
// queue that gives the online layer the new name, then the player's name in
// the game) and the process that runs it and reports the outcome with a
// message box. Main thread, except the job's run.
//
// Use: new cChangeNickNameProcess(name, quiet, option, showSuccess, userData,
// callback, boxes); it starts on the next frame and ends once the player has
// closed its box; the callback (only with userData set) gets the result code:
// 0 changed, -2 the player has that name already, -1 the change was
// withdrawn (its job cancelled, as at shutdown), otherwise the online layer's
// status (osOnlineStatusName). The leaderboards show the new name from their
// next read.
#pragma once
#include "game/meta/saved_game.h"
#include "platform/job.h"
#include "platform/process.h"

#include <string>

class cSetNickNameJob : public PlatformLib::Job {
public:
    explicit cSetNickNameJob(std::string name) : Job("SetNickName"), name(std::move(name)) {}
    const char* GetDefaultQueueName() const override { return "Online"; }
    void Run() override;
    const std::string name;
};

// The nickname sub-process: the job, then the signed-in player's name.
class cSetNickNameProcess : public PlatformLib::Process {
public:
    static constexpr Qd::s32 kWithdrawn = -1;
    static constexpr Qd::s32 kUnchanged = -2;
    explicit cSetNickNameProcess(std::string name);
    bool Update(double dt) override;
    const std::string name;
    PlatformLib::RCOReference<cSetNickNameJob> job;
    Qd::u8 step = 0;
};

class cChangeNickNameProcess : public PlatformLib::Process {
public:
    using Completion = void (*)(void* userData, Qd::s32 resultCode);
    cChangeNickNameProcess(std::string name, bool quiet, bool secondOption, bool showSuccess, void* userData,
                           Completion completion, Qd::MetaBoxes* boxes);

    bool Init(double dt) override;
    bool Update(double dt) override { return true; }
    // The outcome's box, then the completion (called until it answers true).
    bool UpdateStopping(double dt) override { return OnFinish(false); }
    bool UpdateCanceling(double dt) override { return OnFinish(true); }
    // The change goes with it.
    void Abort() override;

    PlatformLib::RCOReference<cSetNickNameProcess> nickname;
    PlatformLib::RCOReference<Qd::MetaBoxProcess> box;
    bool quiet;
    bool secondOption;
    bool showSuccess;
    Qd::u8 step = 0;
    void* userData;
    Completion completion;

private:
    bool OnFinish(bool aborted);
    Qd::MetaBoxes* m_boxes;
    bool m_waited = false;
};
