/*
 * Evaluates, integrates and loads a curve that is either a straight line or a list of keys. Every
 * query tests for an empty key list first, except advanceCursor(), which needs keys. The segment
 * arithmetic relies on what read() enforces: at least two keys, in non-decreasing x.
 */
#include "engine/scene/effects/particle_curve.h"

#include "engine/io/input_stream.h"

#include <cmath>

namespace Qd::Fp {

namespace {

// Returns the index of the segment's second key. With keys at 0, 0.5 and 1, x = 0.5 gives 1, while
// 0.7 and 1.3 both give 2.
u32 segmentOf(const std::vector<ParticleCurveKey>& k, float x)
{
    const u32 n = static_cast<u32>(k.size());
    for (u32 i = 1; i < n; ++i)
        if (k[i].x >= x)
            return i;
    return n - 1;
}

float onSegment(const std::vector<ParticleCurveKey>& k, u32 i, float x)
{
    const float dx = k[i].x - k[i - 1].x;
    // Two keys may share an x to make a jump; the later one's y is taken instead of dividing by
    // zero.
    if (dx == 0.0f)
        return k[i].y;
    return k[i - 1].y + (x - k[i - 1].x) / dx * (k[i].y - k[i - 1].y);
}

// The area under segment i from x to the segment's last key.
float tailArea(const std::vector<ParticleCurveKey>& k, u32 i, float x)
{
    return (onSegment(k, i, x) + k[i].y) * 0.5f * (k[i].x - x);
}

} // namespace

float ParticleCurve::value(float x) const
{
    if (keys.empty())
        return start + x * (end - start);
    return onSegment(keys, segmentOf(keys, x), x);
}

float ParticleCurve::valueAt(float x, u32 cursor) const
{
    if (keys.empty())
        return start + x * (end - start);
    // The cursor names the segment's first key, onSegment() wants the second.
    return onSegment(keys, cursor + 1, x);
}

u32 ParticleCurve::advanceCursor(u32 cursor, float x) const
{
    const u32 last = static_cast<u32>(keys.size()) - 1;
    while (cursor + 1 < last && keys[cursor + 1].x < x)
        ++cursor;
    return cursor;
}

// Takes the area from t0 to the end of its segment, adds the whole segments up to t1's, then
// subtracts what lies beyond t1. For keys (0, 0) and (1, 10) over 0.2 to 0.6 that is 4.8 - 3.2 =
// 1.6.
float ParticleCurve::integral(float t0, float t1) const
{
    if (t0 == t1)
        return 0.0f;
    if (keys.empty())
        return (start + (t0 + t1) * 0.5f * (end - start)) * (t1 - t0);
    const u32 i0 = segmentOf(keys, t0);
    const u32 i1 = segmentOf(keys, t1);
    float sum = tailArea(keys, i0, t0);
    for (u32 i = i0 + 1; i <= i1; ++i)
        sum += (keys[i - 1].y + keys[i].y) * 0.5f * (keys[i].x - keys[i - 1].x);
    return sum - tailArea(keys, i1, t1);
}

bool ParticleCurve::read(InputStream& in)
{
    u32 count = 0;
    if (!in.tryReadUInt32(count))
        return false;
    if (count == 0) {
        float s = 0, e = 0;
        if (!in.tryReadUInt32(s) || !in.tryReadUInt32(e) || !std::isfinite(s) || !std::isfinite(e))
            return false;
        start = s;
        end = e;
        keys.clear();
        keys.shrink_to_fit();
        return true;
    }
    if (count < 2 || count > kMaxKeys)
        return false;
    // Filled aside, so a refused record leaves the curve unchanged.
    std::vector<ParticleCurveKey> k(count);
    for (u32 i = 0; i < count; ++i) {
        if (!in.tryReadUInt32(k[i].x) || !in.tryReadUInt32(k[i].y))
            return false;
        if (!std::isfinite(k[i].x) || !std::isfinite(k[i].y) || (i > 0 && k[i].x < k[i - 1].x))
            return false;
    }
    keys = std::move(k);
    return true;
}

} // namespace Qd::Fp
