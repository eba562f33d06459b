/*
 * Prepares the collision shapes for fast contact tests: meshes of triangles, spheres and polyline
 * ball paths. buildTriangle turns a corner and two edges into a record with barycentric duals, a
 * plane and a padded bounding sphere, and hullOf derives outward-rounded half-spaces from that
 * finished record. A mesh-local point finds its candidate triangles through gridCellOf and cellAt,
 * whose lists live in the mesh's pool. Radii pass through setBoundingRadius, which keeps the
 * squared bounds in step with them.
 */
#include "physics/shape.h"

#include "engine/core/geometry.h"
#include "engine/core/math.h"
#include "engine/core/vector_double.h"
#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"

#include <cmath>
#include <cstring>

namespace Physics {

namespace {

float readFloatBits(u32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

using Qd::Point3_double;
using Qd::qdDoubleCross;
using Qd::qdDoubleDot;
using Qd::qdDoubleOf;
using Qd::qdDoubleSub;

// The float nearest above (below) a double, so a rounded bound still holds.
float roundedUp(double v)
{
    // The conversion may land below v; one step to the next float is then enough to reach or pass
    // it.
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, Qd::kFloatMax) : f;
}
float roundedDown(double v)
{
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -Qd::kFloatMax) : f;
}

} // namespace

Collidable::~Collidable() = default;

// Defaults for a shape without saved state: nothing is read and nothing written, so the two stay
// matched. Mesh relies on them, while Sphere overrides both.
bool Collidable::readState(Qd::InputStream&) { return true; }
void Collidable::writeState(Qd::OutputStream&) const {}

void Collidable::setBoundingRadius(float r)
{
    // The bounds are stored squared so that they compare with squared distances, without a root.
    // For r = 0.0865 the contact bound is 0.1 squared, or 0.01.
    boundingRadius = r;
    contactBound = (r + kBallRadius) * (r + kBallRadius);
    nearBound = (r + 2.0f * kBallRadius) * (r + 2.0f * kBallRadius);
}

Sphere::Sphere(float r, s32 k) : radius(r), kind(k) { setBoundingRadius(r); }

bool Sphere::readState(Qd::InputStream& in)
{
    u8 b[4];
    if (in.read(b, 4) != 4)
        return false;
    // Assembled low byte first, whatever the host's byte order. Each byte is widened before its
    // shift, since shifting a promoted u8 by 24 could reach the sign bit of an int.
    const float r = readFloatBits(u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24);
    // A radius the collision tests cannot use refuses the record.
    if (!(r >= 0.0f && r <= kMaxSphereRadius))
        return false;
    // Stored only after the length and range tests, so a refused record leaves the sphere
    // unchanged. NaN is refused too, because it fails both comparisons.
    radius = r;
    setBoundingRadius(radius);
    return true;
}

void Sphere::writeState(Qd::OutputStream& out) const
{
    u32 bits;
    std::memcpy(&bits, &radius, sizeof bits);
    // Mirrors readState: a radius of 1.0, bits 0x3F800000, goes out as 00 00 80 3F.
    const u8 b[4] = {u8(bits), u8(bits >> 8), u8(bits >> 16), u8(bits >> 24)};
    out.write(b, 4);
}

bool Mesh::hasNonCollidingKinds() const
{
    for (const Triangle& t : triangles)
        if (t.kind < kFirstCollidingKind)
            return true;
    return false;
}

bool Mesh::hasMaterialKinds() const
{
    for (const Triangle& t : triangles)
        if (t.kind >= kFirstCollidingKind)
            return true;
    return false;
}

void Mesh::clear()
{
    triangles.freeStorage();
    bounds.freeStorage();
    hulls.freeStorage();
    pool.freeStorage();
    cells.freeStorage();
    cellSize = inverseCellSize = 0.0f;
    // With zero dimensions the grid test fails for every point, so cellAt returns null before it
    // touches the freed cell array.
    nx = ny = nz = 0;
    gridOrigin = gridFarCorner = Point3_float();
    setBoundingRadius(0.0f);
}

void Mesh::buildTriangle(Triangle& t, const Point3_float& a, const Point3_float& e1, const Point3_float& e2)
{
    t.a = a;
    t.e1 = e1;
    t.e2 = e2;
    const float e11 = e1.dot(e1), e22 = e2.dot(e2), e12 = e1.dot(e2);
    // The squared length of e1 x e2. With e1 = (2,0,0) and e2 = (0,4,0) it is 4 * 16 - 0 = 64,
    // dual1 is (0.5,0,0) and dual2 is (0,0.25,0), so each dual gives 1 on its own edge and 0 on
    // the other.
    const float d = e11 * e22 - e12 * e12;
    t.dual1 = e1.scale(e22).subtract(e2.scale(e12)).divide(d);
    t.dual2 = e2.scale(e11).subtract(e1.scale(e12)).divide(d);
    t.e1Scaled = e1.divide(e11);
    t.e2Scaled = e2.divide(e22);
    const Point3_float e1m2 = e1.subtract(e2);
    t.e12Scaled = e1m2.divide(e1m2.dot(e1m2));
    Point3_float n = cross(e1, e2);
    n.normalize();
    t.normal = n;
    t.plane = n.dot(a);
    const Qd::BoundingSphere s = Qd::qdTriangleBoundingSphere(a, a.add(e2), a.add(e1), 0.03f);
    t.sphereCentre = s.centre;
    t.sphereBound = (s.radius + kBallRadius) * (s.radius + kBallRadius);
}

TriangleHull Mesh::hullOf(const Triangle& t)
{
    TriangleHull h;
    // The corners the closest-point search reaches, in double (exact sums of floats).
    const Point3_double a = qdDoubleOf(t.a);
    const Point3_double v[3] = {a, {a.x + t.e1.x, a.y + t.e1.y, a.z + t.e1.z},
                                {a.x + t.e2.x, a.y + t.e2.y, a.z + t.e2.z}};
    const Point3_double n0 = qdDoubleOf(t.normal);
    const double nn = qdDoubleDot(n0, n0);
    const double e1 = qdDoubleDot(qdDoubleOf(t.e1), qdDoubleOf(t.e1));
    const double e2 = qdDoubleDot(qdDoubleOf(t.e2), qdDoubleOf(t.e2));
    // The squared area over e1 * e2 is the squared sine of the angle at A, so the limit is a sine
    // of one millionth at any triangle size. Both tests are negated so that NaN also ends in the
    // all-holding hull.
    const Point3_double area = qdDoubleCross(qdDoubleOf(t.e1), qdDoubleOf(t.e2));
    // A sliver or a point: the hull that holds everything.
    if (!(nn > 0.5) || !(qdDoubleDot(area, area) > 1e-12 * e1 * e2))
        return h;
    const double s = 1.0 / std::sqrt(nn);
    const Point3_double n = {n0.x * s, n0.y * s, n0.z * s};
    // The slab along the record's normal, which the search's plane test uses.
    double lo = qdDoubleDot(n0, v[0]), hi = lo;
    for (const Point3_double& p : v) {
        lo = std::fmin(lo, qdDoubleDot(n0, p));
        hi = std::fmax(hi, qdDoubleDot(n0, p));
    }
    h.low = roundedDown(lo);
    h.high = roundedUp(hi);
    for (int i = 0; i < 3; ++i) {
        const Point3_double& p = v[i];
        const Point3_double& q = v[(i + 1) % 3];
        const Point3_double& opposite = v[(i + 2) % 3];
        // Lies in the triangle's plane, perpendicular to the edge; the sign is then chosen to
        // point away from the opposite corner. For corners (0,0,0), (1,0,0), (0,1,0) and normal
        // +z, edge 0 gives (0,-1,0) with offset 0.
        Point3_double m = qdDoubleCross(qdDoubleSub(q, p), n);
        const double len = std::sqrt(qdDoubleDot(m, m));
        // A zero-length edge keeps its default plane, 0 <= 1, which holds everywhere.
        if (!(len > 0.0))
            continue;
        m = {m.x / len, m.y / len, m.z / len};
        if (qdDoubleDot(m, qdDoubleSub(opposite, p)) > 0.0)
            m = {-m.x, -m.y, -m.z};
        double offset = qdDoubleDot(m, v[0]);
        for (const Point3_double& c : v)
            offset = std::fmax(offset, qdDoubleDot(m, c));
        h.edges[i][0] = float(m.x);
        h.edges[i][1] = float(m.y);
        h.edges[i][2] = float(m.z);
        h.edges[i][3] = roundedUp(offset);
    }
    return h;
}

// Runs from cheap to exact: distance to the plane, bounding sphere, then closest point. The sphere
// bound has kBallRadius built in rather than r, so r must not exceed kBallRadius.
bool Mesh::sphereTouchesTriangle(const Triangle& t, const Point3_float& p, float r)
{
    if (absolute(t.plane - t.normal.dot(p)) > r)
        return false;
    if (p.subtract(t.sphereCentre).lengthSquared() > t.sphereBound)
        return false;
    return closestPointOnTriangle(t, p).subtract(p).lengthSquared() <= r * r;
}

bool gridCellOf(const Point3_float& l, const Point3_float& origin, float inv, s32 nx, s32 ny, s32 nz, s32& cell)
{
    const float dx = l.x - origin.x, dy = l.y - origin.y, dz = l.z - origin.z;
    const float fx = dx * inv, fy = dy * inv, fz = dz * inv;
    // Compared as floats first: a far point must not reach the integer conversion.
    if (!(dx >= 0.0f && dy >= 0.0f && dz >= 0.0f && fx < float(nx) && fy < float(ny) && fz < float(nz)))
        return false;
    const s32 kx = s32(fx), ky = s32(fy), kz = s32(fz);
    if (kx >= nx || ky >= ny || kz >= nz)
        return false;
    // With nx = 4 and ny = 3, cell (1,2,1) is 1 + (2 + 3 * 1) * 4 = 21.
    cell = kx + (ky + ny * kz) * nx;
    return true;
}

const u16* Mesh::cellAt(const Point3_float& local) const
{
    s32 cell;
    if (!gridCellOf(local, gridOrigin, inverseCellSize, nx, ny, nz, cell))
        return nullptr;
    return cells[cell];
}

void BallPath::build(const Point3_float* points, s32 count)
{
    segments.clear();
    for (s32 i = 0; i + 1 < count; ++i) {
        BallPathSegment s;
        s.start = points[i];
        // A repeated point still makes a segment, of length 0, so segment i keeps starting at
        // point i.
        const Point3_float d = points[i + 1].subtract(points[i]);
        s.length = squareRoot(d.lengthSquared());
        s.direction = d.safeNormalized();
        segments.append(s);
    }
}

} // namespace Physics
