/*
 * Two viewers share one interface. The first forwards to a platform viewer, passes successful
 * range pages on to scoresFetched, and swaps an ended platform viewer for a fresh one on the same
 * board and mode. The second holds its page itself, calls Reload when the board, mode or option
 * changes, and can merge a local score into the page under pageLock.
 */
#include "game/meta/scoreboard_viewer.h"

#include "game/meta/score_fetches.h"
#include "platform/platform.h"

using PlatformLib::OnlineID;
using PlatformLib::RCOReference;
using PlatformLib::ScoreboardCache;
using PlatformLib::ScoreboardCacheEntry;
using PlatformLib::ScoreboardViewer;

namespace {

const OnlineID* primaryId()
{
    PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing();
    if (!m || m->PrimaryIndex() < 0)
        return nullptr;
    PlatformLib::PlayerBase* p = m->GetPrimaryPlayer();
    return p ? p->GetOnlineID() : nullptr;
}

RCOReference<ScoreboardViewer> newViewer()
{
    std::vector<Qd::s32> details;
    details.reserve(100);
    return RCOReference<ScoreboardViewer>(new ScoreboardViewer(std::move(details)));
}

} // namespace

cPSP2ScoreboardViewer::cPSP2ScoreboardViewer() : cDevezezScoreboardViewerBase("cPSP2ScoreboardViewer"), viewer(newViewer())
{
    follow();
    // The base class constructor is told not to register the process, so that happens here, once
    // the viewer exists and is subscribed.
    PlatformLib::PPlatform::Instance()->GetProcessManager().AddProcess(this);
}

cPSP2ScoreboardViewer::~cPSP2ScoreboardViewer()
{
    // The event was given a plain pointer to this object, so the subscription must go before the
    // object does. The viewer is already null if Abort ran earlier.
    unfollow();
    if (viewer)
        viewer->Abort();
}

void cPSP2ScoreboardViewer::follow() { viewer->rangeEvent.Subscribe(this, &OnRange); }

void cPSP2ScoreboardViewer::unfollow()
{
    if (viewer)
        viewer->rangeEvent.Unsubscribe(this);
}

void cPSP2ScoreboardViewer::OnRange(void* self, PlatformLib::GetScoreByRangeProcessDefaultImpl* read)
{
    // Reads that failed or hold no page are not announced.
    if (!read || read->Failed() || !read->page)
        return;
    auto* me = static_cast<cPSP2ScoreboardViewer*>(self);
    sLBDataInfo info;
    info.leaderboardId = static_cast<Qd::u32>(read->board);
    info.kind = sLBDataInfo::Range;
    info.entryCount = static_cast<Qd::u8>(std::min<Qd::u32>(read->page->Count(), 255));
    info.firstRank = static_cast<Qd::u32>(read->firstRank);
    // Listeners get 0 on this path, so they cannot take it for the size of the board.
    info.totalEntries = 0;
    const std::vector<Qd::s32>& details = me->viewer->intList;
    info.details = details.empty() ? nullptr : details.data();
    info.detailCount = static_cast<Qd::s32>(details.size());
    OnlinePlayerState::scoresFetched.Raise(read, info, read->page.Get());
}

bool cPSP2ScoreboardViewer::SetLeaderboard(Qd::s32 id)
{
    if (!viewer || (id == viewer->board && viewer->page))
        return false;
    viewer->SetBoard(id);
    return true;
}

Qd::s32 cPSP2ScoreboardViewer::GetLeaderboard() { return viewer ? viewer->board : -1; }

bool cPSP2ScoreboardViewer::SetViewMode(Qd::s32 mode)
{
    if (!viewer || (mode == viewer->mode && viewer->page))
        return false;
    viewer->SetMode(mode);
    return true;
}

Qd::s32 cPSP2ScoreboardViewer::GetViewMode() { return viewer ? viewer->mode : Global; }

bool cPSP2ScoreboardViewer::SetOption(bool flag)
{
    // The flag is only stored; false tells the caller that nothing was reloaded.
    option = flag ? 1 : 0;
    return false;
}

Qd::s32 cPSP2ScoreboardViewer::GetEntryCount()
{
    if (!viewer)
        return 0;
    if (viewer->mode == Friends)
        return viewer->page ? static_cast<Qd::s32>(viewer->page->Count()) : 0;
    return viewer->total;
}

Qd::s32 cPSP2ScoreboardViewer::GetChangeCount() { return viewer ? viewer->generation : 0; }

bool cPSP2ScoreboardViewer::HasData() { return viewer && viewer->page; }

ScoreboardCacheEntry* cPSP2ScoreboardViewer::GetEntry(Qd::s32 rank) { return viewer ? viewer->GetEntry(rank) : nullptr; }

Qd::s32 cPSP2ScoreboardViewer::GetOwnRank()
{
    if (!viewer)
        return 0;
    if (viewer->mode == Friends) {
        const OnlineID* me = primaryId();
        const Qd::s32 i = me ? viewer->FindEntry(me->id) : -1;
        // Turns an index into a rank: the first entry gives 1, and -1 for an absent or unknown
        // player gives 0.
        return i + 1;
    }
    return viewer->playerRank > 0 ? static_cast<Qd::s32>(viewer->playerRank) : 0;
}

void cPSP2ScoreboardViewer::Reset()
{
    if (viewer)
        viewer->Refresh();
}

bool cPSP2ScoreboardViewer::Update(double)
{
    // Renewal waits until the leaderboard service is working and the current viewer has finished.
    // Returning false on every path keeps the wrapper running.
    if (PlatformLib::SteamLeaderboard::Instance()->GetState() != StateWorking)
        return false;
    if (viewer && viewer->GetState() != StateFinished)
        return false;
    RCOReference<ScoreboardViewer> fresh = newViewer();
    if (viewer) {
        fresh->mode = viewer->mode;
        fresh->SetBoard(viewer->board);
        fresh->ownScore = viewer->ownScore;
    }
    fresh->Refresh();
    // Must come before the assignment, since unfollow() and follow() act on whatever `viewer`
    // holds at that moment.
    unfollow();
    viewer = fresh;
    follow();
    return false;
}

void cPSP2ScoreboardViewer::Abort()
{
    unfollow();
    if (viewer) {
        viewer->Abort();
        // From here on the getters give their empty answers, such as -1 for the board and 0 for
        // the counts.
        viewer = nullptr;
    }
    Process::Abort();
}

RCOReference<cDevezezScoreboardViewerBase> scoreboardViewerCreate()
{
    return RCOReference<cDevezezScoreboardViewerBase>(new cPSP2ScoreboardViewer());
}

// --- the viewer that keeps its page -------------------------------------

cDevezezScoreboardViewer::cDevezezScoreboardViewer(Qd::s32 size)
    : cDevezezScoreboardViewerBase("cDevezezScoreboardViewer"), pageSize(size)
{
}

bool cDevezezScoreboardViewer::SetLeaderboard(Qd::s32 id)
{
    if (id == leaderboardId && page)
        return false;
    leaderboardId = id;
    // Runs after the new id is stored and without pageLock held, so an implementation may take
    // that non-recursive lock itself.
    Reload();
    return true;
}

bool cDevezezScoreboardViewer::SetViewMode(Qd::s32 m)
{
    if (m == mode && page)
        return false;
    mode = static_cast<Qd::u8>(m);
    Reload();
    return true;
}

bool cDevezezScoreboardViewer::SetOption(bool flag)
{
    if (Qd::u8(flag) == option && page)
        return false;
    option = flag ? 1 : 0;
    Reload();
    return true;
}

ScoreboardCacheEntry* cDevezezScoreboardViewer::GetEntry(Qd::s32 rank)
{
    std::lock_guard<std::mutex> hold(pageLock);
    if (!page)
        return nullptr;
    // Widened to 64 bits so the subtraction cannot overflow. With firstRank 11, rank 15 gives
    // index 4, and rank 10 gives -1, which is outside the page.
    const Qd::s64 i = Qd::s64(rank) - firstRank;
    if (i < 0 || i >= Qd::s64(page->Count()))
        return nullptr;
    return &page->Entry(static_cast<Qd::u32>(i));
}

void cDevezezScoreboardViewer::Reset()
{
    std::lock_guard<std::mutex> hold(pageLock);
    page = nullptr;
    hasData = 0;
    leaderboardId = -1;
    mode = 255;
    option = 0;
}

// Takes no lock, because MergeLocalScore calls it with pageLock held and a std::mutex must not be
// locked twice by one thread.
Qd::s32 cDevezezScoreboardViewer::FindPlayer(const OnlineID& id) const
{
    if (!page)
        return -1;
    for (Qd::u32 i = 0; i < page->Count(); ++i)
        if (page->Entry(i).id == id.id)
            return static_cast<Qd::s32>(i);
    return -1;
}

// Relies on the page being sorted from high to low. In 900, 700, 700, 500 a score of 700 goes to
// index 3, and 400 to index 4, one past the end.
Qd::s32 cDevezezScoreboardViewer::InsertPosition(Qd::s64 score) const
{
    const Qd::u32 n = page ? page->Count() : 0;
    for (Qd::u32 i = 0; i < n; ++i)
        if (page->Entry(i).score < score)
            return static_cast<Qd::s32>(i);
    return static_cast<Qd::s32>(n);
}

// A score that does not beat the player's entry is ignored. In 900, 700, 500 from rank 1, with the
// player at 500, a new 800 removes index 2 and inserts at index 1, giving 900, 800, 700 with ranks
// 1 to 3.
void cDevezezScoreboardViewer::MergeLocalScore(const OnlineID& id, const std::string& name, Qd::s64 score)
{
    std::lock_guard<std::mutex> hold(pageLock);
    if (!page || score == 0 || id.id == ~Qd::u64{0})
        return;
    const Qd::s32 at = FindPlayer(id);
    if (at >= 0 && page->Entry(static_cast<Qd::u32>(at)).score >= score)
        return;
    const Qd::s32 count = static_cast<Qd::s32>(page->Count());
    Qd::s32 pos = InsertPosition(score);
    // -1 means the place is not on this page. At the top of a page that starts below rank 1 the
    // score may belong to an earlier page, and past the end of a full page to a later one.
    if ((firstRank != 1 && pos == 0) || (count == pageSize && pos == count))
        pos = -1;
    if (at < 0 && pos < 0)
        return;
    // The place is unchanged, so the entry is updated where it stands and keeps its rank, time and
    // extra data.
    if (at >= 0 && at == pos) {
        ScoreboardCacheEntry& e = page->Entry(static_cast<Qd::u32>(at));
        page->SetEntry(static_cast<Qd::u32>(at), id.id, id.steamID, e.rank, name, score, e.time, e.extra, nullptr, {});
        return;
    }
    if (at >= 0) {
        // With pos at -1 the entry is removed and not put back, since the player may have moved up
        // off the page.
        page->RemoveAt(static_cast<Qd::u32>(at));
        if (pos > at)
            --pos;
    }
    if (pos >= 0 && page->Count() < ScoreboardCache::kCapacity) {
        page->InsertAt(static_cast<Qd::u32>(pos));
        page->SetEntry(static_cast<Qd::u32>(pos), id.id, id.steamID, firstRank + pos, name, score, 0.0, {}, nullptr,
                       {});
    }
    // Ranks run without gaps from firstRank, so equal scores get different ranks.
    for (Qd::u32 i = 0; i < page->Count(); ++i)
        page->Entry(i).rank = firstRank + static_cast<Qd::s64>(i);
}
