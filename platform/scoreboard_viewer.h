// Keeps one page of one board ready for a scrolling leaderboard list: the
// global ranking paged on demand, the ranking around the primary player, or
// the player's friends, with the player's local score merged in.
#pragma once
#include "platform/event.h"
#include "platform/scoreboard.h"

namespace PlatformLib {

class ScoreboardViewer : public Process {
public:
    using RankCallback = void (*)(void* context, Qd::s64 rank);
    enum Mode : Qd::s32 { Global = 0, AroundPlayer = 1, Friends = 2 };
    enum ViewState : Qd::s32 { Idle = 0, WaitFriends = 1, WaitAround = 2, SearchRank = 3, WaitRange = 4 };

    explicit ScoreboardViewer(std::vector<Qd::s32> intList);

    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;
    bool UpdateCanceling(double dt) override { return UpdateStopping(dt); }
    virtual void RequestPage(Qd::s32 start);
    virtual void Reset();
    virtual ScoreboardCacheEntry* GetEntry(Qd::s32 rank);

    void SetBoard(Qd::s32 board);
    void SetMode(Qd::s32 mode);
    void Refresh();
    Qd::s32 FindEntry(Qd::u64 user) const;

    RCOReference<GetFriendsScoreProcessDefaultImpl> friendsProcess;
    RCOReference<GetScoreByRangeProcessDefaultImpl> rangeProcess;
    RCOReference<GetScoreByRangeAroundUserProcessDefaultImpl> aroundProcess;
    Qd::s32 state = Idle;
    Qd::u8 option = 0;
    Qd::s32 pageSize = 100;
    Qd::s32 board = -1;
    Qd::s64 playerRank = 0;
    Qd::s64 playerScore = 0;
    Qd::s64 cachedBest = 0;
    Qd::s64 ownScore = 0;
    Qd::s32 mode = Global;
    Qd::s32 firstRank = 1;
    RCOReference<ScoreboardCache> page;
    std::vector<Qd::s32> intList;
    Qd::s32 total = 0;
    Qd::s32 totalShown = 0;
    Qd::s32 searchLow = -1;
    Qd::s32 searchHigh = -1;
    Qd::s32 generation = 0;
    bool firstAround = true;
    void* rankContext = nullptr;
    RankCallback rankCallback = nullptr;
    Event<GetScoreByRangeAroundUserProcessDefaultImpl*> aroundEvent;
    Event<GetScoreByRangeProcessDefaultImpl*> rangeEvent;
    Event<GetFriendsScoreProcessDefaultImpl*> friendsEvent;
    // Probes of the running rank search; a search that changes window this
    // often on a board that keeps moving gives up and shows the top.
    static constexpr Qd::s32 kMaxSearchProbes = 64;
    Qd::s32 searchProbes = 0;

private:
    void StartRange(Qd::s32 first, Qd::u8 withOption);
    void MergeLocalScore();
    void Renumber();
    void CallRank(Qd::s64 rank);
    Qd::s32 FirstNotAbove(Qd::u64 local) const;
};

} // namespace PlatformLib
