/*
 * Drives one leaderboard page through a small state machine. RequestPage starts a process for the
 * current mode and sets a wait state; Update later takes the result and, once a page is ready,
 * bumps generation and returns to Idle. When the server lists the player below the local score, a
 * search over the board first finds the rank that score would have. The wait states read results
 * at once, so they rely on WaitForProcess holding Update back until the process has finished.
 */
#include "platform/scoreboard_viewer.h"
#include "platform/date_time.h"
#include "platform/score_cache.h"
#include <algorithm>

namespace PlatformLib {

namespace {
const OnlineID* primaryId()
{
    PlayerManager* m = PlayerManager::Instance();
    if (m->PrimaryIndex() < 0)
        return nullptr;
    PlayerBase* p = m->GetPrimaryPlayer();
    return p ? p->GetOnlineID() : nullptr;
}
} // namespace

ScoreboardViewer::ScoreboardViewer(std::vector<Qd::s32> list) : Process("ScoreboardViewer", true), intList(std::move(list))
{
}

// board has to be set before Reset, which reads the cached best for it. ownScore belongs to the
// old board and is cleared, so a caller with a score of its own sets it after this call; SetMode
// and Refresh keep it.
void ScoreboardViewer::SetBoard(Qd::s32 b)
{
    board = b;
    ownScore = 0;
    cachedBest = static_cast<Qd::s64>(ScoreCache::Instance()->GetBest(board));
    Reset();
    RequestPage(1);
}

void ScoreboardViewer::SetMode(Qd::s32 m)
{
    mode = m;
    Reset();
    RequestPage(1);
}

void ScoreboardViewer::Refresh()
{
    Reset();
    RequestPage(1);
}

Qd::s32 ScoreboardViewer::FindEntry(Qd::u64 user) const
{
    if (!page)
        return -1;
    for (Qd::u32 i = 0; i < page->Count(); ++i)
        if (page->Entry(i).id == user)
            return static_cast<Qd::s32>(i);
    return -1;
}

// Each process is aborted before its reference goes, and the wait is dropped, so Update starts
// again from Idle. firstAround is set so that the next around-player request starts from the
// player.
void ScoreboardViewer::Reset()
{
    if (friendsProcess) {
        friendsProcess->Abort();
        friendsProcess.Release();
    }
    if (rangeProcess) {
        rangeProcess->Abort();
        rangeProcess.Release();
    }
    if (aroundProcess) {
        aroundProcess->Abort();
        aroundProcess.Release();
    }
    DropProcessWait();
    state = Idle;
    page.Release();
    ++generation;
    firstRank = 1;
    firstAround = true;
    total = totalShown = 0;
    searchProbes = 0;
    cachedBest = static_cast<Qd::s64>(ScoreCache::Instance()->GetBest(board));
}

void ScoreboardViewer::StartRange(Qd::s32 first, Qd::u8 withOption)
{
    rangeProcess = new GetScoreByRangeProcessDefaultImpl(board, first, pageSize, intList, withOption);
    WaitForProcess(rangeProcess.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
}

// start counts for range requests alone: Friends loads one list, and the first AroundPlayer
// request asks around the user, while later ones page by rank like Global. The old page stays in
// place until Update takes the new one.
void ScoreboardViewer::RequestPage(Qd::s32 start)
{
    if (board < 0)
        return;
    ClearError();
    if (mode == Global || (mode == AroundPlayer && !firstAround)) {
        StartRange(start, option);
        state = WaitRange;
    } else if (mode == AroundPlayer) {
        aroundProcess = new GetScoreByRangeAroundUserProcessDefaultImpl(board, pageSize, intList, option);
        WaitForProcess(aroundProcess.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
        state = WaitAround;
    } else if (mode == Friends) {
        friendsProcess = new GetFriendsScoreProcessDefaultImpl(board, intList);
        WaitForProcess(friendsProcess.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
        state = WaitFriends;
    }
    if (mode == AroundPlayer)
        firstAround = false;
}

// May start a request, yet answers from the page held now, with null for a rank outside it. The
// entry pointer must not be kept across Update or Reset, which can replace the page.
ScoreboardCacheEntry* ScoreboardViewer::GetEntry(Qd::s32 rank)
{
    const Qd::s32 d = pageSize, f = firstRank;
    if (state == Idle && board >= 0) {
        if (!page) {
            RequestPage(1);
        } else {
            Qd::s32 start = 0;
            bool fetch = false;
            // With pageSize 100, firstRank 101 and total 1000, a rank under 113 fetches backwards:
            // 110 starts the new page at 35. A rank above 189 fetches forwards: 190 starts it at
            // 165. Either way the asked rank lands clear of the new page's edges.
            if (f > 1 && rank < f + d / 8) {
                start = rank - 3 * d / 4;
                fetch = true;
            } else if (f + d < total && rank > f + d - d / 8) {
                start = rank - d / 4;
                fetch = true;
            }
            if (fetch)
                RequestPage(std::max(start, 1));
        }
    }
    if (!page)
        return nullptr;
    Qd::s64 index = static_cast<Qd::s64>(rank) - firstRank;
    if (index < 0 || index >= static_cast<Qd::s64>(page->Count()))
        return nullptr;
    return &page->Entry(static_cast<Qd::u32>(index));
}

void ScoreboardViewer::Renumber()
{
    for (Qd::u32 i = 0; i < page->Count(); ++i)
        page->Entry(i).rank = firstRank + static_cast<Qd::s64>(i);
}

void ScoreboardViewer::CallRank(Qd::s64 rank)
{
    if (rankContext && rankCallback)
        rankCallback(rankContext, rank);
}

// Relies on scores running from high to low. For 900, 700, 500 a local score of 700 gives 1, ahead
// of its equal, and 100 gives 3, the count.
Qd::s32 ScoreboardViewer::FirstNotAbove(Qd::u64 local) const
{
    for (Qd::u32 i = 0; i < page->Count(); ++i)
        if (static_cast<Qd::u64>(page->Entry(i).score) <= local)
            return static_cast<Qd::s32>(i);
    return static_cast<Qd::s32>(page->Count());
}

// g is where the player stands on the page, l where the local score belongs, and -1 means not on
// it. A listed score that is already as good stays. With 900, 700, 500 and the player last, a
// local 800 moves the entry from index 2 to 1.
void ScoreboardViewer::MergeLocalScore()
{
    Qd::s64 local = ownScore > 0 ? ownScore : cachedBest;
    const OnlineID* me = primaryId();
    if (local <= 0 || !me || !page)
        return;
    Qd::s32 g = FindEntry(me->id);
    Qd::s32 l = FirstNotAbove(static_cast<Qd::u64>(local));
    if (g >= 0 && page->Entry(static_cast<Qd::u32>(g)).score >= local)
        return;
    // Ahead of everything on a page that starts below rank 1, the score may belong to an earlier
    // page, so it is not placed here. The same goes for the end of a full page; on a short page it
    // is appended.
    if (firstRank > 1 && l == 0)
        l = -1;
    if (static_cast<Qd::s32>(page->Count()) == pageSize && l == static_cast<Qd::s32>(page->Count()))
        l = -1;
    if (g < 0 && l < 0)
        return;
    PlayerBase* p = PlayerManager::Instance()->GetPrimaryPlayer();
    std::string name = p ? p->Name() : std::string();
    double now = HighResolutionSeconds();
    if (g != l) {
        if (g >= 0) {
            page->RemoveAt(static_cast<Qd::u32>(g));
            if (g < l)
                --l;
        }
        if (l >= 0) {
            page->InsertAt(static_cast<Qd::u32>(l));
            page->SetEntry(static_cast<Qd::u32>(l), me->id, me->steamID, firstRank + l, name, local, now, {},
                           nullptr, {});
        }
        Renumber();
    } else {
        Qd::s64 rank = page->Entry(static_cast<Qd::u32>(l)).rank;
        page->SetEntry(static_cast<Qd::u32>(l), me->id, me->steamID, rank, name, local, now, {}, nullptr, {});
    }
}

bool ScoreboardViewer::Update(double)
{
    switch (state) {
    case Idle:
        if (!page && mode == Global)
            GetEntry(1);
        return false;
    case WaitFriends: {
        // The local reference keeps the process alive while the handlers run, even if one of them
        // releases the member.
        RCOReference<GetFriendsScoreProcessDefaultImpl> fp = friendsProcess;
        if (fp) {
            friendsEvent.Raise(fp.Get());
            if (!fp->Failed()) {
                page = fp->page ? fp->page : RCOReference<ScoreboardCache>(new ScoreboardCache());
                firstRank = 1;
                total = totalShown = static_cast<Qd::s32>(page->Count());
                // Ranks such as 312, 7 and 40 are sorted to 7, 40, 312 and renumbered 1, 2, 3,
                // since the merge counts places from firstRank.
                page->SortByRank();
                Renumber();
                MergeLocalScore();
            }
        }
        friendsProcess.Release();
        ++generation;
        state = Idle;
        return false;
    }
    case WaitAround: {
        RCOReference<GetScoreByRangeAroundUserProcessDefaultImpl> ap = aroundProcess;
        if (ap && ap->page && ap->page->Count() > 0) {
            aroundEvent.Raise(ap.Get());
            const OnlineID* me = primaryId();
            playerRank = playerScore = 0;
            for (Qd::u32 i = 0; me && i < ap->page->Count(); ++i)
                if (ap->page->Entry(i).id == me->id) {
                    playerRank = ap->page->Entry(i).rank;
                    playerScore = ap->page->Entry(i).score;
                }
            total = totalShown = ap->page->Total();
        } else {
            playerRank = playerScore = 0;
            totalShown = 0;
        }
        aroundProcess.Release();
        if (playerScore < ownScore || playerScore < cachedBest) {
            state = SearchRank;
            // SearchRank takes an empty rangeProcess as the sign to begin a new search.
            rangeProcess.Release();
        } else if (playerScore == 0) {
            ++generation;
            state = Idle;
        } else {
            // Centres the page on the player: with pageSize 100, rank 500 gives 450 and rank 30
            // gives 1.
            firstRank = static_cast<Qd::s32>(std::max<Qd::s64>(playerRank - pageSize / 2, 1));
            CallRank(playerRank);
            StartRange(firstRank, option);
            state = WaitRange;
        }
        return false;
    }
    case SearchRank: {
        if (!rangeProcess) {
            searchLow = searchHigh = -1;
            searchProbes = 0;
            StartRange(1, 0);
            return false;
        }
        RCOReference<GetScoreByRangeProcessDefaultImpl> rp = rangeProcess;
        rangeEvent.Raise(rp.Get());
        Qd::s32 s = rp->firstRank;
        page = rp->page;
        firstRank = s;
        rangeProcess.Release();
        if (!page || page->Count() == 0) {
            total = totalShown = 0;
            // Shown as an empty page once the wait ends.
            page = new ScoreboardCache();
            ++generation;
            state = Idle;
            return false;
        }
        total = totalShown = page->Total();
        Qd::s64 top = page->Entry(0).score, bottom = page->Entry(page->Count() - 1).score;
        Qd::s64 local = std::max(ownScore, cachedBest);
        // A probe settles the rank if the score falls within its page, if it beats the top of the
        // board, or if the page is short and so ends the board. The probe limit is tested last, so
        // it counts misses alone; the page at hand then decides the rank.
        bool here = (bottom <= local && local <= top) || (local > top && s == 1) ||
                    static_cast<Qd::s32>(page->Count()) < pageSize || ++searchProbes > kMaxSearchProbes;
        if (here) {
            playerRank = s + FirstNotAbove(static_cast<Qd::u64>(local));
            playerScore = local;
            firstRank = static_cast<Qd::s32>(std::max<Qd::s64>(playerRank - pageSize / 2, 1));
            CallRank(playerRank);
            aroundProcess.Release();
            StartRange(firstRank, option);
            state = WaitRange;
            return false;
        }
        Qd::s32 n = static_cast<Qd::s32>(page->Count());
        // The first miss opens the window from the end of page one to the total: 100 to 1000
        // probes 550. A score below that page moves low to 650, one above it moves high to 550. A
        // window narrower than a page is given up for the ranks from its end to the total.
        if (searchLow < 0) {
            searchLow = n;
            searchHigh = total;
        } else if (searchHigh - searchLow < pageSize) {
            searchLow = searchHigh;
            searchHigh = total;
        } else if (local >= bottom) {
            searchHigh = s;
        } else {
            searchLow = s + n;
        }
        StartRange(std::max((searchLow + searchHigh) / 2, 1), 0);
        return false;
    }
    case WaitRange: {
        RCOReference<GetScoreByRangeProcessDefaultImpl> rp = rangeProcess;
        if (rp) {
            rangeEvent.Raise(rp.Get());
            // An empty page stands in for a missing one, because GetEntry requests again whenever
            // page is null.
            page = rp->page ? rp->page : RCOReference<ScoreboardCache>(new ScoreboardCache());
            firstRank = rp->firstRank;
            // Needs firstRank from this result and can change the page's own total, so total is
            // read afterwards.
            MergeLocalScore();
            total = totalShown = page->Total();
        }
        rangeProcess.Release();
        ++generation;
        state = Idle;
        return false;
    }
    }
    return false;
}

bool ScoreboardViewer::UpdateStopping(double)
{
    if (friendsProcess)
        friendsProcess->Abort();
    if (rangeProcess)
        rangeProcess->Abort();
    if (aroundProcess)
        aroundProcess->Abort();
    return true;
}

} // namespace PlatformLib
