// The logic types around the ball manager: the hot-seat handler and the
// ball-out notifiers, launchers, ball savers, the extra-ball bookkeeping,
// score display set-ups, the ball manager's query interface, ranking, the
// speed keeper and probes, and the last-launched ball.
#pragma once
#include "logic/core/engine.h"
#include "logic/core/gl_array.h"

class BallManager;
class BallSaverBase;
class BallSensorMasks;
class GLResourceOwnerBase;
class Timer;

class HotSeatHandler : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigLoaded = 0;
};

// The defaults do nothing and report -1, so a subclass overrides both to take part.
class BalloutBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    virtual void onBallout() {}
    virtual Qd::s32 getPriority() const { return -1; }
};

class Ballout : public BalloutBase {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 Priority = 0;
    void onBallout() override;
    // The 64-bit field is narrowed, so values outside the 32-bit range do not survive.
    Qd::s32 getPriority() const override { return static_cast<Qd::s32>(Priority); }
};

// Fires and sorts on behalf of a resource owner, whose activation and priority are read at each
// call and not stored.
class OwnedBallout : public BalloutBase {
public:
    static const GLTypeDescriptor* getType();
    GLResourceOwnerBase* owner = nullptr;
    // Without an owner the notifier never fires and sorts last.
    void onBallout() override;
    Qd::s32 getPriority() const override;
};

// ---- Launchers

enum PLLaunchSequenceState : Qd::s32 { LaunchIdle = 0, LaunchPreparing = 1, LaunchPrepared = 2, LaunchLaunching = 3 };

// Holds the request count and sequence state that the launchers share. Subclasses decide in update
// when a waiting request starts, and must call startLauncher from onStart to clear the state and
// find the saver.
class LauncherBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 MaxRequests = 5;

    // Belongs to the launcher and not to a single request; the last addRequest sets it.
    bool AutoLaunch = false;
    // Launches still owed, kept from 0 to MaxRequests by the methods that change it.
    Qd::s32 launchReq = 0;
    // Holds a PLLaunchSequenceState. LaunchLaunching is set only by Launcher.
    Qd::s32 LaunchSequenceInitiated = LaunchIdle;
    // Has to be a BallSensorMasks target to count; anything else reads as an empty house.
    GLTarget* ballHouse = nullptr;
    // Found by startLauncher and not deleted here; null when the engine has no saver.
    BallSaverBase* ballSaver = nullptr;

    virtual Qd::s32 ballsInHouse() const { return 0; }
    virtual void update(float dt) {}

    // The masks of a sensor reference; an unset reference reads as empty.
    static Qd::u32 inside(const GLTarget* sensor);
    static Qd::u32 entered(const GLTarget* sensor);
    static Qd::u32 left(const GLTarget* sensor);

protected:
    void addRequest(bool automatic);
    void startLauncher();
    Qd::s32 countHouse() const;
};

// One launch runs from a request through SigPrepareBall and fnBallPrepared to fnBallLaunched,
// which takes the request off and returns to idle.
class PlungerLauncher : public LauncherBase {
public:
    static const GLTypeDescriptor* getType();
    // The two need signals are sent by BallManagerInterface on this object, not by the launcher's
    // own methods.
    static constexpr Qd::s32 SigPrepareBall = 0, SigAutoLaunch = 1, SigAutoLaunchNeed = 2, SigManualLaunchNeed = 3;

    void onStart() override { startLauncher(); }
    Qd::s32 ballsInHouse() const override { return countHouse(); }
    void update(float dt) override;
    virtual void onBallLaunched();
    virtual void startBallSaver();

    void fnBallPrepared();
    void fnLaunchManual() { addRequest(false); }
    void fnLaunchAuto() { addRequest(true); }
    void fnBallLaunched() { onBallLaunched(); }
    void fnGetAutoLaunch();
};

// Differs from its base in two points: a launch without a request opens no save window, and the
// window is asked for by signal.
class PlungerLauncer_preNG : public PlungerLauncher {
public:
    static const GLTypeDescriptor* getType();
    // Continues the numbering of the base class, whose signals end at 3.
    static constexpr Qd::s32 SigStartBallSaverAfterLaunch = 4;
    void onBallLaunched() override;
    void startBallSaver() override;
};

// Watches a lane sensor besides the ball house. It can therefore launch a ball that nobody
// requested, and a timer ends a launch whose ball is gone from the lane.
class Launcher : public LauncherBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigLaunch = 0, SigBallLaunchedManualy = 1, SigStartBallCam = 2;

    // When false, update ignores balls entering or leaving the lane as well as the time-out. A
    // ball lying there without a request is still launched.
    bool handleVisszaSzorulas = true;
    // Seconds that a prepared or launching state may last before update checks the lane.
    float launchTimeOut = 1.0f;
    GLTarget* ballin_sensor = nullptr;
    // Created in onStart under the launcher's own name; may be null.
    Timer* launchTimer = nullptr;

    void onStart() override;
    Qd::s32 ballsInHouse() const override { return countHouse(); }
    void update(float dt) override;

    void fnBallPrepared();
    void fnLaunchButtonPressed();
    void fnLaunchManual() { addRequest(false); }
    void fnLaunchAuto() { addRequest(true); }
    void fnBallLaunched();
    // A shooter-lane launcher has no signal that carries the flag: nothing.
    void fnGetAutoLaunch() {}

private:
    // Changes state and timer together. Code that writes LaunchSequenceInitiated directly must see
    // to the timer itself.
    void setState(Qd::s32 state);
};

// The last ball launched on each table (program-wide, one entry a table).
class DebugLastLaunched : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigBall = 0;
    void onStart() override;
    void fnSetLast(const Qd::s64* v);
    void fnGet();
    // Frees the stored entries (the table play flow's unload).
    static void releaseAll();
};

// ---- Ball savers

enum BSNGState : Qd::s32 { SaverOff = 0, SaverOn = 1, SaverPreparingOff = 2 };

// Ties a save window to a timer created with the object. The window methods are empty here, so
// this class alone saves nothing; the subclasses give them their meaning.
class BallSaverBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigOn = 0, SigOff = 1, SigBallSaved = 2;

    // True while the saver is good for a single save, which trySave uses up.
    bool Once = false;
    float defaultTime = 0.0f;
    Timer* saveTimer = nullptr;

    void onCreate() override;
    void onStart() override { Once = false; }

    virtual void turnOff() {}
    virtual void startWindow(float seconds) {}
    virtual void startWindowOnce(float seconds) {}
    virtual bool isActive() const { return false; }
    virtual void update(float dt) {}
    // Returns true when the ball counts as saved, after sending SigBallSaved.
    virtual bool trySave() { return false; }

    float timeLeft() const;
    // False once the alarm has come, and also without a timer.
    bool windowRunning() const;

    // Passes 0, which BallSaverNG replaces with defaultTime.
    void fnSaveBall() { startWindow(0.0f); }
    void fnSaveBallOnce() { startWindowOnce(defaultTime); }
    void fnSaveBallOff() { turnOff(); }
    void fnSetDefaultTime(const float* t) { defaultTime = *t; }

protected:
    void startTimer(float seconds);
    void stopTimer();
    bool timerAlarmed() const;
};

// Keeps no state of its own for the window: it is active while Once is set or the timer runs, and
// it closes in a single step.
class BallSaver : public BallSaverBase {
public:
    static const GLTypeDescriptor* getType();
    bool Run = false;
    void turnOff() override;
    void startWindow(float seconds) override;
    void startWindowOnce(float seconds) override;
    bool isActive() const override { return Once || windowRunning(); }
    void update(float dt) override;
    bool trySave() override;
};

// Tracks the window in Active and not by the timer. Closing goes through SaverPreparingOff, during
// which balls are still saved, until offReady is called.
class BallSaverNG : public BallSaverBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigPrepareOff = 3;
    // Holds a BSNGState; both SaverOn and SaverPreparingOff count as active.
    Qd::s32 Active = SaverOff;
    void onStart() override {
        Once = false;
        Active = SaverOff;
    }
    // Clears the flags without sending SigOff or stopping the timer.
    void reset() override { onStart(); }
    void turnOff() override;
    void startWindow(float seconds) override;
    void startWindowOnce(float seconds) override;
    bool isActive() const override { return Active != SaverOff; }
    void update(float dt) override;
    bool trySave() override;
    // Completes a switch-off begun by turnOff; has no effect in other states.
    void offReady();
    void fnSaveBallTime(const float* t) { startWindow(*t); }
};

// ---- Extra balls and score display set-ups

class ExtraBallHandler : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigExtraBall = 0, SigShootAgain = 1;
    // Awards still allowed; each one lowers it, and below 1 they are refused.
    Qd::s32 Limit = 0;
    // Extra balls earned and not yet used.
    Qd::s32 Reached = 0;
    // The allowance that resetForGame copies into Limit.
    Qd::s64 ExtraPerBall = 2;

    bool awardExtraBall();
    // True when an earned extra ball was used ("shootAgain").
    bool useExtraBall();
    void resetForGame();
    void fnSetExtraPerBall(const Qd::s64* n);
};

// A set of message targets for the score display. fnSetActive makes it the manager's current one,
// replacing the set-up stored before.
class ScoreDisplaySetup : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigSetupActivating = 0, SigSetupActivated = 1;
    // "Message" objects of the display.
    GLTarget* pointsMsg = nullptr;
    GLTarget* playersMsg = nullptr;
    GLTarget* ScoreSpeedMessage = nullptr;
    GLTarget* BestOneMinute = nullptr;
    GLTarget* ballsLeftMsg = nullptr;
    void onStart() override {}
    void fnSetActive();
};

// ---- The ball manager's query interface

class BallManagerInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // Null until onStart finds the table's manager; most queries are silent without it.
    BallManager* manager = nullptr;
    void onStart() override;

    // The values follow from the order, so an entry added in the middle renumbers those after it.
    enum Signal : Qd::s32 {
        SigExtraballAvailable,
        SigTotalExtraBalls,
        SigLockedExtraBalls,
        SigAvailableExtraBalls,
        SigNumberOfPlayers,
        SigActualPlayer,
        SigPlayerScore,
        SigBallsLeft,
        SigBallsLeftOnThePlayfield,
        SigBallSaverStatus,
        SigBallSaverOnce,
        SigBallSaverRemainingTime,
        SigExtraBallAccepted,
        SigExtraBallDenied,
        SigLastPlayer,
        SigMultiplayerGame,
        SigRemainingBalls,
        SigHotSeatGame,
    };

    BallSaverBase* saver() const;
    void fnGetBallSaverStatus();
    void fnGetBallSaverOnce();
    void fnGetBallSaverRemainingTime();
    void fnStartBallSaver(const float* t);
    void fnStartBallSaverOnce();
    void fnStartBallSaverOnceAtTime(const float* t);
    void fnSaveBallOff();
    void fnExtraBallReached();
    void fnLaunchNewBall();
    void fnLaunchNewBallManual();
    void fnGetNumberOfPlayers();
    void fnGetBallsLeftOnThePlayfield();
    void fnGetActualPlayer();
    void fnGetPlayerScore(const Qd::s64* player);
    void fnGetAllPlayersScore();
    void fnGetExtraballAvailable();
    void fnSetBallsNumberOfBallout(const Qd::s64* n);
    void fnIsLastPlayer();
    void fnIsMultiplayerGame();
    void fnGetRemainingBalls();
    void fnSetDotMatrixVisible(const bool* on);
    void fnIsHotSeatGame();
};

// ---- Ranking, speed keeper and probes

class Ranking : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // The score signals are SigPlayer1Score plus the place, 1 to 4, so the numbers after it are
    // taken as well.
    static constexpr Qd::s32 SigPlace = 0, SigPlayer1Score = 1;
    ~Ranking() override;
    // The place that the next fnGetNext reports, counted from 0.
    Qd::s32 PlaceCounter = 0;
    GLArray<Qd::s64> Players;
    // Indexed by player number and not by place.
    GLArray<Qd::s64> Scores;
    BallManager* manager = nullptr;
    void reset() override;
    void fnReset() { reset(); }
    void fnGetNext();
};

// Corrects the speed of attached balls when it falls below min_speed or rises above max_speed. The
// step is enabled by the first attached ball and disabled when the last one is detached.
class WackySpeedKeeper : public GLProcessableTarget<4> {
public:
    static const GLTypeDescriptor* getType();
    ~WackySpeedKeeper() override;
    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLArray<Qd::s64> Balls;
    // smooth_change is the share of the old speed kept in each correction: 0 jumps straight to
    // speed, 1 changes nothing.
    float min_speed = 0.2f, speed = 0.3f, max_speed = 5.0f, smooth_change = 0.0f;
    // The fixed part of the correction, (1 - smooth_change) * speed, set by reset.
    float targetTerm = 0.0f;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    void onStart() override { registerAfterRestore(this); }
    void reset() override;
    bool afterSnapshotRead() override;
    void process(float dt) override;

    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    void fnAttach(const Qd::s64* i);
    void fnDetach(const Qd::s64* i);

private:
    // Set at the first ball index that cannot be resolved, and passed on to glBallAt so the
    // message is not repeated each frame.
    Qd::u8 badBallLogged_ = 0;
};

class BallInformator : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigBallSpeed = 0;
    void fnGetSpeed(const Qd::s64* i);
};

// Measures how fast a ball moves along the first axis of a table node, so movement across that
// axis does not count.
class DirectionalSpeed : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 SigSpeed = 0;
    ~DirectionalSpeed() override { geometry.clear(); }
    GLStr geometry;
    // The node is looked up once the object is active.
    void onActivate() override;
    void fnGetSpeed(const Qd::s64* i);

private:
    // Result of the lookup in onActivate; while 0, fnGetSpeed sends nothing.
    Qd::u8 haveNode_ = 0;
};
