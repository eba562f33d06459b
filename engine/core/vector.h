// Three-component points and vectors. Row vectors: they are transformed as
// v' = v x M (see matrix.h).
#pragma once

namespace Qd {

struct Point3_float {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Point3_float() = default;
    constexpr Point3_float(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Point3_float add(const Point3_float& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3_float subtract(const Point3_float& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3_float scale(float s) const { return {x * s, y * s, z * s}; }
    // Multiplies by 1 / s (one division).
    Point3_float divide(float s) const { return scale(1.0f / s); }
    Point3_float twice() const { return {2.0f * x, 2.0f * y, 2.0f * z}; }

    Point3_float& operator+=(const Point3_float& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Point3_float& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }

    float dot(const Point3_float& o) const { return x * o.x + y * o.y + z * o.z; }
    float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const;

    // Multiplies by 1 / length with no guard: a zero vector becomes NaNs.
    void normalize();
    // The unit vector, or (1, 0, 0) when the squared length is below 1e-16.
    Point3_float safeNormalized() const;

    // Lowers (raises) each component of `target` to this point's where this
    // one is smaller (larger): the growth step of a bounding box.
    void minInto(Point3_float& target) const;
    void maxInto(Point3_float& target) const;

    // All components to -max float or +max float: the start of a box.
    void setMinusMax();
    void setPlusMax();

    bool operator==(const Point3_float&) const = default;
};

Point3_float qdVectorCross(const Point3_float& a, const Point3_float& b);

// a (1 - t) + b t, component-wise.
Point3_float lerp(const Point3_float& a, const Point3_float& b, float t);

// Moves every coordinate toward the target so that all arrive together: the
// coordinate with the largest difference moves by `step`, the others in
// proportion, each clamped at its target. Nothing moves within 0.001.
void moveToward(Point3_float& p, const Point3_float& target, float step);

} // namespace Qd
