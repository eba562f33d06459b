// Animated springs: a kicker or plunger part posed from a mechanism's
// animation, pushed up at once by the table logic and falling back under a
// constant acceleration, hitting the ball with the speed of its fall.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/providers/object_provider.h"

namespace Physics {
class AnimatedSpring;
struct MechanismAnimation;
} // namespace Physics

// What the spring needs of the logic "Animation" object and the mechanisms:
// the animation record of their clip player (null without one). Those types
// implement this beside their logic bases, through the table's clip player.
class GLMechanismAnimationSource {
public:
    virtual ~GLMechanismAnimationSource() = default;
    virtual Physics::MechanismAnimation* mechanismAnimation() = 0;
};

// References to "Animation" objects; the spring reads them through
// GLMechanismAnimationSource.
class GLObjectPVPGLAnimation : public GLObjectPVP<GLTarget> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override {
        out = GLStr::fromText("ObjectSelector(Animation,True)");
    }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("Animation"); }
};

class GLAnimatedSpring : public GLResourceTarget {
public:
    static const GLTypeDescriptor* getType();

    GLStr geometry;
    float strength = 4.0f;
    float accleration = 16.0f;
    GLTarget* mecha = nullptr;
    Physics::AnimatedSpring* body = nullptr;

    ~GLAnimatedSpring() override;
    void attach() override;
    void detach() override;

    void setTargetPosition(const float* x);
    void setStrength(const float* x);
    void setAcceleration(const float* x);
};
