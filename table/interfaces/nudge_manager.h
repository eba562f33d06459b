// The nudge manager ("NudgeManager") turns the controller's nudge gestures
// into nudges of the table, counts hard nudges towards a tilt, runs the tilt
// (tiltable elements powered off, scoring stopped, the all-lamps controller
// in charge, the ball saver stopped) and lifts it when the ball manager has
// drained the ball. "TiltBox" relays the tilt and its end to table logic.
#pragma once
#include "logic/blocks/timer.h"
#include "logic/table/table_parts.h"
#include "logic/table/tiltable.h"
#include "table/balls/ball_services.h"

class BallManager;
class ScoreBoard;

class TiltBox : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigTiltActivated, sigTiltReseted;
};

class NudgeManager : public GLTarget, public GLTableNudgeManager, public BallTiltControl {
public:
    static const GLTypeDescriptor* getType();
    // Hard nudges are those stronger than this; weaker ones only move the table.
    static constexpr float HardNudge = 0.8f;
    static constexpr Qd::s32 TiltLampPriority = 10000;

    bool EnableNudge = true;
    bool ControllerTiltActivated = true;
    bool Enabled = true;
    Qd::s64 Tilt = 0;
    Qd::s64 tiltLimit = 3;
    float tiltTimeout = 7.0f;
    float temporaryDisableTime = 1.0f;

    // Run-time members, found or made at start.
    GLTable* table = nullptr;
    BallManager* balls = nullptr;
    ScoreBoard* board = nullptr;
    Timer* tiltTimer = nullptr;
    Timer* disableTimer = nullptr;
    GLArray<Tiltable*> tiltables;
    GLArray<TiltBox*> tiltBoxes;

    static Qd::s32 sigTiltWarn, sigTiltReached, sigReseted, sigNudge;

    ~NudgeManager() override;
    void onStart() override;
    bool afterSnapshotRead() override;
    void lateAfterSnapshotRead() override;
    void reset() override;

    // GLTableNudgeManager: the nudge step and the cool-down.
    void update() override;
    void secondUpdate() override { coolDown(); }
    void coolDown();
    void applyTilt();

    // BallTiltControl.
    bool isTiltLimitReached() const override { return tiltLimit > 0 && Tilt >= tiltLimit; }
    void resetTilt() override;
    void switchElementsOff() override;
    void switchElementsOn() override;

private:
    Timer* makeTimer(const char* suffix);
    void setLampPriority(Qd::s32 priority);
    void fnTemporaryDisable();
    void fnSetTiltLimit(const Qd::s64* v) { tiltLimit = *v; }
    void fnResetTiltCounter();
    void fnDisableTiltCounting() { Enabled = false; }
    void fnEnableTiltCounting() { Enabled = true; }
    void fnEnableNudge() { EnableNudge = true; }
    void fnDisableNudge() { EnableNudge = false; }
};
