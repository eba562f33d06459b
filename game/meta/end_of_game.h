// The end of one game on a table: the finished game's result record, the
// scores queued in the profile's score list under every board they belong
// to, the upload process started and the profile saved. The result screen
// keeps a counted reference and reads the record once the process ended.
#pragma once
#include "game/meta/game_result.h"
#include "platform/process.h"

#include <array>
#include <memory>

// What the end of a game reads of the program: the table list, today's
// tournament, the online flag, and the friends' boards of the result record.
class EndOfGameSources : public GameResultSources {
public:
    // The table's all-time board of its table list record, or -1 when the
    // table is not in the list.
    virtual Qd::s32 tableBoard(Qd::s32 tableId) = 0;
    struct Tournament {
        Qd::s32 largeBoard = -1;
        Qd::s32 allTimeBoard = -1;
    };
    // The tournament of the table that runs today, when there is one.
    virtual bool tournamentToday(Qd::s32 tableId, Tournament& out) = 0;
    virtual bool onlineEnabled() = 0;
    // The achievement handler's view, for the end-of-game checks.
    virtual bool achievementUnlocked(Qd::s32 id) = 0;
    virtual void unlockAchievement(Qd::s32 id) = 0;
};

// The program's sources (null: none; a finished game then queues nothing
// but the upload of waiting entries still runs).
void setEndOfGameSources(EndOfGameSources* sources);
EndOfGameSources* endOfGameSources();

class cDevezezFinishSingleGameProcess;

class cDevezezFinishSingleGameProcessState {
public:
    virtual ~cDevezezFinishSingleGameProcessState() = default;
    virtual void Attach(cDevezezFinishSingleGameProcess* process);
    virtual bool Update(float dt) { return true; }
    virtual void Finish() {}

protected:
    PlatformLib::RCOReference<cDevezezFinishSingleGameProcess> process;
    GameResultRecord* gameResult = nullptr;
};

class cFinishSingleGameBaseState : public cDevezezFinishSingleGameProcessState {
public:
    void Attach(cDevezezFinishSingleGameProcess* process) override;
    void Finish() override;
    Qd::s32 extraLeaderboardId = -1;
};

// An end-of-game check: unlocks an achievement not yet unlocked and
// records it in the process.
class cCheckXQAchievements : public cDevezezFinishSingleGameProcessState {
public:
    void UnlockAndRecord(Qd::s32 achievementId);
};

class cDevezezFinishSingleGameProcess : public PlatformLib::Process {
public:
    static constexpr Qd::s32 kMaxStates = 16;
    static constexpr Qd::s32 kMaxUnlocked = 20;

    // Fills the record of the game and appends the single base state; the
    // caller takes a counted reference.
    static cDevezezFinishSingleGameProcess* Create(Qd::s32 tableId, Qd::s64 score, Qd::s32 invalidationLevel);

    cDevezezFinishSingleGameProcess(Qd::s32 tableId, Qd::s64 score, Qd::s32 invalidationLevel);
    ~cDevezezFinishSingleGameProcess() override;

    // False when the list is full (the state is deleted).
    bool AddState(cDevezezFinishSingleGameProcessState* state);
    bool AddUnlocked(Qd::s32 id);

    bool Init(double dt) override;
    bool Update(double dt) override;
    // Finish of every state, the states deleted, the profile saved.
    bool UpdateStopping(double dt) override;
    // Aborted: the states deleted without Finish, no save.
    bool UpdateCanceling(double dt) override;

    const GameResultRecord& result() const { return gameResult; }
    GameResultRecord gameResult;
    std::array<std::unique_ptr<cDevezezFinishSingleGameProcessState>, kMaxStates> states;
    Qd::s32 stateCount = 0;
    Qd::s32 currentState = 0;
    std::array<Qd::s32, kMaxUnlocked> unlockedAchievements{};
    Qd::s32 unlockedCount = 0;
    // The upload process this game started, if any.
    PlatformLib::RCOReference<PlatformLib::Process> upload;

private:
    void dropStates();
};
