/*
 * Reads points and small float groups from a stream, compares them exactly, transforms points and
 * grows bounding volumes over arrays of them. The float readers share one helper that turns a
 * short read into a load error. The transformed growers move each position through the matrix
 * before adding it, so the volume must already be in the matrix's target space. With n at zero the
 * volume stays as it was.
 */
#include "engine/scene/point_array.h"

#include "engine/io/input_stream.h"
#include "engine/scene/type_info.h"

namespace Qd {

namespace {

void readFloats(InputStream& in, float* out, s32 n, const char* what)
{
    const s32 bytes = n * 4;
    if (in.read(out, bytes) != bytes)
        throw SceneLoadError(std::string("short read of ") + what);
}

} // namespace

void qdReadPoint3Array(InputStream& in, Point3_float* points, s32 n)
{
    // Reading three floats from &points[i].x needs x, y and z to lie next to each other in that
    // order.
    for (s32 i = 0; i < n; ++i)
        readFloats(in, &points[i].x, 3, "a point array");
}

void qdReadPair(InputStream& in, float out[2]) { readFloats(in, out, 2, "a pair"); }
void qdReadQuadruple(InputStream& in, float out[4]) { readFloats(in, out, 4, "a quadruple"); }

void qdReadSixWords(InputStream& in, u32 out[6])
{
    if (in.read(out, 24) != 24)
        throw SceneLoadError("short read of six words");
}

void qdReadPoint3(InputStream& in, Point3_float& p) { readFloats(in, &p.x, 3, "a point"); }

void qdReadCentredBox(InputStream& in, CentredBox3_float& box)
{
    readFloats(in, &box.centre.x, 3, "a box");
    readFloats(in, &box.halfExtent.x, 3, "a box");
}

bool qdPairEqual(const float a[2], const float b[2]) { return a[0] == b[0] && a[1] == b[1]; }
// Being the negation of qdPairEqual, this reports a pair holding NaN as different even from
// itself.
bool qdPairDifferent(const float a[2], const float b[2]) { return !qdPairEqual(a, b); }
bool qdPointEqual(const Point3_float& a, const Point3_float& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool qdPointDifferent(const Point3_float& a, const Point3_float& b) { return !qdPointEqual(a, b); }
bool qdQuadrupleEqual(const float a[4], const float b[4])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}
bool qdQuadrupleDifferent(const float a[4], const float b[4]) { return !qdQuadrupleEqual(a, b); }

Point3_float qdTransformPoint(const Point3_float& p, const Matrix_float& m)
{
    // The fourth matrix column is not read and nothing is divided by w, so the matrix must be
    // affine. With unit rows 0-2 and row 3 at (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Point3_float qdTransformDirection(const Point3_float& v, const Matrix_float& m)
{
    // Row 3 is left out, so translation has no effect. The result is not normalised, and a scaling
    // matrix changes its length.
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

void qdGrowBox(Box3_float& box, const Point3_float* positions, s32 n)
{
    for (s32 i = 0; i < n; ++i)
        qdBoxAddPoint(box, positions[i]);
}

void qdGrowBounds(Bounds3_float& bounds, const Point3_float* positions, s32 n)
{
    for (s32 i = 0; i < n; ++i)
        qdBoundsAddPoint(positions[i], bounds);
}

void qdGrowSphereSquared(Sphere_float& sphere, const Point3_float* positions, s32 n)
{
    // No square root is taken here; a caller that wants the real radius takes it after the last
    // point.
    for (s32 i = 0; i < n; ++i)
        qdSphereGrowSquared(positions[i], sphere);
}

void qdGrowBoxTransformed(Box3_float& box, const Point3_float* positions, s32 n, const Matrix_float& m)
{
    for (s32 i = 0; i < n; ++i)
        qdBoxAddPoint(box, qdTransformPoint(positions[i], m));
}

void qdGrowBoundsTransformed(Bounds3_float& bounds, const Point3_float* positions, s32 n, const Matrix_float& m)
{
    for (s32 i = 0; i < n; ++i)
        qdBoundsAddPoint(qdTransformPoint(positions[i], m), bounds);
}

void qdGrowSphereSquaredTransformed(Sphere_float& sphere, const Point3_float* positions, s32 n, const Matrix_float& m)
{
    for (s32 i = 0; i < n; ++i)
        qdSphereGrowSquared(qdTransformPoint(positions[i], m), sphere);
}

} // namespace Qd
