// The clip player of GUI animation nodes: plays one named frame range of an
// engine animation at a time, forward or backward, loops or finishes it, and
// switches between clips at the mirrored point so that an interrupted "in"
// continues as an "out" from the matching place. Model animations move a
// whole model node between two transforms, or along a spline, by a position
// that runs between two bounds at a speed.
#pragma once
#include "engine/anim/animation.h"
#include "engine/core/matrix.h"
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {
class Spline3_float;
namespace Fp {
class Model;
}
} // namespace Qd

// The index of the first clip of exactly that name, -1 when none.
Qd::s32 qdFindAnimationClip(const Qd::Fp::Animation& animation, Qd::PureString name);

class cGUIAnimClipPlayer {
public:
    cGUIAnimClipPlayer() = default;
    cGUIAnimClipPlayer(const cGUIAnimClipPlayer&) = delete;
    cGUIAnimClipPlayer& operator=(const cGUIAnimClipPlayer&) = delete;

    // Binds the animation's tracks to the model (a null model binds none).
    void Bind(const Qd::Fp::Animation& animation, const Qd::Fp::Model* model);
    // Clip arguments are indices into the animation's clips; an index
    // outside them is ignored.
    void SetClip(Qd::s32 clip);
    void SetClipReversed(Qd::s32 clip);
    void SwitchClip(Qd::s32 to, Qd::s32 from);
    void PlayClipReverse(Qd::s32 clip);
    void FinishClip(Qd::s32 clip);
    void Update(float dt);

    void SetLoop(bool on) { loop = on ? 1 : 0; }
    void Play() { playing = 1; }
    void Stop() { playing = 0; }
    bool IsPlaying() const { return playing != 0; }
    void Rewind();
    float Duration() const;
    float Time() const { return playback.time(); }

    const Qd::Fp::Animation* animation = nullptr;
    Qd::Fp::AnimationBinding binding;
    Qd::Fp::AnimationPlayback playback;
    float startTime = 0.0f;
    float endTime = 0.0f;
    Qd::u8 playing = 0;
    Qd::u8 reverse = 0;
    Qd::u8 finished = 0;
    Qd::u8 loop = 0;
    Qd::s8 clip = -1;

private:
    bool ValidClip(Qd::s32 c) const;
    float ClipStart(Qd::s32 c) const;
    float ClipEnd(Qd::s32 c) const;
};

// What a model animation moves: a model node's local matrix (the movie's
// model nodes implement it).
class cGUIModelAnimationTarget {
public:
    virtual ~cGUIModelAnimationTarget() = default;
    // Stores the local matrix and marks the transforms out of date.
    virtual void SetLocalMatrix(const Qd::Matrix_float& matrix) = 0;
    virtual void SyncTransforms() = 0;
};

class cGUIModelAnimation {
public:
    virtual ~cGUIModelAnimation() = default;
    virtual void Attach(cGUIModelAnimationTarget* target) { node = target; }
    virtual void Play(float speed, float from, float to, bool applyNow);
    virtual void SetSpeed(float newSpeed)
    {
        active = 1;
        speed = newSpeed;
    }
    virtual void PlayTo(float target, float newSpeed);
    virtual void SetPosition(float p);
    virtual void Update(float dt);
    virtual void Stop() { active = 0; }
    virtual void Detach();
    virtual void Evaluate(float p, Qd::Matrix_float& out) = 0;

    cGUIModelAnimationTarget* node = nullptr;
    Qd::u8 active = 0;
    float position = 0.0f;
    float speed = 0.0f;
    float lower = 0.0f;
    float upper = 1.0f;
};

class cGUIBasicModelAnimation : public cGUIModelAnimation {
public:
    // The start and end transforms blended; x and y cut to hundredths.
    void Evaluate(float p, Qd::Matrix_float& out) override;

    Qd::Matrix_float start;
    Qd::Matrix_float end;
};

class cGUISplineModelAnimation : public cGUIModelAnimation {
public:
    void SetSpline(const Qd::Spline3_float* s) { spline = s; }
    // Identity rotation, translation at the spline's point.
    void Evaluate(float p, Qd::Matrix_float& out) override;

    const Qd::Spline3_float* spline = nullptr;
};
