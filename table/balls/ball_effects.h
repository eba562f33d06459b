// Logic objects that act on balls named by their index in the table's ball
// list: movers and the surface-velocity controller, the aim corrector,
// constraints and capture, distance, push, damping, shadow and trail
// effects, and the ball-against-ball parameters.
#pragma once
#include "table/balls/ball.h"
#include "physics/body.h"
#include "physics/pendulum.h"
#include "table/core/ball_playfield.h"

#include <memory>

class BallSoundSample;

// ---- Movers (placing and shooting balls)

class RawVelocityController : public GLTarget {
public:
    // The type descriptor is reached through a static method, so it can be had without an object
    // of the class. The other classes here declare theirs the same way.
    static const GLTypeDescriptor* getType();
    ~RawVelocityController() override;
    GLStr geometry;
    float maxVelocity = 0.0f;
    void attach() override;
    void detach() override;
    void reset() override;
    void setVelocity(float v);
    // Lends the body without giving up ownership: the pointer is null while body_ is empty and
    // becomes invalid when body_ lets go of its object, so callers must neither delete nor store
    // it.
    Physics::RigidBody* body() const { return body_.get(); }

private:
    // Takes its argument by address and reads it during the call, so the pointer must be valid for
    // that long. The other fn methods here that have a body and a pointer argument work the same
    // way.
    void fnSetVelocity(const float* v) { setVelocity(*v); }
    std::unique_ptr<Physics::RigidBody> body_;
};

class BallMoverNG : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~BallMoverNG() override { Geometry.clear(); }
    GLTarget* sound = nullptr;
    GLStr Geometry;
    bool autoMoveBeforeLaunch = true;
    bool autoStopVelocity = true;
    bool autoStopAngularVelocity = true;
    bool launchVibration = true;
    // The working value, which fnSetLaunchPower may change during play. With a starting power of
    // 1, a later change to 3 lasts until reset() copies 1 back from launchPowerAtStart.
    float launchPower = 1.0f;
    float launchPowerAtStart = 1.0f;

    void attach() override;
    // Has to run before reset(), which trusts the recorded value. Without it reset() would bring
    // in whatever launchPowerAtStart held before, by default 1.
    void onStart() override { launchPowerAtStart = launchPower; }
    void reset() override { launchPower = launchPowerAtStart; }
    void move(Qd::s64 ball);
    void launch(Qd::s64 ball);

private:
    void fnMove(const Qd::s64* i) { move(*i); }
    void fnStopVelocity(const Qd::s64* i);
    void fnStopAngularVelocity(const Qd::s64* i);
    void fnLaunch(const Qd::s64* i) { launch(*i); }
    void fnSetLaunchPower(const float* p) { launchPower = *p; }
    bool haveNode_ = false;
};

class BallMover : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~BallMover() override { Geometry.clear(); }
    GLTarget* sound = nullptr;
    GLStr Geometry;
    bool justLaunch = false;
    float Power = 0.0f;
    void attach() override;
    // A move is a placement with zero power, so the Power field plays no part in it.
    void move(Qd::s64 ball) { place(ball, 0.0f); }
    void launch(Qd::s64 ball);

private:
    // The power is a parameter and not read from the field by the caller's choice alone: move()
    // passes 0 here, whatever Power is set to.
    void place(Qd::s64 ball, float power);
    void fnMove(const Qd::s64* i) { move(*i); }
    void fnLaunch(const Qd::s64* i) { launch(*i); }
    bool haveNode_ = false;
};

class DBG_BallMover : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // The position is held as plain coordinates, so unlike the two movers above this class has no
    // geometry name and no attach() step of its own.
    float Pos_X = 0.0f, Pos_Y = 0.0f, Pos_Z = 0.0f;
    bool justLaunch = false;
    float Power = 0.0f;
    void move(Qd::s64 ball);
    void launch(Qd::s64 ball);

private:
    void fnMove(const Qd::s64* i) { move(*i); }
    void fnLaunch(const Qd::s64* i) { launch(*i); }
};

// Turns a fast ball running almost at the head point exactly onto it.
class Porszivo : public GLTarget, public GLTablePorszivo {
public:
    static const GLTypeDescriptor* getType();
    ~Porszivo() override {
        Tail.clear();
        Head.clear();
    }
    // Read through priority(), which cuts the value to 32 bits before turning it into a float.
    // Values beyond that range wrap: 4294967297 would count as 1.
    Qd::s64 priority_ = 0;
    GLStr Head, Tail;
    float HeadAngleThreshold = 1.75f, TailAngleThreshold = 2.5f, TailAngleThreshold2 = 5.0f;
    float SpeedLimit = 1.5f, minDistance = 10.0f, maxDistance = 200.0f;
    Qd::s64 Rgb = 255, rGb = 0, rgB = 0;
    bool processEnabled = false;
    // The state to go back to: onStart() records whether processing was on, and reset() undoes
    // later fnEnable and fnDisable calls by copying it back.
    bool processEnabledAtStart = false;

    void onStart() override { processEnabledAtStart = processEnabled; }
    void reset() override { processEnabled = processEnabledAtStart; }
    // GLTablePorszivo.
    float priority() const override { return static_cast<float>(static_cast<Qd::s32>(priority_)); }
    bool isEnabled() const override { return processEnabled; }
    void init(GLTable& table) override;
    bool update() override;
    // Static, so one signal number serves all objects of this type; it tells which signal is meant
    // and not which object sent it.
    static Qd::s32 sigCorrected;

private:
    void fnEnable() { processEnabled = true; }
    void fnDisable() { processEnabled = false; }
    bool initialised_ = false;
    Physics::Point3_float head_, tail_;
};

// ---- Constraints, capture, distance

class GLPendulumBallConstraint : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLPendulumBallConstraint();
    ~GLPendulumBallConstraint() override;
    Qd::s32 Attached = 0;
    GLStr geometry;
    GLBall* ballCenter = nullptr;
    float minLength = 1.0f, maxLength = 1.0f;

    void attach() override;
    void detach() override;
    // Overwrites any value Attached was given earlier, so a start begins from zero whatever the
    // loaded data held.
    void onStart() override { Attached = 0; }
    void beforeSnapshotRead() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    void attachBall(Qd::s64 ball);
    void detachBall(Qd::s64 ball);
    // Null until a constraint has been made. constraint_ stays the sole owner, so the pointer must
    // not outlive it.
    Physics::PendulumBallConstraint* constraint() const { return constraint_.get(); }

private:
    void fnAttach(const Qd::s64* i) { attachBall(*i); }
    void fnDetach(const Qd::s64* i) { detachBall(*i); }
    // Passes on to the virtual reset(), so a reset asked for through this handler takes the same
    // path as one made through the base class.
    void fnReset() { reset(); }
    void takeOff(Qd::s32 bit);
    std::unique_ptr<Physics::PendulumBallConstraint> constraint_;
};

class DistanceMeter : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~DistanceMeter() override { geometry.clear(); }
    GLStr geometry;
    static Qd::s32 sigDistance, sigDistanceSquared;

private:
    void fnGetDistance(const Qd::s64* i);
    void fnGetDistanceSquared(const Qd::s64* i);
    bool squared(Qd::s64 i, float& d2);
};

class BallCaptureInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigBallCaptured;

private:
    void fnSet(const Qd::s64* i);
    void fnUnset(const Qd::s64* i);
    void fnGet(const Qd::s64* i);
};

class AttachBallToSpline : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~AttachBallToSpline() override { spline.clear(); }
    GLStr spline;
    bool setCaptured = false;

private:
    void fnAttach(const Qd::s64* i);
    void fnDetach(const Qd::s64* i);
};

// ---- Effects

class Explosion : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~Explosion() override { Geometry.clear(); }
    GLStr Geometry;
    float MaxZ_distance = 999.0f, Power = 1.0f, Radius = 1.0f;
    void explode();
};

class SlowBox : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    float v0 = 0, v1 = 0, v2 = 0, angular_v0 = 0, angular_v1 = 0, angular_v2 = 0.025f;

private:
    void fnSetup(const Qd::s64* i);
};

class ShadowBox : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~ShadowBox() override { geometry.clear(); }
    GLStr geometry;

private:
    void fnSet(const Qd::s64* i);
    void fnReset(const Qd::s64* i);
};

class VapourTrail : public ArcadeFX {
public:
    static const GLTypeDescriptor* getType();
    ~VapourTrail() override { fxname.clear(); }
    Qd::s32 States = 0;
    GLStr fxname;
    float thresholdVelocity = 1.0f;
    void reset() override;
    void setArcadeFX(Qd::s32 flags) override;

private:
    void update(Qd::s64 ball);
    void fnApply(const Qd::s64* i);
    void fnRemove(const Qd::s64* i);
};

class BallCollisionParameters : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 material_0 = 0, material_1 = 0;
    float RestitutionCoefficient = 0.9f, SfxMinVelocity = 0.05f, SfxMaxVelocity = 2.0f, SfxMinVolume = 0.05f;
    GLTarget* collisionSfx = nullptr;
    // Registers at start and not in the constructor, where the materials and coefficients would
    // still hold their default values.
    void onStart() override { registerPair(); }

private:
    void registerPair();
    void changed(Qd::s32 removeSample);
    Qd::s32 sampleId() const;
    // One setter body for several fields: Member is a pointer to member fixed at compile time, and
    // V is the type of the incoming value. The new value is stored first, so sampleId() and
    // changed() both run with the field already updated.
    template <auto Member, class V>
    void setAndRegister(const V* v) {
        this->*Member = *v;
        changed(sampleId());
    }
    // Takes a pointer to a target pointer, because the field it concerns is itself a pointer. It
    // is declared apart from setAndRegister, which asks for sampleId() only after the store.
    void fnSetSfx(GLTarget* const* v);
};
