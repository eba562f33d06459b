// 3D curves evaluated by a normalised parameter. The family root is
// abstract; its one kind is a chain of cubic segments in power-basis form,
// each taking an equal share of [0, 1] whatever its length.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

namespace Qd {

class InputStream;
struct TypeInfo;

class Spline3_float {
public:
    explicit Spline3_float(const TypeInfo& type) : m_typeInfo(&type) {}
    virtual ~Spline3_float() = default;
    Spline3_float& operator=(const Spline3_float&) = delete;

    const TypeInfo* typeInfo() const { return m_typeInfo; }
    virtual Spline3_float* clone() const = 0;
    // The point at s; s is clamped into [0, 1].
    virtual Point3_float evaluate(float s) const = 0;

    // A typed spline record (null for type id 0); every failure is a
    // SceneLoadError. The caller owns the result.
    static Spline3_float* readTyped(InputStream& in);

protected:
    Spline3_float(const Spline3_float&) = default;

private:
    const TypeInfo* m_typeInfo;
};

// Coefficients c0..c3 of x, then y, then z: each axis is
// c0 + c1 t + c2 t^2 + c3 t^3 on t in [0, 1].
struct BezierSegment3 {
    float x[4] = {};
    float y[4] = {};
    float z[4] = {};
};

class BezierSpline3_float : public Spline3_float {
public:
    BezierSpline3_float(const TypeInfo& type, InputStream& in);
    ~BezierSpline3_float() override { delete[] m_segments; }
    Spline3_float* clone() const override;
    // The origin for a spline without segments.
    Point3_float evaluate(float s) const override;
    // Re-reads the record; the array is kept when the count is.
    void read(InputStream& in);

    s32 segmentCount() const { return m_segmentCount; }
    const BezierSegment3* segments() const { return m_segments; }

private:
    BezierSpline3_float(const BezierSpline3_float& other);

    BezierSegment3* m_segments = nullptr;
    s32 m_segmentCount = 0;
};

} // namespace Qd
