// Slingshots: two kicking halves of one rubber, the hit signal, clip and
// rumble of a hit, and the resource interfaces through which game modes
// hear the slingshot's (and the bumper's) hits and contacts.
#pragma once
#include "logic/blocks/block_support.h"
#include "logic/blocks/resource.h"
#include "logic/core/engine.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/scalar_providers.h"
#include "logic/core/member_call.h"
#include "logic/core/type_builder.h"
#include "logic/table/tiltable.h"

namespace Physics {
class HalfSlingShot;
struct Contact;
} // namespace Physics

class GLElementAnimation;

// The resource interface shared by the slingshot and bumper interfaces: while
// switched on it is registered with its element, which hands it hits and
// contacts.
class SBInterfaceBase : public GLResourceInterfaceRo {
public:
    static const GLTypeDescriptor* getType();

    bool LastProcessEnabled = false;

    void reset() override { disableProcess(); }
    void onOwnerPause(bool) override;
    void onOwnerResume() override { set(LastProcessEnabled); }

    // Switches while the owner runs; otherwise remembers the wish.
    virtual void set(bool on);
    virtual void onHit() {}
    virtual void onContact(const Physics::Contact&) {}

    void setOn() { set(true); }
    void setOff() { set(false); }
    void fnSet(const bool* on) { set(*on); }

    static Qd::s32 sigHit;
};

GL_OBJECT_PVP(GLObjectPVPSBInterfaceBase, SBInterfaceBase, "SBInterfaceBase");
using GLCallbacksPVP = GLArrayPVP<SBInterfaceBase*, GLObjectPVPSBInterfaceBase>;

// One round of calls over a copy of the callbacks taken at its start, so
// handlers may switch interfaces on and off. The copy keeps its buffer.
template <class F>
void glCallbackRound(const GLArray<SBInterfaceBase*>& callbacks, GLArray<SBInterfaceBase*>& scratch, F f) {
    scratch.clear();
    for (SBInterfaceBase* i : callbacks)
        scratch.append(i);
    for (SBInterfaceBase* i : scratch)
        if (i)
            f(*i);
    scratch.clear();
}
// Every occurrence of the interface leaves the list, the order kept.
void glRemoveCallback(GLArray<SBInterfaceBase*>& callbacks, const SBInterfaceBase* iface);
bool glHasCallback(const GLArray<SBInterfaceBase*>& callbacks, const SBInterfaceBase* iface);

class SlingShot : public GLProcessableTarget<4>, public GLResource, public Tiltable {
public:
    static const GLTypeDescriptor* getType();
    static constexpr float DeadThreshold = 9999.0f;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLArray<SBInterfaceBase*> Callbacks;
    float ActVelocity = 0.0f;
    GLStr geometry1;
    GLStr geometry2;
    float velocity = 0.001f;
    float strength = 0.8f;
    float base_strength = 0.8f;
    float randomness = 3.0f;
    GLStr Animation;
    GLStr Clipname;
    GLElementAnimation* animationPlayer = nullptr;
    Qd::s32 clip = -1;
    Physics::HalfSlingShot* half1 = nullptr;
    Physics::HalfSlingShot* half2 = nullptr;
    GLArray<SBInterfaceBase*> scratch;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    GLTarget* getTarget() override { return this; }

    void bindResources() override;
    void attach() override;
    void detach() override;
    void onStart() override { registerAfterRestore(this); }
    void reset() override;
    void process(float dt) override;
    void onTiltReset() override { enable(); }
    void onTilt() override { disable(); }
    // The halves' kick threshold (dead while tilted).
    TiltState tiltState() const override;
    void restoreTiltState(const TiltState& s) override;

    void enable();
    void disable();
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }

    static Qd::s32 sigHit;

private:
    Physics::HalfSlingShot* makeHalf(const GLStr& node);
    void setThresholds(float kick, float report);
};

GL_OBJECT_PVP(GLObjectPVPSlingShot, SlingShot, "SlingShot");

class SlingShotInterface : public SBInterfaceBase {
public:
    static const GLTypeDescriptor* getType();

    SlingShot* Resource = nullptr;

    void enableProcess() override;
    void disableProcess() override;
    void onHit() override;
    void onContact(const Physics::Contact& contact) override;

    static Qd::s32 sigContact;
};

// The first members of the kicking elements ("SlingShot", "Bumper"): the
// process switch with its two functions, then the GLResource and Tiltable
// interfaces.
template <class T>
void glBuildKickerHead(GLTypeBuilder& b, GLBoolPVP& originalP, GLBoolPVP& enabledP) {
    originalP.setDefault(false);
    enabledP.setDefault(false);
    b.property("originalProcessEnabled", &originalP, &glSetField<&T::originalProcessEnabled>,
               &glGetField<&T::originalProcessEnabled>, GLFlagsInternalSaved);
    b.property("processEnabled", &enabledP, &glSetField<&T::processEnabled>, &glGetField<&T::processEnabled>,
               GLFlagsSaved);
    b.function("enableProcess", "void", &glCall<&T::fnEnableProcess>);
    b.function("disableProcess", "void", &glCall<&T::fnDisableProcess>);
    b.interface("GLResource");
    b.interface("Tiltable");
}

