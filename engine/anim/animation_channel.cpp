/*
 * Supplies the common behaviour of animation channels and the helpers that read their keys. By
 * default the stateful applies fall back to the plain one, while sampling, blending and pose
 * operations stop the process until a subclass provides them. Float channels get all of these from
 * eval; Point3 and bool channels get only the direct apply. The read helpers report short or
 * unusable data as SceneLoadError.
 */
#include "engine/anim/animation_channel.h"

#include "engine/anim/pose_accumulator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/animatable.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

namespace Qd {

// Ends the process and never returns, which is why a default with a return type, such as
// addToPose, needs no return statement.
void AnimationChannel::unsupported(const char* operation) const
{
    std::fprintf(stderr, "animation: %s is not supported by channel type \"%s\"\n", operation,
                 m_typeInfo != nullptr ? m_typeInfo->name : "");
    std::abort();
}

// ---- AnimationChannel_float defaults.

void AnimationChannel_float::crop(float, float) {}
void AnimationChannel_float::sampleAt(float, u8*&) const { unsupported("sampleAt"); }
void AnimationChannel_float::blend(u8*&, float, u8*&, u8*&) const { unsupported("blend"); }
void AnimationChannel_float::applySample(u8*&, Animatable&, s32) const { unsupported("applySample"); }

// Leaves the state cursor where it is, which is right only for a channel whose stateSize is 0. One
// that keeps state must override this and advance the cursor, or the next track would use its
// bytes.
void AnimationChannel_float::applyAtState(float time, Animatable& target, s32 offset, u8*&) const
{
    applyAt(time, target, offset);
}

void AnimationChannel_float::applyForward(float time, Animatable& target, s32 offset, u8*&) const
{
    applyAt(time, target, offset);
}

s32 AnimationChannel_float::addToPose(Fp::PoseAccumulator&, Animatable&, s32) const { unsupported("addToPose"); }

void AnimationChannel_float::accumulateAt(float, Fp::PoseAccumulator&, s32, float, u8*&) const
{
    unsupported("accumulateAt");
}

void AnimationChannel_float::accumulateForward(float, Fp::PoseAccumulator&, s32, float, u8*&) const
{
    unsupported("accumulateForward");
}

AnimationChannel_float* AnimationChannel_float::readTyped(InputStream& in)
{
    return static_cast<AnimationChannel_float*>(
        qdReadTyped(qdSceneType(SceneType::AnimationChannel_float), in, nullptr));
}

// ---- Float channels.

float AnimationChannel_float_float::evalAtState(float time, u8*&) const { return eval(time); }
// Also ignores the state; a keyed subclass can override it to search onward from its stored key.
float AnimationChannel_float_float::evalForward(float time, u8*&) const { return eval(time); }
float AnimationChannel_float_float::readSample(u8*& sample) const { return qdTakeFloat(sample); }

// Writes four bytes, so a subclass that keeps this form must report a sampleSize of 4.
void AnimationChannel_float_float::sampleAt(float time, u8*& sample) const { qdPutFloat(sample, eval(time)); }

// With a = 10, b = 20 and factor 0.25 the result is 7.5 + 5 = 12.5. Both inputs are taken before
// the output is written, so out may point at the same bytes as a or b.
void AnimationChannel_float_float::blend(u8*& out, float factor, u8*& a, u8*& b) const
{
    const float va = qdTakeFloat(a);
    const float vb = qdTakeFloat(b);
    qdPutFloat(out, va * (1.0f - factor) + vb * factor);
}

void AnimationChannel_float_float::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    target.setFloat(offset, qdTakeFloat(sample));
}

void AnimationChannel_float_float::applyAt(float time, Animatable& target, s32 offset) const
{
    target.setFloat(offset, eval(time));
}

s32 AnimationChannel_float_float::addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const
{
    return pose.addFloatTarget(&target, offset);
}

void AnimationChannel_float_float::accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                                                u8*& state) const
{
    Fp::PoseFloatEntry& e = pose.floatEntry(index);
    // Keeps the weighted sum and the total weight apart, so contributions can arrive in any
    // number: 10 at weight 0.25 and 20 at 0.75 leave sum 17.5 and weight 1.
    e.sum += evalAtState(time, state) * weight;
    e.weight += weight;
}

void AnimationChannel_float_float::accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                                                     u8*& state) const
{
    Fp::PoseFloatEntry& e = pose.floatEntry(index);
    // Differs from accumulateAt only in evalForward, so time must not be before that of the last
    // stateful call.
    e.sum += evalForward(time, state) * weight;
    e.weight += weight;
}

AnimationChannel_float_float* AnimationChannel_float_float::readTyped(InputStream& in)
{
    // Goes through AnimationChannel_float* because that is the pointer type the channel creators
    // return; only then is the step down to the float class valid. Asking for the float family
    // keeps other channel kinds out of that cast.
    return static_cast<AnimationChannel_float_float*>(static_cast<AnimationChannel_float*>(
        qdReadTyped(qdSceneType(SceneType::AnimationChannel_float_float), in, nullptr)));
}

const TypeInfo& AnimationChannel_float_float::findType(u32 id)
{
    return TypeForest::findInFamily(qdSceneType(SceneType::AnimationChannel_float_float), id);
}

// ---- Point3 and bool channels.

void AnimationChannel_float_Point3_float::applyAt(float time, Animatable& target, s32 offset) const
{
    Point3_float p;
    eval(time, p);
    const float v[3] = {p.x, p.y, p.z};
    target.setPoint3(offset, v);
}

void AnimationChannel_float_bool::applyAt(float time, Animatable& target, s32 offset) const
{
    // The setter takes a byte, so the value is passed as exactly 1 or 0.
    target.setBool(offset, eval(time) ? 1 : 0);
}

// ---- Reading.

u32 qdReadKeyCount(InputStream& in, s32 keyBytes, const char* what)
{
    return qdReadBoundedCount(in, keyBytes, what);
}

// Checks only that four bytes were there; NaN and infinity pass, so callers that need a finite
// value must test it themselves.
float qdReadFloat(InputStream& in, const char* what)
{
    float v;
    if (!in.tryReadUInt32(v))
        throw SceneLoadError(std::string("short read of ") + what);
    return v;
}

float qdReadKeyTime(InputStream& in, const char* what)
{
    const float t = qdReadFloat(in, what);
    // NaN compares false with every number, so qdFindKey could not place such a key in time order.
    if (!std::isfinite(t))
        throw SceneLoadError(std::string(what) + " has a key time that is not finite");
    return t;
}

} // namespace Qd
