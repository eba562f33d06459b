// The logic ball ("Ball"): one ball of the table's ball list. It owns the
// ball's physics record, keeps the ball's index (its slot in the list),
// tells whether a mechanism holds it (captured balls are not in play),
// publishes index, mass and contacts, and takes part in table snapshots.
// "ArcadeFX" is the base of everything that follows the player's arcade
// effects setting.
#pragma once
#include "logic/core/target.h"
#include "logic/table/table_parts.h"
#include "physics/ball.h"

#include <vector>

class SlowBox;
class GLTable;

// Objects that follow the arcade-effects flags (bits 0 and 1: the switch is
// on; bit 2: the effects level is above zero).
class ArcadeFX : public GLTarget, public GLTableArcadeFx {
public:
    static const GLTypeDescriptor* getType();

    virtual void setArcadeFX(Qd::s32 flags) {}
    void setMode(Qd::s32 mode) override { setArcadeFX(mode); }
};

// A material descriptor's collision particles as the ball uses them: the
// surface material slot and the emitter threshold it asks for.
struct GLBallMaterialEmitter {
    Qd::s32 surfaceMaterial = 0;
    float threshold = 0.0f;
};

class GLBall : public ArcadeFX, public GLTableBall {
public:
    static const GLTypeDescriptor* getType();
    // A ball's physics speed is capped; this threshold is never reached.
    static constexpr float EmitterOff = 1000.0f;

    GLBall() = default;
    ~GLBall() override;

    // ---- Properties.
    bool Captured = false;
    bool ActiveSave = true;
    // "index" is GLTableBall::number.
    Qd::s64 ballMaterialID = 0;
    float defaultRestitutionCoefficient = 1.0f;
    float gravityMultiplier = 1.0f;
    SlowBox* defaultSlow = nullptr;
    GLStr Geometry;
    GLStr defaultShadowLevel;
    bool defaultPhysics = true;
    float Mass = 120.0f;
    float Radius = 0.0135f;

    // ---- Reading the ball.
    Qd::s64 index() const { return number; }
    Physics::Ball* physicsBall() const override { return physics_; }
    Physics::Point3_float position() const;
    Physics::Point3_float velocity() const;
    float defaultShadowHeight() const { return defaultShadowHeight_; }

    // ---- GLTableBall.
    float collisionValue() const override;
    // Held by a mechanism.
    bool isLocked() const override { return Captured; }
    void setVelocity(float x, float y, float z) override;

    // Marks the ball held (not in play) or free: the balls-in-play mask bit,
    // the stick timer.
    void setCaptured(bool captured);
    // Made once by the ball manager, in index order.
    void createPhysicsBall();
    // The collision particles of the table's material descriptors.
    void addMaterialEmitter(const GLBallMaterialEmitter& e) { materialEmitters_.push_back(e); }

    // ---- Lifecycle.
    void bindResources() override;
    void attach() override;
    void detach() override;
    void onStart() override;
    void onActivate() override;
    void beforeSnapshotWrite() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    void setArcadeFX(Qd::s32 flags) override;

    static Qd::s32 sigIndex, sigMass, sigBallContact;

private:
    GLTable* table() const;
    bool inHotSeatSave() const;
    void updatePlayMask();
    void fnGetIndex();
    void fnPhysics(const bool* on);
    void fnGetMass();
    void fnSetMass(const float* kg);
    void fnSetGravityMultiplier(const float* k);

    Physics::Ball* physics_ = nullptr;
    float defaultShadowHeight_ = 0.0f;
    GLTarget* stickBarrier_ = nullptr;
    Qd::s32 stickTimerReset_ = -1;
    std::vector<GLBallMaterialEmitter> materialEmitters_;
};

// The ball of a list slot; null (with a logged reason unless quiet) for an
// index outside the table's ball list, an empty slot, or a slot that holds
// no logic ball with physics.
GLBall* glBallAt(const GLTarget* asker, Qd::s64 index, bool quiet = false);
