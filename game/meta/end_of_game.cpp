/*
 * Turns a finished game into queued leaderboard scores, an upload and a saved profile. The process
 * owns a list of states: Init attaches them, Update steps through them in order, and
 * UpdateStopping finishes them, drops them and saves. The states share the process's result record
 * and add scores to the profile's list. Outside facts come through g_sources, which the
 * constructor passes on to fill the record, so it is set before a process is created.
 */
#include "game/meta/end_of_game.h"

#include "game/meta/score_submission.h"
#include "game/meta/user_profile.h"

namespace {
EndOfGameSources* g_sources = nullptr;

bool queueing(const GameResultRecord& r)
{
    return r.invalidationLevel == 0 && g_sources && g_sources->onlineEnabled();
}

void addScore(Qd::s32 board, Qd::s64 score)
{
    userProfileSections().scoreList.AddScore(static_cast<Qd::u32>(board), score, nullptr);
}
} // namespace

void setEndOfGameSources(EndOfGameSources* sources) { g_sources = sources; }
EndOfGameSources* endOfGameSources() { return g_sources; }

void cDevezezFinishSingleGameProcessState::Attach(cDevezezFinishSingleGameProcess* p)
{
    process = p;
    gameResult = &p->gameResult;
}

// The base Attach goes first because it sets gameResult. The table's own score is queued here, at
// Init, while the other boards wait for Finish; a table outside the list gives -1 and queues
// nothing.
void cFinishSingleGameBaseState::Attach(cDevezezFinishSingleGameProcess* p)
{
    cDevezezFinishSingleGameProcessState::Attach(p);
    if (!queueing(*gameResult))
        return;
    const Qd::s32 board = g_sources->tableBoard(gameResult->tableId);
    if (board >= 0)
        addScore(board, gameResult->gameScore);
}

void cFinishSingleGameBaseState::Finish()
{
    GameResultRecord& r = *gameResult;
    if (!r.friendsTotalsComplete)
        r.CompleteFriendsTotals(g_sources);
    if (queueing(r)) {
        if (r.totalsValid) {
            // Integer division sets a floor of one million: 999,999 gives 0 and is skipped,
            // 1,000,000 gives 1 and is queued.
            if (r.superScoreTotal / 1000000 >= 1)
                addScore(1, r.superScoreTotal);
            if (r.friendsTotalsComplete && r.friendsCombinedSuperScore > 0)
                addScore(2, r.friendsCombinedSuperScore);
        }
        if (extraLeaderboardId != -1)
            addScore(extraLeaderboardId, r.gameScore);
        EndOfGameSources::Tournament t;
        if (g_sources->tournamentToday(r.tableId, t)) {
            addScore(t.largeBoard, r.gameScore);
            addScore(t.allTimeBoard, r.gameScore);
        }
    }
    // Stands outside the queueing test, so entries waiting from earlier games are uploaded even
    // when this game adds none.
    if (!userProfileSections().scoreList.entries.empty())
        process->upload = new cPSP2SubmitScoreProcess();
}

void cCheckXQAchievements::UnlockAndRecord(Qd::s32 id)
{
    if (!g_sources || g_sources->achievementUnlocked(id))
        return;
    g_sources->unlockAchievement(id);
    process->AddUnlocked(id);
}

cDevezezFinishSingleGameProcess* cDevezezFinishSingleGameProcess::Create(Qd::s32 tableId, Qd::s64 score,
                                                                         Qd::s32 invalidationLevel)
{
    auto* p = new cDevezezFinishSingleGameProcess(tableId, score, invalidationLevel);
    p->AddState(new cFinishSingleGameBaseState());
    return p;
}

cDevezezFinishSingleGameProcess::cDevezezFinishSingleGameProcess(Qd::s32 tableId, Qd::s64 score,
                                                                   Qd::s32 invalidationLevel)
    : Process("cDevezezFinishSingleGameProcess", true)
{
    gameResult.Clear();
    gameResult.Fill(tableId, score, invalidationLevel, g_sources);
}

cDevezezFinishSingleGameProcess::~cDevezezFinishSingleGameProcess() = default;

bool cDevezezFinishSingleGameProcess::AddState(cDevezezFinishSingleGameProcessState* state)
{
    // Ownership is taken before the capacity test, so a seventeenth state is deleted on the early
    // return and the caller must not use it after false.
    std::unique_ptr<cDevezezFinishSingleGameProcessState> owned(state);
    if (stateCount >= kMaxStates)
        return false;
    states[static_cast<std::size_t>(stateCount++)] = std::move(owned);
    return true;
}

bool cDevezezFinishSingleGameProcess::AddUnlocked(Qd::s32 id)
{
    if (unlockedCount >= kMaxUnlocked)
        return false;
    unlockedAchievements[static_cast<std::size_t>(unlockedCount++)] = id;
    return true;
}

// Breaks a cycle: the process owns its states, and each attached state holds a counted reference
// back that would keep the process alive.
void cDevezezFinishSingleGameProcess::dropStates()
{
    // A state's reference to the process goes with it.
    for (Qd::s32 i = 0; i < stateCount; ++i)
        states[static_cast<std::size_t>(i)].reset();
    stateCount = 0;
}

bool cDevezezFinishSingleGameProcess::Init(double)
{
    currentState = 0;
    for (Qd::s32 i = 0; i < stateCount; ++i)
        states[static_cast<std::size_t>(i)]->Attach(this);
    return true;
}

// Advances by one state at most per call. With the base state alone, currentState goes from 0 to 1
// and the first call already reports the end.
bool cDevezezFinishSingleGameProcess::Update(double dt)
{
    if (currentState < stateCount && states[static_cast<std::size_t>(currentState)]->Update(static_cast<float>(dt)))
        ++currentState;
    return currentState >= stateCount;
}

bool cDevezezFinishSingleGameProcess::UpdateStopping(double)
{
    for (Qd::s32 i = 0; i < stateCount; ++i)
        states[static_cast<std::size_t>(i)]->Finish();
    dropStates();
    // Saved last, so the scores queued by Finish are in the saved profile.
    userProfileSave();
    return true;
}

bool cDevezezFinishSingleGameProcess::UpdateCanceling(double)
{
    dropStates();
    return true;
}
