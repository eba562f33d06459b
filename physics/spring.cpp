/*
 * Runs a spring-driven mechanism down to a target position and shows it through an animation.
 * Raising the target above the position carries the position along at once and stops the motion; a
 * lower target lets step accelerate the position down to it. The position times the animation's
 * duration is the animation time. The resulting speed becomes a linear velocity along springNode's
 * first row.
 */
#include "physics/spring.h"

#include "physics/physics_snapshot.h"
#include "physics/services.h"

namespace Physics {

void MechanismAnimation::setTimeFromOutside(float time)
{
    cachedIndices[0] = cachedIndices[1] = -1;
    if (playback != nullptr)
        playback->setTime(time);
    if (updateCounter != nullptr)
        updateStamp = (*updateCounter)++;
}

void AnimatedSpring::setTargetPosition(float x)
{
    target = x;
    if (x > position) {
        position = x;
        runSpeed = 0.0f;
        speed = 0.0f;
        linearVelocity = Point3_float();
    }
}

void AnimatedSpring::bindAnimation()
{
    channel = nullptr;
    if (animation == nullptr)
        return;
    for (s32 i = 0; i < animation->trackCount; ++i) {
        const AnimationTrack& t = animation->tracks[i];
        if (t.target == node && t.targetOffset == 0) {
            // The first matching track wins; without one the channel stays null and step applies
            // no animation.
            channel = t.channel;
            return;
        }
    }
}

void AnimatedSpring::step(float h)
{
    float newSpeed;
    if (position <= target) {
        position = target;
        runSpeed = 0.0f;
        newSpeed = 0.0f;
    } else {
        const float a = acceleration, w = runSpeed;
        // The sub-step time left in the run.
        const float s = squareRoot(2.0f * a * (position - target) + w * w) - w;
        if (h < s) {
            // Distance under constant acceleration: with w = 1, a = 2 and h = 0.1 the position
            // falls by (1 + 0.1) * 0.1 = 0.11.
            position -= (w + a * h / 2.0f) * h;
            runSpeed = w + h * a;
            newSpeed = strength * h * squareRoot(a) + speed;
        } else {
            // Lands exactly on the target. The speed computed here lasts for this sub-step; the
            // next one takes the first branch and clears it.
            position = target;
            runSpeed = 0.0f;
            newSpeed = strength * s * squareRoot(a) + speed;
        }
    }
    speed = newSpeed;
    const Point3_float along = springNode != nullptr ? springNode->getWorldMatrix().getRow(0) : Point3_float();
    linearVelocity = along.scale(speed);
    // A spring whose node has no track in the animation has nothing to apply.
    if (channel != nullptr && animation != nullptr)
        channel->apply(animation->duration() * position, node, 0);
    if (node != nullptr)
        followNode();
}

void AnimatedSpring::syncNode()
{
    if (animation != nullptr)
        animation->setTimeFromOutside(animation->duration() * position);
}

bool AnimatedSpring::readState(World&, Qd::InputStream& in)
{
    StateReader r(in);
    strength = r.finiteF32BE();
    acceleration = r.finiteF32BE();
    target = r.finiteF32BE();
    position = r.finiteF32BE();
    speed = r.finiteF32BE();
    runSpeed = r.finiteF32BE();
    if (!r.ok())
        return false;
    // The animation is moved only after the whole record has been read successfully.
    syncNode();
    return true;
}

void AnimatedSpring::writeState(World&, Qd::OutputStream& out) const
{
    StateWriter w(out);
    w.f32BE(strength);
    w.f32BE(acceleration);
    w.f32BE(target);
    w.f32BE(position);
    w.f32BE(speed);
    w.f32BE(runSpeed);
}

} // namespace Physics
