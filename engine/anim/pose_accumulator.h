// Weighted blending of several animations into one pose: channels register
// their (target, property) once per binding, add weighted values every
// frame, and the pose then writes the weighted averages into the targets.
#pragma once
#include <vector>

#include "engine/core/quaternion.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

namespace Qd {

class Animatable;

namespace Fp {

class AnimationBinding;


struct PoseFloatEntry {
    Animatable* target = nullptr;
    s32 offset = 0;
    float sum = 0.0f;
    float weight = 0.0f;
};

struct PosePoint3Entry {
    Animatable* target = nullptr;
    s32 offset = 0;
    Point3_float sum;
    float weight = 0.0f;
};

struct PoseTransformEntry {
    Animatable* target = nullptr;
    s32 offset = 0;
    Point3_float translation;
    float translationWeight = 0.0f;
    Quaternion_float rotation{0.0f, 0.0f, 0.0f, 0.0f};
    float rotationWeight = 0.0f;
    Point3_float scale;
    float scaleWeight = 0.0f;
};

class PoseAccumulator {
public:
    // Find the entry of (target, offset) or append one with zeroed sums;
    // its index. Entries are added while binding, never per frame.
    s32 addFloatTarget(Animatable* target, s32 offset);
    s32 addPoint3Target(Animatable* target, s32 offset);
    s32 addTransformTarget(Animatable* target, s32 offset);

    // For every track of the binding, the entry its channel registers.
    void addBinding(const AnimationBinding& binding, std::vector<s32>& entries);

    PoseFloatEntry& floatEntry(s32 index) { return m_floats[static_cast<size_t>(index)]; }
    PosePoint3Entry& point3Entry(s32 index) { return m_points[static_cast<size_t>(index)]; }
    PoseTransformEntry& transformEntry(s32 index) { return m_transforms[static_cast<size_t>(index)]; }
    s32 floatCount() const { return static_cast<s32>(m_floats.size()); }
    s32 point3Count() const { return static_cast<s32>(m_points.size()); }
    s32 transformCount() const { return static_cast<s32>(m_transforms.size()); }

    void addFloat(s32 index, float value, float weight);
    void addVector(s32 index, const Point3_float& value, float weight);
    // A rotation joins the sum on the hemisphere of what is already there,
    // so opposite quaternions of one orientation add up instead of cancel.
    void addRotation(s32 index, const Quaternion_float& q, float weight);
    void addTranslationRotation(s32 index, const Point3_float& t, const Quaternion_float& q, float weight);
    void addTranslationRotationScale(s32 index, const Point3_float& t, const Quaternion_float& q,
                                     const Point3_float& s, float weight);

    // Zeroes every sum and weight; the entries stay.
    void reset();
    // Every sum divided by its weight where the weight is not 0.
    void normalize();
    // Writes the results into the targets (after normalize).
    void apply();

private:
    std::vector<PoseFloatEntry> m_floats;
    std::vector<PosePoint3Entry> m_points;
    std::vector<PoseTransformEntry> m_transforms;
};

} // namespace Fp
} // namespace Qd
