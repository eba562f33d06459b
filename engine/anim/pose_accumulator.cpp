/*
 * Sums weighted values per animated property and writes their averages into the targets. Binding
 * comes first and yields entry indices; a frame then runs reset, the add calls with those indices,
 * normalize and apply, in that order. Translation, rotation and scale of one transform entry carry
 * separate weights, so a channel that supplies only some of them does not dilute the others. A
 * weight of 0 marks a value nobody contributed, and apply leaves such a value unwritten.
 */
#include "engine/anim/pose_accumulator.h"

#include <cmath>

#include "engine/anim/animation.h"
#include "engine/anim/animation_channel.h"
#include "engine/core/matrix.h"
#include "engine/scene/animatable.h"

namespace Qd {
namespace Fp {

namespace {

template <class Entry> s32 findOrAdd(std::vector<Entry>& table, Animatable* target, s32 offset)
{
    // Channels bound to the same target and offset get the same index, which is what makes them
    // blend. Entries are only appended, so indices stay valid, but references into the table may
    // not survive push_back.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].target == target && table[i].offset == offset)
            return static_cast<s32>(i);
    Entry e;
    e.target = target;
    e.offset = offset;
    table.push_back(e);
    return static_cast<s32>(table.size() - 1);
}

void addWeighted(Point3_float& sum, const Point3_float& v, float w)
{
    sum.x += w * v.x;
    sum.y += w * v.y;
    sum.z += w * v.z;
}

} // namespace

s32 PoseAccumulator::addFloatTarget(Animatable* target, s32 offset) { return findOrAdd(m_floats, target, offset); }
s32 PoseAccumulator::addPoint3Target(Animatable* target, s32 offset) { return findOrAdd(m_points, target, offset); }
s32 PoseAccumulator::addTransformTarget(Animatable* target, s32 offset)
{
    return findOrAdd(m_transforms, target, offset);
}

void PoseAccumulator::addBinding(const AnimationBinding& binding, std::vector<s32>& entries)
{
    entries.resize(binding.tracks.size());
    for (size_t i = 0; i < binding.tracks.size(); ++i) {
        const BoundTrack& t = binding.tracks[i];
        // The channel chooses which of the three tables it registers in, so entries[i] only has
        // meaning when handed back to the channel of track i.
        entries[i] = t.channel->addToPose(*this, *t.target, t.property);
    }
}

void PoseAccumulator::addFloat(s32 index, float value, float weight)
{
    PoseFloatEntry& e = floatEntry(index);
    // Weights need not add up to 1: value 2 at weight 1 and value 6 at weight 3 sum to 20 over 4,
    // and normalize makes that 5.
    e.sum += weight * value;
    e.weight += weight;
}

void PoseAccumulator::addVector(s32 index, const Point3_float& value, float weight)
{
    PosePoint3Entry& e = point3Entry(index);
    addWeighted(e.sum, value, weight);
    e.weight += weight;
}

void PoseAccumulator::addRotation(s32 index, const Quaternion_float& q, float w)
{
    PoseTransformEntry& e = transformEntry(index);
    Quaternion_float& r = e.rotation;
    // With no weight yet there is no hemisphere to join, so the first rotation replaces the sum
    // and sets the sign the later ones follow.
    if (e.rotationWeight == 0.0f) {
        r = {w * q.x, w * q.y, w * q.z, w * q.w};
    } else {
        // Only the value changes sign; the weight below still grows by w. For q and then -q at 0.5
        // each, the sum becomes 0.5q + 0.5q = q with weight 1.
        const float s = q.dot(r) < 0.0f ? -w : w;
        r.x += s * q.x;
        r.y += s * q.y;
        r.z += s * q.z;
        r.w += s * q.w;
    }
    e.rotationWeight += w;
}

void PoseAccumulator::addTranslationRotation(s32 index, const Point3_float& t, const Quaternion_float& q, float w)
{
    PoseTransformEntry& e = transformEntry(index);
    addWeighted(e.translation, t, w);
    e.translationWeight += w;
    addRotation(index, q, w);
}

void PoseAccumulator::addTranslationRotationScale(s32 index, const Point3_float& t, const Quaternion_float& q,
                                                  const Point3_float& s, float w)
{
    PoseTransformEntry& e = transformEntry(index);
    addWeighted(e.scale, s, w);
    e.scaleWeight += w;
    addTranslationRotation(index, t, q, w);
}

void PoseAccumulator::reset()
{
    for (PoseFloatEntry& e : m_floats) {
        e.sum = 0.0f;
        e.weight = 0.0f;
    }
    for (PosePoint3Entry& e : m_points) {
        e.sum = {};
        e.weight = 0.0f;
    }
    for (PoseTransformEntry& e : m_transforms) {
        // Assigning a default entry also clears the binding, so target and offset are saved and
        // put back. The rotation returns to all zeros, not to the identity, as a sum needs.
        Animatable* target = e.target;
        const s32 offset = e.offset;
        e = {};
        e.target = target;
        e.offset = offset;
    }
}

// The weights are kept because apply tests them. Call this once per accumulation, since a second
// call would divide the sums again.
void PoseAccumulator::normalize()
{
    for (PoseFloatEntry& e : m_floats)
        if (e.weight != 0.0f)
            e.sum /= e.weight;
    for (PosePoint3Entry& e : m_points)
        if (e.weight != 0.0f) {
            e.sum.x /= e.weight;
            e.sum.y /= e.weight;
            e.sum.z /= e.weight;
        }
    for (PoseTransformEntry& e : m_transforms) {
        if (e.translationWeight != 0.0f) {
            e.translation.x /= e.translationWeight;
            e.translation.y /= e.translationWeight;
            e.translation.z /= e.translationWeight;
        }
        // This divides by the weight, not by the length; apply brings the averaged quaternion to
        // unit length.
        if (e.rotationWeight != 0.0f)
            e.rotation.divide(e.rotationWeight);
        if (e.scaleWeight != 0.0f) {
            e.scale.x /= e.scaleWeight;
            e.scale.y /= e.scaleWeight;
            e.scale.z /= e.scaleWeight;
        }
    }
}

namespace {

// A weighted quaternion sum to unit length; a sum of zero length (weights
// that cancel exactly) gives the identity rather than NaNs.
Quaternion_float unit(const Quaternion_float& q)
{
    const float len = std::sqrt(q.dot(q));
    if (!(len > 0.0f))
        return {};
    Quaternion_float r = q;
    r.divide(len);
    return r;
}

} // namespace

void PoseAccumulator::apply()
{
    for (const PoseFloatEntry& e : m_floats)
        if (e.weight != 0.0f)
            e.target->setFloat(e.offset, e.sum);
    for (const PosePoint3Entry& e : m_points)
        if (e.weight != 0.0f) {
            const float v[3] = {e.sum.x, e.sum.y, e.sum.z};
            e.target->setPoint3(e.offset, v);
        }
    for (const PoseTransformEntry& e : m_transforms) {
        // An entry with a translation is written as a whole matrix, with rotation and scale folded
        // in where they have weight. One with only a rotation goes through setRotation instead.
        if (e.translationWeight != 0.0f) {
            Matrix_float m;
            m.m[3][0] = e.translation.x;
            m.m[3][1] = e.translation.y;
            m.m[3][2] = e.translation.z;
            if (e.rotationWeight != 0.0f)
                unit(e.rotation).toMatrix(m);
            // Scaling follows toMatrix because it works on the rows the rotation has filled.
            if (e.scaleWeight != 0.0f)
                m.scaleRows(e.scale);
            e.target->setMatrix(e.offset, &m.m[0][0]);
        } else if (e.rotationWeight != 0.0f) {
            e.target->setRotation(e.offset, unit(e.rotation));
        }
    }
}

} // namespace Fp
} // namespace Qd
