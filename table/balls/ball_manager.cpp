/*
 * Carries a game from its start through lost balls and player changes to its end, and keeps a
 * logic state and a score per player between turns. A lost ball enters at ballout, which counts
 * what is left in play and either signals the table logic or, after a tilt, goes on by itself.
 * balloutFinished then asks for the change through PlayerChange, and the next update acts on it:
 * it saves the leaving player, restores the next and calls selectPlayer. onCreate must run first,
 * since it finds the table, launcher and score board the rest relies on.
 */
#include "table/balls/ball_manager.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/replicator.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/gl_interface.h"
#include "logic/core/logic_log.h"
#include "logic/core/text_helpers.h"
#include "logic/table/gl_table.h"
#include "logic/table/tiltable.h"
#include "physics/world.h"
#include "table/balls/ball.h"
#include "table/balls/ball_services.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <string>

namespace {
// Sets the table's hot-seat save flag for the length of one save or restore.
class HotSeatSave {
public:
    HotSeatSave(GLTable* t, bool perPlayer) : table_(t) {
        if (table_)
            table_->hotSeatSaveMode = perPlayer ? 1 : 0;
    }
    // Goes back to 0 and not to the earlier value, so two of these must not be nested: the inner
    // one would end the outer one's mode.
    ~HotSeatSave() {
        if (table_)
            table_->hotSeatSaveMode = 0;
    }

private:
    GLTable* table_;
};

// 32-bit counters restored from saved states may hold any value: their
// arithmetic wraps instead of overflowing.
Qd::s32 add32(Qd::s32 a, Qd::s32 b) { return static_cast<Qd::s32>(static_cast<Qd::u32>(a) + static_cast<Qd::u32>(b)); }

// Joins the translated key, the separator and the value into one 16-bit text, so "BALL", " " and
// "2" give the translated word followed by " 2". Separator and value are widened byte by byte,
// which suits plain ASCII but would not decode UTF-8.
GLUcs2 labelled(GLEngine& e, const char* key, const char* separator, const std::string& value) {
    // Built on the stack: a ball or player change during play allocates only
    // the text itself (from the string pool).
    GLUcs2 label = glTranslate(e, Qd::PureString(key, static_cast<Qd::s32>(std::strlen(key))));
    Qd::u16 units[256];
    Qd::s32 n = 0;
    // Units past the 256th are dropped, so a very long translation is cut short and cannot run
    // over the stack buffer.
    const auto put = [&](Qd::u16 u) {
        if (n < static_cast<Qd::s32>(std::size(units)))
            units[n++] = u;
    };
    for (Qd::s32 i = 0; label.text && i < label.length; ++i)
        put(label.text[i]);
    for (const char* c = separator; *c; ++c)
        put(static_cast<unsigned char>(*c));
    for (char c : value)
        put(static_cast<unsigned char>(c));
    GLUcs2 out;
    out.assign(units, n);
    return out;
}
} // namespace

BallManager::BallManager() = default;

BallManager::~BallManager() {
    ballouts.release();
    interfaces.release();
}

// Zero is also the answer without a table. Non-zero values choose another ballout path: a score
// penalty is charged, and a single player's game does not end when the balls run out.
Qd::s32 BallManager::gameMode() const { return table ? table->playerIndex : 0; }
Qd::s32 BallManager::hotSeatPlayers() const { return table ? table->playerCount : 1; }

BallScoreBoard* BallManager::board() const { return board_.get(scoreBoard); }
BallScoreDisplay* BallManager::display() const { return display_.get(DMI); }
BallTiltControl* BallManager::tilt() const { return table ? tilt_.get(table->nudgeManager) : nullptr; }
BallGameDisplayFields* BallManager::fields() const { return table ? fields_.get(table->playTable) : nullptr; }
Qd::s64 BallManager::liveScore() const {
    BallScoreBoard* b = board();
    return b ? b->liveScore() : 0;
}

// Remembers the dynamic_cast result per index, since this is called for every ball several times a
// frame. An entry is cast again when the table's pointer at that index differs, and the whole
// cache is emptied when the ball count changes. The table must exist and i must be in range; the
// result is null for a ball that is not a GLBall.
GLBall* BallManager::ballAt(Qd::s32 i) const {
    const GLArray<GLTableBall*>& balls = table->balls();
    if (balls_.size() != static_cast<size_t>(balls.count()))
        balls_.assign(static_cast<size_t>(balls.count()), {nullptr, nullptr});
    auto& entry = balls_[static_cast<size_t>(i)];
    if (entry.first != balls[i]) {
        entry.first = balls[i];
        entry.second = dynamic_cast<GLBall*>(balls[i]);
    }
    return entry.second;
}

bool BallManager::tiltReached() const {
    BallTiltControl* t = tilt();
    return t && t->isTiltLimitReached();
}

// ---- Lifecycle

void BallManager::onCreate() {
    table = glTableOf(this);
    GLArray<GLTarget*> all;
    glObjectsOfType(engine, "BalloutBase", all);
    ballouts.clear();
    for (GLTarget* o : all)
        if (auto* b = dynamic_cast<BalloutBase*>(o))
            ballouts.append(b);
    // Highest priority first, which is the order in which ballout() calls onBallout(). The sort is
    // stable, so equal priorities keep the order in which the objects were found.
    std::stable_sort(ballouts.begin(), ballouts.end(),
                     [](const BalloutBase* a, const BalloutBase* b) { return a->getPriority() > b->getPriority(); });
    launcher = dynamic_cast<LauncherBase*>(glFirstOfType(engine, "LauncherBase"));
    scoreBoard = glFirstOfType(engine, "ScoreBoard");
    glObjectsOfType(engine, "BallManagerInterface", all);
    interfaces.clear();
    for (GLTarget* o : all)
        if (auto* i = dynamic_cast<BallManagerInterface*>(o)) {
            // The back pointer is set here and not by the interface itself, so it cannot be used
            // before onCreate() has run.
            i->manager = this;
            interfaces.append(i);
        }
    // The buffers get their usual size up front. Whether a slot holds a state is told by its size
    // entry and not by the buffer: 0 means empty.
    for (Qd::s32 i = 0; i < PlayerSlots; ++i) {
        playerStates_[i].assign(PlayerStateCapacity, 0);
        playerStateSizes_[i] = 0;
        playerScores_[i] = 0;
    }
    if (!launcher)
        glLog("%.*s: the table has no launcher; balls are served by the table logic alone", name.length, name.text);
}

void BallManager::onActivate() {
    ScoreDisplaySetup_ = DefaultScoreDisplaySetup;
    if (DMI && ScoreDisplaySetup_)
        setupScoreDisplay();
}

void BallManager::beforeSnapshotWrite() {
    if (!table)
        return;
    // These values live in the table and its display, so they are copied into this object's own
    // fields before a snapshot is written; afterSnapshotRead() puts them back.
    if (auto* f = fields())
        DotmatrixVisible = f->dotMatrixVisible();
    LegalState = table->invalidationLevel();
    BallCollisionNudgeLimit = table->ballCollisionRumbleLimit;
}

bool BallManager::afterSnapshotRead() {
    if (!table)
        return false;
    if (auto* f = fields())
        f->setDotMatrixVisible(DotmatrixVisible);
    table->setInvalidation(LegalState);
    table->ballCollisionRumbleLimit = BallCollisionNudgeLimit;
    return false;
}

bool BallManager::isPropertySaved(const GLPropertyDescriptor& property) const {
    // Outside a per-player save the base class decides. During one, whatever is not named below
    // keeps its present value across a player change, so a new property that has to follow the
    // player must be added to the list.
    if (!(table && table->hotSeatSaveMode))
        return GLTarget::isPropertySaved(property);
    // The names compared are those of the stored per-player layout: only the
    // current score display set-up goes into a player's state.
    return property.name.equalsText("balloutAt") || property.name.equalsText("actualyCalculatedBallsLeftOnThePlayfiled") ||
           property.name.equalsText("ScoreDisplaySetup");
}

// Leaves PlayerChange, the scores and the saved states alone; resetGame() and startGame() deal
// with those.
void BallManager::reset() {
    Run = false;
    restart = 0;
    BalloutAt = 0;
    BallsLeft = 0;
}

void BallManager::emitResetSignal() { glSignalVoid(this, SigRESET); }
void BallManager::emitEndSignal(Qd::s64) { glSignalVoid(this, SigShutdownSequenceInitiated); }

// ---- Balls

Qd::u32 BallManager::ballsInPlayMask() const {
    Qd::u32 mask = 0;
    if (!table)
        return 0;
    // Bit i stands for ball i, and a captured ball leaves its bit clear: with balls 0 and 2 free
    // and ball 1 captured the mask is 5. The mask has room for 32 balls; index 32 would fall on
    // bit 0 again.
    for (Qd::s32 i = 0; i < table->balls().count(); ++i)
        if (GLBall* b = ballAt(i); b && !b->Captured)
            mask |= 1u << (i & 31);
    return mask;
}

// Creates the physics balls in strict index order, whatever order the balls register in. If they
// come as 2, 0, 1, ball 2 waits, ball 0 is made at once, and the arrival of 1 makes both 1 and 2.
void BallManager::registerBall(GLBall* ball) {
    pendingBalls_.push_back(ball);
    for (bool found = true; found;) {
        found = false;
        for (size_t k = 0; k < pendingBalls_.size(); ++k)
            if (pendingBalls_[k]->index() == nextBallIndex_) {
                GLBall* b = pendingBalls_[k];
                pendingBalls_.erase(pendingBalls_.begin() + static_cast<std::ptrdiff_t>(k));
                b->createPhysicsBall();
                ++nextBallIndex_;
                found = true;
                // The scan starts over after an erase, because the elements have shifted and the
                // wanted index has moved on by one.
                break;
            }
    }
}

void BallManager::emitBallContacts() {
    if (!table)
        return;
    for (Qd::s32 i = 0; i < table->balls().count(); ++i) {
        GLBall* b = ballAt(i);
        // Balls whose contact signal has no receiver are skipped before their contact memory is
        // walked, which spares the work in every frame.
        if (!b || !b->physicsBall() || !b->getConnection(GLBall::sigBallContact).receiver)
            continue;
        const Physics::Ball& p = *b->physicsBall();
        for (Qd::s32 k = 0; k < p.contactMemory.count(); ++k) {
            const Physics::BallContactMemory& m = p.contactMemory[k];
            Physics::Contact c;
            c.ball = m.other;
            c.normal = m.normal;
            c.distanceSq = m.measure;
            glEmitContact(b->getConnection(GLBall::sigBallContact), &c);
        }
    }
}

// ---- Queries

Qd::s64 BallManager::getPlayerScore(Qd::s64 player) const {
    // A player outside the game scores 0. The first test sees just the low 32 bits, so 4294967296
    // would pass it as player 0; the test against PlayerSlots stops such values before they index
    // the array.
    if (static_cast<Qd::u64>(static_cast<Qd::u32>(player)) >= static_cast<Qd::u64>(std::max(Players, 0)) ||
        player >= PlayerSlots || player < 0)
        return 0;
    // The current player's slot is out of date during play, as it is written when a state is
    // saved, so the score board is asked instead.
    return player == Player ? liveScore() : playerScores_[player];
}

Qd::s64 BallManager::getHighestScore() const {
    Qd::u64 best = 0;
    for (Qd::s32 i = 0; i < std::min(Players, PlayerSlots); ++i)
        best = std::max(best, static_cast<Qd::u64>(getPlayerScore(i)));
    // Scores are compared as unsigned numbers, the same way pointsText() formats them; with no
    // players the result is 0.
    return static_cast<Qd::s64>(best);
}

Qd::s32 BallManager::getBallsOnPlayfield() const {
    // A count stored by ballout() is valid until the next update() unsets it. Two balls lost
    // between updates thus take 3 to 2 and then to 1, even if the ball objects do not show the
    // loss yet.
    if (ActualyCalculatedBallsLeftOnThePlayfiled >= 0)
        return ActualyCalculatedBallsLeftOnThePlayfiled;
    Qd::s32 n = std::popcount(ballsInPlayMask());
    if (launcher) {
        Qd::s32 req = launcher->launchReq;
        // A launch request counts as a ball to come, except one that has reached LaunchPrepared.
        // With 4 uncaptured balls, 3 of them in the house, one request gives 4 + 1 - 3 = 2, or 1
        // once that launch is prepared.
        if (req > 0 && launcher->LaunchSequenceInitiated == LaunchPrepared)
            --req;
        n = add32(add32(n, req), -launcher->ballsInHouse());
    }
    return n;
}

Qd::u32 BallManager::getFreeBallMask() const {
    Qd::u32 house = launcher ? LauncherBase::inside(launcher->ballHouse) : 0;
    return ballsInPlayMask() & ~house;
}

Qd::s32 BallManager::countActiveBalls() const {
    if (!table)
        return 0;
    Qd::u32 mask = ballsInPlayMask();
    Qd::s32 n = std::popcount(mask) - (launcher ? launcher->ballsInHouse() : 0);
    // The mask is tested as well, so a captured ball that is also inactive is not taken off a
    // count it was never part of.
    for (Qd::s32 i = 0; i < table->balls().count(); ++i)
        if (GLBall* b = ballAt(i); b && (mask & (1u << (i & 31))) && b->physicsBall() && !b->physicsBall()->active)
            --n;
    return n;
}

bool BallManager::isBallMoving() const {
    // In the first unit of table time the answer is always no, as it is when no game is running.
    if (!Run || !table || table->time < 1.0f)
        return false;
    for (Qd::s32 i = 0; i < table->balls().count(); ++i)
        if (GLBall* b = ballAt(i); b && b->physicsBall()) {
            Physics::Point3_float v = b->velocity();
            // Compares the squared speed to avoid a square root: 0.0004 is 0.02 squared, so
            // anything slower than 0.02 counts as still. One ball at that speed or above is
            // enough.
            if (v.x * v.x + v.y * v.y + v.z * v.z >= 0.0004f)
                return true;
        }
    return false;
}

// ---- Game flow

void BallManager::tiltAll(bool off) {
    if (BallTiltControl* t = tilt()) {
        if (off)
            t->switchElementsOff();
        else
            t->switchElementsOn();
        return;
    }
    // Without a nudge manager every element that can tilt is reached itself.
    for (Qd::s32 i = 0; i < engine->objectCount(); ++i)
        if (Tiltable* t = glCastInterface<Tiltable>(engine->objectAt(i))) {
            if (off)
                t->onTilt();
            else
                t->onTiltReset();
        }
}

void BallManager::deactivateOwners() {
    for (GLTarget* o : engine->resourceOwners)
        if (auto* owner = dynamic_cast<GLResourceOwner*>(o))
            owner->deactivate();
}

void BallManager::requestStart() {
    Run = true;
    glSignalVoid(this, SigStartStartGameGame);
    if (auto* cameras = table ? dynamic_cast<BallCameraControl*>(table->cameraManager) : nullptr)
        cameras->defaultCamera();
    // The elements stay off between the request and startGame(), whose first step turns them on
    // again.
    tiltAll(true);
}

void BallManager::resetGame() {
    if (auto* f = fields())
        f->setDotMatrixVisible(true);
    if (BallScoreDisplay* d = display())
        d->clearMessages();
    if (table)
        for (Qd::s32 i = 0; i < table->balls().count(); ++i)
            glSignalInt(this, SigHideBall, i);
    // Drops a player change left over from the last game, which the next update() would otherwise
    // carry out in the new one.
    PlayerChange = -1;
    resetForGame();
    // The current mode is taken over without a signal, so pipCheck() reports only later changes.
    pipMode_ = userPipMode();
    ScoreDisplaySetup_ = DefaultScoreDisplaySetup;
    if (DMI && ScoreDisplaySetup_)
        setupScoreDisplay();
    if (launcher)
        launcher->onStart();
    if (gameMode() != 0)
        glSignalVoid(this, SigNetworkWaitingMessage);
}

void BallManager::startGame(Qd::s64 n) {
    tiltAll(false);
    Players = static_cast<Qd::s32>(n);
    // A positive count from the table wins over n. Without a table hotSeatPlayers() is 1, so n has
    // no effect then either.
    if (hotSeatPlayers() > 0)
        Players = hotSeatPlayers();
    if (Players < 1 || Players > PlayerSlots) {
        glLog("%.*s: a game of %d players is outside 1 to %d; played by %d", name.length, name.text, Players,
              PlayerSlots, std::clamp(Players, 1, PlayerSlots));
        // Players bounds the loops over the fixed per-player arrays, so it must not go past
        // PlayerSlots.
        Players = std::clamp(Players, 1, PlayerSlots);
    }
    BallsLeft = static_cast<Qd::s32>(noBalls);
    // Empties the slots, so that no player can be given a state or a score from the previous game.
    for (Qd::s32 i = 0; i < PlayerSlots; ++i) {
        playerStateSizes_[i] = 0;
        playerScores_[i] = 0;
    }
    if (DMI && ScoreDisplaySetup_)
        setupScoreDisplay();
    glEmitGameStart(*engine);
    // Saved after the game start call, so that what it sets up is part of the state. One save is
    // copied to the other players and they all begin alike. If it fails the slots stay empty, and
    // restorePlayerState() falls back on the table's reset pass.
    if (Players > 1 && savePlayerState(0, true))
        for (Qd::s32 i = 1; i < Players; ++i) {
            playerStates_[i] = playerStates_[0];
            playerStateSizes_[i] = playerStateSizes_[0];
        }
    if (BallScoreBoard* b = board())
        b->startGameClock(engine->time);
    if (table) {
        table->gameStarted();
        if (gameMode() == 0 && hotSeatPlayers() == 1 && !table->settingsAtFactory())
            table->raiseInvalidation(2);
    }
    // Comes last because the texts and signals it sends are made from Players and BallsLeft, set
    // above.
    selectPlayer(0);
}

void BallManager::selectPlayer(Qd::s32 player) {
    Player = player;
    playersText();
    glSignalInt(this, SigPlayerSelected, Player);
    // Turns balls left into the number of the ball being played: of 3 balls, 3 left is ball 1 and
    // 1 left is ball 3. The unsigned arithmetic lets odd restored counts wrap, and the next line
    // keeps the shown number from going below 0.
    Qd::s32 number = static_cast<Qd::s32>(static_cast<Qd::u32>(noBalls) - static_cast<Qd::u32>(BallsLeft) + 1u);
    ballsText(std::max(0, number), true);
    if (GLInterface* host = glHost())
        host->dotMatrixStyleChanged(Player);
}

void BallManager::ballout(Qd::s64 index) {
    // A negative index means no particular ball: the hide and count signals are left out, but the
    // rest of the ballout still runs.
    if (index >= 0)
        glSignalInt(this, SigHideBall, index);
    if (!Run)
        return;
    BallSaverBase* saver = launcher ? launcher->ballSaver : nullptr;
    // The tilt is tested first, so trySave() is not even asked once the limit is reached. A saved
    // ball changes neither the count nor the turn.
    if (!tiltReached() && saver && saver->trySave()) {
        glSignalVoid(this, SigAutoLaunchNeed);
        return;
    }
    ActualyCalculatedBallsLeftOnThePlayfiled = add32(getBallsOnPlayfield(), -1);
    if (index >= 0)
        glSignalInt(this, SigBallsLeftOnThePlayfield, ActualyCalculatedBallsLeftOnThePlayfiled);
    // With no balls left in mode 0 the end of the game is already under way, so this ball must not
    // start another ballout. The count is unset so that the next query works it out afresh.
    if (BallsLeft == 0 && gameMode() == 0) {
        ActualyCalculatedBallsLeftOnThePlayfiled = Unset;
        return;
    }
    // The turn goes on while more than BalloutAt balls remain. With BalloutAt at 0 and two balls
    // in play, the first loss leaves 1 and returns here; the second leaves 0 and goes on.
    if (ActualyCalculatedBallsLeftOnThePlayfiled > BalloutAt)
        return;
    for (BalloutBase* b : ballouts)
        b->onBallout();
    if (gameMode() == 0) {
        // After a tilt the turn ends at once, without the ballout signal. Otherwise it stays open
        // until balloutFinished() is called.
        if (tiltReached()) {
            if (BallTiltControl* t = tilt())
                t->resetTilt();
            balloutFinished();
        } else {
            glSignalVoid(this, SigStartBallOutGame);
        }
        return;
    }
    // With Reached above 0 no penalty is taken, and the flow goes straight to the step that would
    // follow it.
    if (Reached > 0) {
        penaltyFinished();
        return;
    }
    Qd::s64 score = liveScore();
    BallGameDisplayFields* f = fields();
    const float percent = f ? f->balloutPenaltyPercent() : 0.0f;
    // A score of 200000 at 5 percent costs 10000. Fractions are cut off, and since the product is
    // made in float, very large scores lose their lowest digits. Without display fields the
    // percentage is 0 and so is the penalty.
    Qd::s64 penalty = glTruncToInt64(static_cast<double>(static_cast<float>(score) * 0.01f * percent));
    if (BallScoreBoard* b = board())
        b->setLiveScore(score - penalty);
    glSignalInt(this, SigPenalty, penalty);
}

// Second half of a ballout outside mode 0, with the same choice as in mode 0: after a tilt finish
// directly, otherwise signal and wait for balloutFinished().
void BallManager::penaltyFinished() {
    if (tiltReached()) {
        if (BallTiltControl* t = tilt())
            t->resetTilt();
        balloutFinished();
    } else {
        glSignalVoid(this, SigStartBallOutGame);
    }
}

void BallManager::balloutFinished() {
    if (!Run)
        return;
    // An extra ball ends the matter here: no ball is taken off and no player change is asked for,
    // so the same player goes on.
    if (useExtraBall())
        return;
    // For a single player update() takes a ball off only in mode 0, so in the other modes it is
    // done here.
    if (gameMode() != 0)
        BallsLeft = add32(BallsLeft, -1);
    // Only a request: the states are swapped in the next update() and not in the middle of the
    // call that reported the lost ball.
    PlayerChange = 1;
}

void BallManager::gameOverPrepared() {
    if (BallTiltControl* t = tilt())
        if (t->tiltsTable()) {
            t->tilt();
            t->resetTilt();
        }
    finishGame();
}

// First half of ending a game: it stops the arms and the resource owners and sends the prepare
// signal. Run stays true until gameOverPrepared() leads on to finishGame().
void BallManager::beginGameOver() {
    GLArray<GLTarget*> arms;
    glObjectsOfType(engine, "Arm", arms);
    for (GLTarget* a : arms)
        if (Tiltable* t = glCastInterface<Tiltable>(a))
            t->onTilt();
    deactivateOwners();
    glSignalVoid(this, SigPrepareGameOver);
}

void BallManager::finishGame() {
    if (table && table->controller)
        table->controller->stopRumble();
    // Cleared before the game-over signal, so a ballout() or balloutFinished() called in answer to
    // it does not carry the finished game on.
    Run = false;
    if (gameMode() == 0) {
        deactivateOwners();
        if (table && table->lamps)
            table->lamps->resetLampLogic();
    }
    glSignalVoid(this, SigGameOver);
    if (!table)
        return;
    // A single-player game is reported with a player count of 0, not 1.
    table->gameOver(getHighestScore(), Players < 2 ? 0 : Players);
}

void BallManager::update(float dt) {
    pipCheck();
    // The stored count holds for one frame only; from here on queries count the balls again until
    // the next ballout.
    ActualyCalculatedBallsLeftOnThePlayfiled = Unset;
    // The table's restart byte: a reset that opens the operator menu or the
    // how-to-play puts the game into its game-over state without the start
    // signal, so the table is not restarted (and the menu not closed) under
    // them. The ball manager's reset clears both.
    if (restart) {
        restart = 0;
        Run = true;
    }
    if (Run) {
        emitBallContacts();
        if (launcher)
            launcher->update(dt);
        pointsText(true);
        speedTexts();
        if (auto* f = fields())
            f->setBallsLeftDisplay(BallsLeft);
    } else if (table) {
        auto* f = fields();
        // In modes 0 and -1 the table is left alone while the result is on show. In other modes,
        // once the result is gone, or without display fields, the table is told to end its game.
        if ((gameMode() != 0 && gameMode() != -1) || !(f && f->resultShown())) {
            table->endGame();
            return;
        }
    }
    if (PlayerChange < 0)
        return;
    // Cleared before the work, so the early returns below do not leave the change to be made again
    // in the next frame.
    PlayerChange = -1;
    if (Players > 1) {
        // Must come before Player moves on: it stores the live logic and score in the slot of the
        // player who is leaving.
        savePlayerState(Player, true);
        Player = add32(Player, 1);
        // A ball is used up only when the last player has had a turn. With two players and 3 balls
        // left, player 0 hands over to 1 at no cost; after player 1 the index reaches 2, BallsLeft
        // drops to 2 and player 0 is next.
        if (Player >= Players || Player < 0) {
            BallsLeft = add32(BallsLeft, -1);
            if (BallsLeft == 0) {
                // Steps back to the last player, because the index has just gone past the end and
                // the live score still belongs to that player.
                Player = Players - 1;
                beginGameOver();
                return;
            }
            Player = 0;
        }
        // The restore comes before the handlers' signal, so they find the new player's state in
        // place.
        restorePlayerState(Player, true);
        GLArray<GLTarget*> handlers;
        glObjectsOfType(engine, "HotSeatHandler", handlers);
        for (GLTarget* h : handlers)
            glSignalVoid(h, HotSeatHandler::SigLoaded);
        if (DMI && ScoreDisplaySetup_)
            setupScoreDisplay();
    } else if (gameMode() == 0) {
        BallsLeft = add32(BallsLeft, -1);
        if (BallsLeft <= 0) {
            beginGameOver();
            return;
        }
    }
    selectPlayer(Player);
}

// ---- Per-player states

bool BallManager::savePlayerState(Qd::s32 slot, bool perPlayer) {
    if (slot < 0 || slot >= PlayerSlots) {
        glLog("%.*s: player %d has no state slot; not saved", name.length, name.text, slot);
        return false;
    }
    if (table && table->controller)
        table->controller->stopRumble();
    std::vector<Qd::u8>& bytes = playerStates_[slot];
    bool saved = false;
    // A failed write is tried again from the start in a buffer twice as large, until it would pass
    // PlayerStateLimit. The first try uses the slot's present size if that is larger, so a buffer
    // that once grew is not made smaller.
    for (Qd::u32 capacity = std::max<Qd::u32>(static_cast<Qd::u32>(bytes.size()), PlayerStateCapacity);
         capacity <= PlayerStateLimit; capacity *= 2) {
        bytes.resize(capacity);
        DataBufferStream s;
        s.openRaw(bytes.data(), capacity);
        {
            // The inner scope ends the flag right after the write, before anything else can ask
            // which properties are saved.
            HotSeatSave flag(table, perPlayer);
            saved = engine->saveLogicState(s) && s.intact();
        }
        if (saved) {
            playerStateSizes_[slot] = s.position;
            break;
        }
    }
    if (!saved) {
        // A cut state would restore a different table: the slot keeps none.
        glLog("%.*s: player %d's logic state does not fit in %u bytes; not saved", name.length, name.text, slot,
              PlayerStateLimit);
        playerStateSizes_[slot] = 0;
    }
    // The score is kept even if the state was not, so the player's result survives a failed save.
    playerScores_[slot] = liveScore();
    return saved;
}

const char* BallManager::restorePlayerState(Qd::s32 slot, bool perPlayer) {
    if (slot < 0 || slot >= PlayerSlots)
        return nullptr;
    // An empty slot is no error: the table's reset pass gives the player a starting state, and the
    // null result means no refusal.
    if (playerStateSizes_[slot] == 0) {
        if (table)
            table->resetPass();
        return nullptr;
    }
    DataBufferStream s;
    s.openRaw(playerStates_[slot].data(), playerStateSizes_[slot]);
    const char* refused = nullptr;
    {
        HotSeatSave flag(table, perPlayer);
        if (!engine->restoreLogicState(s)) {
            refused = s.refusal;
            glLog("%.*s: player %d's logic state did not restore whole", name.length, name.text, slot);
        }
    }
    if (table && table->controller)
        table->controller->stopRumble();
    // A player change builds the display anew, while a snapshot tries to take up the messages that
    // were restored with it.
    if (DMI && ScoreDisplaySetup_) {
        if (perPlayer)
            setupScoreDisplay();
        else
            rebindScoreDisplay();
    }
    return refused;
}

// ---- The snapshot block

void BallManager::writeState(DataBufferStream& stream) {
    // Brings the current player's slot up to date first, and as a full state and not a per-player
    // one. readState() restores that slot in the same mode, so the two flags must stay alike.
    savePlayerState(Player, false);
    for (Qd::s32 i = 0; i < PlayerSlots; ++i)
        if (playerStateSizes_[i] > PlayerStateCapacity) {
            // Readers take at most the fixed buffer: a larger state cannot
            // go into a snapshot.
            glLog("%.*s: player %d's state of %u bytes exceeds the snapshot's %u", name.length, name.text, i,
                  playerStateSizes_[i], PlayerStateCapacity);
            stream.writeFailed = true;
            return;
        }
    // Three single bytes, then for each slot an 8-byte score, a 4-byte size and that many bytes of
    // state. readState() reads in this same order.
    glBufferWriteU8(stream, static_cast<Qd::u8>(Players));
    glBufferWriteU8(stream, static_cast<Qd::u8>(Player));
    glBufferWriteU8(stream, 0);
    for (Qd::s32 i = 0; i < PlayerSlots; ++i) {
        glBufferWriteS64(stream, playerScores_[i]);
        glBufferWriteS32(stream, static_cast<Qd::s32>(playerStateSizes_[i]));
        glBufferWriteBytes(stream, playerStates_[i].data(), playerStateSizes_[i]);
    }
}

bool BallManager::readState(DataBufferStream& stream) {
    const Qd::s32 format = engine->snapshotFormat;
    // The least the block can hold before any state bytes. With four slots that is 3 + 4 * 12 = 51
    // bytes, or 2 + 4 * 4 = 18 in format 1, which has neither a player count nor scores.
    const Qd::u32 fixed = (format > 1 ? 3u : 2u) + PlayerSlots * (format > 1 ? 12u : 4u);
    if (stream.remaining() < fixed) {
        glLog("%.*s: the snapshot's game block is cut short; nothing restored", name.length, name.text);
        // Moves to the end of the stream, so that no later read takes the rest of a damaged block
        // for data.
        stream.position = stream.size;
        return false;
    }
    Qd::s32 players = format > 1 ? glBufferReadU8(stream) : Players;
    // Read as a signed byte, so 255 becomes -1 and is turned down by the range test below.
    Qd::s32 player = static_cast<Qd::s8>(glBufferReadU8(stream));
    glBufferReadU8(stream);
    // Everything is read into locals first. The members are not touched until the whole block has
    // passed its checks, so a damaged one leaves the running game as it was.
    Qd::s64 scores[PlayerSlots] = {};
    Qd::u32 sizes[PlayerSlots] = {};
    std::vector<Qd::u8> states[PlayerSlots];
    const char* corrupt = nullptr;
    if (players < 0 || players > PlayerSlots)
        corrupt = "player count outside 0 to 4";
    else if (player < 0 || player >= std::max(players, 1))
        corrupt = "current player outside the game";
    for (Qd::s32 i = 0; i < PlayerSlots && !corrupt; ++i) {
        if (format > 1)
            scores[i] = glBufferReadS64(stream);
        // A negative size turns into a very large unsigned one and is caught by the capacity test,
        // before any bytes are copied.
        sizes[i] = static_cast<Qd::u32>(glBufferReadS32(stream));
        if (sizes[i] > PlayerStateCapacity) {
            corrupt = "a player state larger than its buffer";
            break;
        }
        if (sizes[i] > stream.remaining()) {
            corrupt = "a player state cut short";
            break;
        }
        states[i].assign(PlayerStateCapacity, 0);
        glBufferReadBytes(stream, states[i].data(), sizes[i]);
    }
    if (corrupt) {
        glLog("%.*s: the snapshot's game block is damaged (%s); nothing restored", name.length, name.text, corrupt);
        stream.position = stream.size;
        return false;
    }
    Players = players;
    Player = player;
    for (Qd::s32 i = 0; i < PlayerSlots; ++i) {
        playerScores_[i] = scores[i];
        playerStateSizes_[i] = sizes[i];
        playerStates_[i] = std::move(states[i]);
    }
    // A current player's state a reader refuses refuses the snapshot; no
    // slot keeps what it held.
    if (const char* why = restorePlayerState(Player, false)) {
        for (Qd::s32 i = 0; i < PlayerSlots; ++i)
            playerStateSizes_[i] = 0;
        glBufferRefuse(stream, why);
        return false;
    }
    return true;
}

// ---- Score display

void BallManager::setScoreDisplaySetup(ScoreDisplaySetup* setup) {
    ScoreDisplaySetup_ = setup;
    if (DMI && ScoreDisplaySetup_)
        setupScoreDisplay();
}

void BallManager::setDisplayInterface(GLTarget* dmi) {
    DMI = dmi;
    if (DMI && ScoreDisplaySetup_)
        setupScoreDisplay();
}

bool BallManager::showsMessage(BallScoreMessage slot) const {
    BallScoreDisplay* d = display();
    return d && d->hasMessage(slot);
}

// A text for a message that is not on show is dropped without a word, so callers need not check
// first.
void BallManager::setText(Qd::s32 slot, const GLUcs2& text) {
    if (showsMessage(static_cast<BallScoreMessage>(slot)))
        display()->setMessageText(static_cast<BallScoreMessage>(slot), text);
}

void BallManager::playersText() {
    if (!showsMessage(BallScoreMessage::Players))
        return;
    GLUcs2 t;
    // Players are numbered from 0 inside and from 1 on the display. With a single player the text
    // stays empty, which also wipes an earlier one.
    if (Players >= 2)
        t = labelled(*engine, "pLayer", " ", std::to_string(Player + 1));
    setText(static_cast<Qd::s32>(BallScoreMessage::Players), t);
}

void BallManager::ballsText(Qd::s64 ballNumber, bool show) {
    if (!showsMessage(BallScoreMessage::BallsLeft))
        return;
    GLUcs2 t;
    if (show)
        t = labelled(*engine, "BALL", " ", std::to_string(ballNumber));
    setText(static_cast<Qd::s32>(BallScoreMessage::BallsLeft), t);
}

void BallManager::pointsText(bool showZero) {
    // Texts are made only for messages on show: no work per frame without.
    if (!showsMessage(BallScoreMessage::Points))
        return;
    Qd::s64 score = liveScore();
    GLUcs2 t;
    // Set-up passes false, so a zero score starts out blank; update() passes true and shows the 0
    // once the game runs.
    if (score != 0 || showZero)
        t = glFormatScore(*engine, static_cast<Qd::u64>(score), false);
    setText(static_cast<Qd::s32>(BallScoreMessage::Points), t);
}

void BallManager::speedTexts() {
    BallScoreBoard* b = board();
    if (!b)
        return;
    if (showsMessage(BallScoreMessage::ScoreSpeed)) {
        float elapsed = engine->time - b->scoreStartTime();
        // Points per unit of engine time: 30000 points after 60 units show as 500. An elapsed time
        // that is tiny or negative gives 0 and avoids the division.
        Qd::s32 speed = elapsed < 1e-6f ? 0 : glTruncToInt32(static_cast<double>(static_cast<float>(liveScore()) / elapsed));
    setText(static_cast<Qd::s32>(BallScoreMessage::ScoreSpeed), labelled(*engine, "ScoreSpd", ": ", std::to_string(speed)));
    }
    if (showsMessage(BallScoreMessage::BestMinute))
        setText(static_cast<Qd::s32>(BallScoreMessage::BestMinute),
                labelled(*engine, "Best1Min", ": ", std::to_string(b->bestOneMinute())));
}

void BallManager::clearSpeedTexts() {
    setText(static_cast<Qd::s32>(BallScoreMessage::ScoreSpeed), GLUcs2());
    setText(static_cast<Qd::s32>(BallScoreMessage::BestMinute), GLUcs2());
}

void BallManager::rebindScoreDisplay() {
    BallScoreDisplay* d = display();
    ScoreDisplaySetup* setup = ScoreDisplaySetup_;
    if (!d || !setup)
        return;
    const bool speed = gameMode() == 0 && Players == 1 && Spec;
    // Adoption stops at the first of the three required messages that fails, and the full set-up
    // then replaces whatever was adopted.
    const bool whole = d->adoptMessage(BallScoreMessage::Points, setup->pointsMsg) &&
                       d->adoptMessage(BallScoreMessage::Players, setup->playersMsg) &&
                       d->adoptMessage(BallScoreMessage::BallsLeft, setup->ballsLeftMsg);
    if (!whole) {
        setupScoreDisplay();
        return;
    }
    // The two speed messages are optional: if they are not wanted or cannot be adopted, the slot
    // is given no message and the rest stays as it is.
    if (!(speed && d->adoptMessage(BallScoreMessage::BestMinute, setup->BestOneMinute)))
        d->makeMessage(BallScoreMessage::BestMinute, nullptr);
    if (!(speed && d->adoptMessage(BallScoreMessage::ScoreSpeed, setup->ScoreSpeedMessage)))
        d->makeMessage(BallScoreMessage::ScoreSpeed, nullptr);
}

void BallManager::setupScoreDisplay() {
    BallScoreDisplay* d = display();
    ScoreDisplaySetup* setup = ScoreDisplaySetup_;
    if (!d || !setup)
        return;
    // Checked before the display is touched, so an incomplete set-up leaves what is on show
    // unchanged.
    if (!setup->pointsMsg || !setup->playersMsg || !setup->ballsLeftMsg) {
        glLog("%.*s: score display set-up %.*s lacks its points, players or balls message; not shown", name.length,
              name.text, setup->name.length, setup->name.text);
        return;
    }
    d->makeMessage(BallScoreMessage::Points, setup->pointsMsg);
    d->makeMessage(BallScoreMessage::Players, setup->playersMsg);
    d->makeMessage(BallScoreMessage::BallsLeft, setup->ballsLeftMsg);
    d->clearMessages();
    glSignalVoid(setup, ScoreDisplaySetup::SigSetupActivating);
    // The speed messages are used for one player in mode 0 with Spec set; otherwise their slots
    // are made with null.
    const bool speed = gameMode() == 0 && Players == 1 && Spec;
    d->makeMessage(BallScoreMessage::BestMinute, speed ? setup->BestOneMinute : nullptr);
    if (speed && setup->BestOneMinute)
        d->showMessage(BallScoreMessage::BestMinute);
    d->makeMessage(BallScoreMessage::ScoreSpeed, speed ? setup->ScoreSpeedMessage : nullptr);
    if (speed && setup->ScoreSpeedMessage)
        d->showMessage(BallScoreMessage::ScoreSpeed);
    d->showMessage(BallScoreMessage::Points);
    d->showMessage(BallScoreMessage::BallsLeft);
    d->showMessage(BallScoreMessage::Players);
    if (!d->isRunning())
        d->start();
    playersText();
    // The same ball number as in selectPlayer(), but left blank when no balls remain, where the
    // formula would give one more than noBalls.
    ballsText(glWrapAdd(glWrapSub(noBalls, BallsLeft), 1), BallsLeft != 0);
    pointsText(false);
    if (!Spec)
        clearSpeedTexts();
    glSignalVoid(setup, ScoreDisplaySetup::SigSetupActivated);
}

Qd::s32 BallManager::userPipMode() const {
    // The mode is held in bits 12 and 13 of the settings and so runs from 0 to 3: 0x2000 gives 2.
    // Without display fields it is 0.
    auto* f = fields();
    return f ? static_cast<Qd::s32>((f->userDisplaySettings() >> 12) & 3u) : 0;
}

void BallManager::pipCheck() {
    // A stored mode of -1 turns the check off until resetGame() puts a real mode in its place.
    if (pipMode_ == -1)
        return;
    Qd::s32 mode = userPipMode();
    if (mode != pipMode_) {
        pipMode_ = mode;
        glSignalInt(this, SigPIPConfigChanged, mode);
    }
}

void BallManager::fnDebugBallReset() {
    if (table)
        for (Qd::s32 i = 0; i < table->balls().count(); ++i)
            glSignalInt(this, SigHideBall, i);
}
