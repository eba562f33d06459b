/*
 * The first Update starts the read and returns false, later ones check on it, and returning true
 * ends the process with an error set or `result` filled. UpdateStopping then builds a descriptor
 * with describe() and raises scoresFetched. The range and listed-player fetches drive a queue job
 * directly, while the friends fetch waits for another process and copies its page and friend list.
 */
#include "game/meta/score_fetches.h"

#include <algorithm>

using PlatformLib::OnlineID;
using PlatformLib::Process;
using PlatformLib::RCOReference;
using PlatformLib::ScoreboardCache;

namespace {

// Counts above 255 are stored as 255, since a plain cast would wrap 256 to 0.
Qd::u8 countByte(std::size_t n) { return static_cast<Qd::u8>(std::min<std::size_t>(n, 255)); }

// `ids` and `details` are borrowed, so they must outlive the returned descriptor; the callers pass
// members of the process that raises the event. A null page gives a total of 0, and a negative
// total is raised to 0 before the unsigned cast.
sLBDataInfo describe(Qd::s32 board, Qd::u8 kind, std::size_t entries, Qd::s32 first, const ScoreboardCache* page,
                     const OnlineID* ids, const std::vector<Qd::s32>& details)
{
    sLBDataInfo info;
    info.leaderboardId = static_cast<Qd::u32>(board);
    info.kind = kind;
    info.entryCount = countByte(entries);
    info.firstRank = static_cast<Qd::u32>(first);
    info.totalEntries = page ? static_cast<Qd::u32>(std::max(page->Total(), 0)) : 0;
    info.playerIds = ids;
    info.details = details.empty() ? nullptr : details.data();
    info.detailCount = static_cast<Qd::s32>(details.size());
    return info;
}

} // namespace

cGetHighScoresProcess::cGetHighScoresProcess(Qd::s32 id) : Process("cGetHighScoresProcess", true), leaderboardId(id) {}

bool cPSP2GetHighScoresProcess::Update(double)
{
    if (step == 0) {
        job = new PlatformLib::SteamGetScoreByRangeJob(leaderboardId, firstRank, pageSize, details, 0, nullptr,
                                                       nullptr);
        job->Start("Online");
        step = 1;
        return false;
    }
    // False keeps the process updating. The job's page and error are read only after it has
    // finished, because the worker may still be writing them.
    if (!job || !job->IsFinished())
        return false;
    if (job->Failed())
        SetError(job->ErrorCode());
    else
        result = job->page;
    return true;
}

bool cPSP2GetHighScoresProcess::UpdateStopping(double)
{
    if (!Failed() && result) {
        const sLBDataInfo info =
            describe(leaderboardId, sLBDataInfo::Range, result->Count(), firstRank, result.Get(), nullptr, details);
        OnlinePlayerState::scoresFetched.Raise(this, info, result.Get());
    }
    return true;
}

void cPSP2GetHighScoresProcess::Abort()
{
    // An unfinished job is cancelled before the base class aborts the process; a finished or never
    // started one is left alone.
    if (job && !job->IsFinished())
        job->Cancel();
    Process::Abort();
}

GetScoreOfFriendsProcess::GetScoreOfFriendsProcess(Qd::s32 id)
    : Process("GetScoreOfFriendsProcess", true), leaderboardId(id)
{
}

const std::vector<OnlineID>& GetScoreOfFriendsProcess::GetFriendIds() const
{
    static const std::vector<OnlineID> none;
    return none;
}

bool PSP2GetScoreOfFriendsProcess::Update(double)
{
    if (step == 0) {
        friendsScore = new PlatformLib::GetFriendsScoreProcessDefaultImpl(leaderboardId, details);
        // Holds this process until the friends read reaches StateFinished, so the second Update
        // takes the page and friends without polling.
        WaitForProcess(friendsScore.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
        step = 1;
        return false;
    }
    if (friendsScore) {
        result = friendsScore->page;
        friendIds.clear();
        for (const OnlineID& id : friendsScore->friends)
            PlatformLib::eventArrayAppend(friendIds, id);
    }
    return true;
}

bool PSP2GetScoreOfFriendsProcess::UpdateStopping(double)
{
    // A failure with code 0 still announces the page it brought; a failure with another code does
    // not.
    if (result && (!Failed() || ErrorCode() == 0)) {
        const sLBDataInfo info = describe(leaderboardId, sLBDataInfo::Friends, friendIds.size(), 1, result.Get(),
                                          friendIds.empty() ? nullptr : friendIds.data(), details);
        OnlinePlayerState::scoresFetched.Raise(this, info, result.Get());
    }
    return true;
}

cGetScoreByOnlineIDProcess::cGetScoreByOnlineIDProcess(Qd::s32 id)
    : Process("GetScoreByOnlineIDProcess", true), leaderboardId(id)
{
}

cPSP2GetScoreByOnlineIDProcess::cPSP2GetScoreByOnlineIDProcess(Qd::s32 id) : cGetScoreByOnlineIDProcess(id) {}

cPSP2GetScoreByOnlineIDProcess::cPSP2GetScoreByOnlineIDProcess(Qd::s32 id, const std::vector<OnlineID>& ids)
    : cGetScoreByOnlineIDProcess(id)
{
    // Stops at the first refusal: of 150 ids the first 101 are kept, in order.
    for (const OnlineID& p : ids)
        if (!AddPlayerId(p))
            break;
}

// The returned pointer points into the fixed array, so later additions do not move it. Players
// must be added before the first Update, which copies the list into the job; a later one would be
// counted in the announcement but not asked for.
OnlineID* cPSP2GetScoreByOnlineIDProcess::AddPlayerId(const OnlineID& id)
{
    if (playerIdCount >= kMaxPlayerIds)
        return nullptr;
    playerIds[playerIdCount] = id;
    return &playerIds[playerIdCount++];
}

const OnlineID* cPSP2GetScoreByOnlineIDProcess::GetPlayerIds(Qd::s32& count) const
{
    count = playerIdCount;
    return playerIds;
}

bool cPSP2GetScoreByOnlineIDProcess::Update(double)
{
    if (step == 0) {
        std::vector<OnlineID> list(playerIds, playerIds + playerIdCount);
        job = new PlatformLib::SteamGetScoreByOnlineIDJob(details, leaderboardId, std::move(list), 0,
                                                          leaderboardId == 1 ? 1 : 0, nullptr, nullptr);
        job->Start("Online");
        step = 1;
        return false;
    }
    if (!job || !job->IsFinished())
        return false;
    if (job->Failed())
        SetError(job->ErrorCode());
    else
        result = job->page;
    return true;
}

bool cPSP2GetScoreByOnlineIDProcess::UpdateStopping(double)
{
    if (!Failed() && result) {
        const sLBDataInfo info = describe(leaderboardId, sLBDataInfo::Players, static_cast<std::size_t>(playerIdCount),
                                          1, result.Get(), playerIdCount ? playerIds : nullptr, details);
        OnlinePlayerState::scoresFetched.Raise(this, info, result.Get());
    }
    return true;
}

void cPSP2GetScoreByOnlineIDProcess::Abort()
{
    if (job && !job->IsFinished())
        job->Cancel();
    Process::Abort();
}
