/*
 * Carries a ball from launch request to saved or lost ball. Requests are counted in a launcher,
 * whose update steps through the sequence states and sends signals; the answers come back through
 * the fn methods, so a launch ends by those calls as well as by update. A launcher looks up its
 * ball saver at start, drives it from its own update and opens the save window for manual
 * launches. BallManagerInterface reaches the same saver through the manager's launcher, so both
 * work on one timer and one Once flag. The remaining types rank players, keep ball speeds within
 * limits and answer speed queries by signal.
 */
#include "table/balls/game_flow.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/blocks/timer.h"
#include "logic/core/gl_interface.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball.h"
#include "table/balls/ball_manager.h"
#include "table/balls/ball_services.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

// ---- Ball-out notifiers

void Ballout::onBallout() { glSignalVoid(this, 0); }

void OwnedBallout::onBallout() {
    // The owner must be activated at the moment of the ball-out, otherwise nothing is sent.
    if (owner && owner->isActivated())
        glSignalVoid(this, 0);
}

// INT32_MIN lies below the -1 of BalloutBase. An owner's priority is narrowed to 32 bits.
Qd::s32 OwnedBallout::getPriority() const { return owner ? static_cast<Qd::s32>(owner->priority) : INT32_MIN; }

// ---- Launchers

Qd::u32 LauncherBase::inside(const GLTarget* s) {
    // The cast gives null for an unset reference and also for a target without masks, so both read
    // as 0.
    auto* m = dynamic_cast<const BallSensorMasks*>(s);
    return m ? m->insideBits() : 0;
}
Qd::u32 LauncherBase::entered(const GLTarget* s) {
    auto* m = dynamic_cast<const BallSensorMasks*>(s);
    return m ? m->enteredBits() : 0;
}
Qd::u32 LauncherBase::left(const GLTarget* s) {
    auto* m = dynamic_cast<const BallSensorMasks*>(s);
    return m ? m->leftBits() : 0;
}

// One set bit counts as one ball: a mask of 0b1011 gives 3.
Qd::s32 LauncherBase::countHouse() const { return std::popcount(inside(ballHouse)); }

void LauncherBase::addRequest(bool automatic) {
    // The count saturates: 4 becomes 5, and 5 stays 5.
    launchReq = launchReq >= MaxRequests ? MaxRequests : launchReq + 1;
    // One flag serves all waiting requests, so the newest decides for them: a manual request after
    // an automatic one makes both manual.
    AutoLaunch = automatic;
}

void LauncherBase::startLauncher() {
    AutoLaunch = false;
    launchReq = 0;
    LaunchSequenceInitiated = LaunchIdle;
    // Only the first saver found is used. The pointer is null without one, so it is tested before
    // each use.
    ballSaver = dynamic_cast<BallSaverBase*>(glFirstOfType(engine, "BallSaverBase"));
}

void PlungerLauncher::update(float dt) {
    if (LaunchSequenceInitiated == LaunchIdle && launchReq > 0 && inside(ballHouse) != 0) {
        // The state changes before the signal, because fnBallPrepared ignores a report that
        // arrives while the state is idle. It also stops the next update from asking for the same
        // ball again.
        LaunchSequenceInitiated = LaunchPreparing;
        glSignalVoid(this, SigPrepareBall);
    }
    // The saver's expiry is checked from here, whatever state the launch is in.
    if (ballSaver)
        ballSaver->update(dt);
}

void PlungerLauncher::fnBallPrepared() {
    // A report while idle is ignored, and a repeated one changes nothing.
    if (LaunchSequenceInitiated == LaunchPreparing || LaunchSequenceInitiated == LaunchPrepared)
        LaunchSequenceInitiated = LaunchPrepared;
}

void PlungerLauncher::fnGetAutoLaunch() { glSignalBool(this, SigAutoLaunch, AutoLaunch); }

void PlungerLauncher::onBallLaunched() {
    // A launch reported without a request leaves 0, not -1.
    launchReq = launchReq > 0 ? launchReq - 1 : 0;
    LaunchSequenceInitiated = LaunchIdle;
    // Only a manual launch opens the save window. The flag keeps the value of the last request.
    if (!AutoLaunch)
        startBallSaver();
}

void PlungerLauncher::startBallSaver() {
    if (ballSaver)
        ballSaver->startWindowOnce(ballSaver->defaultTime);
}

void PlungerLauncer_preNG::onBallLaunched() {
    // Unlike in the base class, a launch that no request stands for only resets the sequence and
    // opens no save window.
    if (launchReq <= 0) {
        launchReq = 0;
        LaunchSequenceInitiated = LaunchIdle;
        return;
    }
    --launchReq;
    if (!AutoLaunch)
        startBallSaver();
    LaunchSequenceInitiated = LaunchIdle;
}

// The saver is not called directly: whatever listens to the signal has to start it.
void PlungerLauncer_preNG::startBallSaver() { glSignalVoid(this, SigStartBallSaverAfterLaunch); }

void Launcher::onStart() {
    // A repeated start reuses the timer made the first time.
    if (!launchTimer) {
        std::string n = std::string(name.text ? name.text : "", static_cast<size_t>(name.length)) + "._Timer";
        // The name lives as long as the engine's blocks.
        GLStr timerName = engine->copyText(Qd::PureString(n.data(), static_cast<Qd::s32>(n.size())));
        launchTimer = dynamic_cast<Timer*>(engine->createObject(GLStr::fromText("Timer"), timerName, timerName, true));
        // The launcher goes on without a time-out in this case, since each use of launchTimer
        // tests it.
        if (!launchTimer)
            glLog("%.*s: no launch timer could be made", name.length, name.text);
    }
    startLauncher();
}

void Launcher::setState(Qd::s32 state) {
    LaunchSequenceInitiated = state;
    if (!launchTimer)
        return;
    // Idle and preparing need no time-out. Prepared and launching restart the full launchTimeOut,
    // which update checks.
    if (state == LaunchIdle || state == LaunchPreparing)
        launchTimer->cancel();
    else
        launchTimer->setAlarmDelta(launchTimeOut);
}

void Launcher::update(float dt) {
    // A ball that leaves the lane turns a prepared launch into a launching one; from any other
    // state the sequence ends. This case comes first, so the two below are skipped for that
    // update.
    if (left(ballin_sensor) != 0 && handleVisszaSzorulas) {
        setState(LaunchSequenceInitiated == LaunchPrepared ? LaunchLaunching : LaunchIdle);
    } else if (LaunchSequenceInitiated != LaunchIdle && launchReq > 0 && inside(ballHouse) != 0) {
        setState(LaunchPreparing);
        glSignalVoid(this, SigLaunch);
    } else if (launchReq == 0 && inside(ballin_sensor) != 0) {
        // A ball lies in the lane though no request is waiting. Booking one request keeps this
        // case from firing again on the next update, and fnBallLaunched takes it off.
        setState(LaunchPrepared);
        launchReq = 1;
        glSignalVoid(this, SigLaunch);
    }
    if (entered(ballin_sensor) != 0 && handleVisszaSzorulas && LaunchSequenceInitiated != LaunchPreparing) {
        // A ball that enters the lane outside the preparing state is sent off automatically. The
        // queue shrinks to one at most: 3 becomes 1, 0 stays 0.
        launchReq = std::min(launchReq, 1);
        AutoLaunch = true;
        glSignalVoid(this, SigLaunch);
    }
    if (launchTimer && launchTimer->Alarmed && handleVisszaSzorulas) {
        // At the time-out a ball still in the lane gets another full period; an empty lane lets
        // the sequence return to idle.
        if (inside(ballin_sensor) != 0)
            launchTimer->setAlarmDelta(launchTimeOut);
        else
            setState(LaunchIdle);
    }
    if (ballSaver)
        ballSaver->update(dt);
}

void Launcher::fnBallPrepared() {
    if (LaunchSequenceInitiated != LaunchPreparing && LaunchSequenceInitiated != LaunchPrepared)
        return;
    // Written directly and not through setState, so the launch timer is not started here.
    LaunchSequenceInitiated = LaunchPrepared;
    // An automatic launch goes at once, while a manual one waits for fnLaunchButtonPressed.
    glSignalVoid(this, AutoLaunch ? SigLaunch : SigStartBallCam);
}

void Launcher::fnLaunchButtonPressed() {
    if (LaunchSequenceInitiated != LaunchPrepared)
        return;
    glSignalVoid(this, SigLaunch);
    glSignalVoid(this, SigBallLaunchedManualy);
    // The window opens at the button press and not in fnBallLaunched, so this class opens none for
    // automatic launches.
    if (ballSaver)
        ballSaver->startWindowOnce(ballSaver->defaultTime);
}

void Launcher::fnBallLaunched() {
    launchReq = launchReq > 0 ? launchReq - 1 : 0;
    LaunchSequenceInitiated = LaunchIdle;
    // The state was set without setState, so the timer has to be cancelled by hand.
    if (launchTimer)
        launchTimer->cancel();
}

// ---- DebugLastLaunched: one entry per table, sorted by engine on lookup.

namespace {
// The engine pointer is only a key: it is compared, not followed.
struct LastLaunched {
    const GLEngine* engine;
    Qd::s32 value;
};
// The list is built on the first call and must stay sorted by engine for the binary searches
// below.
std::vector<LastLaunched>& lastLaunchedByTable() {
    static std::vector<LastLaunched> entries;
    return entries;
}
// The returned pointer holds only until the next insertion or releaseAll, as both can move or drop
// the entries.
LastLaunched* findLast(const GLEngine* e) {
    auto& v = lastLaunchedByTable();
    auto it = std::lower_bound(v.begin(), v.end(), e, [](const LastLaunched& a, const GLEngine* b) {
        // std::less orders pointers to unrelated objects consistently, which a plain < does not
        // promise.
        return std::less<const GLEngine*>()(a.engine, b);
    });
    return it != v.end() && it->engine == e ? &*it : nullptr;
}
void setLast(const GLEngine* e, Qd::s32 value) {
    if (LastLaunched* l = findLast(e)) {
        l->value = value;
        return;
    }
    auto& v = lastLaunchedByTable();
    auto it = std::lower_bound(v.begin(), v.end(), e, [](const LastLaunched& a, const GLEngine* b) {
        return std::less<const GLEngine*>()(a.engine, b);
    });
    // Inserting at the lower bound keeps the list sorted, which findLast relies on.
    v.insert(it, LastLaunched{e, value});
}
} // namespace

// Starting writes 0, so fnGet has an entry to report before the first launch.
void DebugLastLaunched::onStart() { setLast(engine, 0); }
void DebugLastLaunched::fnSetLast(const Qd::s64* v) { setLast(engine, static_cast<Qd::s32>(*v)); }
void DebugLastLaunched::fnGet() {
    // With no entry, as after releaseAll, no signal is sent.
    if (LastLaunched* l = findLast(engine))
        glSignalInt(this, SigBall, l->value);
}
void DebugLastLaunched::releaseAll() {
    lastLaunchedByTable().clear();
    // clear keeps the storage, so the vector is then asked to give it back.
    lastLaunchedByTable().shrink_to_fit();
}

// ---- Ball savers

void BallSaverBase::onCreate() {
    // A saver named Save1 gets a timer named Save1._SaveTimer. The text is copied into the engine
    // because n ends with this method.
    std::string n = std::string(name.text ? name.text : "", static_cast<size_t>(name.length)) + "._SaveTimer";
    GLStr timerName = engine->copyText(Qd::PureString(n.data(), static_cast<Qd::s32>(n.size())));
    saveTimer = dynamic_cast<Timer*>(engine->createObject(GLStr::fromText("Timer"), timerName, timerName, true));
    // Without a timer the helpers below report no time left, no running window and no alarm, and
    // starting does nothing.
    if (!saveTimer)
        glLog("%.*s: no save timer could be made", name.length, name.text);
}

float BallSaverBase::timeLeft() const { return saveTimer ? saveTimer->getTimeLeft() : 0.0f; }
bool BallSaverBase::windowRunning() const { return saveTimer && saveTimer->isBeforeAlarm(); }
bool BallSaverBase::timerAlarmed() const { return saveTimer && saveTimer->Alarmed; }
void BallSaverBase::startTimer(float seconds) {
    if (saveTimer)
        saveTimer->setAlarmDelta(seconds);
}
void BallSaverBase::stopTimer() {
    if (saveTimer)
        saveTimer->cancel();
}

void BallSaver::turnOff() {
    // isActive and trySave also look at the timer, so clearing Once alone would leave the window
    // open.
    stopTimer();
    Once = false;
    glSignalVoid(this, SigOff);
}

void BallSaver::startWindow(float seconds) {
    // This window saves any number of balls until the alarm, so a pending single save is dropped.
    Once = false;
    startTimer(seconds);
    glSignalVoid(this, SigOn);
}

void BallSaver::startWindowOnce(float seconds) {
    // A running window only has its time set anew, shorter or longer. Once keeps its value, so an
    // unlimited window is not cut to one save, and SigOn is not repeated.
    if (windowRunning()) {
        startTimer(seconds);
        return;
    }
    startTimer(seconds);
    Once = true;
    glSignalVoid(this, SigOn);
}

void BallSaver::update(float) {
    if (timerAlarmed())
        turnOff();
}

bool BallSaver::trySave() {
    // Tested without the timer: the single save stands until it is used here or update sees the
    // alarm.
    if (Once) {
        glSignalVoid(this, SigBallSaved);
        turnOff();
        return true;
    }
    // An unlimited window stays open after the save.
    if (windowRunning()) {
        glSignalVoid(this, SigBallSaved);
        return true;
    }
    return false;
}

void BallSaverNG::turnOff() {
    // Switching off takes two steps: this one announces it, and offReady completes it. Until then
    // trySave still saves.
    Active = SaverPreparingOff;
    glSignalVoid(this, SigPrepareOff);
}

void BallSaverNG::offReady() {
    // If the window was reopened in the meantime, Active is SaverOn again and a late call must not
    // close it.
    if (Active != SaverPreparingOff)
        return;
    stopTimer();
    Once = false;
    Active = SaverOff;
    glSignalVoid(this, SigOff);
}

void BallSaverNG::startWindow(float seconds) {
    // Zero asks for the default time, which is how fnSaveBall calls this method.
    float a = seconds == 0.0f ? defaultTime : seconds;
    Once = false;
    Active = SaverOn;
    // Time is only ever extended: with 8 seconds left, a request for 5 changes nothing and one for
    // 12 starts 12.
    if (a > timeLeft())
        startTimer(a);
    glSignalVoid(this, SigOn);
}

void BallSaverNG::startWindowOnce(float seconds) {
    // Negative times fall back to the default here too, unlike in startWindow.
    float a = seconds > 0.0f ? seconds : defaultTime;
    if (a > timeLeft())
        startTimer(a);
    // An open window may have gained time above, but keeps its Once value and sends no second
    // SigOn.
    if (Active == SaverOn)
        return;
    Once = true;
    glSignalVoid(this, SigOn);
    Active = SaverOn;
}

void BallSaverNG::update(float) {
    if (timerAlarmed())
        turnOff();
}

bool BallSaverNG::trySave() {
    // SaverPreparingOff still counts as saving, which covers the time between SigPrepareOff and
    // SigOff.
    if (Active == SaverOff)
        return false;
    glSignalVoid(this, SigBallSaved);
    if (Once) {
        // offReady acts only from this state, so it is set first. The used single save thus closes
        // at once, without SigPrepareOff.
        Active = SaverPreparingOff;
        offReady();
    }
    return true;
}

// ---- Extra balls, score display set-ups

bool ExtraBallHandler::awardExtraBall() {
    // With an allowance of 2, two awards take Limit from 2 to 0 and Reached from 0 to 2; the third
    // is refused.
    if (Limit < 1)
        return false;
    // Added as unsigned, because signed overflow would be undefined.
    Reached = static_cast<Qd::s32>(static_cast<Qd::u32>(Reached) + 1u);
    --Limit;
    glSignalVoid(this, SigExtraBall);
    return true;
}

bool ExtraBallHandler::useExtraBall() {
    if (Reached <= 0)
        return false;
    // Using a ball does not raise Limit, so it cannot be earned back this way.
    --Reached;
    glSignalVoid(this, SigShootAgain);
    return true;
}

void ExtraBallHandler::resetForGame() {
    Limit = static_cast<Qd::s32>(ExtraPerBall);
    Reached = 0;
}

void ExtraBallHandler::fnSetExtraPerBall(const Qd::s64* n) {
    ExtraPerBall = *n;
    // The allowance starts afresh even if some were already awarded, while Reached is kept.
    Limit = static_cast<Qd::s32>(*n);
}

void ScoreDisplaySetup::fnSetActive() {
    GLTable* t = glTableOf(this);
    auto* m = t ? dynamic_cast<BallManager*>(t->ballManager) : nullptr;
    if (!m) {
        glLog("%.*s: the table has no ball manager to show the set-up", name.length, name.text);
        return;
    }
    // The set-up is stored even without a DMI; only the call that applies it is skipped.
    m->ScoreDisplaySetup_ = this;
    if (m->DMI)
        m->setupScoreDisplay();
}

// ---- BallManagerInterface

namespace {
BallManager* tableManager(const GLTarget* o) {
    GLTable* t = glTableOf(o);
    return t ? dynamic_cast<BallManager*>(t->ballManager) : nullptr;
}
} // namespace

void BallManagerInterface::onStart() {
    // A manager set beforehand stays in place when the table has none.
    if (BallManager* m = tableManager(this))
        manager = m;
}

BallSaverBase* BallManagerInterface::saver() const {
    // Null as soon as one link is missing; the saver queries then send no signal and the commands
    // do nothing.
    return manager && manager->launcher ? manager->launcher->ballSaver : nullptr;
}

void BallManagerInterface::fnGetBallSaverStatus() {
    if (BallSaverBase* s = saver())
        glSignalBool(this, SigBallSaverStatus, s->isActive());
}
void BallManagerInterface::fnGetBallSaverOnce() {
    if (BallSaverBase* s = saver())
        glSignalBool(this, SigBallSaverOnce, s->Once);
}
void BallManagerInterface::fnGetBallSaverRemainingTime() {
    if (BallSaverBase* s = saver())
        glSignalFloat(this, SigBallSaverRemainingTime, s->timeLeft());
}
void BallManagerInterface::fnStartBallSaver(const float* t) {
    if (BallSaverBase* s = saver())
        s->startWindow(*t);
}
void BallManagerInterface::fnStartBallSaverOnce() {
    if (BallSaverBase* s = saver())
        s->startWindowOnce(s->defaultTime);
}
void BallManagerInterface::fnStartBallSaverOnceAtTime(const float* t) {
    if (BallSaverBase* s = saver())
        s->startWindowOnce(*t);
}
void BallManagerInterface::fnSaveBallOff() {
    if (BallSaverBase* s = saver())
        s->turnOff();
}
void BallManagerInterface::fnExtraBallReached() {
    if (!manager)
        return;
    if (manager->awardExtraBall())
        glSignalVoid(this, SigExtraBallAccepted);
    else
        glSignalVoid(this, SigExtraBallDenied);
}
// The signal leaves from the launcher, not from this object, and no request is counted here.
void BallManagerInterface::fnLaunchNewBall() {
    // Only the plunger launchers carry the launch-need signals.
    if (auto* p = dynamic_cast<PlungerLauncher*>(manager ? manager->launcher : nullptr))
        glSignalVoid(p, PlungerLauncher::SigAutoLaunchNeed);
}
void BallManagerInterface::fnLaunchNewBallManual() {
    if (auto* p = dynamic_cast<PlungerLauncher*>(manager ? manager->launcher : nullptr))
        glSignalVoid(p, PlungerLauncher::SigManualLaunchNeed);
}
void BallManagerInterface::fnGetNumberOfPlayers() {
    if (manager)
        glSignalInt(this, SigNumberOfPlayers, manager->Players);
}
void BallManagerInterface::fnGetBallsLeftOnThePlayfield() {
    if (manager)
        glSignalInt(this, SigBallsLeftOnThePlayfield, manager->getBallsOnPlayfield());
}
void BallManagerInterface::fnGetActualPlayer() {
    if (manager)
        glSignalInt(this, SigActualPlayer, manager->Player);
}
void BallManagerInterface::fnGetPlayerScore(const Qd::s64* player) {
    if (manager)
        glSignalInt(this, SigPlayerScore, manager->getPlayerScore(static_cast<Qd::s32>(*player)));
}
void BallManagerInterface::fnGetAllPlayersScore() {
    if (!manager)
        return;
    // The signals carry no player number, so a receiver can tell the scores apart only by their
    // order.
    for (Qd::s32 i = 0; i < manager->Players && i < BallManager::PlayerSlots; ++i)
        glSignalInt(this, SigPlayerScore, manager->getPlayerScore(i));
}
void BallManagerInterface::fnGetExtraballAvailable() {
    if (!manager)
        return;
    // After one award from an allowance of 2 the four signals carry true, 2, 1 and 1.
    glSignalBool(this, SigExtraballAvailable, manager->Limit > 0);
    glSignalInt(this, SigTotalExtraBalls, static_cast<Qd::s32>(manager->ExtraPerBall));
    glSignalInt(this, SigLockedExtraBalls, manager->Reached);
    glSignalInt(this, SigAvailableExtraBalls, manager->Limit);
}
void BallManagerInterface::fnSetBallsNumberOfBallout(const Qd::s64* n) {
    if (manager)
        manager->BalloutAt = static_cast<Qd::s32>(*n);
}
void BallManagerInterface::fnIsLastPlayer() {
    // Player counts from 0: with 4 players the last is 3, as 3 + 1 == 4.
    if (manager)
        glSignalBool(this, SigLastPlayer, manager->Player + 1 == manager->Players);
}
void BallManagerInterface::fnIsMultiplayerGame() {
    GLTable* t = glTableOf(this);
    glSignalBool(this, SigMultiplayerGame, t && (t->playerIndex == 1 || t->playerIndex == -1));
}
void BallManagerInterface::fnGetRemainingBalls() {
    GLTable* t = glTableOf(this);
    if (!manager || !t)
        return;
    // The same test as in fnIsMultiplayerGame picks which of the manager's two counters is
    // reported.
    bool multi = t->playerIndex == 1 || t->playerIndex == -1;
    glSignalInt(this, SigRemainingBalls, multi ? manager->noBalls : manager->BallsLeft);
}
void BallManagerInterface::fnSetDotMatrixVisible(const bool* on) {
    GLTable* t = glTableOf(this);
    if (auto* f = t ? dynamic_cast<BallGameDisplayFields*>(t->playTable) : nullptr)
        f->setDotMatrixVisible(*on);
}
void BallManagerInterface::fnIsHotSeatGame() {
    GLTable* t = glTableOf(this);
    glSignalBool(this, SigHotSeatGame, t && t->playerCount > 1);
}

// ---- Ranking

Ranking::~Ranking() {
    Scores.release();
    Players.release();
}

void Ranking::reset() {
    GLTable* t = glTableOf(this);
    manager = t ? dynamic_cast<BallManager*>(glFirstOfType(engine, "BallManager")) : nullptr;
    // Emptied before the manager is checked, so no old ranking stays behind without one.
    Players.clear();
    Scores.clear();
    if (!manager)
        return;
    const Qd::s32 n = std::clamp(manager->Players, 0, BallManager::PlayerSlots);
    for (Qd::s32 i = 0; i < n; ++i) {
        // Players is the list that gets sorted. Scores stays in player order and is read through
        // it: scores 500, 200, 900 turn Players into 1, 0, 2.
        Players.append(i);
        Scores.append(manager->getPlayerScore(i));
    }
    // Selection sort, lowest score first, scores compared unsigned.
    for (Qd::s32 pos = 0; pos < Players.count(); ++pos) {
        Qd::s32 best = pos;
        for (Qd::s32 k = pos + 1; k < Players.count(); ++k)
            if (static_cast<Qd::u64>(Scores[static_cast<Qd::s32>(Players[k])]) <
                static_cast<Qd::u64>(Scores[static_cast<Qd::s32>(Players[best])]))
                best = k;
        std::swap(Players[pos], Players[best]);
    }
    PlaceCounter = 0;
}

void Ranking::fnGetNext() {
    if (!manager)
        return;
    if (GLInterface* host = glHost())
        host->dotMatrixStyleChanged(PlaceCounter);
    glSignalInt(this, SigPlace, PlaceCounter);
    // Four places have a score signal of their own; a later place sends SigPlace alone. Place 2
    // uses signal 3.
    if (PlaceCounter >= 0 && PlaceCounter < 4 && PlaceCounter < Players.count()) {
        Qd::s64 player = Players[PlaceCounter];
        if (player >= 0 && player < Scores.count())
            glSignalInt(this, SigPlayer1Score + PlaceCounter, Scores[static_cast<Qd::s32>(player)]);
    }
    // The range tests come before the increment, so it cannot overflow. Three players give 0, 1, 2
    // and then 0 again.
    if (PlaceCounter < 0 || PlaceCounter >= INT32_MAX || ++PlaceCounter >= manager->Players)
        PlaceCounter = 0;
}

// ---- WackySpeedKeeper

WackySpeedKeeper::~WackySpeedKeeper() { Balls.release(); }

void WackySpeedKeeper::reset() {
    // Worked out once here, so a change of speed or smooth_change takes effect only at the next
    // reset.
    targetTerm = (1.0f - smooth_change) * speed;
    Balls.clear();
    refreshProcess();
}

bool WackySpeedKeeper::afterSnapshotRead() {
    // The step has to match the restored list: on with balls attached, off without.
    if (Balls.count() > 0)
        enableProcess();
    else
        disableProcess();
    return false;
}

void WackySpeedKeeper::fnAttach(const Qd::s64* i) {
    Qd::s64 index = static_cast<Qd::s32>(*i);
    // A ball listed twice would be corrected twice in one step.
    for (Qd::s64 b : Balls)
        if (b == index)
            return;
    Balls.append(index);
    enableProcess();
}

void WackySpeedKeeper::fnDetach(const Qd::s64* i) {
    // Runs backwards, so a removal does not shift entries still to be checked.
    for (Qd::s32 k = Balls.count() - 1; k >= 0; --k)
        if (Balls[k] == *i)
            Balls.removeAt(k);
    if (Balls.count() == 0)
        disableProcess();
}

void WackySpeedKeeper::process(float) {
    for (Qd::s32 k = 0; k < Balls.count(); ++k) {
        // Told once per keeper: the step runs every frame.
        GLBall* ball = glBallAt(this, Balls[k], badBallLogged_ != 0);
        if (!ball) {
            badBallLogged_ = 1;
            continue;
        }
        Physics::Point3_float& v = ball->physicsBall()->velocity;
        float s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // Speeds within the limits are left alone, and so is a NaN, for which both comparisons are
        // false.
        if (!(s < min_speed || s > max_speed))
            continue;
        // A resting ball has no direction, so a fixed one is used; it also keeps the divisor l
        // above zero.
        Physics::Point3_float d = s == 0.0f ? Physics::Point3_float(1.0f, 1.0f, 0.0f) : v;
        float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The new speed mixes the old one with the target. With speed 0.3 and smooth_change 0.5, a
        // ball at 6 gets 3 + 0.15 = 3.15; with smooth_change 0 it gets 0.3 at once.
        float k2 = (smooth_change * s + targetTerm) / l;
        v = Physics::Point3_float(d.x * k2, d.y * k2, d.z * k2);
    }
}

// ---- Speed probes

void BallInformator::fnGetSpeed(const Qd::s64* i) {
    GLBall* ball = glBallAt(this, static_cast<Qd::s32>(*i));
    if (!ball)
        return;
    Physics::Point3_float v = ball->velocity();
    // The length of the velocity, without direction: (3, 4, 0) gives 5.
    glSignalFloat(this, SigBallSpeed, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

void DirectionalSpeed::onActivate() {
    Qd::Matrix_float m;
    haveNode_ = glTableNodeMatrix(this, geometry, m) ? 1 : 0;
}

void DirectionalSpeed::fnGetSpeed(const Qd::s64* i) {
    GLBall* ball = glBallAt(this, *i);
    Qd::Matrix_float m;
    // The matrix is read again for each query, so the current one is used. A node not found at
    // activation leaves queries unanswered.
    if (!ball || !haveNode_ || !glTableNodeMatrix(this, geometry, m))
        return;
    Physics::Point3_float v = ball->velocity(), x = m.getRow(0);
    // The dot product with the node's first row is signed: for a row of (1, 0, 0), a velocity of
    // (-3, 4, 0) gives -3.
    glSignalFloat(this, SigSpeed, v.x * x.x + v.y * x.y + v.z * x.z);
}
