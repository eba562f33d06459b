// Camera nodes: a transformable whose world matrix places the eye and whose
// embedded frustum shapes the view volume. The cached inverse of the world
// matrix is the view matrix (change bit 3 marks it stale). Orthographic and
// perspective cameras are loaded from models; the oblique and stereo kinds
// are built by code for mirror and stereoscopic passes.
#pragma once
#include "engine/scene/frustum.h"
#include "engine/scene/transformable.h"

namespace Qd {
class TypeCreator;
}

namespace Qd::Fp {

inline constexpr u32 kChangedView = 0x8;
// The animation handle of a perspective camera's field of view.
inline constexpr s32 kCameraFovHandle = 1024;

class Camera;

// The camera side of a render list (RenderList implements it): a camera node
// that a model adds to a list enters the list's camera array, and leaves it
// when the model is removed.
class RenderListCameras {
public:
    // Appends once; the camera's position.
    virtual s32 addCamera(Camera* camera) = 0;
    // Removes it, closing the gap; one that is not listed is refused (and
    // said so).
    virtual void removeCamera(Camera* camera) = 0;

protected:
    ~RenderListCameras() = default;
};

class Camera : public Transformable {
public:
    Camera() = default;
    Camera(InputStream& in, ObjectTable& table) : Transformable(in, table) {}

    // A render list's model walk: the camera enters or leaves the list's
    // camera array instead of forwarding to a renderable (it has none).
    void addToRenderList(void* list) override;
    void removeFromRenderList(void* list) override;

    virtual Frustum& getFrustum() = 0;
    // World point to normalised device coordinates (signed depth).
    Point3_float projectWorldPoint(float x, float y, float z);
    // Normalised device coordinates (signed depth) to a world point.
    Point3_float unprojectToWorld(float x, float y, float z);
    // Culling against the frustum; the perspective kind only.
    // A sphere in an object's space placed by m: centre through m, radius by
    // m's largest axis scale.
    virtual s32 classifyBoundingSphere(const Matrix_float& m, const Point3_float& centre, float radius);
    virtual s32 classifyWorldSphere(const Point3_float& centre, float radius);
    virtual bool containsWorldPoint(const Point3_float& p);
    // Orthographic and perspective kinds only.
    virtual void setAspectKeepWidth(float aspect);
    virtual void setAspectKeepHeight(float aspect);

    // The inverse world matrix, brought up to date first.
    const Matrix_float& getViewMatrix();
    Point3_float worldToView(const Point3_float& p);

protected:
    [[noreturn]] static void unsupported(const char* operation);
    // Mirror placement: this camera's local matrix := source world x
    // reflection in the plane, marked changed. The plane is negated in place.
    void placeMirrored(Camera& source, float plane[4]);
    // Unmirrored: this camera takes the source's world placement.
    void placeLike(Camera& source);
    // The world plane carried into this camera's view space.
    void planeToView(const float world[4], float out[4]);

private:
    Matrix_float m_view;
};

class OrthoCamera : public Camera {
public:
    OrthoCamera();
    // The transformable record, then left, right, bottom, top, near, far.
    OrthoCamera(InputStream& in, ObjectTable& table);

    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    Frustum& getFrustum() override { return frustum; }
    void setAspectKeepWidth(float aspect) override;
    void setAspectKeepHeight(float aspect) override;
    void setProjection(float l, float r, float b, float t, float zNear, float zFar);

    OrthoFrustum frustum;
};

class PerspectiveCamera : public Camera {
public:
    PerspectiveCamera();
    // The transformable record, then fov, aspect, near, far.
    PerspectiveCamera(InputStream& in, ObjectTable& table);

    // Handle 1024: the field of view; else the transformable's handling.
    void setFloat(s32 handle, float value) override;
    bool hasProperty(AnimatableSetter setter, s32 handle) const override;
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    Frustum& getFrustum() override { return frustum; }
    PerspectiveFrustum& getPerspectiveFrustum() { return frustum; }
    s32 classifyBoundingSphere(const Matrix_float& m, const Point3_float& centre, float radius) override;
    s32 classifyWorldSphere(const Point3_float& centre, float radius) override;
    bool containsWorldPoint(const Point3_float& p) override;
    void setAspectKeepWidth(float aspect) override;
    void setAspectKeepHeight(float aspect) override;
    void setProjection(float fov, float aspect, float zNear, float zFar) { frustum.set(fov, aspect, zNear, zFar); }
    // destination := source mirrored in the world plane (no clip plane).
    static void setMirrored(Camera& source, PerspectiveCamera& destination, const float plane[4]);

    PerspectiveFrustum frustum;
};

class ObliquePerspectiveCamera : public Camera {
public:
    ObliquePerspectiveCamera();
    Space* clone(u32, ObjectTable&, ObjectTable&) const override { unsupported("clone"); }
    Frustum& getFrustum() override { return frustum; }
    PerspectiveFrustum& getPerspectiveFrustum() { return frustum.held; }
    void setClipPlane(float a, float b, float c, float d) { frustum.setClipPlane(a, b, c, d); }
    // The mirror image of a perspective source, clipped at the world plane.
    void setMirrored(PerspectiveCamera& source, const float plane[4]);
    // The source's placement and frustum unmirrored, clipped at the plane.
    void setFromCamera(PerspectiveCamera& source, const float plane[4]);

    ObliquePerspectiveFrustum frustum;
};

class StereoPerspectiveCamera : public Camera {
public:
    StereoPerspectiveCamera();
    Space* clone(u32, ObjectTable&, ObjectTable&) const override { unsupported("clone"); }
    Frustum& getFrustum() override { return frustum; }
    PerspectiveFrustum& getPerspectiveFrustum() { return frustum; }
    // Keeps its own stereo terms.
    static void setMirrored(Camera& source, StereoPerspectiveCamera& destination, const float plane[4]);

    StereoPerspectiveFrustum frustum;
};

class StereoMarginPerspectiveCamera : public Camera {
public:
    StereoMarginPerspectiveCamera();
    Space* clone(u32, ObjectTable&, ObjectTable&) const override { unsupported("clone"); }
    Frustum& getFrustum() override { return frustum; }
    PerspectiveFrustum& getPerspectiveFrustum() { return frustum; }

    StereoMarginPerspectiveFrustum frustum;
};

class ObliqueStereoPerspectiveCamera : public Camera {
public:
    ObliqueStereoPerspectiveCamera();
    Space* clone(u32, ObjectTable&, ObjectTable&) const override { unsupported("clone"); }
    Frustum& getFrustum() override { return frustum; }
    PerspectiveFrustum& getPerspectiveFrustum() { return frustum.held; }
    void setClipPlane(float a, float b, float c, float d) { frustum.setClipPlane(a, b, c, d); }
    void setFromCamera(StereoPerspectiveCamera& source, const float plane[4]);
    // clipOffset is added to the negated plane distance.
    void setMirrored(StereoPerspectiveCamera& source, const float plane[4], float clipOffset);

    ObliqueStereoPerspectiveFrustum frustum;
};

const TypeCreator& qdOrthoCameraCreator();
const TypeCreator& qdPerspectiveCameraCreator();

} // namespace Qd::Fp
