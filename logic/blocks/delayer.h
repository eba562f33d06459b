// Delayers: hold one input and send it on through "output" once the timeout
// has run out. Each drives a private timer (which calls it back through its
// alarm part), is a resource interface so that its game mode can pause,
// continue and stop it, and a state holder: 1 running, 2 paused, 0 idle.
#pragma once
#include "logic/blocks/alarmable.h"
#include "logic/blocks/resource_owner.h"
#include "logic/blocks/state_holder.h"
#include "logic/blocks/timer.h"

class DelayerBase : public StateHolder, public GLResourceInterfaceBase, public GLResource, public GLAlarmable {
public:
    static const GLTypeDescriptor* getType();

    enum PauseModes : Qd::s32 { ModePause = 0, ModeCancel = 1, ModeForce = 2, ModeRestart = 3 };

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    Qd::u8 AutoOn = 0;
    Qd::u8 AutoOff = 0;
    float timeout = 1.0f;
    Qd::u8 send_out_if_a_new_input_comming = 0;
    Qd::u8 new_input_ignored = 0;
    GLResourceOwnerBase* Owner = nullptr;
    Qd::s32 PauseMode = ModeCancel;
    Qd::u8 skipHotseat = 0;
    float DEBUG_godMode_scale = 1.0f;
    Timer* timer = nullptr;
    float startTimeout = 0.0f;

    // ---- GLResourceInterfaceBase and GLAlarmable.
    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    GLTarget* getTarget() override { return this; }
    // Listed in list 2 and entered once in the timer's Callbacks.
    void enableProcess() override;
    void disableProcess() override;
    bool isExclusive() override { return false; }
    void onOwnerPause(bool) override { pause(); }
    void onOwnerResume() override { cont(); }
    void onAlarm(GLTarget*) override { sendOut(); }

    void onStart() override;
    void reset() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    Qd::s32 getStateInt() const override;
    double getStateFloat() const override { return getStateInt(); }

    virtual void setData(const void*) {}
    virtual void sendOut();

    bool isRunning() const { return timer && (timer->active || timer->Alarmed); }
    bool isPaused() const { return timer && timer->PauseSave >= 0.0f; }

    // The "input" steps with the value (null for VOID).
    void takeInput(const void* value);
    void cancel();
    void force();
    void ultraForce();
    void pause();
    void cont();
    void getRemainingTime();
    void setTimeout(const float* v) { timeout = *v; }
    void multiplyRemainingTime(const float* k);
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }

    static Qd::s32 sigRemainingTime;

protected:
    void cancelTimer();
    void leaveCallbacks();
};

class DelayerVOID : public DelayerBase {
public:
    static const GLTypeDescriptor* getType();
    void input() { takeInput(nullptr); }
    void sendOut() override;
    static Qd::s32 sigOutput;
};

class DelayerINT : public DelayerBase {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 Data = 0;
    void setData(const void* v) override { Data = v ? *static_cast<const Qd::s64*>(v) : 0; }
    void input(const Qd::s64* v) { takeInput(v); }
    void sendOut() override;
    static Qd::s32 sigOutput;
};

class DelayerFLOAT : public DelayerBase {
public:
    static const GLTypeDescriptor* getType();
    float Data = 0.0f;
    void setData(const void* v) override { Data = v ? *static_cast<const float*>(v) : 0.0f; }
    void input(const float* v) { takeInput(v); }
    void sendOut() override;
    static Qd::s32 sigOutput;
};
