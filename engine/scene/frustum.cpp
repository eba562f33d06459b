/*
 * Builds projection matrices and tests points, spheres and boxes against view volumes in camera
 * space, where the view looks along -z and near and far are positive distances. The base class
 * aborts on operations a kind does not provide, and builds its box test from the kind's own sphere
 * and point tests. The perspective kind keeps scales derived from its angle and aspect, which must
 * be refreshed when either changes. Stereo kinds replace two matrix cells after the projection is
 * built; oblique kinds wrap another frustum and rewrite its depth column.
 */
#include "engine/scene/frustum.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/math.h"
#include "engine/scene/camera_math.h"

namespace Qd::Fp {

namespace {

float sgn(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// Vectors are rows here, so row 2 is multiplied by z and row 3 is added as it is: x receives the
// terms shift * z + offset. The cells are overwritten, so this must come after the call that fills
// the matrix.
void addStereo(Matrix_float& m, float shift, float offset)
{
    m.m[2][0] = shift;
    m.m[3][0] = offset;
}

} // namespace

// ---- Frustum: the operations a kind lacks.

void Frustum::unsupported(const char* operation)
{
    // The abort below means control never comes back, which is why the stubs that follow return no
    // value.
    std::fprintf(stderr, "fatal: frustum operation %s is not available for this kind\n", operation);
    std::abort();
}

Point3_float Frustum::project(float, float, float) const { unsupported("project"); }
Point3_float Frustum::unproject(float, float, float) const { unsupported("unproject"); }
void Frustum::makeProjectionSignedDepth(Matrix_float&) const { unsupported("makeProjectionSignedDepth"); }
void Frustum::makeProjection(Matrix_float&) const { unsupported("makeProjection"); }
void Frustum::makeProjectionRotated(Matrix_float&) const { unsupported("makeProjectionRotated"); }
void Frustum::makeProjectionSignedDepthRotated(Matrix_float&) const { unsupported("makeProjectionSignedDepthRotated"); }
void Frustum::getCorners(Point3_float[8]) const { unsupported("getCorners"); }
void Frustum::getBoundingSphere(float[4]) const { unsupported("getBoundingSphere"); }
bool Frustum::containsPoint(const Point3_float&) const { unsupported("containsPoint"); }
s32 Frustum::classifySphere(const Point3_float&, float) const { unsupported("classifySphere"); }
void Frustum::getNearFar(float&, float&) const { unsupported("getNearFar"); }

s32 Frustum::classifyBox(const Point3_float& lo, const Point3_float& hi) const
{
    const Point3_float centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const float dx = hi.x - centre.x, dy = hi.y - centre.y, dz = hi.z - centre.z;
    const float radius = qdSqrt(dx * dx + dy * dy + dz * dz);
    // The sphere encloses the box, so if it is wholly outside or wholly inside, the box is too and
    // the corners need no test.
    const s32 sphere = classifySphere(centre, radius);
    if (sphere != kSphereIntersecting)
        return sphere;
    // In a convex volume, a box is inside once all eight corners are. One corner outside yields
    // only Intersecting, so a box that misses the volume may still be reported as touching it. The
    // bits of i choose the corner: 5 takes hi.x, lo.y, hi.z.
    for (int i = 0; i < 8; ++i) {
        const Point3_float corner{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
        if (!containsPoint(corner))
            return kSphereIntersecting;
    }
    return kSphereInside;
}

// ---- Orthographic.

void OrthoFrustum::copyValues(const OrthoFrustum& o)
{
    left = o.left;
    right = o.right;
    bottom = o.bottom;
    top = o.top;
    near = o.near;
    far = o.far;
}

Point3_float OrthoFrustum::project(float x, float y, float z) const
{
    // Each axis maps to -1..1. For depth, z = -near gives (0 - 0.5) * 2 = -1 and z = -far gives 1.
    // No pair of opposite sides may coincide, or the division is by zero.
    return {((x - left) / (right - left) - 0.5f) * 2.0f, ((y - bottom) / (top - bottom) - 0.5f) * 2.0f,
            ((near + z) / (near - far) - 0.5f) * 2.0f};
}

Point3_float OrthoFrustum::unproject(float x, float y, float z) const
{
    // The inverse of project: a depth of -1 gives 0 - near = -near, and 1 gives -far.
    return {left + (right - left) * (x + 1.0f) / 2.0f, bottom + (top - bottom) * (y + 1.0f) / 2.0f,
            (near - far) * (z + 1.0f) / 2.0f - near};
}

void OrthoFrustum::makeProjectionSignedDepth(Matrix_float& out) const
{
    out.makeOrthoSignedDepth(left, right, bottom, top, near, far);
}
void OrthoFrustum::makeProjection(Matrix_float& out) const { out.makeOrtho(left, right, bottom, top, near, far); }
void OrthoFrustum::makeProjectionRotated(Matrix_float& out) const
{
    out.makeOrthoRotated(left, right, bottom, top, near, far);
}
void OrthoFrustum::makeProjectionSignedDepthRotated(Matrix_float& out) const
{
    out.makeOrthoSignedDepthRotated(left, right, bottom, top, near, far);
}

void OrthoFrustum::getCorners(Point3_float out[8]) const
{
    // The near face comes first, and each face goes round from its top left corner. The
    // perspective kind starts at the lower left, so corner numbers do not correspond between the
    // two.
    const float depth[2] = {-near, -far};
    for (int face = 0; face < 2; ++face) {
        Point3_float* c = out + face * 4;
        c[0] = {left, top, depth[face]};
        c[1] = {right, top, depth[face]};
        c[2] = {right, bottom, depth[face]};
        c[3] = {left, bottom, depth[face]};
    }
}

bool OrthoFrustum::containsPoint(const Point3_float& p) const
{
    return left <= p.x && p.x <= right && bottom <= p.y && p.y <= top && -far <= p.z && p.z <= -near;
}

s32 OrthoFrustum::classifySphere(const Point3_float& c, float r) const
{
    // A sphere that just touches a side is not outside. Sides are tested one by one, so a sphere
    // close to an edge of the box can pass without reaching it.
    if (c.x + r < left || c.x - r > right || c.y + r < bottom || c.y - r > top || c.z - r > -near ||
        c.z + r < -far)
        return kSphereOutside;
    // No side rejected the sphere, so crossing a single one is enough. With left = -10 and r = 1,
    // a centre at x = -10.5 gets here, while -11.5 was outside.
    if (c.x - r < left || c.x + r > right || c.y - r < bottom || c.y + r > top || c.z + r > -near ||
        c.z - r < -far)
        return kSphereIntersecting;
    return kSphereInside;
}

void OrthoFrustum::getNearFar(float& nearOut, float& farOut) const
{
    nearOut = near;
    farOut = far;
}

// ---- Perspective.

void PerspectiveFrustum::set(float fovIn, float aspectIn, float zNear, float zFar)
{
    fov = fovIn;
    aspect = aspectIn;
    near = zNear;
    far = zFar;
    updateDerived();
}

void PerspectiveFrustum::setFov(float fovIn)
{
    fov = fovIn;
    updateDerived();
}

void PerspectiveFrustum::setVerticalFov(float verticalFov)
{
    // The stored angle is the horizontal one, in radians, so the vertical angle is converted with
    // the current aspect. At aspect 2, a vertical 90 degrees gives 2 * atan(1 * 2), about 127
    // degrees.
    fov = 2.0f * std::atan(qdTan(verticalFov / 2.0f) * aspect);
    updateDerived();
}

void PerspectiveFrustum::setAspect(float aspectIn)
{
    // The horizontal angle is kept, so the vertical one changes. Set the aspect before calling
    // setVerticalFov, not after.
    aspect = aspectIn;
    updateDerived();
}

// The scales are cotangents of the half angles. The side planes have normals such as (xScale, 0,
// 1), and xNorm and yNorm are their lengths, which turn a distance into the unnormalised units of
// the tests below. At 90 degrees, xScale is 1 and xNorm about 1.414. Near and far play no part.
void PerspectiveFrustum::updateDerived()
{
    xScale = 1.0f / qdTan(fov * 0.5f);
    yScale = xScale * aspect;
    xNorm = qdSqrt(xScale * xScale + 1.0f);
    yNorm = qdSqrt(yScale * yScale + 1.0f);
}

void PerspectiveFrustum::copyValues(const PerspectiveFrustum& o)
{
    fov = o.fov;
    aspect = o.aspect;
    near = o.near;
    far = o.far;
    xScale = o.xScale;
    yScale = o.yScale;
    xNorm = o.xNorm;
    yNorm = o.yNorm;
}

Point3_float PerspectiveFrustum::project(float x, float y, float z) const
{
    // Points in view have negative z, hence the minus signs. Depth is -1 at z = -near and 1 at z =
    // -far; z must not be 0.
    return {-xScale * x / z, -yScale * y / z, ((near + far) * z + 2.0f * near * far) / (z * (far - near))};
}

Point3_float PerspectiveFrustum::unproject(float x, float y, float z) const
{
    // Recovers the distance in front of the camera from the depth: -1 gives near and 1 gives far.
    // It is not linear: with near 1 and far 3, depth 0 gives 6 / 4 = 1.5.
    const float d = 2.0f * near * far / ((near - far) * z + near + far);
    return {d * x / xScale, d * y / yScale, -d};
}

void PerspectiveFrustum::makeProjectionSignedDepth(Matrix_float& out) const
{
    out.makePerspectiveSignedDepth(fov, aspect, near, far);
}
void PerspectiveFrustum::makeProjection(Matrix_float& out) const { out.makePerspective(fov, aspect, near, far); }
void PerspectiveFrustum::makeProjectionRotated(Matrix_float& out) const
{
    out.makePerspectiveRotated(fov, aspect, near, far);
}
void PerspectiveFrustum::makeProjectionSignedDepthRotated(Matrix_float& out) const
{
    out.makePerspectiveSignedDepthRotated(fov, aspect, near, far);
}

void PerspectiveFrustum::getCorners(Point3_float out[8]) const
{
    const float depth[2] = {near, far};
    for (int face = 0; face < 2; ++face) {
        const float h = depth[face];
        // Dividing by a scale multiplies by the tangent of the half angle, so the face grows with
        // its distance h.
        const float x = h / xScale, y = h / yScale;
        Point3_float* c = out + face * 4;
        c[0] = {-x, -y, -h};
        c[1] = {x, -y, -h};
        c[2] = {x, y, -h};
        c[3] = {-x, y, -h};
    }
}

void PerspectiveFrustum::getBoundingSphere(float out[4]) const
{
    const float n = near, f = far;
    // The squared distance of a corner from the view axis, per unit of depth squared: a corner at
    // depth h lies h * sqrt(k2) off the axis.
    const float k2 = 1.0f / (xScale * xScale) + 1.0f / (yScale * yScale);
    out[0] = 0.0f;
    out[1] = 0.0f;
    // If a sphere centred on the far face and passing through its corners also holds the near
    // corners, it is used. At 90 degrees, aspect 1, near 1 and far 3, k2 is 2 and 2 + 4 < 18, so
    // the centre is at z = -3 and the radius about 4.24.
    if (n * n * k2 + (n - f) * (n - f) < f * f * k2) {
        out[2] = -f;
        out[3] = f * qdSqrt(k2);
        return;
    }
    // Otherwise the centre is the point on the axis equally far from the near and far corners, and
    // the radius is its distance to a far corner.
    const float zc = -(k2 + 1.0f) * (f + n) / 2.0f;
    out[2] = zc;
    out[3] = qdSqrt((k2 + 1.0f) * f * f + zc * zc + 2.0f * f * zc);
}

bool PerspectiveFrustum::containsPointMargin(const Point3_float& p, float m) const
{
    // Moves each plane outwards by m. The side tests use unnormalised planes, so there m is
    // multiplied by the normal's length; with m = 0 this matches containsPoint.
    return -far - m <= p.z && p.z <= m - near && std::fabs(xScale * p.x) <= m * xNorm - p.z &&
           std::fabs(yScale * p.y) <= m * yNorm - p.z;
}

s32 PerspectiveFrustum::classifySphereMargin(const Point3_float& c, float r) const
{
    // The radius is scaled by the plane normals' lengths so that it can be compared with the
    // unnormalised values fx and hy.
    const float e = r * xNorm, fx = xScale * c.x, g = r * yNorm, hy = yScale * c.y;
    const float z = c.z;
    if (z - r > -near || z + r < -far)
        return kSphereOutside;
    // A point is within the left and right planes when z <= -|fx|; the sphere is outside when even
    // z - e exceeds that. At 90 degrees, with x = 2, z = -1 and r = 0.5, -1.707 > -2, so it is
    // outside.
    if (z - e > fx || z - e > -fx)
        return kSphereOutside;
    if (z - g > hy || z - g > -hy)
        return kSphereOutside;
    // Crossing near or far is reported only now, after the side planes have had their chance to
    // reject the sphere.
    if (z + r > -near || z - r < -far)
        return kSphereIntersecting;
    // Inside needs the whole sphere on the inner side of all four side planes; near and far have
    // been settled above.
    if (fx >= z + e && -fx >= z + e && hy >= z + g && -hy >= z + g)
        return kSphereInside;
    return kSphereIntersecting;
}

bool PerspectiveFrustum::containsPoint(const Point3_float& p) const
{
    return -far <= p.z && p.z <= -near && std::fabs(xScale * p.x) <= -p.z && std::fabs(yScale * p.y) <= -p.z;
}

s32 PerspectiveFrustum::classifySphere(const Point3_float& c, float r) const { return classifySphereMargin(c, r); }

void PerspectiveFrustum::getNearFar(float& nearOut, float& farOut) const
{
    nearOut = near;
    farOut = far;
}

// ---- Margin.

bool MarginPerspectiveFrustum::containsPoint(const Point3_float& p) const { return containsPointMargin(p, margin); }

s32 MarginPerspectiveFrustum::classifySphere(const Point3_float& c, float r) const
{
    // Tests an enlarged sphere: margin 1 and r = 2 count as radius 3. A sphere slightly outside
    // thus still intersects, while Inside requires the enlarged sphere to fit.
    return classifySphereMargin(c, margin + r);
}

// ---- Stereo.

void StereoPerspectiveFrustum::copyStereoValues(const StereoPerspectiveFrustum& o)
{
    // Brings the derived scales along too, so no update is needed afterwards.
    copyValues(o);
    stereoShift = o.stereoShift;
    stereoOffset = o.stereoOffset;
}

void StereoPerspectiveFrustum::makeProjectionSignedDepth(Matrix_float& out) const
{
    // The base call fills the whole matrix and would wipe the stereo cells, so it has to come
    // first.
    PerspectiveFrustum::makeProjectionSignedDepth(out);
    addStereo(out, stereoShift, stereoOffset);
}
void StereoPerspectiveFrustum::makeProjection(Matrix_float& out) const
{
    PerspectiveFrustum::makeProjection(out);
    addStereo(out, stereoShift, stereoOffset);
}
void StereoPerspectiveFrustum::makeProjectionRotated(Matrix_float& out) const
{
    PerspectiveFrustum::makeProjectionRotated(out);
    addStereo(out, stereoShift, stereoOffset);
}
void StereoPerspectiveFrustum::makeProjectionSignedDepthRotated(Matrix_float& out) const
{
    PerspectiveFrustum::makeProjectionSignedDepthRotated(out);
    addStereo(out, stereoShift, stereoOffset);
}

void StereoMarginPerspectiveFrustum::makeProjectionSignedDepth(Matrix_float& out) const
{
    // The margin affects only the containment tests; the matrix is the plain perspective one plus
    // the stereo cells.
    PerspectiveFrustum::makeProjectionSignedDepth(out);
    addStereo(out, stereoShift, stereoOffset);
}
void StereoMarginPerspectiveFrustum::makeProjection(Matrix_float& out) const
{
    PerspectiveFrustum::makeProjection(out);
    addStereo(out, stereoShift, stereoOffset);
}
void StereoMarginPerspectiveFrustum::makeProjectionRotated(Matrix_float& out) const
{
    PerspectiveFrustum::makeProjectionRotated(out);
    addStereo(out, stereoShift, stereoOffset);
}
void StereoMarginPerspectiveFrustum::makeProjectionSignedDepthRotated(Matrix_float& out) const
{
    PerspectiveFrustum::makeProjectionSignedDepthRotated(out);
    addStereo(out, stereoShift, stereoOffset);
}

// ---- Oblique.

void qdObliqueClip(Matrix_float& m, const float plane[4], bool signedDepth)
{
    // Replaces the near plane with the camera-space plane ax + by + cz + d = 0 by rewriting the
    // column that yields depth. The matrix must be a freshly built perspective one: the
    // denominator reads m[2][2] and m[3][2], which are overwritten below, so a second application
    // would start from wrong values.
    const float a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    // The plane evaluated at the far corner of the view that lies towards its normal, taken at z =
    // -1. Scaling by it puts that corner at depth 1. The plane must not pass through that corner,
    // or this is zero.
    const float denominator = a * (m.m[2][0] + sgn(a)) / m.m[0][0] + b * (m.m[2][1] + sgn(b)) / m.m[1][1] - c +
                              d * (1.0f + m.m[2][2]) / m.m[3][2];
    // Signed depth spans 2 units, from -1 to 1, instead of 1, hence the doubled scale. The 1 added
    // to the z term below then places points on the plane at -1; without it they land at 0.
    const float s = (signedDepth ? 2.0f : 1.0f) / denominator;
    m.m[0][2] = s * a;
    m.m[1][2] = s * b;
    m.m[2][2] = s * c + (signedDepth ? 1.0f : 0.0f);
    m.m[3][2] = s * d;
}

void ObliquePerspectiveFrustum::setClipPlane(float a, float b, float c, float d)
{
    clipPlane[0] = a;
    clipPlane[1] = b;
    clipPlane[2] = c;
    clipPlane[3] = d;
}

void ObliquePerspectiveFrustum::makeProjectionSignedDepth(Matrix_float& out) const
{
    // The held frustum rebuilds the matrix on each call, so the clip is applied exactly once. The
    // flag must match the depth range of the matrix just built.
    held.makeProjectionSignedDepth(out);
    qdObliqueClip(out, clipPlane, true);
}
void ObliquePerspectiveFrustum::makeProjection(Matrix_float& out) const
{
    held.makeProjection(out);
    qdObliqueClip(out, clipPlane, false);
}
// The tests use the held frustum and ignore the clip plane, so objects cut away by the plane are
// still reported as in view.
s32 ObliquePerspectiveFrustum::classifySphere(const Point3_float& c, float r) const { return held.classifySphere(c, r); }
s32 ObliquePerspectiveFrustum::classifyBox(const Point3_float& lo, const Point3_float& hi) const
{
    // Forwarded whole, so the corner checks run on the held frustum's own point test rather than
    // on this class.
    return held.classifyBox(lo, hi);
}
void ObliquePerspectiveFrustum::getNearFar(float& n, float& f) const { held.getNearFar(n, f); }

void ObliqueStereoPerspectiveFrustum::setClipPlane(float a, float b, float c, float d)
{
    clipPlane[0] = a;
    clipPlane[1] = b;
    clipPlane[2] = c;
    clipPlane[3] = d;
}

void ObliqueStereoPerspectiveFrustum::makeProjectionSignedDepth(Matrix_float& out) const
{
    // The held matrix already contains its stereo cells, so the horizontal shift enters the corner
    // computed in qdObliqueClip.
    held.makeProjectionSignedDepth(out);
    qdObliqueClip(out, clipPlane, true);
}
void ObliqueStereoPerspectiveFrustum::makeProjection(Matrix_float& out) const
{
    held.makeProjection(out);
    qdObliqueClip(out, clipPlane, false);
}
s32 ObliqueStereoPerspectiveFrustum::classifySphere(const Point3_float& c, float r) const
{
    return held.classifySphere(c, r);
}
s32 ObliqueStereoPerspectiveFrustum::classifyBox(const Point3_float& lo, const Point3_float& hi) const
{
    return held.classifyBox(lo, hi);
}
void ObliqueStereoPerspectiveFrustum::getNearFar(float& n, float& f) const { held.getNearFar(n, f); }

} // namespace Qd::Fp
