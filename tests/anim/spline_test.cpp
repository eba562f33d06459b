// Splines: the segment chain by parameter, the end-point branch, the
// clamped parameter and the empty spline, copies, and the typed read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "anim_test_support.h"
#include "engine/anim/spline.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

using namespace Qd;
using namespace AnimTest;

namespace {

// Adds one segment to b: four coefficients for x, then four for y, then four for z, each from the
// constant term up to the cube. The append is made in b itself; the returned copy can be ignored.
Bytes segment(Bytes& b, std::initializer_list<float> x, std::initializer_list<float> y, std::initializer_list<float> z)
{
    for (auto axis : {x, y, z})
        for (float f : axis)
            b.f32(f);
    return b;
}

// Reads one record and checks that it was consumed to the last byte. The caller owns the spline; a
// type word of 0 gives null.
std::unique_ptr<Spline3_float> readSpline(const Bytes& b)
{
    ensureTypes();
    MemoryInputStream in(b.data.data(), b.size());
    std::unique_ptr<Spline3_float> s(Spline3_float::readTyped(in));
    EXPECT_EQ(in.position(), b.size());
    return s;
}

void expectPoint(const Point3_float& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

void expectRefused(const Bytes& b, const char* why)
{
    ensureTypes();
    MemoryInputStream in(b.data.data(), b.size());
    EXPECT_THROW(Spline3_float::readTyped(in), SceneLoadError) << why;
}

} // namespace

TEST(Spline, TypeRecords)
{
    ensureTypes();
    const TypeInfo& root = qdSceneType(SceneType::Spline3_float);
    EXPECT_STREQ(root.name, "Spline3_float");
    EXPECT_EQ(root.id, 0x10000u);
    const TypeInfo& bezier = qdSceneType(SceneType::BezierSpline3_float);
    EXPECT_STREQ(bezier.name, "BezierSpline3_float");
    EXPECT_EQ(bezier.id, 0x10001u);
    EXPECT_TRUE(qdSceneTypeIsBuilt(SceneType::BezierSpline3_float));
    EXPECT_EQ(bezier.parent, &root);
    // The root is a family of the global forest, after the other families.
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(root.nextSibling, nullptr);
    bool listed = false;
    for (const TypeInfo* r = TypeForest::global().firstRoot(); r != nullptr; r = r->nextSibling)
        listed = listed || r == &root;
    EXPECT_TRUE(listed);

    // Registered alone and unregistered, a list is empty again; the last
    // of two unregistered leaves the first as the last.
    TypeForest forest;
    TypeInfo spline, other;
    forest.registerRoot(spline, 0x10000, "Spline3_float", qdUnbuiltTypeCreator());
    forest.unregister(spline);
    EXPECT_EQ(forest.firstRoot(), nullptr);
    forest.registerRoot(other, 0x10, "Other", qdUnbuiltTypeCreator());
    forest.registerRoot(spline, 0x10000, "Spline3_float", qdUnbuiltTypeCreator());
    EXPECT_EQ(other.nextSibling, &spline);
    EXPECT_EQ(spline.prevSibling, &other);
    forest.unregister(spline);
    EXPECT_EQ(forest.firstRoot(), &other);
    EXPECT_EQ(other.nextSibling, nullptr);
    // Both records are destroyed before the forest, which was declared first, so the last one is
    // unlinked while it still exists.
    forest.unregister(other);
}

TEST(Spline, OneSegmentIsItsPolynomial)
{
    Bytes b = Bytes().u32(0x10001).u32(1);
    // x is p itself, y stays 0 and z is 2 + 3p^2 - p^3, so the end point is (1, 0, 4).
    segment(b, {0, 1, 0, 0}, {0, 0, 0, 0}, {2, 0, 3, -1});
    auto s = readSpline(b);
    ASSERT_TRUE(s);
    for (float p : {0.0f, 0.25f, 0.5f, 1.0f})
        expectPoint(s->evaluate(p), p, 0, 2 + 3 * p * p - p * p * p);
    // Clamped: below 0 the start, above 1 the end point, NaN the start.
    expectPoint(s->evaluate(-3.0f), 0, 0, 2);
    expectPoint(s->evaluate(7.0f), 1, 0, 4);
    // NaN compares false with any number, so a clamp has to be written to catch it before the
    // parameter picks a segment.
    expectPoint(s->evaluate(std::numeric_limits<float>::quiet_NaN()), 0, 0, 2);
    expectPoint(s->evaluate(std::numeric_limits<float>::infinity()), 1, 0, 4);
}

TEST(Spline, SegmentsShareTheParameterEqually)
{
    Bytes b = Bytes().u32(0x10001).u32(2);
    // The parameter times the segment count splits into the segment index and t within it: 0.25 *
    // 2 = 0.5 is segment 0 halfway. The two segments don't meet (the first ends at (2, 5, 8)), so
    // the value at 0.5 shows which one owns the joint. At 1 the index would be 2, past the last
    // segment, hence the separate end-point branch.
    segment(b, {0, 2, 0, 0}, {1, 0, 4, 0}, {0, 0, 0, 8});
    segment(b, {10, 1, 1, 1}, {20, 0, 0, 0}, {30, 0, 0, 0});
    auto s = readSpline(b);
    // s = 0.25: segment 0 at t = 0.5.
    expectPoint(s->evaluate(0.25f), 1, 2, 1);
    // s = 0.5: segment 1 at t = 0, its c0.
    expectPoint(s->evaluate(0.5f), 10, 20, 30);
    // s = 0.75: segment 1 at t = 0.5 (Horner: ((0.5 + 1) 0.5 + 1) 0.5 + 10).
    expectPoint(s->evaluate(0.75f), 10.875f, 20, 30);
    // s = 1: the sums of the last segment's coefficients.
    expectPoint(s->evaluate(1.0f), 13, 20, 30);
}

TEST(Spline, EmptyAndCopies)
{
    auto empty = readSpline(Bytes().u32(0x10001).u32(0));
    expectPoint(empty->evaluate(0.5f), 0, 0, 0);
    // The end point takes another path than inner parameters, and with no last segment it too must
    // give the origin.
    expectPoint(empty->evaluate(1.0f), 0, 0, 0);
    std::unique_ptr<Spline3_float> emptyCopy(empty->clone());
    EXPECT_EQ(static_cast<BezierSpline3_float&>(*emptyCopy).segmentCount(), 0);

    Bytes b = Bytes().u32(0x10001).u32(1);
    segment(b, {1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0});
    auto s = readSpline(b);
    std::unique_ptr<Spline3_float> copy(s->clone());
    const auto& c = static_cast<BezierSpline3_float&>(*copy);
    EXPECT_NE(c.segments(), static_cast<BezierSpline3_float&>(*s).segments());
    EXPECT_EQ(c.typeInfo(), s->typeInfo());
    // The original goes first, so the copy can only answer from coefficients of its own: 1 + 0.5 =
    // 1.5.
    s.reset();
    expectPoint(copy->evaluate(0.5f), 1.5f, 0, 0);
}

TEST(Spline, BadRecordsAreRefused)
{
    // The abstract root creates nothing.
    expectRefused(Bytes().u32(0x10000).u32(0), "root");
    // Each count promises more than the two floats that follow; one segment alone needs twelve.
    // The large ones, multiplied by 48 bytes a segment, no longer fit 32 bits, and the last is -1
    // as a signed number.
    for (u32 count : {1u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        expectRefused(Bytes().u32(0x10001).u32(count).f32(0).f32(0), "count");
    Bytes good = Bytes().u32(0x10001).u32(1);
    segment(good, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0});
    // A whole record is 56 bytes; every shorter length from 1 up must throw, including cuts inside
    // the type word.
    for (s32 cut = 1; cut < good.size(); ++cut) {
        Bytes b;
        b.data.assign(good.data.begin(), good.data.begin() + cut);
        expectRefused(b, "truncated");
    }
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Bytes b = Bytes().u32(0x10001).u32(1);
        segment(b, {0, 1, 0, 0}, {0, 0, bad, 0}, {0, 0, 0, 0});
        expectRefused(b, "non-finite");
    }
    EXPECT_EQ(readSpline(Bytes().u32(0)), nullptr);
}
