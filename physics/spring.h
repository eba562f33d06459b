// The animated spring body: a spring-loaded part whose shape is animated,
// not simulated. Its position (0 to 1) picks a time in its mechanism's
// animation; raising the target pulls it back at once, lowering it starts a
// run back under constant acceleration whose speed contacts see.
#pragma once
#include "physics/body.h"

namespace Physics {

// What the spring needs of the mechanism's animation, implemented by the
// scene's animation code.
class AnimationChannel {
public:
    virtual ~AnimationChannel() = default;
    // Evaluates the channel at the time and writes the value into the target.
    virtual void apply(float time, SceneNode* target, s32 targetOffset) = 0;
};

class AnimationPlayback {
public:
    virtual ~AnimationPlayback() = default;
    // Sets the playback time and applies every track.
    virtual void setTime(float time) = 0;
};

struct AnimationTrack {
    const void* target = nullptr;
    s32 targetOffset = 0;
    AnimationChannel* channel = nullptr;
};

// The mechanism's animation record (not owned by the spring).
struct MechanismAnimation {
    float length = 0.0f;
    float rate = 1.0f;
    const AnimationTrack* tracks = nullptr;
    s32 trackCount = 0;
    AnimationPlayback* playback = nullptr;
    s32 cachedIndices[2] = {-1, -1};
    s32 updateStamp = 0;
    // The counter all animations take their update stamps from.
    s32* updateCounter = nullptr;

    float duration() const { return length / rate; }
    // Sets the time from outside: cached indices dropped, playback set, stamped.
    void setTimeFromOutside(float time);
};

class AnimatedSpring : public ProcessableRigidBody {
public:
    bool readState(World& world, Qd::InputStream& in) override;
    void writeState(World& world, Qd::OutputStream& out) const override;
    void bindAnimation() override;
    void prepareFrame() override {}
    void step(float h) override;
    void syncNode() override;

    void setTargetPosition(float x);
    void setStrength(float x) { strength = x; }
    void setAcceleration(float x) { acceleration = x; }

    MechanismAnimation* animation = nullptr;
    float strength = 0.0f;     // scales the speed contacts see
    float acceleration = 0.0f; // of the run back, positions per second squared
    float target = 0.0f;
    SceneNode* springNode = nullptr;
    float position = 0.0f;     // 0 .. 1, 1 the animation's end
    float speed = 0.0f;        // along the spring node's x axis
    float runSpeed = 0.0f;     // positions per second during the run back
    AnimationChannel* channel = nullptr;
};

} // namespace Physics
