// The contact search's hull rejection and the triangles it keeps near a
// ball: they drop only triangles that could not have given the contact, so
// the search finds what testing every triangle that passes the sphere and
// plane culls finds, bit for bit.
#include "fixture.h"

#include <cmath>
#include <cstring>

namespace {

using namespace physics_test;
using Physics::kBallRadius;
using Physics::Mesh;
using Physics::Triangle;
using Physics::TriangleHull;

// The hull's lower bound on the distance from p to the triangle, in double;
// the slab lies along the record's normal, the plane test's.
double boundOf(const Triangle& t, const TriangleHull& h, const Point3_float& p)
{
    const double n = double(t.normal.x) * p.x + double(t.normal.y) * p.y + double(t.normal.z) * p.z;
    const double slab = std::fmax(0.0, std::fmax(n - h.high, h.low - n));
    double best = slab;
    for (const auto& e : h.edges) {
        const double out = std::fmax(0.0, double(e[0]) * p.x + double(e[1]) * p.y + double(e[2]) * p.z - e[3]);
        best = std::fmax(best, std::sqrt(slab * slab + out * out));
    }
    return best;
}

double distanceOf(const Triangle& t, const Point3_float& p)
{
    const Point3_float c = Mesh::closestPointOnTriangle(t, p);
    const double dx = double(c.x) - p.x, dy = double(c.y) - p.y, dz = double(c.z) - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(ContactSearch, HullBoundsTheDistanceFromBelow)
{
    const struct {
        const char* name;
        Point3_float a, e1, e2;
        float spread;
    } cases[] = {
        {"floor cell", {0.1f, 0.0f, -0.2f}, {0.017f, 0, 0}, {0, 0, 0.018f}, 0.05f},
        {"obtuse wall", {-0.26f, 0.0f, 0.3f}, {0, 0.05f, 0.002f}, {0.001f, 0.0f, 0.2f}, 0.05f},
        {"tilted ramp", {0.0f, 0.01f, 0.0f}, {0.05f, 0.03f, -0.01f}, {-0.02f, 0.04f, 0.06f}, 0.08f},
        {"sliver", {0.2f, 0.0f, 0.1f}, {0.1f, 0.0f, 0.0f}, {0.05f, 1e-6f, 1e-5f}, 0.03f},
        {"far from the origin", {400.0f, 2.0f, -300.0f}, {0.5f, 0.0f, 0.1f}, {0.0f, 0.2f, 0.6f}, 1.0f},
    };
    Physics::u32 state = 77;
    for (const auto& c : cases) {
        Triangle t;
        Mesh::buildTriangle(t, c.a, c.e1, c.e2);
        const TriangleHull h = Mesh::hullOf(t);
        int bounded = 0;
        for (int i = 0; i < 4000; ++i) {
            const Point3_float p = c.a.add(Point3_float(Physics::randomRange(state, -c.spread, c.spread),
                                                        Physics::randomRange(state, -c.spread, c.spread),
                                                        Physics::randomRange(state, -c.spread, c.spread)));
            const double bound = boundOf(t, h, p), d = distanceOf(t, p);
            ASSERT_LE(bound, d + 1e-6 * (1.0 + std::fabs(c.a.x) + std::fabs(c.a.z)))
                << c.name << " at " << p.x << " " << p.y << " " << p.z;
            bounded += bound > 0.5 * d;
        }
        // Not vacuous: most points get a bound of some use.
        EXPECT_GT(bounded, 1000) << c.name;
    }
}

TEST(ContactSearch, DegenerateTriangleHoldsEverything)
{
    Triangle t;
    Mesh::buildTriangle(t, {0.1f, 0.0f, 0.1f}, {0.02f, 0.0f, 0.0f}, {0.04f, 0.0f, 0.0f});
    const TriangleHull h = Mesh::hullOf(t);
    EXPECT_EQ(h.low, -Qd::kFloatMax);
    EXPECT_EQ(h.high, Qd::kFloatMax);
    for (const auto& e : h.edges)
        EXPECT_EQ(e[0] == 0.0f && e[1] == 0.0f && e[2] == 0.0f && e[3] == 1.0f, true);
}

// The contact the search would find without the hull rejection: the first
// nearest of the cell's triangles that pass the sphere and plane culls (a
// ball at rest on a still body approaches every one of them).
struct Expected {
    float distanceSq;
    int triangle;
};

Expected fullScan(const Mesh& mesh, const Point3_float& p, float r)
{
    Expected e{r * r, -1};
    const Physics::u16* cell = mesh.cellAt(p);
    if (cell == nullptr)
        return e;
    for (int k = 1; k <= cell[0]; ++k) {
        const Physics::TriangleBound& b = mesh.bounds[cell[k]];
        if (p.subtract(b.sphereCentre).lengthSquared() > b.sphereBound)
            continue;
        if (std::fabs(b.plane - b.normal.dot(p)) > r)
            continue;
        const float u = Mesh::closestPointOnTriangle(mesh.triangles[cell[k]], p).subtract(p).lengthSquared();
        if (u < e.distanceSq)
            e = {u, cell[k]};
    }
    return e;
}

TEST(ContactSearch, FindsWhatTheFullScanFinds)
{
    std::vector<SourceTriangle> tris;
    addFloor(tris, 0.1f, 0.0f, 6, 2);
    addBox(tris, {-0.04f, 0.0f, 0.02f}, {0.03f, 0.02f, 0.03f}, 3);
    tris.push_back(tri({-0.08f, 0.0f, -0.08f}, {0.08f, 0.03f, -0.04f}, {0.0f, 0.05f, 0.06f}, 4));
    tris.push_back(tri({0.05f, 0.0f, -0.09f}, {0.09f, 0.0f, -0.09f}, {0.07f, 0.0001f, 0.09f}, 5)); // a sliver
    Scene s(tris, 1, 0.014f);
    Physics::Ball& ball = *s.balls[0];
    ball.velocity = ball.angularVelocity = {0, 0, 0};
    s.world.prepareFrame(false);
    s.world.collectCandidates(1.0f / 240.0f);

    Physics::u32 state = 99;
    int contacts = 0, held = 0;
    const auto check = [&](const Point3_float& p, int i) {
        ball.position = p;
        s.world.collectNearBodies();
        Physics::Contact contact;
        Physics::BallContact pair;
        s.world.findContact(0, contact, pair);
        const Expected e = fullScan(*s.mesh, p, ball.radius);
        if (e.triangle < 0) {
            ASSERT_EQ(contact.body, nullptr) << i;
            return;
        }
        ++contacts;
        ASSERT_NE(contact.body, nullptr) << i;
        ASSERT_EQ(std::memcmp(&contact.distanceSq, &e.distanceSq, sizeof(float)), 0) << i;
        ASSERT_EQ(contact.kind, s.mesh->triangles[e.triangle].kind) << i;
    };
    for (int i = 0; i < 20000; ++i) {
        Point3_float p(Physics::randomRange(state, -0.11f, 0.11f), 0.0f, Physics::randomRange(state, -0.11f, 0.11f));
        // Most at the resting height over the floor, give or take rounding
        // (where a neighbour's distance is closest to the radius), the rest anywhere.
        const int kind = i % 4;
        if (kind == 0)
            p.y = Physics::randomRange(state, -0.01f, 0.07f);
        else
            p.y = kBallRadius + float(kind - 2) * 1e-7f * float(i % 7);
        // A point on a floor edge or corner now and then.
        if (i % 5 == 0)
            p.x = -0.1f + 0.2f * float(int(Physics::randomRange(state, 0.0f, 6.0f))) / 6.0f;
        check(p, i);
        // Small moves from there search the triangles kept near it; the
        // last one goes just past where they hold.
        const Physics::NearTriangles& near = ball.nearTriangles[0];
        for (float step : {0.00002f, 0.00005f, 0.00008f, 0.00011f}) {
            const Point3_float q = p.add(Point3_float(step, 0.0f, step));
            held += near.body != nullptr && near.centre.subtract(q).lengthSquared() < 0.00009f * 0.00009f;
            check(q, i);
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_GT(held, 20000);
    EXPECT_GT(contacts, 40000);
}

} // namespace
