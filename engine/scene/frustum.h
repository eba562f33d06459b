// View volumes of cameras, held in the camera's view space: right-handed,
// the eye at the origin looking down -z, near and far positive distances.
// Frustums are plain values (no type id, never loaded); every camera embeds
// one. Operations a kind lacks stop the program: no caller reaches them.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"

namespace Qd::Fp {

// Sphere classification results.
inline constexpr s32 kSphereOutside = 0;
inline constexpr s32 kSphereInside = 1;
inline constexpr s32 kSphereIntersecting = 3;

class Frustum {
public:
    virtual ~Frustum() = default;

    // View-space point to normalised device coordinates (signed depth), and
    // back.
    virtual Point3_float project(float x, float y, float z) const;
    virtual Point3_float unproject(float x, float y, float z) const;
    // Depth -1..1, depth 0..1 (the renderer's), and the quarter-turned forms.
    virtual void makeProjectionSignedDepth(Matrix_float& out) const;
    virtual void makeProjection(Matrix_float& out) const;
    virtual void makeProjectionRotated(Matrix_float& out) const;
    virtual void makeProjectionSignedDepthRotated(Matrix_float& out) const;
    // Near face first, then the far face in the same order.
    virtual void getCorners(Point3_float out[8]) const;
    // Centre x, y, z and radius of a sphere holding the volume.
    virtual void getBoundingSphere(float out[4]) const;
    // Boundaries count as inside.
    virtual bool containsPoint(const Point3_float& p) const;
    // kSphereOutside, kSphereInside or kSphereIntersecting.
    virtual s32 classifySphere(const Point3_float& centre, float radius) const;
    virtual void getNearFar(float& nearOut, float& farOut) const;

    // A view-space box (min and max corners): inside when every corner is
    // (the volume is convex), outside when its bounding sphere is, else
    // intersecting.
    virtual s32 classifyBox(const Point3_float& min, const Point3_float& max) const;

protected:
    [[noreturn]] static void unsupported(const char* operation);
};

class OrthoFrustum : public Frustum {
public:
    Point3_float project(float x, float y, float z) const override;
    Point3_float unproject(float x, float y, float z) const override;
    void makeProjectionSignedDepth(Matrix_float& out) const override;
    void makeProjection(Matrix_float& out) const override;
    void makeProjectionRotated(Matrix_float& out) const override;
    void makeProjectionSignedDepthRotated(Matrix_float& out) const override;
    void getCorners(Point3_float out[8]) const override;
    bool containsPoint(const Point3_float& p) const override;
    s32 classifySphere(const Point3_float& centre, float radius) const override;
    void getNearFar(float& nearOut, float& farOut) const override;

    // The six values in record order.
    void copyValues(const OrthoFrustum& o);

    float left = 0, right = 0, bottom = 0, top = 0, near = 0, far = 0;
};

class PerspectiveFrustum : public Frustum {
public:
    Point3_float project(float x, float y, float z) const override;
    Point3_float unproject(float x, float y, float z) const override;
    void makeProjectionSignedDepth(Matrix_float& out) const override;
    void makeProjection(Matrix_float& out) const override;
    void makeProjectionRotated(Matrix_float& out) const override;
    void makeProjectionSignedDepthRotated(Matrix_float& out) const override;
    void getCorners(Point3_float out[8]) const override;
    void getBoundingSphere(float out[4]) const override;
    bool containsPoint(const Point3_float& p) const override;
    s32 classifySphere(const Point3_float& centre, float radius) const override;
    void getNearFar(float& nearOut, float& farOut) const override;

    // Each setter ends by recomputing the derived terms.
    void set(float fov, float aspect, float zNear, float zFar);
    void setFov(float fov);
    // The horizontal field of view that gives this vertical one.
    void setVerticalFov(float verticalFov);
    // The horizontal field of view stays.
    void setAspect(float aspect);
    void updateDerived();
    // The eight values (derived terms copied, not recomputed).
    void copyValues(const PerspectiveFrustum& o);

    float fov = 0;    // full horizontal field of view, radians
    float aspect = 0; // width / height
    float near = 0, far = 0;
    float xScale = 0, yScale = 0, xNorm = 0, yNorm = 0;

protected:
    // The perspective point and sphere tests with every plane pushed out by m.
    bool containsPointMargin(const Point3_float& p, float m) const;
    s32 classifySphereMargin(const Point3_float& c, float r) const;
};

class MarginPerspectiveFrustum : public PerspectiveFrustum {
public:
    bool containsPoint(const Point3_float& p) const override;
    s32 classifySphere(const Point3_float& centre, float radius) const override;

    float margin = 0;
};

// Adds the stereo terms to the projection as m20 and m30.
class StereoPerspectiveFrustum : public PerspectiveFrustum {
public:
    void makeProjectionSignedDepth(Matrix_float& out) const override;
    void makeProjection(Matrix_float& out) const override;
    void makeProjectionRotated(Matrix_float& out) const override;
    void makeProjectionSignedDepthRotated(Matrix_float& out) const override;
    // The eight perspective values and the two stereo terms.
    void copyStereoValues(const StereoPerspectiveFrustum& o);
    void setStereo(float shift, float offset)
    {
        stereoShift = shift;
        stereoOffset = offset;
    }

    float stereoShift = 0, stereoOffset = 0;
};

class StereoMarginPerspectiveFrustum : public MarginPerspectiveFrustum {
public:
    void makeProjectionSignedDepth(Matrix_float& out) const override;
    void makeProjection(Matrix_float& out) const override;
    void makeProjectionRotated(Matrix_float& out) const override;
    void makeProjectionSignedDepthRotated(Matrix_float& out) const override;
    void setStereo(float shift, float offset)
    {
        stereoShift = shift;
        stereoOffset = offset;
    }

    float stereoShift = 0, stereoOffset = 0;
};

// The held frustum's projection with its near plane replaced by clipPlane
// (view space; the kept region on its positive side).
class ObliquePerspectiveFrustum : public Frustum {
public:
    void makeProjectionSignedDepth(Matrix_float& out) const override;
    void makeProjection(Matrix_float& out) const override;
    s32 classifySphere(const Point3_float& centre, float radius) const override;
    s32 classifyBox(const Point3_float& min, const Point3_float& max) const override;
    void getNearFar(float& nearOut, float& farOut) const override;
    void setClipPlane(float a, float b, float c, float d);

    PerspectiveFrustum held;
    float clipPlane[4] = {0, 0, 0, 0};
};

class ObliqueStereoPerspectiveFrustum : public Frustum {
public:
    void makeProjectionSignedDepth(Matrix_float& out) const override;
    void makeProjection(Matrix_float& out) const override;
    s32 classifySphere(const Point3_float& centre, float radius) const override;
    s32 classifyBox(const Point3_float& min, const Point3_float& max) const override;
    void getNearFar(float& nearOut, float& farOut) const override;
    void setClipPlane(float a, float b, float c, float d);

    StereoPerspectiveFrustum held;
    float clipPlane[4] = {0, 0, 0, 0};
};

// Replaces the third column of a projection m for the oblique clip plane;
// signedDepth selects the -1..1 form.
void qdObliqueClip(Matrix_float& m, const float plane[4], bool signedDepth);

} // namespace Qd::Fp
