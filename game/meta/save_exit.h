// Save and exit: leaving a single game for the main menu saves it as the
// table's saved-game file first. A short wait box shows while the state is
// sealed on a job thread and written through a save-file process; a failure
// is shown in a message box; a saved table is counted in the statistics;
// then the game leaves for the main menu. A game with nothing worth saving
// is left at once.
#pragma once
#include "game/meta/saved_game.h"
#include "game/meta/user_profile.h"
#include "platform/job.h"

namespace Qd {

// The running table play flow as save and exit reaches it.
class SaveExitPlayFlow : public SavedTableSource {
public:
    // The highest score of the running game, whether it is over, and the
    // table's menu input mode (0: the operator menu is closed).
    virtual s64 highestScore() = 0;
    virtual bool gameOver() = 0;
    virtual s32 menuInputMode() = 0;
    // The flow has its logic table and no flow object is being loaded (the
    // autosave takes nothing from it otherwise).
    virtual bool tableReady() { return false; }
    // The table's save folder (its short name).
    virtual std::string saveFolder() = 0;
    virtual PlatformLib::RemoteFiles* saveFiles() = 0;
    // Counts "TablesSaved" in the play statistics.
    virtual void reportTableSaved() {}
    // Leaves the table for the main menu (the pause menu's exit).
    virtual void exitToMainMenu() = 0;
};

class ExitSaveTableJob : public PlatformLib::Job {
public:
    explicit ExitSaveTableJob(SaveExitPlayFlow& flow) : Job("ExitSaveTableJob"), flow_(flow) { SetPriority(5); }
    void Run() override;
    DataBufferRef sealed;
    std::string error;

private:
    SaveExitPlayFlow& flow_;
};

class SaveAndExitProcess : public PlatformLib::Process {
public:
    static constexpr float WaitBoxSeconds = 1.0f;

    SaveAndExitProcess(SaveExitPlayFlow* flow, MetaBoxes* boxes);
    ~SaveAndExitProcess() override;

    bool Update(double dt) override;
    // An aborted save still runs its steps to the end.
    bool UpdateCanceling(double dt) override { return Update(dt); }
    bool UpdateStopping(double dt) override { return Finish(); }

    s32 state() const { return state_; }
    s32 errorCode() const { return error_; }
    bool counted() const { return counted_; }
    // The play flow goes: once the state is sealed (the job no longer
    // reads the flow) the write goes on without it, and nothing leaves
    // for the main menu. False while the job still runs.
    bool DetachFlow();

protected:
    bool Finish();
    void Prepare();
    virtual void StartWrite() = 0;
    void ShowErrorAndWait(s32 code);
    void ShowError(s32 code);
    // In or out of the program's pending-save count (pendingSaveCount),
    // which shutdown waits on.
    void count(bool on);

    s32 state_ = 0;
    bool counted_ = false;
    s32 result_ = 0;
    s32 error_ = 0;
    SaveExitPlayFlow* flow_;
    MetaBoxes* boxes_;
    // Where the file goes, taken at construction.
    PlatformLib::RemoteFiles* files_ = nullptr;
    std::string folder_;
    s32 tableId_ = 0;
    PlatformLib::RCOReference<ExitSaveTableJob> job_;
    PlatformLib::RCOReference<PlatformLib::SteamSFIOProcess> io_;
    PlatformLib::RCOReference<MetaBoxProcess> waitBox_, errorBox_;
    std::vector<u8> kept_;
};

class DefaultSaveAndExitProcess : public SaveAndExitProcess {
public:
    using SaveAndExitProcess::SaveAndExitProcess;
    bool Update(double dt) override;

protected:
    void StartWrite() override;
};

// Creates the process (the process manager owns it); null flow: nothing
// to save, the process only leaves.
PlatformLib::RCOReference<SaveAndExitProcess> createSaveAndExitProcess(SaveExitPlayFlow* flow, MetaBoxes* boxes);

} // namespace Qd
