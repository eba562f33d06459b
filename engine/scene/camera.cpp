/*
 * Implements camera nodes, which pair a placement in the world with a frustum. World points pass
 * through a cached inverse of the world matrix into view space, and from there into the frustum
 * for projection or culling. Loaded cameras read the node record and then their projection values.
 * Mirror and stereo cameras built by code can take placement and frustum values from a source
 * camera, and the oblique ones then carry a clip plane into their own view space. Operations that
 * a camera kind does not support end the program.
 */
#include "engine/scene/camera.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/math.h"
#include "engine/io/input_stream.h"
#include "engine/scene/camera_math.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

// ---- Camera.

// The list is a RenderList; only its camera side is reached, through its
// interface, so nothing of the list's library is linked from here.
void Camera::addToRenderList(void* list)
{
    // list must hold the address of a RenderList object. Casting to that type first lets the
    // conversion to the camera interface apply any base class offset, which a direct cast from
    // void would miss.
    RenderListCameras& cameras = *static_cast<RenderList*>(list);
    cameras.addCamera(this);
}

void Camera::removeFromRenderList(void* list)
{
    RenderListCameras& cameras = *static_cast<RenderList*>(list);
    cameras.removeCamera(this);
}

void Camera::unsupported(const char* operation)
{
    std::fprintf(stderr, "fatal: camera operation %s is not available for this kind\n", operation);
    std::abort();
}

const Matrix_float& Camera::getViewMatrix()
{
    // Fetched before the flag is tested, so that a view change flagged while the world matrix is
    // brought up to date is still seen in this call.
    const Matrix_float& world = getWorldMatrix();
    if (changeFlags & kChangedView) {
        world.invert(m_view);
        // Clears only the view bit; until it is set again, later calls return the cached inverse.
        changeFlags &= ~kChangedView;
    }
    return m_view;
}

Point3_float Camera::worldToView(const Point3_float& p) { return getViewMatrix().transformPoint(p); }

Point3_float Camera::projectWorldPoint(float x, float y, float z)
{
    const Point3_float v = worldToView({x, y, z});
    return getFrustum().project(v.x, v.y, v.z);
}

Point3_float Camera::unprojectToWorld(float x, float y, float z)
{
    // The steps of projectWorldPoint in reverse: undo the projection, then leave view space
    // through the world matrix, the inverse of the view matrix.
    const Point3_float v = getFrustum().unproject(x, y, z);
    return getWorldMatrix().transformPoint(v);
}

s32 Camera::classifyBoundingSphere(const Matrix_float&, const Point3_float&, float)
{
    unsupported("classifyBoundingSphere");
}
s32 Camera::classifyWorldSphere(const Point3_float&, float) { unsupported("classifyWorldSphere"); }
bool Camera::containsWorldPoint(const Point3_float&) { unsupported("containsWorldPoint"); }
void Camera::setAspectKeepWidth(float) { unsupported("setAspectKeepWidth"); }
void Camera::setAspectKeepHeight(float) { unsupported("setAspectKeepHeight"); }

void Camera::placeMirrored(Camera& source, float plane[4])
{
    // Negating all four terms describes the same plane with its normal turned round. The change
    // stays in the caller's array, and the oblique setMirrored methods go on to use the negated
    // plane for clipping.
    for (int i = 0; i < 4; ++i)
        plane[i] = -plane[i];
    const Matrix_float& sw = source.getWorldMatrix();
    Matrix_float reflection;
    reflection.makeReflection({plane[0], plane[1], plane[2]}, plane[3]);
    Matrix_float placed;
    placed.multiply(sw, reflection);
    ownLocalMatrix = placed;
    // Without this mark the cached view matrix could go on describing the former placement.
    markChangedIfNeeded(kChangedLocal);
}

void Camera::placeLike(Camera& source)
{
    // A world matrix goes into the local slot, so the two placements agree only if no parent adds
    // a transform of its own.
    ownLocalMatrix = source.getWorldMatrix();
    markChangedIfNeeded(kChangedLocal);
}

void Camera::planeToView(const float world[4], float out[4])
{
    Matrix_float carry;
    // Uses the camera's current view matrix, so the camera must be placed before its clip plane is
    // converted.
    carry.makePlaneTransform(getViewMatrix());
    for (int i = 0; i < 4; ++i)
        out[i] = world[i];
    carry.transformVector4(out);
}

namespace {

void readFloats(InputStream& in, float* out, int count, const char* what)
{
    for (int i = 0; i < count; ++i) {
        if (!in.tryReadUInt32(out[i]))
            throw SceneLoadError(std::string("short read in the ") + what + " of a camera");
        // Stops NaN and infinity at load time, before they can spread through the matrices. Zero
        // and negative values pass.
        if (!std::isfinite(out[i]))
            throw SceneLoadError(std::string("a camera's ") + what + " is not finite");
    }
}

} // namespace

// ---- Orthographic.

OrthoCamera::OrthoCamera() { m_typeInfo = &qdSceneType(SceneType::OrthoCamera); }

OrthoCamera::OrthoCamera(InputStream& in, ObjectTable& table) : Camera(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::OrthoCamera);
    float v[6];
    // The base constructor has already consumed the transformable record, so the stream stands at
    // the six projection values, in setProjection's argument order.
    readFloats(in, v, 6, "orthographic projection");
    setProjection(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void OrthoCamera::setProjection(float l, float r, float b, float t, float zNear, float zFar)
{
    frustum.left = l;
    frustum.right = r;
    frustum.bottom = b;
    frustum.top = t;
    frustum.near = zNear;
    frustum.far = zFar;
}

Space* OrthoCamera::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* c = new OrthoCamera();
    copyTransformable(*c, copyFlags);
    c->frustum.copyValues(frustum);
    return c;
}

void OrthoCamera::setAspectKeepWidth(float aspect)
{
    // Height follows from width: left -8, right 8 and aspect 2 give bottom -4 and top 4. The
    // former bottom and top are discarded, and aspect must not be 0.
    frustum.bottom = frustum.left / aspect;
    frustum.top = frustum.right / aspect;
}

void OrthoCamera::setAspectKeepHeight(float aspect)
{
    // The opposite direction: bottom -4, top 4 and aspect 2 give left -8 and right 8.
    frustum.left = frustum.bottom * aspect;
    frustum.right = frustum.top * aspect;
}

// ---- Perspective.

PerspectiveCamera::PerspectiveCamera() { m_typeInfo = &qdSceneType(SceneType::PerspectiveCamera); }

PerspectiveCamera::PerspectiveCamera(InputStream& in, ObjectTable& table) : Camera(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::PerspectiveCamera);
    float v[4];
    readFloats(in, v, 4, "perspective projection");
    frustum.set(v[0], v[1], v[2], v[3]);
}

void PerspectiveCamera::setFloat(s32 handle, float value)
{
    if (handle == kCameraFovHandle) {
        frustum.setFov(value);
        return;
    }
    Camera::setFloat(handle, value);
}

bool PerspectiveCamera::hasProperty(AnimatableSetter setter, s32 handle) const
{
    // Must accept the same handle as setFloat, because a channel is connected only to properties
    // reported here.
    return (setter == AnimatableSetter::Float && handle == kCameraFovHandle) || Camera::hasProperty(setter, handle);
}

Space* PerspectiveCamera::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* c = new PerspectiveCamera();
    copyTransformable(*c, copyFlags);
    c->frustum.copyValues(frustum);
    return c;
}

s32 PerspectiveCamera::classifyBoundingSphere(const Matrix_float& m, const Point3_float& centre, float radius)
{
    // Uneven scaling turns the sphere into an ellipsoid, and the largest axis scale gives a sphere
    // that still encloses it: radius 2 under scales 1, 3 and 2 becomes 6. The radius is not
    // rescaled for the view step, which presumes a camera without scale.
    const Point3_float world = m.transformPoint(centre);
    return frustum.classifySphere(worldToView(world), radius * qdMaxAxisScale(m));
}

s32 PerspectiveCamera::classifyWorldSphere(const Point3_float& centre, float radius)
{
    return frustum.classifySphere(worldToView(centre), radius);
}

bool PerspectiveCamera::containsWorldPoint(const Point3_float& p) { return frustum.containsPoint(worldToView(p)); }

void PerspectiveCamera::setAspectKeepWidth(float aspect) { frustum.setAspect(aspect); }

void PerspectiveCamera::setAspectKeepHeight(float aspect)
{
    // The tangent of half the vertical angle, taken before setAspect changes the ratio it depends
    // on. A fov of 90 degrees with aspect 2 gives 1 / 2 = 0.5, so the vertical angle put back
    // below is 2 * atan(0.5), about 53 degrees.
    const float t = qdTan(frustum.fov / 2.0f) / frustum.aspect;
    frustum.setAspect(aspect);
    frustum.setVerticalFov(2.0f * std::atan(t));
}

void PerspectiveCamera::setMirrored(Camera& source, PerspectiveCamera& destination, const float plane[4])
{
    // A copy, because placeMirrored negates its argument in place.
    float p[4] = {plane[0], plane[1], plane[2], plane[3]};
    destination.placeMirrored(source, p);
    // The cast is unchecked: source's getFrustum must return a PerspectiveFrustum or a type
    // derived from it.
    destination.frustum.copyValues(static_cast<PerspectiveFrustum&>(source.getFrustum()));
}

// ---- Cameras built by code.

ObliquePerspectiveCamera::ObliquePerspectiveCamera()
{
    m_typeInfo = &qdSceneType(SceneType::ObliquePerspectiveCamera);
}

void ObliquePerspectiveCamera::setMirrored(PerspectiveCamera& source, const float plane[4])
{
    float p[4] = {plane[0], plane[1], plane[2], plane[3]};
    placeMirrored(source, p);
    frustum.held.copyValues(source.frustum);
    // Comes last because it needs both results of placeMirrored: the new placement and the negated
    // p.
    planeToView(p, frustum.clipPlane);
}

void ObliquePerspectiveCamera::setFromCamera(PerspectiveCamera& source, const float plane[4])
{
    placeLike(source);
    frustum.held.copyValues(source.frustum);
    // Nothing is mirrored here, so the plane keeps its sign.
    planeToView(plane, frustum.clipPlane);
}

StereoPerspectiveCamera::StereoPerspectiveCamera()
{
    m_typeInfo = &qdSceneType(SceneType::StereoPerspectiveCamera);
}

void StereoPerspectiveCamera::setMirrored(Camera& source, StereoPerspectiveCamera& destination, const float plane[4])
{
    float p[4] = {plane[0], plane[1], plane[2], plane[3]};
    destination.placeMirrored(source, p);
    destination.frustum.copyValues(static_cast<PerspectiveFrustum&>(source.getFrustum()));
}

StereoMarginPerspectiveCamera::StereoMarginPerspectiveCamera()
{
    m_typeInfo = &qdSceneType(SceneType::StereoMarginPerspectiveCamera);
}

ObliqueStereoPerspectiveCamera::ObliqueStereoPerspectiveCamera()
{
    m_typeInfo = &qdSceneType(SceneType::ObliqueStereoPerspectiveCamera);
}

void ObliqueStereoPerspectiveCamera::setFromCamera(StereoPerspectiveCamera& source, const float plane[4])
{
    placeLike(source);
    frustum.held.copyStereoValues(source.frustum);
    planeToView(plane, frustum.clipPlane);
}

void ObliqueStereoPerspectiveCamera::setMirrored(StereoPerspectiveCamera& source, const float plane[4], float clipOffset)
{
    float p[4] = {plane[0], plane[1], plane[2], plane[3]};
    placeMirrored(source, p);
    frustum.held.copyStereoValues(source.frustum);
    // Added after the placement, so the offset shifts the clip plane but not the reflection. A
    // plane distance of 5 with offset 0.5 becomes -5 + 0.5 = -4.5.
    p[3] += clipOffset;
    planeToView(p, frustum.clipPlane);
}

// ---- Creators.

const TypeCreator& qdOrthoCameraCreator()
{
    // Built once, on the first call, and kept until the program exits, so callers may hold on to
    // the reference.
    static const SceneNodeCreator<Space, OrthoCamera> creator;
    return creator;
}

const TypeCreator& qdPerspectiveCameraCreator()
{
    static const SceneNodeCreator<Space, PerspectiveCamera> creator;
    return creator;
}

} // namespace Qd::Fp
