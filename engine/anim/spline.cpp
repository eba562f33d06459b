/*
 * Loads a chain of cubic segments and evaluates it. The parameter is scaled by the segment count:
 * the whole part picks the segment and the fraction is the position inside it. The stored
 * coefficients are used directly, so evaluation needs no setup after loading.
 */
#include "engine/anim/spline.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/anim/animation_channel.h"
#include "engine/anim/key_read.h"
#include "engine/io/input_stream.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

// Twelve 4-byte floats: four coefficients for each of three axes.
constexpr s32 kSegmentBytes = 48;

float axis(const float c[4], float t) { return ((c[3] * t + c[2]) * t + c[1]) * t + c[0]; }
// The cubic at t = 1, where every power of t is 1 and only the sum of the coefficients remains.
float endOf(const float c[4]) { return c[0] + c[1] + c[2] + c[3]; }

} // namespace

Spline3_float* Spline3_float::readTyped(InputStream& in)
{
    return static_cast<Spline3_float*>(qdReadTyped(qdSceneType(SceneType::Spline3_float), in, nullptr));
}

BezierSpline3_float::BezierSpline3_float(const TypeInfo& type, InputStream& in) : Spline3_float(type) { read(in); }

BezierSpline3_float::BezierSpline3_float(const BezierSpline3_float& other)
    : Spline3_float(other), m_segmentCount(other.m_segmentCount)
{
    if (m_segmentCount > 0) {
        // A copy gets its own array because each spline deletes its segments in the destructor.
        m_segments = new BezierSegment3[static_cast<size_t>(m_segmentCount)];
        for (s32 i = 0; i < m_segmentCount; ++i)
            m_segments[i] = other.m_segments[i];
    }
}

Spline3_float* BezierSpline3_float::clone() const { return new BezierSpline3_float(*this); }

void BezierSpline3_float::read(InputStream& in)
{
    // Segments are positions: every coefficient must be finite.
    const char* what = "BezierSpline3_float";
    KeyArray<BezierSegment3> array;
    // Lends the current array to the key reader, which can then reuse it.
    array.keys = m_segments;
    array.count = m_segmentCount;
    auto coefficient = [&]() {
        const float v = qdReadFloat(in, what);
        if (!std::isfinite(v))
            throw SceneLoadError("BezierSpline3_float has a coefficient that is not finite");
        return v;
    };
    try {
        qdReadKeys(in, array, kSegmentBytes, what, [&](BezierSegment3& s) {
            for (float* c : {s.x, s.y, s.z})
                for (s32 k = 0; k < 4; ++k)
                    c[k] = coefficient();
        });
    } catch (...) {
        // A failed read may already have changed the array, so the members take back whatever it
        // now holds. Emptying the local leaves the pointer with one holder.
        m_segments = std::exchange(array.keys, nullptr);
        m_segmentCount = std::exchange(array.count, 0);
        throw;
    }
    m_segments = std::exchange(array.keys, nullptr);
    m_segmentCount = std::exchange(array.count, 0);
}

Point3_float BezierSpline3_float::evaluate(float s) const
{
    const s32 n = m_segmentCount;
    if (n <= 0)
        return Point3_float();
    // Clamped, a NaN to the start.
    s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
    // With 4 segments, s = 0.6 gives u = 2.4: segment 2 at t = 0.4.
    const float u = static_cast<float>(n) * s;
    const s32 i = static_cast<s32>(std::floor(u));
    // Reached at s = 1, where u equals n and there is no segment n, so the end of the last one is
    // returned.
    if (i >= n) {
        const BezierSegment3& last = m_segments[n - 1];
        return {endOf(last.x), endOf(last.y), endOf(last.z)};
    }
    const float t = u - static_cast<float>(i);
    const BezierSegment3& g = m_segments[i];
    return {axis(g.x, t), axis(g.y, t), axis(g.z, t)};
}

} // namespace Qd
