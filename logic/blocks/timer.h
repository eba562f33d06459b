// Timer: raises an alarm once a delay, measured on its engine's time, has
// passed. Runs on processing list 7 while armed; tells its owners by the
// "alarm" signal and through GLAlarmable of every object in Callbacks.
#pragma once
#include "logic/core/engine.h"

class Timer : public GLProcessableTarget<7> {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    float Remaining = 0.0f;
    float PauseSave = -1.0f;
    bool Alarmed = false;
    bool skipHotseat = false;
    GLArray<GLTarget*> Callbacks;
    float alarmTime = 0.0f;
    GLArray<GLTarget*> notifyCopy;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }

    void setAlarmDelta(float delta);
    void pause();
    void cont();
    void cancel();
    void alarmStatus();
    float getTimeLeft() const;
    bool isPaused() const { return PauseSave >= 0.0f; }
    bool isBeforeAlarm() const;
    void stretch(float k);

    void process(float dt) override;
    void onStart() override;
    void reset() override;
    void beforeSnapshotWrite() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;

    static Qd::s32 sigAlarm, sigBeforeAlarm, sigPausedAlarm, sigAfterAlarm;

private:
    float now() const;
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    void fnSetAlarmDelta(const float* v) { setAlarmDelta(*v); }
};
