/*
 * Checks emitter shapes by drawing many samples from fixed seeds and testing bounds that must hold
 * for every sample, plus extremes that show the whole range is reached. Shapes are either set up
 * directly or read from in-memory records through readShape. The random state is passed from one
 * emitLocal call to the next, so a loop walks a single repeatable sequence. Other tests cover
 * cloning, scaling, the transform applied by emit, and records that must be refused.
 */
#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/io/input_stream.h"
#include "engine/scene/effects/emitter_shape.h"
#include "emitter_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Qd;
using namespace Qd::Fp;
using effects_test::Bytes;

namespace {

// Gives an empty pointer when the record is refused, so callers must test the result before using
// it.
std::unique_ptr<ParticleEmitterShape> readShape(const std::vector<u8>& b)
{
    MemoryInputStream in(b.data(), static_cast<s32>(b.size()));
    return ParticleEmitterShape::read(in);
}

} // namespace

// With the default angles the direction is exactly +z. An angleMax of pi opens the cone to the
// full sphere, so 200 draws must land both well above and well below the plane.
TEST(EmitterShape, OmniZCoversTheSphereOrGoesStraightUp)
{
    ParticleEmitterShape_OmniZ s;
    u32 state = 1;
    Point3_float p, d;
    s.emitLocal(state, p, d);
    EXPECT_EQ(p, Point3_float{});
    EXPECT_EQ(d.z, 1.0f);
    s.angleMax = 3.14159265f;
    bool below = false, above = false;
    for (int i = 0; i < 200; ++i) {
        s.emitLocal(state, p, d);
        below |= d.z < -0.5f;
        above |= d.z > 0.5f;
        EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
    }
    EXPECT_TRUE(below && above);
}

TEST(EmitterShape, PlaneZCoversItsRectangle)
{
    ParticleEmitterShape_PlaneZ s;
    s.width = 2.0f;
    s.length = 4.0f;
    u32 state = 3;
    // Starting values lie outside the rectangle on the wrong side, so the first sample replaces
    // all four.
    float minX = 9, maxX = -9, minY = 9, maxY = -9;
    for (int i = 0; i < 400; ++i) {
        Point3_float p, d;
        s.emitLocal(state, p, d);
        EXPECT_EQ(p.z, 0.0f);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // The rectangle is centred on the origin and half open: width 2 gives x in [-1, 1). The two
    // checks after these make sure samples also come close to the edges, which a shape stuck at
    // the centre would fail.
    EXPECT_GE(minX, -1.0f);
    EXPECT_LT(maxX, 1.0f);
    EXPECT_GE(minY, -2.0f);
    EXPECT_LT(maxY, 2.0f);
    EXPECT_LT(minX, -0.9f);
    EXPECT_GT(maxY, 1.8f);
}

TEST(EmitterShape, DiskJetTiltsFromCentreToRim)
{
    ParticleEmitterShape_DiskJetZ s;
    s.width = 2.0f;
    s.length = 2.0f;
    // Equal angles take the randomness out of the tilt, leaving it to depend on the radius alone:
    // a point at radius 0.5 leans 0.5 rad, so d.z is about 0.878.
    s.angleMin = s.angleMax = 1.0f;
    u32 state = 11;
    for (int i = 0; i < 200; ++i) {
        Point3_float p, d;
        s.emitLocal(state, p, d);
        const float r1 = p.length(); // radius 1: the radial fraction itself
        EXPECT_NEAR(d.z, qdCos(r1 * 1.0f), 1e-5f);
        EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
    }
    // Zero diameters collapse to the centre with no NaN directions.
    s.width = s.length = 0.0f;
    Point3_float p, d;
    s.emitLocal(state, p, d);
    EXPECT_EQ(p.length(), 0.0f);
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
}

// The record holds no cap flags. A negative first radius removes the bottom cap and a negative
// second one the top cap, while the stored radii are the absolute values: (-1, 1) reads as radii 1
// and 1 with only the top cap.
TEST(EmitterShape, CylinderCapsComeFromRadiusSigns)
{
    struct Case {
        float rx, ry;
        bool bottom, top;
    } cases[] = {{1, 1, true, true}, {-1, 1, false, true}, {1, -1, true, false}, {-1, -1, false, false}};
    for (const auto& c : cases) {
        auto shape = readShape(Bytes().u32(8196).f32(c.rx).f32(c.ry).f32(2.0f).f32(0.0f).f32(0.0f).b);
        ASSERT_TRUE(shape);
        auto* cyl = static_cast<ParticleEmitterShape_CylinderSurface*>(shape.get());
        EXPECT_EQ(cyl->radiusX, 1.0f);
        EXPECT_EQ(cyl->radiusY, 1.0f);
        EXPECT_EQ(cyl->bottomCap, c.bottom);
        EXPECT_EQ(cyl->topCap, c.top);
        u32 state = 17;
        bool sawBottom = false, sawTop = false;
        for (int i = 0; i < 400; ++i) {
            Point3_float p, d;
            cyl->emitLocal(state, p, d);
            const float rad = qdSqrt(p.x * p.x + p.y * p.y);
            // Points on the wall lie at radius 1, so anything further in must come from a cap, at
            // z 0 or at the height of 2.
            const bool onSide = std::fabs(rad - 1.0f) < 1e-5f;
            if (!onSide) {
                ASSERT_TRUE(p.z == 0.0f || p.z == 2.0f);
                sawBottom |= p.z == 0.0f;
                sawTop |= p.z == 2.0f;
                EXPECT_EQ(d.z, p.z == 0.0f ? -1.0f : 1.0f) << "zero angles leave along the cap normal";
            } else {
                EXPECT_NEAR(d.z, 0.0f, 1e-5f) << "zero angles leave radially";
            }
        }
        // Equality works both ways: a present cap must be hit within 400 draws and a removed one
        // must never be.
        EXPECT_EQ(sawBottom, c.bottom);
        EXPECT_EQ(sawTop, c.top);
    }
    // Clone keeps the caps; scale doubles lengths, not angles.
    ParticleEmitterShape_CylinderSurface c;
    c.radiusX = 1, c.radiusY = 2, c.height = 3, c.angleMax = 0.5f, c.topCap = false;
    auto k = c.clone();
    k->scale(2.0f);
    auto* kc = static_cast<ParticleEmitterShape_CylinderSurface*>(k.get());
    EXPECT_FALSE(kc->topCap);
    EXPECT_TRUE(kc->bottomCap);
    EXPECT_EQ(kc->radiusX, 2.0f);
    EXPECT_EQ(kc->radiusY, 4.0f);
    EXPECT_EQ(kc->height, 6.0f);
    EXPECT_EQ(kc->angleMax, 0.5f);
    EXPECT_EQ(c.radiusX, 1.0f);
}

// Equal radii leave no thickness to sample. As p then has length 1, the dot product over the
// length of d is the cosine of the lean, which may not fall below cos(0.3), about 0.955.
TEST(EmitterShape, SphereWithEqualRadiiStaysOnTheShell)
{
    ParticleEmitterShape_Sphere s;
    s.radiusA = s.radiusB = 1.0f;
    s.angleMin = 0.0f, s.angleMax = 0.3f;
    u32 state = 23;
    for (int i = 0; i < 200; ++i) {
        Point3_float p, d;
        s.emitLocal(state, p, d);
        EXPECT_NEAR(p.length(), 1.0f, 1e-5f);
        // The direction leans away from the radial by at most the angle.
        EXPECT_GE(d.dot(p) / d.length(), qdCos(0.3f) - 1e-5f);
    }
}

// The default shape yields the origin and +z, so the results can be read straight off the matrix:
// the point becomes the translation, and the direction becomes row 2 without the translation
// added.
TEST(EmitterShape, EmitTransformsPointAndVector)
{
    ParticleEmitterShape_OmniZ s;
    Matrix_float t;
    t.makeRotationX(3.14159265f / 2.0f);
    t.m[3][0] = 5.0f;
    u32 state = 0;
    Point3_float p, d;
    s.emit(state, t, p, d);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_NEAR(d.y, t.m[2][1], 1e-6f);
    EXPECT_NEAR(d.z, t.m[2][2], 1e-6f);
}

// Refusal shows as an empty pointer, not an exception. The ids on both sides of the valid range
// fail, as does 8197 with three floats, and an infinite width fails although that record has its
// full length.
TEST(EmitterShape, ReadRefusesUnknownIdsShortAndNonFiniteRecords)
{
    EXPECT_TRUE(readShape(Bytes().u32(8193).f32(0).f32(1).b));
    EXPECT_FALSE(readShape(Bytes().u32(8192).f32(0).f32(1).b)) << "the root is never created";
    EXPECT_FALSE(readShape(Bytes().u32(8198).f32(0).f32(1).b));
    EXPECT_FALSE(readShape(Bytes().u32(8197).f32(1).f32(1).f32(0).b));
    EXPECT_FALSE(readShape(Bytes().u32(8194).f32(INFINITY).f32(1).f32(0).f32(0).b));
    EXPECT_STREQ(ParticleEmitterShape::typeName(8195), "Fp::ParticleEmitterShape_DiskJetZ");
}
