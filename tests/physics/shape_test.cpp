/*
 * Checks the collision shapes and the data they are loaded from: nearest-point and contact tests
 * on a triangle, the binary mesh record, the cell grid, the playfield text, and the sphere and
 * ball path. Most record tests have handRecord lay out the bytes, sometimes spoil one part, and
 * pass them to Mesh::build, which must accept them or fail with an error. The grid and text tests
 * start a step earlier, from source triangles or a description, and follow them into the same
 * record.
 */
#include "fixture.h"
#include "physics/collision_record.h"
#include "physics/playfield_text.h"
#include "physics/shape.h"

#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"

#include <cstring>
#include <limits>
#include <fstream>
#include <iterator>

namespace {

using namespace physics_test;
using Physics::Mesh;
using Physics::Triangle;
using Physics::u8;

// A right-angled triangle with legs of length 1, so that expected points can be worked out by
// hand: the long edge BC is the line x + z = 1.
Triangle unitTriangle()
{
    // A = origin, B = (1, 0, 0), C = (0, 0, 1), in the floor plane.
    Triangle t;
    Mesh::buildTriangle(t, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    return t;
}

TEST(CollisionShapes, ClosestPointRegions)
{
    const Triangle t = unitTriangle();
    // One point for each way the nearest point can fall: inside the face, on an edge, or clamped
    // to a corner. For (1, 0, 1) the foot on BC is (0.5, 0, 0.5). For (2, 0, 0.1) the foot lies
    // before B, at -0.45 of the edge, so the answer is B itself.
    const struct {
        const char* region;
        Point3_float p, expected;
    } cases[] = {
        {"face", {0.25f, 0.5f, 0.25f}, {0.25f, 0, 0.25f}},
        {"edge AB", {0.5f, 1, -1}, {0.5f, 0, 0}},
        {"edge AC", {-1, 0, 0.5f}, {0, 0, 0.5f}},
        {"vertex A", {-1, 0, -1}, {0, 0, 0}},
        {"vertex A from the AB side", {-0.1f, 0, -1}, {0, 0, 0}},
        {"vertex B", {2, 0, -0.5f}, {1, 0, 0}},
        {"beyond B on AB", {3, 0, -0.1f}, {1, 0, 0}},
        {"vertex C", {-0.5f, 0, 2}, {0, 0, 1}},
        {"edge BC", {1, 0, 1}, {0.5f, 0, 0.5f}},
        {"beyond B on BC", {2, 0, 0.1f}, {1, 0, 0}},
        {"beyond C on BC", {0.1f, 0, 2}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        const Point3_float q = Mesh::closestPointOnTriangle(t, c.p);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f) << c.region;
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f) << c.region;
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f) << c.region;
    }
}

TEST(CollisionShapes, SphereTouchesTriangle)
{
    const Triangle t = unitTriangle();
    // Above the face the distance is just the height: 0.01 is within the radius, and 0.02 in the
    // next check is not.
    EXPECT_TRUE(Mesh::sphereTouchesTriangle(t, {0.2f, 0.01f, 0.2f}, 0.0135f));
    EXPECT_FALSE(Mesh::sphereTouchesTriangle(t, {0.2f, 0.02f, 0.2f}, 0.0135f));
    // Level with the plane but past BC: the nearest point is (0.5, 0, 0.5), about 0.72 away. A
    // test of the plane distance alone would wrongly report contact.
    EXPECT_FALSE(Mesh::sphereTouchesTriangle(t, {1.01f, 0, 1.01f}, 0.0135f));
    // Nearest to corner B at about 0.007, which is within the radius although the centre lies
    // outside the triangle.
    EXPECT_TRUE(Mesh::sphereTouchesTriangle(t, {1.005f, 0, -0.005f}, 0.0135f));
}

// Big-endian record bytes by hand, for the loader's own cases.
struct RecordBytes {
    std::vector<u8> b;
    // Takes the top byte first, so 7 becomes 00 00 00 07.
    void u32v(Physics::u32 v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(u8(v >> s));
    }
    // Copies the bit pattern rather than converting the value. 1.0 is written as 3F 80 00 00, or
    // as 00 00 80 3F when little is set, which the grid origin needs.
    void f32(float f, bool little = false)
    {
        Physics::u32 u;
        std::memcpy(&u, &f, 4);
        if (little)
            for (int s = 0; s <= 24; s += 8)
                b.push_back(u8(u >> s));
        else
            u32v(u);
    }
    void u16v(Physics::u16 v)
    {
        b.push_back(u8(v >> 8));
        b.push_back(u8(v));
    }
};

// Seven triangles, a 3-cell grid, the given entries and offsets.
std::vector<u8> handRecord(const std::vector<Physics::u16>& entries, const std::vector<Physics::s32>& offsets,
                           Physics::s32 nx = 3, Point3_float origin = {0, 0, 0})
{
    RecordBytes r;
    // The layout is the triangle count, 37 bytes a triangle, cell size, three dimensions, origin,
    // pool size, pool and offsets. The tests below that patch bytes rely on these positions.
    r.u32v(7);
    for (int i = 0; i < 7; ++i) {
        // Corner A, then the edges B - A and C - A. Only A.x differs between triangles, so
        // triangle 6 reaches from x = 6 to x = 7.
        const float v[9] = {float(i), 0, 0, 1, 0, 0, 0, 0, 1};
        for (float f : v)
            r.f32(f);
        r.b.push_back(2);
    }
    r.f32(1.0f);
    r.u32v(Physics::u32(nx));
    r.u32v(1);
    r.u32v(1);
    r.f32(origin.x, true);
    r.f32(origin.y, true);
    r.f32(origin.z, true);
    r.u32v(Physics::u32(entries.size()));
    for (Physics::u16 e : entries)
        r.u16v(e);
    // The offsets carry no count of their own; the dimensions fix how many there must be. A caller
    // can pass a wrong number of them on purpose.
    for (Physics::s32 o : offsets)
        r.u32v(Physics::u32(o));
    return r.b;
}

TEST(CollisionRecord, CellListsAreConverted)
{
    // In the record a cell's list holds triangle numbers counted from 1 and ends with 0. Offsets
    // 0, 3 and 4 give the lists {3, 5}, {} and {7}.
    const std::vector<u8> bytes = handRecord({3, 5, 0, 0, 7, 0}, {0, 3, 4});
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(mesh.build(bytes.data(), bytes.size(), error)) << error;
    // In memory a list starts with its length and counts triangles from 0: {3, 5, 0} becomes 2, 2,
    // 4, the empty list becomes 0, and {7, 0} becomes 1, 6. The remaining four entries are zero.
    const Physics::u16 expected[] = {2, 2, 4, 0, 1, 6, 0, 0, 0, 0};
    ASSERT_EQ(mesh.pool.count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(mesh.pool[i], expected[i]) << i;
    EXPECT_EQ(mesh.cells[0], mesh.pool.items());
    EXPECT_EQ(mesh.cells[1][0], 0);
    EXPECT_EQ(mesh.cells[2][1], 6);
    // The farthest corner is B of the last triangle, at (7, 0, 0).
    EXPECT_FLOAT_EQ(mesh.boundingRadius, 7.0f);
    EXPECT_EQ(mesh.gridFarCorner, Point3_float(3, 1, 1));
}

TEST(CollisionRecord, OriginIsLittleEndian)
{
    const std::vector<u8> bytes = handRecord({1, 0, 2, 0, 3, 0}, {0, 2, 4}, 3, {-1.5f, 0.25f, -0.5f});
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(mesh.build(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(mesh.gridOrigin, Point3_float(-1.5f, 0.25f, -0.5f));
    // x = 0.6 lies in cell 2 (from -1.5 with cells of 1).
    const Physics::u16* cell = mesh.cellAt({0.6f, 0.5f, 0.0f});
    ASSERT_NE(cell, nullptr);
    // The third list holds triangle 3, which is index 2 once loaded.
    EXPECT_EQ(cell[1], 2);
    EXPECT_EQ(mesh.cellAt({-1.6f, 0.5f, 0.0f}), nullptr);
    // The grid's far side, -1.5 + 3 cells, already counts as outside.
    EXPECT_EQ(mesh.cellAt({1.5f, 0.5f, 0.0f}), nullptr);
    // Too large for an integer cell index, so the range has to be checked before the conversion.
    EXPECT_EQ(mesh.cellAt({1e30f, 0.5f, 0.0f}), nullptr);
}

TEST(CollisionRecord, CorruptRecordsAreRefused)
{
    // The first five records change one thing in the valid lists {3, 5, 0, 0, 7, 0} with offsets
    // {0, 3, 4}. For example, offset 1 would start the second cell in the middle of the first
    // list, and triangle 8 does not exist when there are seven, counted from 1.
    const struct {
        const char* what;
        std::vector<u8> bytes;
    } cases[] = {
        {"offset past the pool", handRecord({3, 5, 0, 0, 7, 0}, {0, 3, 6})},
        {"offset negative", handRecord({3, 5, 0, 0, 7, 0}, {0, -1, 4})},
        {"offset inside a list", handRecord({3, 5, 0, 0, 7, 0}, {0, 1, 4})},
        {"triangle index past the array", handRecord({3, 8, 0, 0, 7, 0}, {0, 3, 4})},
        {"missing terminator", handRecord({3, 5, 0, 0, 7}, {0, 3, 4})},
        {"no pool for the cells", handRecord({}, {0, 0, 0})},
        {"negative dimension", handRecord({0}, {}, -1)},
    };
    for (const auto& c : cases) {
        Mesh mesh;
        std::string error;
        EXPECT_FALSE(mesh.build(c.bytes.data(), c.bytes.size(), error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // A refused record must not leave a half-filled mesh behind.
        EXPECT_EQ(mesh.triangles.count(), 0) << c.what;
    }
}

TEST(CollisionRecord, NonFiniteTrianglesAreRefused)
{
    // Positive infinity, negative infinity and a quiet NaN, as bit patterns so that the exact
    // bytes reach the loader.
    for (const Physics::u32 bits : {0x7F800000u, 0xFF800000u, 0x7FC00000u}) {
        std::vector<u8> bytes = handRecord({3, 5, 0, 0, 7, 0}, {0, 3, 4});
        // The second float of the first triangle (A.y).
        for (int k = 0; k < 4; ++k)
            bytes[8 + k] = u8(bits >> (24 - 8 * k));
        Mesh mesh;
        std::string error;
        EXPECT_FALSE(mesh.build(bytes.data(), bytes.size(), error)) << bits;
        EXPECT_EQ(error, "collision mesh: triangle not finite");
    }
}

TEST(CollisionRecord, OverflowingDimensionsAreRefused)
{
    std::vector<u8> bytes = handRecord({0}, {0, 0, 0});
    // nx, ny, nz sit after 4 + 7 * 37 + 4 bytes: make them 65536 x 65536 x 65536.
    const size_t at = 4 + 7 * 37 + 4;
    // 65536 is 00 01 00 00 in the record. The product of the three is 2^48, which wraps to 0 in 32
    // bits, so a check on a wrapped product would take this for an empty grid.
    for (int k = 0; k < 3; ++k) {
        bytes[at + 4 * k + 0] = 0;
        bytes[at + 4 * k + 1] = 1;
        bytes[at + 4 * k + 2] = 0;
        bytes[at + 4 * k + 3] = 0;
    }
    Mesh mesh;
    std::string error;
    EXPECT_FALSE(mesh.build(bytes.data(), bytes.size(), error));
    EXPECT_NE(error.find("grid"), std::string::npos) << error;
}

TEST(CollisionRecord, EveryTruncationFailsCleanly)
{
    const std::vector<u8> bytes = handRecord({3, 5, 0, 0, 7, 0}, {0, 3, 4});
    // Tries each length from nothing to one byte short. The full record is valid, as
    // CellListsAreConverted shows, so the missing bytes are the sole reason for failure.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Mesh mesh;
        std::string error;
        EXPECT_FALSE(mesh.build(bytes.data(), n, error)) << n;
    }
}

TEST(CollisionRecord, KindAbove31IsRefused)
{
    std::vector<u8> bytes = handRecord({1, 0, 2, 0, 3, 0}, {0, 2, 4});
    // The kind of the first triangle follows the count (4 bytes) and nine floats (36 bytes). 32 is
    // the lowest value past the limit.
    bytes[4 + 36] = 32;
    Mesh mesh;
    std::string error;
    EXPECT_FALSE(mesh.build(bytes.data(), bytes.size(), error));
}

TEST(CollisionRecord, WriterAndLoaderRoundTrip)
{
    std::vector<SourceTriangle> tris;
    addFloor(tris, 0.1f, 0.0f, 4);
    addBox(tris, {-0.02f, 0.0f, -0.02f}, {0.02f, 0.03f, 0.02f}, 3);
    const std::vector<u8> bytes = recordOf(tris);
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(mesh.build(bytes.data(), bytes.size(), error)) << error;
    // 32 triangles from the floor and 12 from the box.
    EXPECT_EQ(mesh.triangles.count(), int(tris.size()));
    EXPECT_TRUE(mesh.hasMaterialKinds());
    EXPECT_FALSE(mesh.hasNonCollidingKinds());
    std::vector<u8> again;
    // This overload starts from the loaded mesh and has to turn its lists back into the record's
    // form. Equal bytes show that loading loses nothing the record holds.
    Physics::writeCollisionRecord(mesh, again);
    EXPECT_EQ(again, bytes);
}

TEST(CollisionRecord, GoldenBytesOfOneTriangle)
{
    const std::vector<SourceTriangle> tris = {tri({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 5)};
    Physics::CollisionGrid grid;
    std::string error;
    // A cell of 2 is wider than the triangle plus its margin on both sides, about 1.03, so the
    // grid is a single cell.
    ASSERT_TRUE(Physics::buildCollisionGrid(tris, 2.0f, 0.0135f, grid, error));
    std::vector<u8> bytes;
    Physics::writeCollisionRecord(tris, grid, bytes);
    const u8 head[] = {0, 0, 0, 1,                          // one triangle
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // A
                       0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // B - A
                       0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, // C - A
                       5,                                   // kind
                       0x40, 0, 0, 0,                       // cell 2.0
                       0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // 1 x 1 x 1
    ASSERT_GE(bytes.size(), sizeof head);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + sizeof head), std::vector<u8>(head, head + sizeof head));
    // Origin -(0.0135 + 0.001) little-endian, then the pool {1, 0} and one offset 0.
    float ox;
    std::memcpy(&ox, bytes.data() + sizeof head, 4);
    EXPECT_FLOAT_EQ(ox, -0.0145f);
    const u8 tail[] = {0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(bytes.end() - 12, bytes.end()), std::vector<u8>(tail, tail + 12));
}

// Corners that are not finite would size the grid from NaN or infinity: the
// builder refuses them before it sizes anything, as it refuses a grid too
// large for its cell.
TEST(CollisionGrid, NonFiniteOrHugeBoundsAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // In the last case the corners are finite, but their distance of 6e38 exceeds the float range,
    // so it passes the corner check and has to be caught when the grid is sized.
    const struct {
        Point3_float a, b;
        const char* error;
    } cases[] = {
        {{inf, 0, 0}, {inf, 0, 1}, "collision mesh: triangle corner not finite"},
        {{-inf, 0, 0}, {0, 0, 1}, "collision mesh: triangle corner not finite"},
        {{0, nan, 0}, {0, 0, 1}, "collision mesh: triangle corner not finite"},
        {{-3e38f, 0, 0}, {3e38f, 0, 1}, "collision mesh: grid too large for the cell size"},
    };
    for (const auto& c : cases) {
        std::vector<SourceTriangle> tris = {tri(c.a, c.b, {0, 0.01f, 0}, 2)};
        Physics::CollisionGrid grid;
        std::string error;
        EXPECT_FALSE(Physics::buildCollisionGrid(tris, 0.02f, Physics::kBallRadius, grid, error)) << c.error;
        EXPECT_EQ(error, c.error);
        // A refusal must leave no offsets in the grid.
        EXPECT_TRUE(grid.offsets.empty());
    }
    std::vector<SourceTriangle> one = {tri({0, 0, 0}, {0, 0, 1}, {0, 0.01f, 0}, 2)};
    Physics::CollisionGrid grid;
    std::string error;
    // The radius goes into the grid bounds as well, so an infinite one is refused even though the
    // triangle is sound.
    EXPECT_FALSE(Physics::buildCollisionGrid(one, 0.02f, inf, grid, error));
}

// Every triangle that a ball centred anywhere in a cell touches is listed in it.
TEST(CollisionGrid, IsConservative)
{
    std::vector<SourceTriangle> tris;
    addFloor(tris, 0.08f, 0.0f, 5);
    addBox(tris, {-0.03f, 0.0f, 0.01f}, {0.035f, 0.025f, 0.016f}, 3);
    // A slanted triangle, since the floor and the box lie along the axes and would not show a cell
    // test that is too tight for other directions.
    tris.push_back(tri({-0.05f, 0.0f, -0.05f}, {0.05f, 0.04f, -0.02f}, {0.0f, 0.06f, 0.05f}, 4));
    const auto mesh = meshOf(tris, 0.013f);
    // A fixed start value, so that a failure can be repeated.
    Physics::u32 state = 4321;
    int touching = 0;
    for (int i = 0; i < 20000; ++i) {
        // The range goes 0.02 past the floor on each side, which brings in centres that lie beyond
        // an edge but still touch it.
        const Point3_float p(Physics::randomRange(state, -0.1f, 0.1f), Physics::randomRange(state, -0.02f, 0.08f),
                             Physics::randomRange(state, -0.1f, 0.1f));
        const Physics::u16* cell = mesh->cellAt(p);
        for (int t = 0; t < mesh->triangles.count(); ++t) {
            // Only touching triangles are checked. A cell may list more than it needs, and a point
            // outside the grid is fine as long as it touches nothing.
            if (!Mesh::sphereTouchesTriangle(mesh->triangles[t], p, Physics::kBallRadius))
                continue;
            ++touching;
            ASSERT_NE(cell, nullptr) << "point outside the grid touches triangle " << t;
            bool listed = false;
            // Entry 0 is the length of the list, so the triangle indices run from 1 to cell[0].
            for (int k = 1; k <= cell[0]; ++k)
                listed = listed || cell[k] == t;
            ASSERT_TRUE(listed) << "triangle " << t << " missing at " << p.x << " " << p.y << " " << p.z;
        }
    }
    // Keeps the test from passing merely because hardly any point touched a triangle.
    EXPECT_GT(touching, 1000);
}

TEST(PlayfieldText, ShapesAndErrors)
{
    Physics::PlayfieldSource source;
    std::string error;
    ASSERT_TRUE(Physics::parsePlayfieldText("cell 0.03\nfloor -1 -1 1 1 2 2 Wood # four quads\n"
                                            "hole 0 0 1 1\nwall 0 0 1 0 0.05 3 7\npost 0 0 0.01 0.02 6 Rubber\n",
                                            source, error))
        << error;
    EXPECT_FLOAT_EQ(source.cellSize, 0.03f);
    // The hole comes after the floor yet still removes one of its four quads, leaving 6 triangles.
    // The wall has three quads, also 6, and each of the post's six sides takes 3.
    EXPECT_EQ(source.triangles.size(), size_t(6 + 6 + 6 * 3));
    // Wood is kind 7 and Rubber kind 11. A material may be given by name or by number, as the wall
    // line does.
    EXPECT_EQ(source.triangles[0].kind, 7);
    EXPECT_EQ(source.triangles.back().kind, 11);
    // Wrong argument counts, an unknown material, an unknown shape, a bad number and too many
    // triangles. In the last text one floor of 32768 triangles is accepted, and the second brings
    // the total to 65536.
    const char* bad[] = {"floor 0 0 1\n", "wall 0 0 1 1 0.1 2 Unobtainium\n", "sphere 1 2 3\n",
                         "post 0 0 0.01 0.02 6 Rubber extra\n", "floor 0 0 1 1 0 1 2\n", "cell nan\n",
                         // Refused before a single triangle is made: 33 million of them.
                         "floor 0 0 1 1 4096 4096 Wood\n", "floor 0 0 1 1 128 128 Wood\nfloor 0 0 1 1 128 128 Wood\n"};
    for (const char* text : bad) {
        EXPECT_FALSE(Physics::parsePlayfieldText(std::string("\n") + text, source, error)) << text;
        EXPECT_EQ(error.rfind("line 2:", 0) == 0 || error.rfind("line 3:", 0) == 0, true) << error;
    }
    // Numbers are checked as the record's floats hold them: finite, and
    // positions and lengths within 1000 m. Nothing is built from the others.
    const struct {
        const char* text;
        const char* error;
    } range[] = {
        {"wall 1e39 0 1e39 1 0.03 1 2", "line 1: number 1e39 out of range (lengths within 1000 m)"},
        {"wall -1.7e308 0 1.7e308 1 0.03 1 2", "line 1: number -1.7e308 out of range (lengths within 1000 m)"},
        {"wall 0 0 1 0 1000.5 1 2", "line 1: number 1000.5 out of range (lengths within 1000 m)"},
        {"post 0 -1001 0.01 0.02 6 Rubber", "line 1: number -1001 out of range (lengths within 1000 m)"},
        {"ramp 0 0 0 1 0.1 0 0.1 4 2000 Wood", "line 1: number 2000 out of range (lengths within 1000 m)"},
        {"arc 0 0 1 0 1e7 0.05 8 Metal", "line 1: number 1e7 out of range (lengths within 1000 m)"},
        {"floor -1000 -1000 1000 1000 1 1 Wood\nwall 0 0 1 inf 0.1 1 2",
         "line 2: number inf out of range (lengths within 1000 m)"},
    };
    for (const auto& c : range) {
        EXPECT_FALSE(Physics::parsePlayfieldText(c.text, source, error)) << c.text;
        EXPECT_EQ(error, c.error);
        // The record builder (colgrid) refuses it the same way, without throwing.
        std::vector<u8> record;
        std::string why;
        EXPECT_FALSE(Physics::buildPlayfieldRecord(c.text, record, why));
        EXPECT_EQ(why, c.error);
        EXPECT_TRUE(record.empty());
    }
    // The largest playfield the bounds allow is refused by the grid, not by a crash.
    std::vector<u8> record;
    // Each number is within its limit, so the parser accepts the line. At 0.01 a cell the wall
    // would need about 200000 x 100000 x 200000 cells.
    EXPECT_FALSE(Physics::buildPlayfieldRecord("cell 0.01\nwall -1000 -1000 1000 1000 1000 1 2\n", record, error));
    EXPECT_EQ(error, "collision mesh: grid too large for the cell size");

    std::string holes;
    // Runs to 1024 inclusive, which makes 1025 holes: the last one is the first over the limit.
    for (int i = 0; i <= 1024; ++i)
        holes += "hole 0 0 1 1\n";
    EXPECT_FALSE(Physics::parsePlayfieldText(holes, source, error));
    EXPECT_EQ(error, "line 1025: more than 1024 holes");
}

// The demo playfield built by the data rule matches what the library builds
// from its description, and loads.
TEST(PlayfieldText, DemoPlayfieldBuildsAndLoads)
{
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/data/tables/demo/playfield/playfield.txt");
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<u8> record;
    std::string error;
    ASSERT_TRUE(Physics::buildPlayfieldRecord(text, record, error)) << error;
    Mesh mesh;
    ASSERT_TRUE(mesh.build(record.data(), record.size(), error)) << error;
    EXPECT_GT(mesh.triangles.count(), 9000);
    EXPECT_LT(mesh.triangles.count(), 12000);
    std::ifstream built(std::string(KV_BINARY_DIR) + "/data_steam/tables/demo/playfield.col", std::ios::binary);
    // The file exists only once the data has been built, so the comparison is left out when it
    // cannot be opened. The checks above do not depend on it.
    if (built.good()) {
        const std::vector<u8> file((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
        EXPECT_EQ(file, record);
    }
}

TEST(CollisionShapes, SphereStateAndKinds)
{
    // Kind 1 counts as non-colliding and not as a material kind, unlike kinds 2 and 3 in the round
    // trip test.
    Physics::Sphere s(0.05f, 1);
    EXPECT_TRUE(s.isSphere());
    EXPECT_TRUE(s.hasNonCollidingKinds());
    EXPECT_FALSE(s.hasMaterialKinds());
    const u8 bytes[] = {0x00, 0x00, 0x00, 0x3F}; // 0.5, little-endian
    Qd::MemoryInputStream in(bytes, 4);
    ASSERT_TRUE(s.readState(in));
    EXPECT_EQ(s.radius, 0.5f);
    // Both bounds are squares and must follow the radius just read: 0.5135 squared is about
    // 0.2637. Bounds left over from 0.05 would fail here.
    EXPECT_FLOAT_EQ(s.contactBound, (0.5f + 0.0135f) * (0.5f + 0.0135f));
    EXPECT_FLOAT_EQ(s.nearBound, (0.5f + 0.027f) * (0.5f + 0.027f));
    // The four bytes are used up, so this read fails. The state written next must still be that of
    // 0.5.
    EXPECT_FALSE(s.readState(in));
    Qd::CompoundArrayOutputStream out;
    s.writeState(out);
    u8 written[4] = {};
    ASSERT_EQ(out.size(), 4);
    out.copyTo(written);
    EXPECT_EQ(std::vector<u8>(written, written + 4), std::vector<u8>(bytes, bytes + 4));
    // A radius the collision tests cannot use: NaN, infinite, negative, 2 km.
    const u8 bad[][4] = {{0x00, 0x00, 0xC0, 0x7F}, {0x00, 0x00, 0x80, 0x7F}, {0x00, 0x00, 0x00, 0xBF},
                         {0x00, 0x00, 0xFA, 0x44}};
    for (const auto& b : bad) {
        Qd::MemoryInputStream badIn(b, 4);
        EXPECT_FALSE(s.readState(badIn));
        // A value must be checked before it is stored, or the failed read would already have
        // replaced the good radius.
        EXPECT_EQ(s.radius, 0.5f) << "the radius is kept";
    }
}

TEST(CollisionShapes, BallPathSegments)
{
    Physics::BallPath path;
    const Point3_float pts[] = {{0, 0, 0}, {0, 0, 2}, {3, 0, 2}};
    // n points make n - 1 segments, so a single point gives none.
    path.build(pts, 1);
    EXPECT_EQ(path.segments.count(), 0);
    path.build(pts, 2);
    ASSERT_EQ(path.segments.count(), 1);
    // Building again replaces the earlier segments: the count is 2, not 1 + 2.
    path.build(pts, 3);
    ASSERT_EQ(path.segments.count(), 2);
    // From (0, 0, 2) to (3, 0, 2) the difference is (3, 0, 0), split into a unit direction and a
    // length. These values are exact in floats, so plain equality is enough.
    EXPECT_EQ(path.segments[1].direction, Point3_float(1, 0, 0));
    EXPECT_EQ(path.segments[1].length, 3.0f);
}

} // namespace
