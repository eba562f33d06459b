/*
 * Turns an animation's frame ranges into playback times and steps through them, and moves a model
 * node by a position held between two bounds. In the clip player, Bind comes first, since it
 * stores the animation pointer that other methods test and resets playback. The clip methods then
 * set startTime and endTime, swapped for reverse play, and Update carries the playback time from
 * one to the other. The model animations share one stepping scheme in the base class, and derived
 * classes supply Evaluate, which turns a position into a matrix for the node.
 */
#include "gui/framework/clip_player.h"

#include "engine/anim/spline.h"
#include "engine/scene/model/model.h"

#include <cmath>
#include <cstring>

Qd::s32 qdFindAnimationClip(const Qd::Fp::Animation& animation, Qd::PureString name)
{
    for (size_t i = 0; i < animation.clips.size(); ++i) {
        const Qd::Fp::AnimationClip& c = animation.clips[i];
        // Testing for zero length first keeps memcmp away from an empty name's pointer; an empty
        // name matches the first clip whose name is also empty.
        if (c.nameLength == name.length && (name.length == 0 || std::memcmp(c.name, name.data, static_cast<size_t>(name.length)) == 0))
            return static_cast<Qd::s32>(i);
    }
    return -1;
}

// Keeps only a pointer, so the animation must outlive the player or the next Bind. It also clears
// loop and playing, so SetLoop and Play have to come after it.
void cGUIAnimClipPlayer::Bind(const Qd::Fp::Animation& a, const Qd::Fp::Model* model)
{
    animation = &a;
    binding.reset(a);
    if (model)
        model->bindAnimation(a, binding);
    binding.initPlayback(playback);
    playback.setTime(0.0f);
    startTime = endTime = 0.0f;
    playing = reverse = finished = loop = 0;
    clip = -1;
}

bool cGUIAnimClipPlayer::ValidClip(Qd::s32 c) const
{
    // The clip index is a signed byte.
    return animation && c >= 0 && c < 128 && static_cast<size_t>(c) < animation->clips.size();
}

// Clip bounds are frames and playback runs in time, so they are divided by the rate: frame 30 at
// rate 15 is time 2.0. Neither function checks its index; callers test ValidClip first.
float cGUIAnimClipPlayer::ClipStart(Qd::s32 c) const { return animation->clips[static_cast<size_t>(c)].start / animation->rate; }
float cGUIAnimClipPlayer::ClipEnd(Qd::s32 c) const { return animation->clips[static_cast<size_t>(c)].end / animation->rate; }

// Places playback at the clip's start but leaves playing alone: a stopped player stays stopped
// until Play or SwitchClip.
void cGUIAnimClipPlayer::SetClip(Qd::s32 c)
{
    if (!ValidClip(c))
        return;
    startTime = ClipStart(c);
    endTime = ClipEnd(c);
    playback.setTime(startTime);
    clip = static_cast<Qd::s8>(c);
    reverse = 0;
    finished = 0;
}

void cGUIAnimClipPlayer::SetClipReversed(Qd::s32 c)
{
    if (!ValidClip(c))
        return;
    startTime = ClipEnd(c);
    endTime = ClipStart(c);
    playback.setTime(startTime);
    clip = static_cast<Qd::s8>(c);
    reverse = 1;
    finished = 0;
}

void cGUIAnimClipPlayer::SwitchClip(Qd::s32 to, Qd::s32 from)
{
    if (!ValidClip(to))
        return;
    if (playing && ValidClip(from) && clip == from) {
        // The progress has to be read before SetClip moves the time. With from at 1.0 to 2.0 and
        // the time at 1.25, p is 0.25; a new clip at 2.0 to 4.0 then continues at 2.0 + 0.75 * 2.0
        // = 3.5.
        float ms = ClipStart(from), me = ClipEnd(from);
        float range = me - ms;
        // A clip of no length counts as at its start.
        float p = range != 0.0f ? (playback.time() - ms) / range : 0.0f;
        SetClip(to);
        float ns = ClipStart(to), ne = ClipEnd(to);
        playback.setTime(ns + (1.0f - p) * (ne - ns));
    } else {
        SetClip(to);
    }
    playing = 1;
}

void cGUIAnimClipPlayer::PlayClipReverse(Qd::s32 c)
{
    if (!ValidClip(c))
        return;
    startTime = ClipEnd(c);
    endTime = ClipStart(c);
    reverse = 1;
    finished = 0;
    // The bounds are already swapped here, so when this clip is running, Update simply counts down
    // from the current time.
    if (playing && clip == c)
        return; // turns back where it is
    playback.setTime(startTime);
    clip = static_cast<Qd::s8>(c);
    playing = 1;
}

void cGUIAnimClipPlayer::FinishClip(Qd::s32 c)
{
    if (!ValidClip(c))
        return;
    startTime = ClipStart(c);
    endTime = ClipEnd(c);
    playback.setTime(endTime);
    playing = 0;
    finished = 1;
    // With no current clip, a later SwitchClip starts its target from the beginning instead of
    // mirroring.
    clip = -1;
}

void cGUIAnimClipPlayer::Update(float dt)
{
    // A player never bound (its node's animation did not load) stays still.
    if (!playing || !animation)
        return;
    if (!reverse) {
        float t = playback.time() + dt;
        if (t < endTime) {
            playback.advanceTo(t);
        } else if (loop) {
            // The overshoot carries into the next round: bounds 1.0 to 2.0 and t at 2.1 give 1.1.
            playback.setTime(t - endTime + startTime);
        } else {
            clip = -1;
            finished = 1;
            playing = 0;
            playback.setTime(endTime);
        }
        return;
    }
    float t = playback.time() - dt;
    if (t > endTime) {
        playback.setTime(t);
    } else if (loop) {
        // Here startTime is the later bound and the overshoot is negative: from 2.0 down to 1.0, t
        // at 0.9 gives 1.9.
        playback.setTime(t - endTime + startTime);
    } else {
        reverse = 0;
        clip = -1;
        finished = 1;
        playing = 0;
        playback.setTime(endTime);
    }
}

void cGUIAnimClipPlayer::Rewind()
{
    startTime = 0.0f;
    if (animation)
        playback.setTime(0.0f);
}

float cGUIAnimClipPlayer::Duration() const
{
    return animation && animation->rate != 0.0f ? animation->length / animation->rate : 0.0f;
}

// ---- Model animations.

void cGUIModelAnimation::Play(float newSpeed, float from, float to, bool applyNow)
{
    active = 1;
    speed = newSpeed;
    // Sorts the bounds by direction, so that lower is the smaller one when from and to agree with
    // the sign of the speed: speed -2 from 1 to 0 gives lower 0 and upper 1.
    if (newSpeed > 0.0f) {
        lower = from;
        upper = to;
    } else {
        lower = to;
        upper = from;
    }
    if (applyNow)
        SetPosition(from);
}

// newSpeed is a magnitude, and the sign comes from where the target lies. From position 0.75 to
// target 0.25 at speed 2, the speed becomes -2 and lower 0.25, the bound that stops it.
void cGUIModelAnimation::PlayTo(float target, float newSpeed)
{
    active = 1;
    if (target < position) {
        lower = target;
        upper = 1.0f;
        speed = -newSpeed;
    } else {
        lower = 0.0f;
        upper = target;
        speed = newSpeed;
    }
}

void cGUIModelAnimation::SetPosition(float p)
{
    position = p;
    Qd::Matrix_float m;
    Evaluate(p, m);
    if (node)
        node->SetLocalMatrix(m);
}

void cGUIModelAnimation::Update(float dt)
{
    // A step of no time must not reach the bound tests: just after Play from 0 to 1 the position
    // equals lower, and the animation would end before it moved.
    if (!active || std::fabs(dt) < 1e-6f)
        return;
    position += dt * speed;
    if (position >= upper) {
        position = upper;
        active = 0;
    } else if (position <= lower) {
        position = lower;
        active = 0;
    }
    SetPosition(position);
    if (node)
        node->SyncTransforms();
}

void cGUIModelAnimation::Detach()
{
    node = nullptr;
    position = 0.0f;
    active = 0;
    speed = 0.0f;
}

void cGUIBasicModelAnimation::Evaluate(float p, Qd::Matrix_float& out)
{
    Qd::Matrix_float::interpolate(out, start, end, p);
    // trunc cuts toward zero, so 12.349 becomes 12.34 and -12.349 becomes -12.34; z keeps its
    // blended value.
    out.m[3][0] = std::trunc(out.m[3][0] * 100.0f) * 0.01f;
    out.m[3][1] = std::trunc(out.m[3][1] * 100.0f) * 0.01f;
}

void cGUISplineModelAnimation::Evaluate(float p, Qd::Matrix_float& out)
{
    out = Qd::Matrix_float();
    if (!spline)
        return;
    Qd::Point3_float at = spline->evaluate(p);
    out.m[3][0] = at.x;
    out.m[3][1] = at.y;
    out.m[3][2] = at.z;
}
