/*
 * Reads cubic curve channels for one float or for three and evaluates them at a given time.
 * findSegment turns the time into a segment index, with -1 and n standing for before and after the
 * curve; inside a segment qdBezierSolveU inverts the time polynomial, and the value polynomial is
 * evaluated at the resulting u. The float channel can remember its index in the caller's state
 * buffer: evalAtState writes it and evalForward resumes from it, so the first must run before the
 * second. The three-float channel keeps no state and repeats the search on each evaluation.
 */
#include "engine/anim/bezier_channels.h"

#include "engine/anim/pose_accumulator.h"

#include <string>
#include <vector>

#include "engine/anim/key_read.h"
#include "engine/io/input_stream.h"
#include "engine/scene/animatable.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

// -1 before the first segment, n at or after the end of the last, n - 1 at
// or after the start of the last, else i with start[i] <= t < start[i+1].
template <class Start> s32 findSegment(s32 n, float t, Start start, float lastEnd)
{
    if (n <= 0 || t < start(0))
        return -1;
    // Tested before the last start, because a time past the end would also pass that test and be
    // taken for the last segment.
    if (t >= lastEnd)
        return n;
    if (t >= start(n - 1))
        return n - 1;
    // Here n is at least 2, since a single segment has already returned, and start(lo) <= t <
    // start(hi) holds throughout. With starts 0, 10, 20, 30 and t = 12, mid 1 raises lo to 1, mid
    // 2 lowers hi to 2, and the result is 1.
    s32 lo = 0;
    s32 hi = n - 1;
    while (hi != lo + 1) {
        const s32 mid = (lo + hi) / 2;
        if (t < start(mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

void readSegment(InputStream& in, BezierSegment& s, const char* what)
{
    s.t0 = qdReadKeyTime(in, what);
    s.t1 = qdReadKeyTime(in, what);
    s.t2 = qdReadKeyTime(in, what);
    s.t3 = qdReadKeyTime(in, what);
    s.c0 = qdReadFloat(in, what);
    s.c1 = qdReadFloat(in, what);
    s.c2 = qdReadFloat(in, what);
    s.c3 = qdReadFloat(in, what);
}

} // namespace

float qdBezierSolveU(float t, float t0, float t1, float t2, float t3)
{
    float lo = 0.0f;
    float hi = 1.0f;
    // flo is T(lo) - t and fm below is T(mid) - t. Equal signs put the crossing in the upper half,
    // so lo moves up; otherwise hi comes down. With no crossing in [0, 1] the signs stay equal and
    // u ends near 1.
    float flo = t0 - t;
    float mid = 0.5f;
    for (int i = 0; i < 20; ++i) {
        mid = (lo + hi) * 0.5f;
        const float fm = (t0 - t) + t1 * mid + t2 * mid * mid + t3 * mid * mid * mid;
        if (flo * fm > 0.0f) {
            lo = mid;
            flo = fm;
        } else {
            hi = mid;
        }
    }
    // The last midpoint is an end of the final interval, which is 2^-20 wide. At t = t0 each
    // product is zero, so hi keeps halving and the result is 2^-20 rather than exactly 0.
    return mid;
}

// ---- Float.

AnimationChannel_float_Bezier_float::AnimationChannel_float_Bezier_float(const TypeInfo& type, InputStream& in)
    : AnimationChannel_float_float(type)
{
    read(in);
}

void AnimationChannel_float_Bezier_float::read(InputStream& in)
{
    const char* what = typeInfo()->name;
    qdReadKeys(in, m_segments, 32, what, [&](BezierSegment& s) { readSegment(in, s, what); });
}

float AnimationChannel_float_Bezier_float::valueOf(s32 i, float t) const
{
    const s32 n = m_segments.count;
    // Must come first, as both clamps below index the key array.
    if (n == 0)
        return 0.0f;
    if (i < 0)
        return m_segments.keys[0].c0;
    if (i >= n)
        return m_segments.keys[n - 1].endValue();
    const BezierSegment& s = m_segments.keys[i];
    return s.valueAt(qdBezierSolveU(t, s.t0, s.t1, s.t2, s.t3));
}

float AnimationChannel_float_Bezier_float::eval(float t) const
{
    const s32 n = m_segments.count;
    const BezierSegment* s = m_segments.keys;
    // The end time is fetched under the n > 0 test because s[n - 1] would otherwise index before
    // the array.
    const s32 i = findSegment(n, t, [s](s32 k) { return s[k].t0; }, n > 0 ? s[n - 1].endTime() : 0.0f);
    return valueOf(i, t);
}

float AnimationChannel_float_Bezier_float::evalAtState(float t, u8*& state) const
{
    const s32 n = m_segments.count;
    const BezierSegment* s = m_segments.keys;
    const s32 i = findSegment(n, t, [s](s32 k) { return s[k].t0; }, n > 0 ? s[n - 1].endTime() : 0.0f);
    // The out-of-range results -1 and n are stored as well, so evalForward has to accept them as
    // starting points.
    qdPutInt32(state, i);
    return valueOf(i, t);
}

float AnimationChannel_float_Bezier_float::evalForward(float t, u8*& state) const
{
    const s32 n = m_segments.count;
    const BezierSegment* s = m_segments.keys;
    // Taking the index moves state past it, so slot keeps the address for writing the new index
    // back.
    u8* slot = state;
    s32 a = qdTakeInt32(state);
    // An index the channel could not have stored scans from the start.
    if (a < -1 || a > n)
        a = -1;
    s32 result = -1;
    bool found = false;
    // The scan moves forward and does not check the start of segment a itself, so time must not
    // fall before the remembered segment. With starts 0, 10, 20, a stored 0 and t = 15, it steps
    // to 1 and stops because 15 < 20.
    while (a < n - 1) {
        if (t < s[a + 1].t0) {
            result = a;
            found = true;
            break;
        }
        ++a;
    }
    if (!found)
        result = n > 0 && t <= s[n - 1].endTime() ? n - 1 : n;
    if (n == 0)
        return 0.0f;
    // An index outside the segments is not written back, so the slot keeps its earlier value for
    // the next scan.
    if (result < 0 || result >= n)
        return valueOf(result, t);
    qdPutInt32(slot, result);
    return valueOf(result, t);
}

void AnimationChannel_float_Bezier_float::applyAtState(float time, Animatable& target, s32 offset, u8*& state) const
{
    target.setFloat(offset, evalAtState(time, state));
}

void AnimationChannel_float_Bezier_float::applyForward(float time, Animatable& target, s32 offset, u8*& state) const
{
    target.setFloat(offset, evalForward(time, state));
}

void AnimationChannel_float_Bezier_float::offsetValues(float delta)
{
    // c0 is the constant term, so adding to it alone shifts the value equally at every u.
    for (s32 i = 0; i < m_segments.count; ++i)
        m_segments.keys[i].c0 += delta;
}

void AnimationChannel_float_Bezier_float::scaleValues(float factor)
{
    // All four value coefficients must scale together, while the time coefficients stay put. With
    // c0 = 2, c1 = 3, the others 0 and factor 2, the end value goes from 5 to 10.
    for (s32 i = 0; i < m_segments.count; ++i) {
        BezierSegment& s = m_segments.keys[i];
        s.c0 *= factor;
        s.c1 *= factor;
        s.c2 *= factor;
        s.c3 *= factor;
    }
}

// ---- Point3.

AnimationChannel_float_Bezier_Point3_float::AnimationChannel_float_Bezier_Point3_float(const TypeInfo& type,
                                                                                       InputStream& in)
    : AnimationChannel_float_Point3_float(type)
{
    read(in);
}

void AnimationChannel_float_Bezier_Point3_float::read(InputStream& in)
{
    const char* what = typeInfo()->name;
    // A record is three 32-byte segments, one per axis, hence 96.
    qdReadKeys(in, m_segments, 96, what, [&](BezierPoint3Segment& s) {
        readSegment(in, s.x, what);
        readSegment(in, s.y, what);
        readSegment(in, s.z, what);
    });
}

AnimationChannel* AnimationChannel_float_Bezier_Point3_float::clone() const { unsupported("clone"); }

void AnimationChannel_float_Bezier_Point3_float::eval(float t, Point3_float& out) const
{
    const s32 n = m_segments.count;
    if (n == 0) {
        out = Point3_float();
        return;
    }
    const BezierPoint3Segment* s = m_segments.keys;
    // The x times choose the segment for all three axes. y and z then solve their own time
    // polynomials at the same t, so their time ranges need to match those of x.
    const s32 i = findSegment(n, t, [s](s32 k) { return s[k].x.t0; }, s[n - 1].x.endTime());
    if (i < 0) {
        out = {s[0].x.c0, s[0].y.c0, s[0].z.c0};
        return;
    }
    if (i >= n) {
        out = {s[n - 1].x.endValue(), s[n - 1].y.endValue(), s[n - 1].z.endValue()};
        return;
    }
    auto component = [t](const BezierSegment& c) { return c.valueAt(qdBezierSolveU(t, c.t0, c.t1, c.t2, c.t3)); };
    out = {component(s[i].x), component(s[i].y), component(s[i].z)};
}

void AnimationChannel_float_Bezier_Point3_float::sampleAt(float time, u8*& sample) const
{
    Point3_float p;
    eval(time, p);
    qdPutFloat(sample, p.x);
    qdPutFloat(sample, p.y);
    qdPutFloat(sample, p.z);
}

void AnimationChannel_float_Bezier_Point3_float::blend(u8*& out, float factor, u8*& a, u8*& b) const
{
    for (int k = 0; k < 3; ++k) {
        const float va = qdTakeFloat(a);
        const float vb = qdTakeFloat(b);
        // A factor of 0 gives a and 1 gives b; 2 and 6 at 0.25 give 3.
        qdPutFloat(out, va * (1.0f - factor) + vb * factor);
    }
}

void AnimationChannel_float_Bezier_Point3_float::applySample(u8*& sample, Animatable& target, s32 offset) const
{
    float v[3];
    v[0] = qdTakeFloat(sample);
    v[1] = qdTakeFloat(sample);
    v[2] = qdTakeFloat(sample);
    target.setPoint3(offset, v);
}

s32 AnimationChannel_float_Bezier_Point3_float::addToPose(Fp::PoseAccumulator& pose, Animatable& target,
                                                          s32 offset) const
{
    return pose.addPoint3Target(&target, offset);
}

void AnimationChannel_float_Bezier_Point3_float::accumulateAt(float time, Fp::PoseAccumulator& pose, s32 index,
                                                              float weight, u8*&) const
{
    Point3_float p;
    eval(time, p);
    Fp::PosePoint3Entry& e = pose.point3Entry(index);
    // The sum is left undivided and the weight is totalled beside it. Values 10 at weight 0.25 and
    // 20 at 0.75 leave a sum of 17.5 and a weight of 1.
    e.sum.x += p.x * weight;
    e.sum.y += p.y * weight;
    e.sum.z += p.z * weight;
    e.weight += weight;
}

void AnimationChannel_float_Bezier_Point3_float::accumulateForward(float time, Fp::PoseAccumulator& pose, s32 index,
                                                                   float weight, u8*& state) const
{
    // With a state size of 0 there is no index to resume from, so both paths do the same full
    // search.
    accumulateAt(time, pose, index, weight, state);
}

} // namespace Qd
