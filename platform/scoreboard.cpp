/*
 * Runs leaderboard reads and score uploads as jobs on a worker thread and lets processes wait for
 * their results. A process owns one job. Depending on the process, the job is made in the
 * constructor and started by Init, or made in the first Update. Read jobs fill in a
 * SteamLeaderboardRequest, which looks the board up by name, downloads entries and turns them into
 * a page. The page passes from request to job to process, through a callback or the process's last
 * Update. Uploads encode the score and details first, and failures travel as the job's error code.
 */
#include "platform/scoreboard.h"
#include "os/online/online.h"
#include "platform/data_buffer.h"
#include <chrono>
#include <thread>

namespace PlatformLib {

std::string LeaderboardName(Qd::s32 board)
{
    // "LEADERBOARD_" is 12 characters, so 9999 gives 16 and the terminator fills the 17th byte.
    // The empty name is the error value, which findBoard turns into InvalidArgument without asking
    // the store.
    if (board < 0 || board > 9999)
        return {};
    return "LEADERBOARD_" + std::to_string(board);
}

// Registers with SteamOnline during construction, so that instance has to exist first.
ScoreboardBase::ScoreboardBase() : Service("Scoreboard") { SteamOnline::Instance()->AddChild(this); }

UpdateSkillJobBase::UpdateSkillJobBase(Qd::s32 board, const Qd::s32 (&v)[6], Qd::u64 user)
    : ScoreboardJob("UpdateSkill", board), user(user)
{
    for (int i = 0; i < 6; ++i)
        values[i] = v[i];
}

std::vector<Qd::s32> ScoreDetailWords(const std::vector<ScoreDetail>& details)
{
    DataBufferRef bytes(WriteScoreDetails(details));
    bytes.get()->dropRef(); // the handle keeps the one reference
    DataBuffer* b = bytes.get();
    std::size_t n = b && b->length > 0 ? static_cast<std::size_t>(b->length) : 0;
    // Rounds up and starts from zero, which supplies the padding: 5 bytes give (5 + 3) / 4 = 2
    // words, and byte 4 lands in the low byte of word 1.
    std::vector<Qd::s32> words((n + 3) / 4, 0);
    // Shifting makes the layout independent of the host's byte order, and the unsigned casts keep
    // the top byte out of signed arithmetic. Bytes 01 02 03 04 become 0x04030201. FillPage
    // reverses this.
    for (std::size_t i = 0; i < n; ++i)
        words[i / 4] = static_cast<Qd::s32>(static_cast<Qd::u32>(words[i / 4]) |
                                            (static_cast<Qd::u32>(b->data[i]) << (8 * (i % 4))));
    return words;
}

namespace {

// Null when there is no online backend or it offers no leaderboards; both callers treat that as a
// failure.
Qd::OsOnlineLeaderboards* boards()
{
    Qd::OsOnline* o = Qd::osOnline();
    return o ? o->leaderboards() : nullptr;
}

// status, where given, takes the store's answer (a board made on first use
// may find no room for itself).
bool findBoard(Qd::OsOnlineLeaderboards* lb, Qd::s32 board, Qd::u64& handle, Qd::OsOnlineStatus* status = nullptr)
{
    std::string name = LeaderboardName(board);
    const Qd::OsOnlineStatus found = name.empty() ? Qd::OsOnlineStatus::InvalidArgument : lb->find(name, handle);
    if (status)
        *status = found;
    return found == Qd::OsOnlineStatus::Ok;
}

} // namespace

// Callers go by the return value, because failed is set only for a download that was not Ok, not
// for a missing backend or board. The page stays null unless the download succeeded.
bool SteamLeaderboardRequest::Run()
{
    Qd::OsOnlineLeaderboards* lb = boards();
    if (!lb)
        return false;
    Qd::u64 handle = 0;
    if (!findBoard(lb, board, handle))
        return false;
    Qd::OsBoardPage result;
    Qd::OsOnlineStatus st;
    if (kind == 0) {
        // The last row is inclusive: first 1 and count 10 give 10. The sum is made in 64 bits so
        // that it cannot overflow before it is narrowed.
        Qd::s32 last = static_cast<Qd::s32>(static_cast<Qd::s64>(first) + count - 1);
        // requestType is cast straight to the backend's enum, so its numbers must stay equal to
        // the enumerators there.
        st = lb->download(handle, static_cast<Qd::OsBoardRange>(requestType), first, last, result);
    } else {
        std::vector<Qd::u64> ids;
        for (const OnlineID& u : users)
            ids.push_back(u.steamID);
        st = lb->downloadUsers(handle, ids, result);
    }
    // A request without answer (the backend gave up waiting) fails the job:
    // an empty page would read as an empty board.
    if (st != Qd::OsOnlineStatus::Ok)
        failed = true;
    else
        FillPage(result);
    return !failed;
}

void SteamLeaderboardRequest::FillPage(const Qd::OsBoardPage& result)
{
    page = new ScoreboardCache();
    // Clips to the page's capacity before narrowing to 32 bits. The total passed to Reset is not
    // clipped, so it can be larger than the number of rows held.
    Qd::s32 n = static_cast<Qd::s32>(std::min<std::size_t>(result.entries.size(), ScoreboardCache::kCapacity));
    page->Reset(result.total, n);
    for (Qd::s32 i = 0; i < n; ++i) {
        const Qd::OsBoardEntry& e = result.entries[static_cast<std::size_t>(i)];
        std::size_t words = std::min(e.details.size(), Qd::kOsBoardDetailsMax);
        DataBufferRef bytes(new DataBuffer(static_cast<Qd::u32>(words * 4)));
        // Unpacks each word low byte first, the reverse of ScoreDetailWords. The bytes include the
        // zero padding of the last word, so the details reader may see up to three extra zeros.
        for (std::size_t w = 0; w < words; ++w)
            for (int k = 0; k < 4; ++k)
                bytes.get()->data[w * 4 + k] = static_cast<Qd::u8>(static_cast<Qd::u32>(e.details[w]) >> (8 * k));
        // The backend gives one id per entry, so it is passed for both id arguments. Decoding the
        // details also needs the board number.
        page->SetEntry(static_cast<Qd::u32>(i), e.user, e.user, e.rank, e.name, DecodeBoardScore(e.score), 0.0, {},
                       nullptr, ReadScoreDetails(board, bytes.get()));
    }
}

// On failure the page stays null and the total 0, and the job carries the error code. Otherwise
// the job shares the request's page, which outlives the local request object.
void GetScoreJob::RunRequest(SteamLeaderboardRequest& request)
{
    if (!request.Run()) {
        Fail();
        return;
    }
    page = request.page;
    total = page ? page->Total() : 0;
}

void SteamGetScoreByRangeJob::Run()
{
    SteamLeaderboardRequest r;
    r.kind = 0;
    r.board = board;
    r.requestType = 0;
    r.first = firstRank;
    r.count = count;
    RunRequest(r);
}

void SteamGetScoreByRangeAroundUserJob::Run()
{
    SteamLeaderboardRequest r;
    r.kind = 0;
    r.board = board;
    r.requestType = 1;
    // Offsets count from the user's own row at 0. Ten rows give -5 to 4, one more before the user
    // than after; five rows give -2 to 2.
    r.first = -(rows / 2);
    r.count = rows;
    RunRequest(r);
}

void SteamGetFriendsScoreJob::Run()
{
    SteamLeaderboardRequest r;
    r.kind = 0;
    r.board = board;
    // No range is set for friends, so first and count keep their zeros.
    r.requestType = 2;
    RunRequest(r);
}

void SteamGetScoreByOnlineIDJob::Run()
{
    SteamLeaderboardRequest r;
    r.kind = 1;
    r.board = board;
    r.users = users;
    RunRequest(r);
}

void GetPlayerScoreJob::Run()
{
    if (player.id == 0) {
        // The primary player's id was taken on the main thread when the job
        // was made; reading the player list here would race with its updates.
        player = primaryAtStart;
    }
    // The constructor passed an empty user list; the one player is put in here, and the inherited
    // Run then reads it like any listed user.
    users.assign(1, player);
    SteamGetScoreByOnlineIDJob::Run();
}

void SteamSetScoreJob::Run()
{
    Qd::OsOnlineLeaderboards* lb = boards();
    if (!lb) {
        Fail();
        return;
    }
    Qd::u64 handle = 0;
    bool found = false;
    // Makes up to three look-ups with a pause before the second and third, so a failing look-up
    // holds the worker for at least 198 ms in pauses.
    for (Qd::s32 attempt = 0; attempt < kFindAttempts && !found; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
        // Checked after the pause, so a cancel that arrives while sleeping prevents the next
        // look-up. Once the board is found, the upload goes ahead without another check.
        if (CancelRequested())
            break;
        found = findBoard(lb, board, handle, &uploadStatus);
    }
    if (!found) {
        Fail();
        return;
    }
    // Both sent values are stored before the upload, so they show what was tried even if it fails.
    sentScore = EncodeBoardScore(score);
    sentWords = ScoreDetailWords(details);
    bool changed = false;
    // Only the status decides success. The changed flag is not consulted, so an Ok answer that
    // left the old score in place still counts as success.
    uploadStatus = lb->uploadKeepBest(handle, sentScore, sentWords, changed);
    if (uploadStatus != Qd::OsOnlineStatus::Ok)
        Fail();
}

// --- processes ---------------------------------------------------------

bool ScoreboardProcess::Init(double)
{
    // The check keeps a job that is already running from being queued twice.
    if (job && !job->IsStarted())
        job->Start("Online");
    return true;
}

bool ScoreboardProcess::Update(double)
{
    // The first call only sets up the wait. The next one ends the process, relying on WaitForJob
    // to hold it back until the job is over.
    if (step == 0) {
        WaitForJob(job.Get(), ReactNone, ReactNone, ReactAbort);
        step = 1;
        return false;
    }
    return true;
}

void GetScoreProcess::OnJobDone(void* context, Job* job)
{
    // The context is the process that passed itself when it made the job, so it must still exist
    // when the job reports.
    auto* p = static_cast<GetScoreProcess*>(context);
    auto* j = static_cast<GetScoreJob*>(job);
    p->page = j->page;
    p->total = j->total;
    p->SetError(j->ErrorCode());
}

// Unlike OnJobDone, this leaves the process's total at 0; the page still has its own.
void GetScoreProcess::OnPlayerJobDone(void* context, Job* job)
{
    auto* p = static_cast<GetScoreProcess*>(context);
    auto* j = static_cast<GetScoreJob*>(job);
    p->page = j->page;
    p->SetError(j->ErrorCode());
}

GetScoreByRangeProcessDefaultImpl::GetScoreByRangeProcessDefaultImpl(Qd::s32 board, Qd::s32 first, Qd::s32 count,
                                                                     std::vector<Qd::s32> intList, Qd::u8 option)
    : GetScoreProcess("GetScoreByRange", board), firstRank(first), count(count)
{
    job = new SteamGetScoreByRangeJob(board, first, count, std::move(intList), option, this, &OnJobDone);
}

GetScoreByOnlineIDProcessDefaultImpl::GetScoreByOnlineIDProcessDefaultImpl(std::vector<Qd::s32> intList,
                                                                           Qd::s32 board, std::vector<OnlineID> users,
                                                                           Qd::u8 option, Qd::u8 flag)
    : GetScoreProcess("GetScoreByOnlineID", board)
{
    job = new SteamGetScoreByOnlineIDJob(std::move(intList), board, std::move(users), option, flag, this, &OnJobDone);
}

GetPlayerScoreProcessDefaultImpl::GetPlayerScoreProcessDefaultImpl(std::vector<Qd::s32> intList, Qd::u8 option,
                                                                   Qd::s32 board, OnlineID player)
    : GetScoreProcess("GetPlayerScore", board)
{
    job = new GetPlayerScoreJob(std::move(intList), option, board, player, this, &OnPlayerJobDone);
}

GetFriendsScoreProcessDefaultImpl::GetFriendsScoreProcessDefaultImpl(Qd::s32 board, std::vector<Qd::s32> list)
    : GetScoreProcess("GetFriendsScore", board), intList(std::move(list))
{
}

bool GetFriendsScoreProcessDefaultImpl::Update(double)
{
    if (ownStep == 0) {
        // No callback is given, because the next Update reads the results from the job itself.
        auto* j = new SteamGetFriendsScoreJob(intList, board, option, flag, nullptr, nullptr);
        job = j;
        WaitForJob(j, ReactNone, ReactNone, ReactAbort);
        ownStep = 2;
        return false;
    }
    auto* j = static_cast<GetScoreJob*>(job.Get());
    page = j->page;
    total = j->total;
    // The page can be null or empty, and a list that already has friends is left as it is.
    if (page && page->Count() > 0 && friends.empty())
        for (Qd::u32 i = 0; i < page->Count(); ++i) {
            OnlineID id;
            id.id = page->Entry(i).id;
            id.steamID = page->Entry(i).steamId;
            friends.push_back(id);
        }
    return true;
}

GetScoreByRangeAroundUserProcessDefaultImpl::GetScoreByRangeAroundUserProcessDefaultImpl(Qd::s32 board, Qd::s32 rows,
                                                                                         std::vector<Qd::s32> list,
                                                                                         Qd::u8 option)
    : GetScoreProcess("GetScoreByRange", board), rows(rows), intList(std::move(list)), option(option)
{
}

bool GetScoreByRangeAroundUserProcessDefaultImpl::Update(double)
{
    if (ownStep == 0) {
        auto* j = new SteamGetScoreByRangeAroundUserJob(intList, board, rows, option, nullptr, nullptr);
        job = j;
        WaitForJob(j, ReactNone, ReactNone, ReactAbort);
        ownStep = 1;
        return false;
    }
    auto* j = static_cast<GetScoreJob*>(job.Get());
    page = j->page;
    total = j->total;
    return true;
}

SetScoreProcessDefaultImpl::SetScoreProcessDefaultImpl(Qd::s32 board, Qd::s32 valueA, Qd::s32 valueB, Qd::u64 score,
                                                       std::vector<ScoreDetail> details, std::string extra,
                                                       OnlineID user)
    : ScoreboardProcess("SetScore", board)
{
    job = new SteamSetScoreJob(std::move(details), valueA, valueB, board, score, std::move(extra), user, this,
                               &OnJobDone);
}

SetScoreProcessDefaultImpl::SetScoreProcessDefaultImpl(Qd::s32 board, Qd::s32 valueA, Qd::s32 valueB, Qd::u64 score,
                                                       std::vector<ScoreDetail> details, std::string extra)
    : ScoreboardProcess("SetScore", board)
{
    job = new SteamSetScoreJob(std::move(details), valueA, valueB, board, score, std::move(extra), this, &OnJobDone);
}

void SetScoreProcessDefaultImpl::OnJobDone(void* context, Job* job)
{
    static_cast<Process*>(context)->SetError(job->ErrorCode());
}

UpdateSkillProcessDefaultImpl::UpdateSkillProcessDefaultImpl(Qd::s32 board, const Qd::s32 (&values)[6], Qd::u64 user)
    : ScoreboardProcess("UpdateSkill", board)
{
    job = new SteamUpdateSkillJob(board, values, user);
    // The skill job's constructor takes no callback, so it is set here, before Init can start the
    // job.
    job->SetCallback(this, &OnJobDone);
}

void UpdateSkillProcessDefaultImpl::OnJobDone(void* context, Job* job)
{
    static_cast<Process*>(context)->SetError(job->ErrorCode());
}

} // namespace PlatformLib
