/*
 * Each round takes the front entry of the score list, uploads it and, on success, removes it,
 * requests a profile save and returns to step 0 for the next. An empty list or a failed upload
 * with a nonzero code ends the process.
 */
#include "game/meta/score_submission.h"

#include "game/meta/friends_boards.h"
#include "game/meta/user_profile.h"

namespace {
std::function<bool()>& shutdownHook()
{
    // Built on first use, so a query can be installed even during static initialisation; while
    // empty it counts as not shutting down.
    static std::function<bool()> hook;
    return hook;
}
} // namespace

void setScoreSubmissionShutdownQuery(std::function<bool()> query) { shutdownHook() = std::move(query); }

cPSP2SubmitScoreProcess::cPSP2SubmitScoreProcess() : cSubmitScoreProcess(true) {}

void cPSP2SubmitScoreProcess::StartUpload(Qd::s32 leaderboardId, Qd::s64 score)
{
    job = new PlatformLib::SteamSetScoreJob({}, 0, 0, leaderboardId, static_cast<Qd::u64>(score), std::string(),
                                            nullptr, nullptr);
    jobScore = score;
    ++uploads;
    job->Start("Online");
}

bool cPSP2SubmitScoreProcess::Update(double)
{
    ScoreListHandler& list = userProfileSections().scoreList;
    if (step == 0) {
        if (list.entries.empty())
            return true;
        // A copy, so the values stay valid even if the list changes during the calls below.
        const ScoreListEntry first = list.entries.front();
        friendsOfferOwnScore(static_cast<Qd::s32>(first.key), first.score);
        StartUpload(static_cast<Qd::s32>(first.key), first.score);
        step = 1;
        return Failed();
    }
    if (!job->IsFinished())
        return Failed();
    if (job->Failed() && job->ErrorCode() != 0) {
        // The score stays queued in the profile and is sent again later.
        userProfileWriteEnded(UserProfileWriteSource::BoardScore, false, userProfileWriteFaultOf(job->uploadStatus));
        SetError(job->ErrorCode());
        return true;
    }
    userProfileWriteEnded(UserProfileWriteSource::BoardScore, true);
    // Compares with the score that was sent: a better one stored during the upload stays in front
    // and goes out in the next round.
    list.RemoveIfNotAbove(static_cast<Qd::u32>(job->board), jobScore);
    if (!(shutdownHook() && shutdownHook()()))
        userProfileRequestSave();
    step = 0;
    return Failed();
}
