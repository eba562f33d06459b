// The leaderboard screens' viewer: one online board at a time, paged as the
// global ranks, the ranks around the player or the player's friends. The
// paging is the platform's viewer's (platform/scoreboard_viewer.h); the
// game's wrapper keeps it alive across its restarts and hands every range
// page it reads to OnlinePlayerState::scoresFetched (score_fetches.h).
//
// Use (main thread): viewer = scoreboardViewerCreate(); SetLeaderboard(id);
// SetViewMode(mode); each frame, when GetChangeCount() differs from the value
// last seen, redraw: HasData(), GetEntryCount(), GetEntry(rank) for the ranks
// shown (counted from 1; asking near a page's edge reads the next page),
// GetOwnRank(). Drop the viewer by aborting it.
#pragma once
#include "engine/core/types.h"
#include "platform/process.h"
#include "platform/ref_counted.h"
#include "platform/scoreboard.h"
#include "platform/scoreboard_viewer.h"

#include <mutex>

class cDevezezScoreboardViewerBase : public PlatformLib::Process {
public:
    enum ViewMode : Qd::s32 { Global = 0, AroundPlayer = 1, Friends = 2 };
    explicit cDevezezScoreboardViewerBase(std::string_view name) : Process(name, false) {}

    // False when nothing changed (the same board with a page held).
    virtual bool SetLeaderboard(Qd::s32 id) = 0;
    virtual Qd::s32 GetLeaderboard() = 0;
    virtual bool SetViewMode(Qd::s32 mode) = 0;
    virtual Qd::s32 GetViewMode() = 0;
    virtual bool SetOption(bool flag) = 0;
    virtual bool GetOption() = 0;
    // Friends: the entries of the page; otherwise the board's entry count.
    virtual Qd::s32 GetEntryCount() = 0;
    // Grows at every new page or reset: a screen redraws when it moved.
    virtual Qd::s32 GetChangeCount() = 0;
    virtual bool HasData() = 0;
    // The entry at a rank (from 1), null outside the page held.
    virtual PlatformLib::ScoreboardCacheEntry* GetEntry(Qd::s32 rank) = 0;
    // The player's rank (friends: the place in the page), 0 when absent.
    virtual Qd::s32 GetOwnRank() = 0;
    virtual void Reset() = 0;
};

class cPSP2ScoreboardViewer : public cDevezezScoreboardViewerBase {
public:
    cPSP2ScoreboardViewer();
    ~cPSP2ScoreboardViewer() override;

    bool SetLeaderboard(Qd::s32 id) override;
    Qd::s32 GetLeaderboard() override;
    bool SetViewMode(Qd::s32 mode) override;
    Qd::s32 GetViewMode() override;
    bool SetOption(bool flag) override;
    bool GetOption() override { return option != 0; }
    Qd::s32 GetEntryCount() override;
    Qd::s32 GetChangeCount() override;
    bool HasData() override;
    PlatformLib::ScoreboardCacheEntry* GetEntry(Qd::s32 rank) override;
    Qd::s32 GetOwnRank() override;
    void Reset() override;

    // Renews an ended platform viewer (never finishes).
    bool Update(double dt) override;
    void Abort() override;

    PlatformLib::RCOReference<PlatformLib::ScoreboardViewer> viewer;
    Qd::u8 option = 0;

private:
    void follow();
    void unfollow();
    static void OnRange(void* self, PlatformLib::GetScoreByRangeProcessDefaultImpl* read);
};

// A viewer that keeps its page itself; what fills the page is its reload.
class cDevezezScoreboardViewer : public cDevezezScoreboardViewerBase {
public:
    explicit cDevezezScoreboardViewer(Qd::s32 pageSize);

    bool SetLeaderboard(Qd::s32 id) override;
    Qd::s32 GetLeaderboard() override { return leaderboardId; }
    bool SetViewMode(Qd::s32 mode) override;
    Qd::s32 GetViewMode() override { return mode; }
    bool SetOption(bool flag) override;
    bool GetOption() override { return option != 0; }
    Qd::s32 GetEntryCount() override { return entryCount; }
    Qd::s32 GetChangeCount() override { return changeCount; }
    bool HasData() override { return hasData != 0; }
    PlatformLib::ScoreboardCacheEntry* GetEntry(Qd::s32 rank) override;
    Qd::s32 GetOwnRank() override { return ownRank; }
    void Reset() override;
    virtual void Reload() = 0;

    // The page index of the player's entry, -1 when absent.
    Qd::s32 FindPlayer(const PlatformLib::OnlineID& id) const;
    // Where a score goes in the page (after equal scores).
    Qd::s32 InsertPosition(Qd::s64 score) const;
    // Merges the player's fresh local score into the page.
    void MergeLocalScore(const PlatformLib::OnlineID& id, const std::string& name, Qd::s64 score);

    std::mutex pageLock;
    Qd::s32 leaderboardId = -1;
    Qd::s32 ownRank = -1;
    Qd::s32 firstRank = 1;
    Qd::s32 entryCount = 0;
    Qd::s32 pageSize;
    Qd::s32 changeCount = 0;
    Qd::u8 hasData = 0;
    Qd::u8 mode = 0;
    Qd::u8 option = 0;
    PlatformLib::RCOReference<PlatformLib::ScoreboardCache> page;
};

// The game's viewer (the wrapper over the platform's), running.
PlatformLib::RCOReference<cDevezezScoreboardViewerBase> scoreboardViewerCreate();
