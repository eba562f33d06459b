// The metagames: a game of more than one player on the table play flow.
// Hot seat: two to four players take turns on one table. Split screen: two
// players play two tables side by side, towards a goal (a score to reach or
// a time limit). The play flow owns at most one metagame, asks it for each
// table's player interface, starts, activates, restarts and updates it; the
// menus and in-game texts read the player counts, scores and time.
#pragma once
#include "engine/core/types.h"
#include "logic/table/table_parts.h"

#include <memory>
#include <string>

namespace Qd {

// The running table's players as the hot-seat metagame reads them (the
// table's ball manager).
class MetaGamePlayers {
public:
    virtual ~MetaGamePlayers() = default;
    virtual s32 playerCount() = 0;
    virtual s32 currentPlayer() = 0;
    // The current player's live score, another player's stored one, 0 for
    // a player the game does not have.
    virtual s64 playerScore(s32 player) = 0;
    virtual s64 highestScore() = 0;
};

// The players of a table's ball manager; none (count 0) when the table has
// no ball manager.
std::unique_ptr<MetaGamePlayers> metaGamePlayersOf(GLTable& table);
// Whether a game runs on the table (its ball manager's game is not over).
bool tableGameRunning(GLTable& table);

class cDevezezMetaGame {
public:
    explicit cDevezezMetaGame(s64 goal, s32 mode) : goal(goal), mode(mode) {}
    virtual ~cDevezezMetaGame() = default;
    cDevezezMetaGame(const cDevezezMetaGame&) = delete;
    cDevezezMetaGame& operator=(const cDevezezMetaGame&) = delete;

    // The player interface of the next table to load; the metagame owns it
    // (it outlives the tables: the play flow unloads them first). Null when
    // the metagame has no further table to give one to.
    virtual cDevezezMetaGameInterface* GetInterface() = 0;
    virtual bool NeedsFrameUpdate() = 0;
    virtual bool ShowsInfoLayers() { return true; }
    // The running table's players (hot seat reads them; split screen keeps
    // its own scores).
    virtual void Start(std::unique_ptr<MetaGamePlayers> running) = 0;
    virtual void Activate() = 0;
    virtual void Restart() = 0;
    virtual s32 GetPlayerMask() = 0;
    virtual s32 GetPlayerCount() = 0;
    virtual s32 GetPlayerIndex(s32 i) = 0;
    virtual s64 GetPlayerScore(s32 i) = 0;
    // Split screen only; never asked of a hot-seat metagame.
    virtual std::string GetPlayerName(s32 i);
    virtual s64 GetHighestScore() = 0;
    virtual float GetElapsedTime() = 0;
    virtual float GetTimeLeft() = 0;
    virtual void FrameUpdate(float dt, bool paused) = 0;

    // Split screen: 0 or more, the score to reach; negative, the time limit
    // in seconds, negated. Hot seat: the highest score so far, at least 1.
    s64 goal;
    s32 mode;
};

class cHotSeatMetaGameInterface : public cDevezezMetaGameInterface {
public:
    cHotSeatMetaGameInterface() : cDevezezMetaGameInterface(0) {}
    bool IsActive() override { return true; }
    bool IsCurrentPlayer(s32 player) override { return player == GetCurrentPlayer(); }
    void ReportScore(s64) override {}
    s32 GetCurrentPlayer() override { return running ? running->currentPlayer() : 0; }
    s32 MapPlayer(s32 player) override { return player; }

    MetaGamePlayers* running = nullptr;
};

class cHotSeatMetaGame : public cDevezezMetaGame {
public:
    cHotSeatMetaGame() : cDevezezMetaGame(1, 0) {}
    cDevezezMetaGameInterface* GetInterface() override;
    bool NeedsFrameUpdate() override { return true; }
    bool ShowsInfoLayers() override { return false; }
    void Start(std::unique_ptr<MetaGamePlayers> running) override;
    void Activate() override {}
    void Restart() override {}
    s32 GetPlayerMask() override { return (1 << GetPlayerCount()) - 1; }
    s32 GetPlayerCount() override;
    s32 GetPlayerIndex(s32 i) override { return i; }
    s64 GetPlayerScore(s32 i) override;
    s64 GetHighestScore() override { return running_ ? running_->highestScore() : 0; }
    float GetElapsedTime() override { return 0.0f; }
    float GetTimeLeft() override { return 1.0f; }
    void FrameUpdate(float dt, bool paused) override;

    bool started() const { return started_; }

private:
    bool started_ = false;
    std::unique_ptr<cHotSeatMetaGameInterface> interface_;
    std::unique_ptr<MetaGamePlayers> running_;
};

class cSplitScreenMetaGameInterface : public cDevezezMetaGameInterface {
public:
    // flags: the metagame's flag word for this interface's table.
    cSplitScreenMetaGameInterface(s32 mode, s32 playerIndex, u32 flags);
    bool IsActive() override { return true; }
    bool IsCurrentPlayer(s32 player) override { return player == playerIndex; }
    void ReportScore(s64 score) override { reportedScore = score; }
    s32 GetCurrentPlayer() override { return playerIndex; }
    s32 MapPlayer(s32) override { return playerIndex; }
    // Bit 0 of the table's flag word: the table plays on the left half.
    bool sideFlag() const { return flagLow; }

    s32 playerIndex;
    s64 reportedScore = 0;
    bool flagHigh, flagLow;
    // "HOT_SEAT_PLAYER" with the player's number (UTF-8).
    std::string displayName;
};

class cSplitScreenMetaGame : public cDevezezMetaGame {
public:
    // The first table on the left half.
    static constexpr u32 DefaultFirstFlags = 1, DefaultSecondFlags = 0;

    cSplitScreenMetaGame(s64 goal, s32 mode, u32 firstFlags = DefaultFirstFlags, u32 secondFlags = DefaultSecondFlags);
    cDevezezMetaGameInterface* GetInterface() override;
    bool NeedsFrameUpdate() override { return true; }
    void Start(std::unique_ptr<MetaGamePlayers>) override;
    void Activate() override {}
    void Restart() override;
    s32 GetPlayerMask() override { return 3; }
    s32 GetPlayerCount() override { return 2; }
    s32 GetPlayerIndex(s32 i) override;
    s64 GetPlayerScore(s32 i) override;
    std::string GetPlayerName(s32 i) override;
    s64 GetHighestScore() override;
    float GetElapsedTime() override { return elapsed_; }
    float GetTimeLeft() override;
    void FrameUpdate(float dt, bool paused) override;

    // The goal was reached in the last update (what follows is the play
    // flow's to decide).
    bool goalReached() const { return goalReached_; }
    bool started() const { return started_; }

private:
    cSplitScreenMetaGameInterface* at(s32 i) const;

    u32 flags_[2];
    bool started_ = false;
    float elapsed_ = 0.0f;
    bool goalReached_ = false;
    std::unique_ptr<cSplitScreenMetaGameInterface> interfaces_[2];
    s32 count_ = 0;
};

// The player name text of a split-screen player: the current language's
// "HOT_SEAT_PLAYER" (or its fallback) with "%n" replaced by the number.
std::string metaGamePlayerName(s32 number);

} // namespace Qd
