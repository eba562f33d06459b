// The leaderboard service "Scoreboard", the jobs that read and write boards on
// the "Online" queue's worker thread, and the processes through which the
// game waits for them without blocking.
#pragma once
#include "engine/core/types.h"
#include "os/online/online.h"
#include "platform/job.h"
#include "platform/online_players.h"
#include "platform/process.h"
#include "platform/scoreboard_page.h"
#include "platform/service.h"
#include "platform/singleton.h"
#include <string>
#include <vector>

namespace Qd {
struct OsBoardPage;
}

namespace PlatformLib {

// "LEADERBOARD_<id>" in a 17-byte array: ids of at most four digits; empty for
// any other id.
std::string LeaderboardName(Qd::s32 board);

// Common part of the scoreboard services. It has no work of its own in Init or Update, since the
// board traffic runs through the jobs and processes below.
class ScoreboardBase : public Service {
public:
    ScoreboardBase();
    bool Init(double dt) override { return true; }
    bool Update(double dt) override { return false; }
    virtual bool TracksBestScores() { return true; }
};

class SteamLeaderboard : public ScoreboardBase, public Singleton<SteamLeaderboard> {
public:
    // The object frees itself, so it must have been made with new and must not be touched after
    // this call.
    void Delete() override { delete this; }
};

// Base of the board jobs. Run executes on the "Online" queue's worker, so anything it needs from
// main-thread state has to be copied in when the job is made.
class ScoreboardJob : public Job {
public:
    ScoreboardJob(std::string_view name, Qd::s32 board) : Job(name), board(board) {}
    const char* GetDefaultQueueName() const override { return "Online"; }
    Qd::s32 board;

protected:
    // Records -1 as the one error code for these jobs. It does not leave Run, so the caller has to
    // return by itself.
    void Fail() { SetError(-1); }
};

// Base of the reading jobs. The worker writes page and total during Run, and the owning process
// reads them only after the job has finished.
class GetScoreJob : public ScoreboardJob {
public:
    GetScoreJob(std::string_view name, Qd::s32 board, std::vector<Qd::s32> intList, Qd::u8 option)
        : ScoreboardJob(name, board), option(option), intList(std::move(intList))
    {
    }
    Qd::u8 option;
    // Null until a request succeeds. It is reference counted, so a process can keep the page after
    // letting go of the job.
    RCOReference<ScoreboardCache> page;
    std::vector<Qd::s32> intList;
    // The board's total as the backend reported it, not the number of rows in the page; 0 after a
    // failure.
    Qd::s32 total = 0;

protected:
    // Runs one request and takes its page; a failed request fails the job.
    void RunRequest(struct SteamLeaderboardRequest& request);
};

class GetScoreByRangeJobBase : public GetScoreJob {
public:
    GetScoreByRangeJobBase(Qd::s32 board, Qd::s32 first, Qd::s32 count, std::vector<Qd::s32> intList, Qd::u8 option)
        : GetScoreJob("GetScoreByRange", board, std::move(intList), option), firstRank(first), count(count)
    {
    }
    Qd::s32 firstRank;
    // Number of rows wanted, starting with firstRank itself: first 11 and count 10 ask for ranks
    // 11 to 20.
    Qd::s32 count;
};

class GetScoreByOnlineIDJobBase : public GetScoreJob {
public:
    GetScoreByOnlineIDJobBase(std::vector<Qd::s32> intList, Qd::s32 board, std::vector<OnlineID> users, Qd::u8 option,
                              Qd::u8 flag)
        : GetScoreJob("GetScoreByOnlineID", board, std::move(intList), option), users(std::move(users)), flag(flag)
    {
    }
    // Only each entry's steamID goes into the request.
    std::vector<OnlineID> users;
    Qd::u8 flag;
};

// Has neither range nor user list, because the backend decides who the friends are.
class GetFriendsScoreJobBase : public GetScoreJob {
public:
    GetFriendsScoreJobBase(std::vector<Qd::s32> intList, Qd::s32 board, Qd::u8 option, Qd::u8 flag)
        : GetScoreJob("GetScoreByOnlineID", board, std::move(intList), option), flag(flag)
    {
    }
    Qd::u8 flag;
};

class GetScoreByRangeAroundUserJobBase : public GetScoreJob {
public:
    GetScoreByRangeAroundUserJobBase(std::vector<Qd::s32> intList, Qd::s32 board, Qd::s32 rows, Qd::u8 option)
        : GetScoreJob("GetScoreByOnlineID", board, std::move(intList), option), rows(rows)
    {
    }
    // Rows in all, including the user's own: 7 asks for offsets -3 to 3.
    Qd::s32 rows;
};

class UpdateSkillJobBase : public ScoreboardJob {
public:
    // Taking the array by reference to exactly six elements makes the compiler reject any other
    // length. The values are copied, so the caller's array need not outlive the call.
    UpdateSkillJobBase(Qd::s32 board, const Qd::s32 (&values)[6], Qd::u64 user);
    Qd::s32 values[6];
    Qd::u64 user;
};

// Holds everything an upload needs by value, so the worker never reaches back into the caller's
// data.
class SetScoreJobBase : public ScoreboardJob {
public:
    SetScoreJobBase(std::vector<ScoreDetail> details, Qd::s32 valueA, Qd::s32 valueB, Qd::s32 board, Qd::u64 score,
                    std::string extra, OnlineID user)
        : ScoreboardJob("SetScore", board), valueA(valueA), valueB(valueB), user(user), score(score),
          extra(std::move(extra)), details(std::move(details))
    {
    }
    Qd::s32 valueA;
    Qd::s32 valueB;
    OnlineID user;
    // The game's own 64-bit form. It becomes the board's 32-bit signed value only in
    // SteamSetScoreJob::Run, through EncodeBoardScore.
    Qd::u64 score;
    std::string extra;
    std::vector<ScoreDetail> details;
};

// The range's job and process are pooled as its page is: a viewer asks for
// one page each time its board is shown.
class SteamGetScoreByRangeJob : public GetScoreByRangeJobBase, public PooledObject<SteamGetScoreByRangeJob> {
public:
    SteamGetScoreByRangeJob(Qd::s32 board, Qd::s32 first, Qd::s32 count, std::vector<Qd::s32> intList, Qd::u8 option,
                            void* context, Callback cb)
        : GetScoreByRangeJobBase(board, first, count, std::move(intList), option)
    {
        // Set in the constructor, so the callback is in place before anyone can start the job.
        SetCallback(context, cb);
    }
    void Run() override;
};

class SteamGetScoreByOnlineIDJob : public GetScoreByOnlineIDJobBase {
public:
    SteamGetScoreByOnlineIDJob(std::vector<Qd::s32> intList, Qd::s32 board, std::vector<OnlineID> users,
                               Qd::u8 option, Qd::u8 flag, void* context, Callback cb)
        : GetScoreByOnlineIDJobBase(std::move(intList), board, std::move(users), option, flag)
    {
        SetCallback(context, cb);
    }
    void Run() override;
};

// Reads a single player's entry by way of the listed-users job. Make it on the main thread,
// because the constructor looks at the player list.
class GetPlayerScoreJob : public SteamGetScoreByOnlineIDJob {
public:
    GetPlayerScoreJob(std::vector<Qd::s32> intList, Qd::u8 option, Qd::s32 board, OnlineID player, void* context,
                      Callback cb)
        : SteamGetScoreByOnlineIDJob(std::move(intList), board, {}, option, 0, context, cb), player(player)
    {
        // Copies the id by value. Without a primary player, or with one that has no online id,
        // primaryAtStart stays a default OnlineID.
        if (PlayerBase* p = PlayerManager::Instance()->GetPrimaryPlayer(); p && p->GetOnlineID())
            primaryAtStart = *p->GetOnlineID();
    }
    void Run() override;
    // An id of 0 asks for the primary player, and Run then replaces it with primaryAtStart.
    OnlineID player;
    OnlineID primaryAtStart;
};

class SteamGetFriendsScoreJob : public GetFriendsScoreJobBase {
public:
    SteamGetFriendsScoreJob(std::vector<Qd::s32> intList, Qd::s32 board, Qd::u8 option, Qd::u8 flag, void* context,
                            Callback cb)
        : GetFriendsScoreJobBase(std::move(intList), board, option, flag)
    {
        SetCallback(context, cb);
    }
    void Run() override;
};

class SteamGetScoreByRangeAroundUserJob : public GetScoreByRangeAroundUserJobBase {
public:
    SteamGetScoreByRangeAroundUserJob(std::vector<Qd::s32> intList, Qd::s32 board, Qd::s32 rows, Qd::u8 option,
                                      void* context, Callback cb)
        : GetScoreByRangeAroundUserJobBase(std::move(intList), board, rows, option)
    {
        SetCallback(context, cb);
    }
    void Run() override;
};

// Uploads one score, keeping the better one on the board. Judge the outcome by the job's error
// code: uploadStatus starts as Ok and stays so if there is no backend or the job is cancelled
// before its first look-up.
class SteamSetScoreJob : public SetScoreJobBase {
public:
    // Counts the first try too, so there are at most two repeats.
    static constexpr Qd::s32 kFindAttempts = 3;
    // The pause blocks the queue's worker thread, so a larger value also delays whatever waits
    // behind this job.
    static constexpr Qd::s32 kRetryPauseMs = 99;
    // The game's score submission: the user stays unset.
    SteamSetScoreJob(std::vector<ScoreDetail> details, Qd::s32 valueA, Qd::s32 valueB, Qd::s32 board, Qd::u64 score,
                     std::string extra, void* context, Callback cb)
        : SetScoreJobBase(std::move(details), valueA, valueB, board, score, std::move(extra), OnlineID())
    {
        SetCallback(context, cb);
    }
    SteamSetScoreJob(std::vector<ScoreDetail> details, Qd::s32 valueA, Qd::s32 valueB, Qd::s32 board, Qd::u64 score,
                     std::string extra, OnlineID user, void* context, Callback cb)
        : SetScoreJobBase(std::move(details), valueA, valueB, board, score, std::move(extra), user)
    {
        SetCallback(context, cb);
    }
    void Run() override;
    // The store's answer to the upload, or to the look-up of its board
    // (Full: no room for it).
    Qd::OsOnlineStatus uploadStatus = Qd::OsOnlineStatus::Ok;
    // What the last upload sent (for diagnostics and tests).
    Qd::s32 sentScore = 0;
    // The packed details, with the last word already padded.
    std::vector<Qd::s32> sentWords;
};

class SteamUpdateSkillJob : public UpdateSkillJobBase {
public:
    using UpdateSkillJobBase::UpdateSkillJobBase;
    // Fails at once without contacting the backend, so an UpdateSkill process receives -1 through
    // its callback.
    void Run() override { Fail(); }
};

// One board read on the job thread.
struct SteamLeaderboardRequest {
    // Decides which fields count: a range uses requestType, first and count, while listed users
    // need only the users list.
    Qd::s32 kind = 0; // 0 range, 1 listed users
    Qd::s32 board = 0;
    Qd::s32 requestType = 0; // 0 global, 1 around the user, 2 friends
    // A rank for the global board, but an offset for a request around the user, where 0 is the
    // user's own row and negative values come before it.
    Qd::s32 first = 0;
    Qd::s32 count = 0;
    std::vector<OnlineID> users;
    // Never cleared by Run, so use a fresh request for each read; a failed one would go on
    // reporting failure.
    bool failed = false;
    RCOReference<ScoreboardCache> page;
    // Waits for the backend's answer, so call it from a job and not from the main thread.
    bool Run();
    // Builds a new page each time, so a page already handed out is not altered.
    void FillPage(const Qd::OsBoardPage& result);
};

// The detail words a board takes for a details list: (bytes + 3) / 4 words,
// the last padded with zero bytes, little-endian within each word.
std::vector<Qd::s32> ScoreDetailWords(const std::vector<ScoreDetail>& details);

// --- processes ---------------------------------------------------------

class ScoreboardProcess : public Process {
public:
    ScoreboardProcess(std::string_view name, Qd::s32 board) : Process(name, true), board(board) {}
    bool Init(double dt) override;
    bool Update(double dt) override;
    // Filled by the derived class, either in its constructor or in its first Update; null before
    // that.
    RCOReference<ScoreboardJob> job;
    Qd::s32 board;
    // 0 until the wait for the job has been set up, then 1.
    Qd::s32 step = 0;
};

// Keeps the results of a read, so the game can take them from the process once it has ended.
class GetScoreProcess : public ScoreboardProcess {
public:
    using ScoreboardProcess::ScoreboardProcess;
    RCOReference<ScoreboardCache> page;
    Qd::s32 total = 0;

protected:
    // Static, so that it fits a plain callback pointer; the process comes back through context.
    static void OnJobDone(void* context, Job* job);
    static void OnPlayerJobDone(void* context, Job* job);
};

// The constructor hands over this as an untyped pointer and OnJobDone casts it to GetScoreProcess,
// so GetScoreProcess must stay the first base, ahead of PooledObject.
class GetScoreByRangeProcessDefaultImpl : public GetScoreProcess,
                                          public PooledObject<GetScoreByRangeProcessDefaultImpl> {
public:
    GetScoreByRangeProcessDefaultImpl(Qd::s32 board, Qd::s32 first, Qd::s32 count, std::vector<Qd::s32> intList,
                                      Qd::u8 option);
    Qd::s32 firstRank;
    Qd::s32 count;
};

class GetScoreByOnlineIDProcessDefaultImpl : public GetScoreProcess {
public:
    GetScoreByOnlineIDProcessDefaultImpl(std::vector<Qd::s32> intList, Qd::s32 board, std::vector<OnlineID> users,
                                         Qd::u8 option, Qd::u8 flag);
};

class GetPlayerScoreProcessDefaultImpl : public GetScoreProcess {
public:
    // Constructs a GetPlayerScoreJob, so the same main-thread rule applies here.
    GetPlayerScoreProcessDefaultImpl(std::vector<Qd::s32> intList, Qd::u8 option, Qd::s32 board, OnlineID player);
};

class GetFriendsScoreProcessDefaultImpl : public GetScoreProcess {
public:
    GetFriendsScoreProcessDefaultImpl(Qd::s32 board, std::vector<Qd::s32> intList);
    // There is no job to start yet; the first Update makes it.
    bool Init(double dt) override { return true; }
    bool Update(double dt) override;
    std::vector<Qd::s32> intList;
    Qd::u8 option = 0;
    Qd::u8 flag = 0;
    // Separate from the base's step, which stays 0 because the base Update is not called. It goes
    // from 0 straight to 2, and any value but 0 means the job was made.
    Qd::s32 ownStep = 0;
    // Ids taken from the page's rows, so it holds only friends with an entry that fits the page.
    std::vector<OnlineID> friends;
};

// Works like the friends process: the first Update makes the job and waits, the second takes page
// and total from it.
class GetScoreByRangeAroundUserProcessDefaultImpl : public GetScoreProcess {
public:
    GetScoreByRangeAroundUserProcessDefaultImpl(Qd::s32 board, Qd::s32 rows, std::vector<Qd::s32> intList,
                                                Qd::u8 option);
    bool Init(double dt) override { return true; }
    bool Update(double dt) override;
    Qd::s32 rows;
    std::vector<Qd::s32> intList;
    Qd::u8 option;
    Qd::s32 ownStep = 0;
};

// Has no result besides the error code, which the callback copies from the job. A caller that
// needs the store's exact answer finds it in the job's uploadStatus.
class SetScoreProcessDefaultImpl : public ScoreboardProcess {
public:
    SetScoreProcessDefaultImpl(Qd::s32 board, Qd::s32 valueA, Qd::s32 valueB, Qd::u64 score,
                               std::vector<ScoreDetail> details, std::string extra, OnlineID user);
    SetScoreProcessDefaultImpl(Qd::s32 board, Qd::s32 valueA, Qd::s32 valueB, Qd::u64 score,
                               std::vector<ScoreDetail> details, std::string extra);

private:
    static void OnJobDone(void* context, Job* job);
};

class UpdateSkillProcessDefaultImpl : public ScoreboardProcess {
public:
    UpdateSkillProcessDefaultImpl(Qd::s32 board, const Qd::s32 (&values)[6], Qd::u64 user);

private:
    // Passes on only the error code, as there is no page or total to fetch.
    static void OnJobDone(void* context, Job* job);
};

// Opening a user's profile in the overlay: no overlay here, so it only ends.
class SteamShowGamerCardProcess : public Process {
public:
    explicit SteamShowGamerCardProcess(OnlineID user) : Process("SteamShowGamerCardProcess", true), user(user) {}
    // Nothing is started here, so there is no job or result to wait for.
    bool Init(double dt) override { return true; }
    OnlineID user;
};

} // namespace PlatformLib
