// Score fetches: short processes that read one page of an online board (the
// best ranks, the player's friends, or listed players) on the "Online" queue
// and, once they have ended well, announce the page to every listener through
// OnlinePlayerState::scoresFetched. Main thread only; the reads run on the
// queue's worker and are looked at only once finished.
//
// Use: create the process (it registers itself and starts on the next frame),
// keep the reference, and either wait until its state is StateFinished and
// read `result` (null or Failed(): the board has no data), or listen to
// scoresFetched. The descriptor and the page are valid during the call only;
// a listener that keeps the page takes its own counted reference.
#pragma once
#include "engine/core/types.h"
#include "platform/event.h"
#include "platform/online_players.h"
#include "platform/process.h"
#include "platform/scoreboard.h"

#include <vector>

// What a fetched page is.
struct sLBDataInfo {
    enum Kind : Qd::u8 { Range = 0, Players = 1, Friends = 2 };
    Qd::u32 leaderboardId = 0;
    Qd::u8 kind = Range;
    // Range: the entries of the page; Players and Friends: the players asked for.
    Qd::u8 entryCount = 0;
    // Range: the first rank asked for; otherwise 1.
    Qd::u32 firstRank = 1;
    // The board's entry count as reported with the page.
    Qd::u32 totalEntries = 0;
    // Players and Friends: the players asked for (entryCount of them); Range: null.
    const PlatformLib::OnlineID* playerIds = nullptr;
    const Qd::s32* details = nullptr;
    Qd::s32 detailCount = 0;
};

struct OnlinePlayerState {
    // (the sending process, what the page is, the page)
    using ScoresFetched = PlatformLib::Event<PlatformLib::Process*, const sLBDataInfo&, PlatformLib::ScoreboardCache*>;
    inline static ScoresFetched scoresFetched;
};

// The best ranks of a board: ranks firstRank to firstRank + pageSize - 1
// (1 to 10).
class cGetHighScoresProcess : public PlatformLib::Process {
public:
    explicit cGetHighScoresProcess(Qd::s32 leaderboardId);
    Qd::s32 leaderboardId;
    Qd::s32 firstRank = 1;
    Qd::u8 step = 0;
    Qd::u8 pageSize = 10;
    PlatformLib::RCOReference<PlatformLib::ScoreboardCache> result;
};

class cPSP2GetHighScoresProcess : public cGetHighScoresProcess {
public:
    using cGetHighScoresProcess::cGetHighScoresProcess;
    bool Update(double dt) override;
    // Announces the page (kind Range) when the read succeeded.
    bool UpdateStopping(double dt) override;
    void Abort() override;
    PlatformLib::RCOReference<PlatformLib::SteamGetScoreByRangeJob> job;
    std::vector<Qd::s32> details;
};

// The entries of the signed-in player's friends on a board.
class GetScoreOfFriendsProcess : public PlatformLib::Process {
public:
    explicit GetScoreOfFriendsProcess(Qd::s32 leaderboardId);
    // The friends the page was asked for; the base has none.
    virtual const std::vector<PlatformLib::OnlineID>& GetFriendIds() const;
    Qd::s32 leaderboardId;
    Qd::u8 step = 0;
    PlatformLib::RCOReference<PlatformLib::ScoreboardCache> result;
};

class PSP2GetScoreOfFriendsProcess : public GetScoreOfFriendsProcess {
public:
    using GetScoreOfFriendsProcess::GetScoreOfFriendsProcess;
    bool Update(double dt) override;
    // Announces the page (kind Friends) when a page is held and the error
    // code is 0.
    bool UpdateStopping(double dt) override;
    const std::vector<PlatformLib::OnlineID>& GetFriendIds() const override { return friendIds; }
    PlatformLib::RCOReference<PlatformLib::GetFriendsScoreProcessDefaultImpl> friendsScore;
    std::vector<PlatformLib::OnlineID> friendIds;
    std::vector<Qd::s32> details;
};

// The entries of listed players on a board.
class cGetScoreByOnlineIDProcess : public PlatformLib::Process {
public:
    explicit cGetScoreByOnlineIDProcess(Qd::s32 leaderboardId);
    Qd::s32 leaderboardId;
    Qd::u8 step = 0;
    PlatformLib::RCOReference<PlatformLib::ScoreboardCache> result;
};

class cPSP2GetScoreByOnlineIDProcess : public cGetScoreByOnlineIDProcess {
public:
    static constexpr Qd::s32 kMaxPlayerIds = 101;
    explicit cPSP2GetScoreByOnlineIDProcess(Qd::s32 leaderboardId);
    // The first kMaxPlayerIds of the list are kept.
    cPSP2GetScoreByOnlineIDProcess(Qd::s32 leaderboardId, const std::vector<PlatformLib::OnlineID>& ids);
    bool Update(double dt) override;
    // Announces the page (kind Players) when the read succeeded.
    bool UpdateStopping(double dt) override;
    void Abort() override;
    virtual Qd::s32 GetMaxPlayerIds() const { return kMaxPlayerIds; }
    // Appends a player; null (nothing stored) once the list is full.
    virtual PlatformLib::OnlineID* AddPlayerId(const PlatformLib::OnlineID& id);
    virtual const PlatformLib::OnlineID* GetPlayerIds(Qd::s32& count) const;
    PlatformLib::RCOReference<PlatformLib::SteamGetScoreByOnlineIDJob> job;
    PlatformLib::OnlineID playerIds[kMaxPlayerIds];
    Qd::s32 playerIdCount = 0;
    std::vector<Qd::s32> details;
};
