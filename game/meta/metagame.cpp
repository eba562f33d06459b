/*
 * Implements the two ways several people can share a game. Hot seat pulls counts and scores from
 * the running table's ball manager through an adapter, while in split screen each table pushes its
 * score into an interface the metagame handed out. Start gives hot seat its score source and links
 * it to the interface, whichever of GetInterface and Start came first. Split screen ignores that
 * source; its frame update adds up unpaused time and tests the goal against the clock or the best
 * reported score.
 */
#include "game/meta/metagame.h"

#include "engine/core/string.h"
#include "logic/table/gl_table.h"
#include "platform/logger.h"
#include "table/balls/ball_manager.h"
#include "table/util/text_list.h"

#include <cstdio>
#include <cstdlib>

namespace Qd {

namespace {

// Holds a plain pointer it does not own, so the ball manager must outlive it. With a null pointer
// each query answers 0.
class BallManagerPlayers : public MetaGamePlayers {
public:
    explicit BallManagerPlayers(BallManager* m) : m_(m) {}
    s32 playerCount() override { return m_ ? m_->Players : 0; }
    s32 currentPlayer() override { return m_ ? m_->Player : 0; }
    s64 playerScore(s32 player) override { return m_ ? m_->getPlayerScore(player) : 0; }
    s64 highestScore() override { return m_ ? m_->getHighestScore() : 0; }

private:
    BallManager* m_;
};

} // namespace

std::unique_ptr<MetaGamePlayers> metaGamePlayersOf(GLTable& table)
{
    // The cast gives null both for a missing ball manager and for one of another type; the adapter
    // is made either way, so the result is never null.
    return std::make_unique<BallManagerPlayers>(dynamic_cast<BallManager*>(table.ballManager));
}

bool tableGameRunning(GLTable& table)
{
    const auto* m = dynamic_cast<const BallManager*>(table.ballManager);
    return m && m->Run;
}

std::string cDevezezMetaGame::GetPlayerName(s32)
{
    // Only split-screen players have names; asking another metagame is a
    // fault of the caller.
    std::fputs("metagame: GetPlayerName is not supported by this metagame\n", stderr);
    std::abort();
}

// ---- Hot seat

cDevezezMetaGameInterface* cHotSeatMetaGame::GetInterface()
{
    // Made once, so later calls return the same pointer. If Start has not run yet, running_ is
    // null here and Start fills the link in.
    if (!interface_) {
        interface_ = std::make_unique<cHotSeatMetaGameInterface>();
        interface_->running = running_.get();
    }
    return interface_.get();
}

void cHotSeatMetaGame::Start(std::unique_ptr<MetaGamePlayers> running)
{
    started_ = true;
    running_ = std::move(running);
    // The assignment above destroyed the previous players object, so the interface's raw pointer
    // has to be moved to the new one.
    if (interface_)
        interface_->running = running_.get();
    Restart();
}

s32 cHotSeatMetaGame::GetPlayerCount() { return running_ ? running_->playerCount() : 0; }

s64 cHotSeatMetaGame::GetPlayerScore(s32 i)
{
    if (!running_ || i < 0 || i >= running_->playerCount())
        return 0;
    return running_->playerScore(i);
}

void cHotSeatMetaGame::FrameUpdate(float, bool)
{
    const s64 high = GetHighestScore();
    // The goal is never 0: without a score it is 1, with a high score of 5000 it is 5000.
    goal = high == 0 ? 1 : high;
}

// ---- Split screen

std::string metaGamePlayerName(s32 number)
{
    std::string text = "NOT_LOCALIZED_YET";
    if (guiTextList) {
        String utf8;
        String::fromUcs2(utf8, guiTextList->GetText(qdStringFromText("HOT_SEAT_PLAYER")).view());
        if (utf8.data)
            text.assign(utf8.data, static_cast<size_t>(utf8.length));
    }
    const std::string n = std::to_string(number);
    // The search resumes behind the inserted digits, so replaced text is not scanned again.
    // "Player %n" with 2 gives "Player 2"; the fallback text has no "%n" and stays as it is.
    for (size_t at = text.find("%n"); at != std::string::npos; at = text.find("%n", at + n.size()))
        text.replace(at, 2, n);
    return text;
}

cSplitScreenMetaGameInterface::cSplitScreenMetaGameInterface(s32 mode, s32 playerIndex, u32 flags)
    : cDevezezMetaGameInterface(mode), playerIndex(playerIndex), flagHigh((flags & 2u) != 0),
      flagLow((flags & 1u) != 0), displayName(metaGamePlayerName(playerIndex + 1))
{
}

cSplitScreenMetaGame::cSplitScreenMetaGame(s64 goal, s32 mode, u32 firstFlags, u32 secondFlags)
    : cDevezezMetaGame(goal, mode), flags_{firstFlags, secondFlags}
{
}

cDevezezMetaGameInterface* cSplitScreenMetaGame::GetInterface()
{
    if (count_ >= 2)
        return nullptr;
    // count_ is the player index and also picks the flag word, so the order of calls decides which
    // table gets which flags. A third call gets null.
    interfaces_[count_] = std::make_unique<cSplitScreenMetaGameInterface>(mode, count_, flags_[count_]);
    return interfaces_[count_++].get();
}

void cSplitScreenMetaGame::Start(std::unique_ptr<MetaGamePlayers>)
{
    started_ = true;
    Restart();
}

void cSplitScreenMetaGame::Restart()
{
    elapsed_ = 0.0f;
    goalReached_ = false;
    // The interfaces are kept and only their scores cleared, so pointers already handed out stay
    // valid.
    for (s32 i = 0; i < count_; ++i)
        interfaces_[i]->reportedScore = 0;
}

cSplitScreenMetaGameInterface* cSplitScreenMetaGame::at(s32 i) const
{
    return i >= 0 && i < count_ ? interfaces_[i].get() : nullptr;
}

s32 cSplitScreenMetaGame::GetPlayerIndex(s32 i)
{
    const cSplitScreenMetaGameInterface* p = at(i);
    return p ? p->playerIndex : i;
}

s64 cSplitScreenMetaGame::GetPlayerScore(s32 i)
{
    const cSplitScreenMetaGameInterface* p = at(i);
    return p ? p->reportedScore : 0;
}

std::string cSplitScreenMetaGame::GetPlayerName(s32 i)
{
    const cSplitScreenMetaGameInterface* p = at(i);
    return p ? p->displayName : metaGamePlayerName(i + 1);
}

s64 cSplitScreenMetaGame::GetHighestScore()
{
    const s64 a = GetPlayerScore(0), b = GetPlayerScore(1);
    return b > a ? b : a;
}

float cSplitScreenMetaGame::GetTimeLeft()
{
    // -10 stands for "no time limit". With a goal of -180 and 45 seconds elapsed the result is
    // 135; past the limit it drops below 0.
    if (goal >= 0)
        return -10.0f;
    return static_cast<float>(-goal) - elapsed_;
}

void cSplitScreenMetaGame::FrameUpdate(float dt, bool paused)
{
    if (paused)
        return;
    elapsed_ += dt;
    // Worked out anew on each unpaused update, not latched. A goal of -180 is reached once more
    // than 180 seconds have elapsed, a score goal as soon as it is equalled.
    goalReached_ = goal < 0 ? elapsed_ > static_cast<float>(-goal) : GetHighestScore() >= goal;
}

} // namespace Qd
