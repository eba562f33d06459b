// Bezier channels: cubic segments stored in power form, one polynomial of
// the curve parameter u in [0, 1] for time and one for value. A time is
// evaluated by solving the time polynomial for u (fixed bisection) and then
// the value polynomial at u.
#pragma once
#include "engine/anim/animation_channel.h"

namespace Qd {

// T(u) = t0 + t1 u + t2 u^2 + t3 u^3, V(u) = c0 + c1 u + c2 u^2 + c3 u^3.
struct BezierSegment {
    float t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    float c0 = 0, c1 = 0, c2 = 0, c3 = 0;

    float endTime() const { return t0 + t1 + t2 + t3; }
    float endValue() const { return c0 + c1 + c2 + c3; }
    float valueAt(float u) const { return c0 + c1 * u + c2 * u * u + c3 * u * u * u; }
};

struct BezierPoint3Segment {
    BezierSegment x, y, z;
};

// The u at which T(u) = t, by 20 halvings of [0, 1].
float qdBezierSolveU(float t, float t0, float t1, float t2, float t3);

class AnimationChannel_float_Bezier_float : public AnimationChannel_float_float {
public:
    AnimationChannel_float_Bezier_float(const TypeInfo& type, InputStream& in);
    AnimationChannel_float_Bezier_float(const AnimationChannel_float_Bezier_float&) = default;
    void read(InputStream& in);

    s32 sampleSize() const override { return 4; }
    // The cached segment index: -1, 0 .. n - 1, or n past the end.
    s32 stateSize() const override { return 4; }
    AnimationChannel* clone() const override { return new AnimationChannel_float_Bezier_float(*this); }
    float eval(float time) const override;
    float evalAtState(float time, u8*& state) const override;
    float evalForward(float time, u8*& state) const override;
    void applyAtState(float time, Animatable& target, s32 offset, u8*& state) const override;
    void applyForward(float time, Animatable& target, s32 offset, u8*& state) const override;
    void offsetValues(float delta) override;
    void scaleValues(float factor) override;

    s32 keyCount() const { return m_segments.count; }
    const BezierSegment* segments() const { return m_segments.keys; }

private:
    float valueOf(s32 i, float t) const;

    KeyArray<BezierSegment> m_segments;
};

class AnimationChannel_float_Bezier_Point3_float : public AnimationChannel_float_Point3_float {
public:
    AnimationChannel_float_Bezier_Point3_float(const TypeInfo& type, InputStream& in);
    void read(InputStream& in);

    s32 sampleSize() const override { return 12; }
    s32 stateSize() const override { return 0; }
    AnimationChannel* clone() const override;
    void eval(float time, Point3_float& out) const override;
    void sampleAt(float time, u8*& sample) const override;
    void blend(u8*& out, float factor, u8*& a, u8*& b) const override;
    void applySample(u8*& sample, Animatable& target, s32 offset) const override;
    s32 addToPose(Fp::PoseAccumulator& pose, Animatable& target, s32 offset) const override;
    void accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index, float weight, u8*& state) const override;
    void accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index, float weight,
                           u8*& state) const override;

    s32 keyCount() const { return m_segments.count; }

private:
    KeyArray<BezierPoint3Segment> m_segments;
};

} // namespace Qd
