// Animated mechanisms: a mechanism owns one animation of the table model and
// moves between numbered states, state n being reached by playing its clip
// n. It learns from the table's finished-clip pass that a clip ended,
// reports it and goes on toward its state or comes to rest. Controllers and
// resolvers decide where it goes. "Animation" is a plain animation binding
// other elements reference.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/blocks/state_holder.h"
#include "logic/table/table_parts.h"
#include "table/elements/animated_spring.h"
#include "table/elements/button_mechanics.h"
#include "table/sensors/clip_player.h"

class GLAnimation : public GLTarget, public GLMechanismAnimationSource {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 ball_idx = 0;
    GLStr Animation;
    MechanismClipPlayer* player = nullptr;
    void bindResources() override;
    Physics::MechanismAnimation* mechanismAnimation() override { return player ? player->mechanismAnimation() : nullptr; }
};

class MechanicsBaseBase : public StateHolder {
public:
    static const GLTypeDescriptor* getType();
};

class MechanicsBase : public MechanicsBaseBase,
                      public GLAnimFinishedTarget,
                      public GLProcessableBase,
                      public GLResource,
                      public ButtonMechanics,
                      public GLMechanismAnimationSource {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 MaxClips = 150;
    // The kind of mechanisms in the table's finished-clip listeners: before
    // their controllers.
    static constexpr Qd::s32 ListenerKind = 10;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    float OrigSpeed = 1.0f;
    float Speed;
    Qd::s64 ball_idx = 0;
    GLStr Animation;
    GLStr Geometry;
    Qd::s64 state = 0;
    float blendTime = 0.0f;
    bool skipHotseat = false;
    bool hotseatRestoreWithAnim = false;
    bool hotseatRestoreWithBlend = false;
    GLStr clip[MaxClips];
    GLArray<Qd::s32> stateOfClip;
    GLArray<Qd::s32> clipOfState;
    MechanismClipPlayer* player = nullptr;
    Physics::MechanismAnimation* mechanismAnimation() override { return player ? player->mechanismAnimation() : nullptr; }
    Qd::s32 initialState = 0;
    Qd::s32 stateBeforeRestore = 0;
    Qd::u8 rangeLogged = 0;

    MechanicsBase();

    // ---- GLTarget.
    void bindResources() override;
    void onStart() override;
    void onActivate() override { jumpToState(state); }
    void beforeSnapshotRead() override;
    bool afterSnapshotRead() override;
    void lateAfterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    Qd::s32 getStateInt() const override { return static_cast<Qd::s32>(state); }
    double getStateFloat() const override { return static_cast<double>(state); }

    // ---- Processing (list 8, never run: the flag marks a moving mechanism).
    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    Qd::s32 getListIndex() const override { return 8; }
    void enableProcess() override;
    void disableProcess() override;

    // ---- Finished clips.
    bool wantsNotification() override { return active != 0; }
    void notifyFinished(Qd::s32 value) override { onAnimFinished(value != 0); }
    void onAnimFinished(bool emit);

    GLTarget* getTarget() override { return this; }

    // ---- Operations of controllers, resolvers and route tables.
    virtual bool setState(Qd::s64 n);
    virtual Qd::s32 getClipCount() const;
    void playState(Qd::s64 n, float blend);
    void jumpToState(Qd::s64 n);
    void setSpeed(float v);
    void playFree();
    Qd::s32 getInitialState() const { return initialState; }
    bool isClipMissing(Qd::s32 n) const { return clipOf(n) < 0; }
    float getClipDuration(Qd::s32 n) const;
    void rewindToState(Qd::s64 n);
    void seekInState(float x);
    void enterAndPlay(Qd::s64 n, float blend);
    std::string describeClip(Qd::s32 n) const;
    bool isMoving() const override { return processEnabled != 0; }

    // ---- ButtonMechanics: a button drives the mechanism between states.
    Qd::s64 mechanicsState() const override { return state; }
    void setMechanicsState(Qd::s64 n) override { setState(n); }
    const void* animationRecord() const override { return player; }

    // The animation clip of state n, -1 for none or a number outside the
    // states; the state of animation clip c, -1 likewise.
    Qd::s32 clipOf(Qd::s64 n) const;
    Qd::s32 stateOf(Qd::s32 c) const;
    Qd::s32 clampState(Qd::s64 n) const;

    static Qd::s32 sigEnteringState, sigAnimFinished, sigSpeedSetted, sigDebugUnhandled;

private:
    bool hotseat() const;
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    void fnSetSpeed(const float* v) { setSpeed(*v); }
};

// The registered names with other instance sizes.
class MechanicsBase8 : public MechanicsBase {
public:
    static const GLTypeDescriptor* getType();
};
class MechanicsX : public MechanicsBase {
public:
    static const GLTypeDescriptor* getType();
};
class Mechanics : public MechanicsBase {
public:
    static const GLTypeDescriptor* getType();
};
