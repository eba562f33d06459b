// Colliders: fixed playfield geometry whose body records the ball's hits,
// and the game-mode-controlled interface that reports them once per ball
// and frame. DebugColorList is the fixed list of the colliders' debug colours.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/blocks/resource_owner.h"
#include "logic/blocks/state_holder.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/object_provider.h"
#include "table/sensors/sensor_side.h"

namespace Physics {
class RigidBody;
}

// Lookups of the nine debug colours (names and values in DebugColorList).
Qd::s32 glDebugColorIndexOfName(Qd::PureString name);
// The first colour with all three components equal, -1 when none; (0, 0, 0)
// is "NONE".
Qd::s32 glDebugColorIndexOfValue(const GLColorRgb3f& colour);

// The stored forms hold the colour's index in one byte. A byte outside the
// list is refused with the provider's error text and gives the default.
class GLDebugColorPVP : public GLEnumPVP<DebugColorList, GLColorRgb3f> {
public:
    void readStream(GLEngine*, GLLogicReader& reader, GLColorRgb3f& destination) override;
    void readBuffer(GLEngine*, DataBufferStream& stream, GLColorRgb3f& destination, Qd::u32) override;

private:
    void takeIndex(Qd::u32 index, GLColorRgb3f& destination);
};

class GLCollider : public GLResourceTarget, public GLStickCheckBody {
public:
    static const GLTypeDescriptor* getType();

    bool include_StickChecking = false;
    GLColorRgb3f debugColor;
    GLStr geometry;
    float ContactRegistrationVelocity = 0.0f;
    Physics::RigidBody* body = nullptr;

    ~GLCollider() override;
    void attach() override;
    void detach() override;
    // The threshold reaches the body at once, so it can change during play.
    void setContactRegistrationVelocity(const float* v);
    void setDebugRenderColor(const GLUcs2* colourName);
    // Only a collider marked for stuck checking exempts a touching ball.
    const Physics::RigidBodyBase* stickCheckBody() const override;
};

GL_OBJECT_PVP(GLObjectPVPGLCollider, GLCollider, "Collider");

class ColliderInterface : public StateHolder, public GLResourceInterfaceBase {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    bool LastProcessEnabled = false;
    GLResourceOwnerBase* Owner = nullptr;
    bool Exclusive = false;
    GLCollider* Resource = nullptr;
    bool AutoOn = false;
    bool AutoOff = false;

    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    GLTarget* getTarget() override { return this; }
    void onCreate() override { attachResources(); }
    void reset() override { disableProcess(); }
    bool isExclusive() override { return Exclusive; }
    void onOwnerPause(bool) override;
    void onOwnerResume() override { set(LastProcessEnabled); }
    void process(float dt) override;

    // Switches while the owner runs; otherwise remembers the wish.
    virtual void set(bool on);
    virtual void dispatchContacts();

    void setOn() { set(true); }
    void setOff() { set(false); }
    void fnSet(const bool* on) { set(*on); }
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }

    static Qd::s32 sigContact;
};
