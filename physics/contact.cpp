/*
 * Finds, one ball at a time, the nearest approaching contact with a later ball or a body's
 * triangles, and marks the sensors the balls touch. findContact settles the ball-ball candidate
 * first; its measure becomes the limit that testCellTriangles must beat, using the triangle list
 * of the grid cell around the ball centre. Triangle distances are taken in the body's local frame
 * and accepted points go back to the world. Near-triangle sets stored on the ball let a barely
 * moved centre skip the full list. Sensor detection applies paths and constraints before testing,
 * and its wire test advances the sensor's own deflection.
 */
#include "physics/contact.h"

#include "engine/core/math.h"
#include "physics/world.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Physics {

namespace {

// sin(i pi / 76) rounded to six decimals; the cosine of step i is entry i + 38.
constexpr s32 kWireStepsPerQuarter = 38;
// A full turn is 4 * 38 = 152 steps. The extra quarter lets a cosine be read 38 entries further
// on: the last step used, 151, reads entry 189 of the 191.
constexpr s32 kWireTableSize = 4 * kWireStepsPerQuarter + kWireStepsPerQuarter + 1;

const float* wireSineTable()
{
    // Built once, on the first call. Rounding makes sin(pi) exactly 0, so step 38, a quarter turn,
    // has sine 1 and a cosine (entry 76) of 0.
    static const struct Table {
        float v[kWireTableSize];
        Table()
        {
            for (s32 i = 0; i < kWireTableSize; ++i)
                v[i] = float(std::round(std::sin(double(i) * 3.14159265358979323846 / 76.0) * 1e6) / 1e6);
        }
    } table;
    return table.v;
}

// The rows must be orthonormal: then three dot products undo the rotation without an inverse, and
// worldOf is the way back. Callers subtract the origin first.
Point3_float localOf(const Point3_float rows[3], const Point3_float& d)
{
    return {rows[0].dot(d), rows[1].dot(d), rows[2].dot(d)};
}

Point3_float worldOf(const Point3_float rows[3], const Point3_float& l)
{
    return rows[0].scale(l.x).add(rows[1].scale(l.y)).add(rows[2].scale(l.z));
}

} // namespace

// Solves |S + x(E - S) - P| = r for x, but keeps both roots multiplied by dd, so they are compared
// with 0 and dd without a division. For r = 1 and a segment from -0.1 to 0.1 through the centre,
// the scaled roots are -0.18 and 0.22 against dd = 0.04, so a segment wholly inside gives false.
bool segmentTouchesSphere(const Point3_float& p, float r, const Point3_float& s, const Point3_float& e)
{
    const Point3_float d = e.subtract(s);
    const Point3_float sp = s.subtract(p);
    const float t = d.dot(sp);
    const float dd = d.lengthSquared();
    const float q = t * t - dd * (sp.lengthSquared() - r * r);
    // A negative discriminant means that the whole line misses the sphere; leaving here also keeps
    // the square root real.
    if (q < 0.0f)
        return false;
    const float u = squareRoot(q);
    const float a = -u - t, b = u - t;
    return (a >= 0.0f && a <= dd) || (b >= 0.0f && b <= dd);
}

// Both records may come back filled. A triangle is accepted when it is nearer than the ball
// candidate, so callers look at bodyContact.body first and at ballContact.other after it. With
// nothing found, body stays null and other stays -1.
void World::findContact(s32 i, Contact& bodyContact, BallContact& ballContact) const
{
    Ball& ball = *m_balls[i];
    const Point3_float p = ball.position;
    const float r = ball.radius;
    ballContact = BallContact();
    float best = r * r;
    // Starting after i gives each pair to its lower-indexed ball.
    for (s32 j = i + 1; j < m_balls.count(); ++j) {
        const Ball& other = *m_balls[j];
        if (!other.active)
            continue;
        const Point3_float d = other.position.subtract(p);
        const float d2 = d.lengthSquared();
        const float reach = r + other.radius;
        // Coincident centres are passed over: they have no direction to normalise, and 1 / len
        // would divide by zero.
        if (!(d2 < reach * reach) || d2 == 0.0f)
            continue;
        const float len = squareRoot(d2);
        // With equal radii, len - r is the distance from this centre to the other ball's surface,
        // which can be compared with a distance to a triangle. Radii of 1 and centres 1.8 apart
        // give m = 0.64, under the starting limit of 1.
        const float m = (len - r) * (len - r);
        if (!(m < best))
            continue;
        const Point3_float n = d.scale(1.0f / len);
        const float closing = n.dot(ball.velocity.subtract(other.velocity));
        // Balls moving apart do not lower the limit, so they cannot hide an approaching ball or
        // triangle that is farther off.
        if (closing > 0.0f) {
            best = m;
            ballContact.other = j;
            ballContact.normal = n;
            ballContact.measure = m;
            ballContact.closingSpeed = closing;
        }
    }

    bodyContact = Contact();
    bodyContact.ball = &ball;
    bodyContact.distanceSq = best;
    // The body positions below are compared without the nudge offset, so it is taken off the
    // ball's centre instead.
    const Point3_float pt = p.subtract(nudgeOffset);
    for (RigidBodyBase* body : ball.nearBodies) {
        const Point3_float q = pt.subtract(body->position);
        if (!(q.lengthSquared() < body->contactBound) || body->cells == nullptr)
            continue;
        const Point3_float l = localOf(body->rotation, q);
        s32 cell;
        if (gridCellOf(l, body->gridOrigin, body->inverseCellSize, body->nx, body->ny, body->nz, cell))
            testCellTriangles(body->cells[cell], body, bodyContact, l);
    }
    if (bodyContact.body != nullptr) {
        // Never zero: a centre on the surface takes the face normal.
        bodyContact.normal *= 1.0f / squareRoot(bodyContact.normal.lengthSquared());
        bodyContact.normalVelocity = bodyContact.normal.dot(bodyContact.relativeVelocity);
    }
}

// How far a ball may move from where its near triangles were taken, and the
// reach beyond its radius they are taken with: any other triangle of the
// list stays farther than the radius from the ball.
constexpr float kNearMove = 0.00009f;
// A triangle left out of a set lay beyond radius + 0.0001 of the stored centre. After a move of at
// most 0.00009 it is still more than radius + 0.00001 away, so kNearMove must stay below this
// value.
constexpr float kNearReach = 0.0001f;

// The two culling tests of four triangles at once: a bit per lane that
// fails either (the same single-precision operations in the same order as
// the scalar tests, so the same triangles pass).
#if defined(__SSE2__)
namespace {

// A hull is read as four rows of four floats: the edges, then low and high.
static_assert(sizeof(TriangleHull) == 16 * sizeof(float));

inline __m128 square(__m128 x) { return _mm_mul_ps(x, x); }

struct LaneMasks {
    u32 culled; // fails a culling test (or no triangle)
    u32 beyond; // beyond reach of its hull (or no triangle)
};

inline LaneMasks testLanes(const TriangleBound* bounds, const TriangleHull* hulls, const u16* index, s32 n,
                           __m128 lx, __m128 ly, __m128 lz, __m128 radius, __m128 reachSq)
{
    const u16 i0 = index[0];
    const u16 i1 = n > 1 ? index[1] : i0;
    const u16 i2 = n > 2 ? index[2] : i0;
    const u16 i3 = n > 3 ? index[3] : i0;
    // For n = 2 the shift gives 0b111100, so lanes 2 and 3 count as culled and beyond. Those lanes
    // load triangle i0 again, which keeps the reads inside the arrays. Bits above lane 3 are set
    // as well, so the caller masks them off.
    const u32 unused = 0xFu << (n < 4 ? n : 4);
    // Each bound is read as eight consecutive floats: centre and sphereBound, then normal and
    // plane. The fields must keep that order. The transposes turn the four records into one
    // register per component.
    const float* b0 = &bounds[i0].sphereCentre.x;
    const float* b1 = &bounds[i1].sphereCentre.x;
    const float* b2 = &bounds[i2].sphereCentre.x;
    const float* b3 = &bounds[i3].sphereCentre.x;
    __m128 cx = _mm_loadu_ps(b0), cy = _mm_loadu_ps(b1), cz = _mm_loadu_ps(b2), sb = _mm_loadu_ps(b3);
    __m128 nx = _mm_loadu_ps(b0 + 4), ny = _mm_loadu_ps(b1 + 4), nz = _mm_loadu_ps(b2 + 4), pl = _mm_loadu_ps(b3 + 4);
    _MM_TRANSPOSE4_PS(cx, cy, cz, sb);
    _MM_TRANSPOSE4_PS(nx, ny, nz, pl);
    const __m128 dx = _mm_sub_ps(lx, cx), dy = _mm_sub_ps(ly, cy), dz = _mm_sub_ps(lz, cz);
    const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, lx), _mm_mul_ps(ny, ly)), _mm_mul_ps(nz, lz));
    // Clearing the sign bit gives the absolute distance from the plane, as in the scalar cull.
    const __m128 off = _mm_and_ps(_mm_sub_ps(pl, dot), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 far = _mm_or_ps(_mm_cmpgt_ps(d2, sb), _mm_cmpgt_ps(off, radius));

    // Beyond reach: the squared distance to the slab and an edge plane
    // (each clamped at zero; a NaN stays NaN and rejects nothing) exceeds
    // reach^2 for some edge.
    const float* h[4] = {hulls[i0].edges[0], hulls[i1].edges[0], hulls[i2].edges[0], hulls[i3].edges[0]};
    const __m128 zero = _mm_setzero_ps();
    __m128 lo = _mm_loadu_ps(h[0] + 12), hi = _mm_loadu_ps(h[1] + 12), z0 = _mm_loadu_ps(h[2] + 12),
           z1 = _mm_loadu_ps(h[3] + 12);
    _MM_TRANSPOSE4_PS(lo, hi, z0, z1);
    // _mm_max_ps returns its second operand when either is NaN, so zero has to come first;
    // swapped, a NaN would turn into zero.
    const __m128 slab = _mm_max_ps(zero, _mm_max_ps(_mm_sub_ps(dot, hi), _mm_sub_ps(lo, dot)));
    const __m128 slabSq = square(slab);
    const auto beyondEdge = [&](int e) {
        __m128 mx = _mm_loadu_ps(h[0] + 4 * e), my = _mm_loadu_ps(h[1] + 4 * e), mz = _mm_loadu_ps(h[2] + 4 * e),
               mo = _mm_loadu_ps(h[3] + 4 * e);
        _MM_TRANSPOSE4_PS(mx, my, mz, mo);
        const __m128 m = _mm_add_ps(_mm_add_ps(_mm_mul_ps(mx, lx), _mm_mul_ps(my, ly)), _mm_mul_ps(mz, lz));
        const __m128 out = _mm_max_ps(zero, _mm_sub_ps(m, mo));
        // The two excesses combine like the legs of a right triangle: 0.3 and 0.4 give 0.25, a
        // distance of 0.5, and comparing squares avoids the root.
        return _mm_cmpgt_ps(_mm_add_ps(slabSq, square(out)), reachSq);
    };
    const __m128 beyond = _mm_or_ps(_mm_or_ps(beyondEdge(0), beyondEdge(1)), beyondEdge(2));
    return {static_cast<u32>(_mm_movemask_ps(far)) | unused, static_cast<u32>(_mm_movemask_ps(beyond)) | unused};
}

} // namespace
#endif

// Expects contact.ball to be set and contact.distanceSq to hold the distance to beat, and narrows
// that record triangle by triangle. Although const, it may rewrite the ball's near sets. list[0]
// is the count and the indexes start at list[1].
void World::testCellTriangles(const u16* list, RigidBodyBase* body, Contact& contact, const Point3_float& l) const
{
    Ball& ball = *contact.ball;
    const s32 count = list[0];
    const Triangle* tris = body->triangles;
    const TriangleBound* bounds = body->bounds;
    const Point3_float bodyWorld = body->worldPosition();
    // The triangles that pass both culling tests, in list order.
    const auto test = [&](u16 index) {
        const Triangle& t = tris[index];
        const Point3_float c = Mesh::closestPointOnTriangle(t, l);
        const float u = c.subtract(l).lengthSquared();
        // The strict comparison lets the earlier triangle win a tie, for instance on a shared
        // edge, so both search paths have to visit triangles in list order.
        if (!(u < contact.distanceSq))
            return;
        const Point3_float w = worldOf(body->rotation, c).add(bodyWorld);
        const Point3_float b = w.subtract(bodyWorld);
        const Point3_float a = w.subtract(ball.position);
        const Point3_float rel = ball.velocity.add(cross(ball.angularVelocity, a))
                                     .subtract(body->nudgeVelocity.add(body->linearVelocity)
                                                   .add(cross(body->angularVelocity, b)));
        // Unnormalised; a centre on the face itself takes the face's inward normal.
        const Point3_float n = u > 0.0f ? worldOf(body->rotation, c.subtract(l))
                                        : worldOf(body->rotation, t.normal).scale(-1.0f);
        // Separating triangles are dropped before distanceSq shrinks, so a farther one that the
        // ball is approaching can still win. The negated test drops a NaN too.
        if (!(n.dot(rel) >= 0.0f))
            return;
        contact.distanceSq = u;
        contact.point = w;
        contact.normal = n;
        contact.relativeVelocity = rel;
        contact.body = body;
        contact.kind = t.kind;
    };
    // sphereBound is compared with a squared distance, so it is a squared bound. Both tests are
    // cheaper than the closest-point search they spare.
    const auto culled = [&](u16 index) {
        const TriangleBound& bound = bounds[index];
        return l.subtract(bound.sphereCentre).lengthSquared() > bound.sphereBound ||
               absolute(bound.plane - bound.normal.dot(l)) > ball.radius;
    };
    // Still near where its near triangles were taken: the others of the
    // list are out of reach (the contact distance never exceeds the radius),
    // so only these can give the contact.
    for (const NearTriangles& near : ball.nearTriangles)
        if (near.body == body && near.list == list && near.radius == ball.radius &&
            near.centre.subtract(l).lengthSquared() <= kNearMove * kNearMove) {
            // The kept indexes are in list order and go through the same culls, so the result
            // matches a full scan. An empty set adds no contact and still saves the scan.
            for (s32 k = 0; k < near.count; ++k)
                if (!culled(near.triangles[k]))
                    test(near.triangles[k]);
            return;
        }
#if defined(__SSE2__)
    // The whole list: the triangles that pass the culls and lie within
    // reach are tested, and those within reach kept for the coming searches
    // (unless there are too many).
    NearTriangles* keep = nullptr;
    // Takes the first set that belongs to this body or is free. Failing both, the ring index picks
    // another body's set to overwrite and moves on, so that sets are replaced in turn.
    for (NearTriangles& near : ball.nearTriangles)
        if (near.body == body || near.body == nullptr) {
            keep = &near;
            break;
        }
    if (keep == nullptr) {
        keep = &ball.nearTriangles[ball.nextNearTriangles];
        ball.nextNearTriangles = (ball.nextNearTriangles + 1) % kNearTriangleSets;
    }
    // The set stays marked free while it is being filled. If the triangles do not fit it is left
    // free, so a partial set cannot be matched as a complete one.
    keep->body = nullptr;
    keep->count = 0;
    bool fits = true;
    const __m128 lx = _mm_set1_ps(l.x), ly = _mm_set1_ps(l.y), lz = _mm_set1_ps(l.z);
    const __m128 radius = _mm_set1_ps(ball.radius);
    // A larger reach just keeps more triangles; a smaller one could leave out a triangle that the
    // shortcut above needs after a small move.
    const float reach = ball.radius + kNearReach + body->hullSlack + 1e-5f * ball.radius;
    const __m128 reachSq = _mm_set1_ps(reach * reach);
    // The last group may be short: with count = 6, k = 1 passes 6 and k = 5 passes 2, which masks
    // lanes 2 and 3.
    for (s32 k = 1; k <= count; k += 4) {
        const LaneMasks m = testLanes(bounds, body->hulls, list + k, count - k + 1, lx, ly, lz, radius, reachSq);
        u32 within = ~m.beyond & 0xFu;
        while (within != 0) {
            // Taking the lowest lane first keeps list order: 0b1010 visits lane 1, then lane 3.
            const s32 lane = __builtin_ctz(within);
            const u16 index = list[k + lane];
            if (keep->count < kMaxNearTriangles)
                keep->triangles[keep->count++] = index;
            else
                fits = false;
            // A triangle within reach but culled has still been kept above, since a small move may
            // bring it past the culls.
            if (!(m.culled >> lane & 1u))
                test(index);
            within &= within - 1;
        }
    }
    if (fits) {
        keep->body = body;
        keep->list = list;
        keep->centre = l;
        keep->radius = ball.radius;
    }
#else
    // This path stores no near set and runs the scalar culls over the whole list.
    for (s32 k = 1; k <= count; ++k) {
        if (culled(list[k]))
            continue;
        test(list[k]);
    }
#endif
}

// Paths and constraints run before the ball's position is read, so the sensors see the adjusted
// place. Hits are OR-ed into the masks; no bit is cleared here.
void World::detectSensorHits()
{
    for (s32 i = 0; i < m_balls.count(); ++i) {
        Ball& ball = *m_balls[i];
        if (!ball.active) {
            ball.rollingDecayCounter = 0;
            continue;
        }
        if (ball.rollingSample == -1) {
            --ball.rollingDecayCounter;
            if (ball.rollingDecayCounter < 1)
                ball.rollingDecayCounter = 0;
        }
        if (ball.path != nullptr)
            ball.followPath(nudgeOffset, surfaceMaterials);
        for (s32 c = 0; c < ball.constraintCount; ++c)
            ball.constraints[c]->apply(ball);
        const Point3_float p = ball.position;
        for (const SphereSensorCandidate& s : ball.sphereSensorCandidates)
            if (s.centre.subtract(p).lengthSquared() < s.boundSq)
                *s.mask |= ball.bitMask;
        for (const MeshSensorCandidate& s : ball.meshSensorCandidates) {
            // A ball whose bit is already set needs no second triangle search.
            if ((*s.mask & ball.bitMask) || !(s.centre.subtract(p).lengthSquared() < s.boundSq))
                continue;
            // rows[3] is the sensor's world translation; once it is subtracted, the other rows
            // turn the point into the sensor's local frame.
            const Point3_float l = localOf(s.rows, p.subtract(s.rows[3]));
            s32 cell;
            if (!gridCellOf(l, s.gridOrigin, s.inverseCellSize, s.nx, s.ny, s.nz, cell))
                continue;
            const u16* list = s.cells[cell];
            for (s32 k = 1; k <= list[0]; ++k)
                if (Mesh::sphereTouchesTriangle(s.triangles[list[k]], l, ball.radius)) {
                    *s.mask |= ball.bitMask;
                    break;
                }
        }
    }
    for (WireSensor* w : m_wireSensors)
        for (s32 a = 0; a < m_activeBallCount; ++a) {
            const Ball& ball = *m_activeBalls[a];
            // Skipping a ball whose bit is set also leaves the deflection alone, because
            // testWireSensor can advance it.
            if (!(w->currentMask & ball.bitMask) && testWireSensor(*w, ball))
                w->currentMask |= ball.bitMask;
        }
}

// The wire is two segments through three points, swung about the local x axis. At rest the ball
// has to touch it first; the wire then turns step by step until it clears the ball, and that step
// is stored. When already deflected, the search resumes at the stored step, and a ball that misses
// there gets the latch's answer.
bool World::testWireSensor(WireSensor& sensor, const Ball& ball) const
{
    const Qd::Matrix_float& rest = sensor.restMatrix;
    const Point3_float rows[3] = {rest.getRow(0), rest.getRow(1), rest.getRow(2)};
    const Point3_float l = localOf(rows, ball.position.subtract(sensor.nudgeOffset).subtract(rest.getRow(3)));
    const float r = ball.radius;
    const Point3_float* pts = sensor.points;
    s32 k = sensor.deflectionStep;
    bool result = false;
    if (k == 0) {
        if (!segmentTouchesSphere(l, r, pts[0], pts[1]) && !segmentTouchesSphere(l, r, pts[1], pts[2]))
            return false;
        result = true;
        k = 1;
    }
    if (sensor.latch)
        result = true;
    // The sine table covers a full turn of steps.
    const s32 steps = sensor.stepCount < 4 * kWireStepsPerQuarter ? sensor.stepCount : 4 * kWireStepsPerQuarter;
    if (k >= steps)
        return result;
    const float* table = wireSineTable();
    for (;;) {
        // Rotates the points about x by k * pi / 76. At k = 38 the sine is 1 and the cosine 0, so
        // (x, y, z) becomes (x, -z, y).
        const float sn = table[k], cs = table[k + kWireStepsPerQuarter];
        Point3_float q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = Point3_float(pts[i].x, cs * pts[i].y - sn * pts[i].z, cs * pts[i].z + sn * pts[i].y);
        if (!segmentTouchesSphere(l, r, q[0], q[1]) && !segmentTouchesSphere(l, r, q[1], q[2]))
            break;
        result = true;
        ++k;
        if (k >= steps)
            return true;
    }
    sensor.deflectionStep = k;
    return result;
}

} // namespace Physics
