/*
 * Checks how lights are read from byte records, handed to a render target, animated and cloned.
 * The tests build records by hand, read them into nodes through Space::readTyped, and compare the
 * results with numbers worked out from the record's base value. A recording render target takes
 * the place of a device, so the order and arguments of the calls can be checked afterwards. The
 * fixture makes sure the scene types exist before a test body runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/io/input_stream.h"
#include "engine/scene/light.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "scene_test_support.h"

using namespace Qd;
using namespace Qd::Fp;
using SceneTest::Bytes;

namespace {

class Lights : public ::testing::Test {
protected:
    void SetUp() override { SceneTest::ensureSceneTypes(); }
};

// Records every call of a light with its values.
class RecordingContext final : public LightRenderTarget {
public:
    // Parts that a call does not carry keep default values, so check kind before relying on index,
    // world or description.
    struct Call {
        int kind; // 0 world, 1 light, 2 enable
        u32 index = 0;
        Matrix_float world;
        std::vector<float> description;
    };
    void setWorldMatrix(const Matrix_float& world) override { calls.push_back({0, 0, world, {}}); }
    void setDirectionalLight(u32 index, const float d[15]) override
    {
        // Copies the fifteen floats, since d is just a pointer into the caller's data and the
        // checks run after the call has returned.
        calls.push_back({1, index, Matrix_float(), std::vector<float>(d, d + 15)});
    }
    void enableLight(u32 index) override { calls.push_back({2, index, Matrix_float(), {}}); }
    std::vector<Call> calls;
};

// Builds a directional record whose numbers follow from base: the matrix is the identity with base
// in the first three columns of row 3, and light value i is base + 0.01 * i. With base 0.5, value
// 7 is 0.57. The zero word between them ends the constraint list.
Bytes directionalRecord(float base)
{
    Bytes b;
    b.u32(0x1101).append(SceneTest::baseRecord(1, "sun"));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            b.f32(r == c ? 1.0f : (r == 3 ? base : 0.0f));
    b.u32(0);
    for (int i = 0; i < 13; ++i)
        b.f32(base + 0.01f * i);
    return b;
}

// The returned pointer owns the node; the table merely lists it.
std::unique_ptr<Space> readNode(const Bytes& b, ObjectTable& table)
{
    MemoryInputStream in(b.data.data(), b.size());
    return std::unique_ptr<Space>(Space::readTyped(in, table));
}

TEST_F(Lights, DirectionalLightsReachTheRenderContextInTurn)
{
    ObjectTable table;
    auto a = readNode(directionalRecord(1.0f), table);
    auto b = readNode(directionalRecord(2.0f), table);
    RecordingContext context;
    u32 index = 0;
    // The counter is passed by reference from light to light: a directional light uses the current
    // value and moves it up by one, so these two take 0 and 1 and leave 2.
    for (Space* node : {a.get(), b.get()})
        dynamic_cast<Light&>(*node).applyToDevice(index, context);
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(context.calls.size(), 6u);
    for (u32 light = 0; light < 2; ++light) {
        const float base = 1.0f + light;
        // A light makes three calls, so light 1 starts at calls[3].
        const auto& world = context.calls[light * 3];
        const auto& set = context.calls[light * 3 + 1];
        const auto& enable = context.calls[light * 3 + 2];
        EXPECT_EQ(world.kind, 0);
        EXPECT_EQ(world.world.m[3][0], base); // the node's own world matrix
        EXPECT_EQ(set.kind, 1);
        EXPECT_EQ(set.index, light);
        // Twelve of the thirteen record values appear here in record order; the three entries
        // after them are 0, 0, 1 for both lights.
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(set.description[i], base + 0.01f * i) << i;
        EXPECT_EQ(set.description[12], 0.0f);
        EXPECT_EQ(set.description[13], 0.0f);
        EXPECT_EQ(set.description[14], 1.0f);
        EXPECT_EQ(enable.kind, 2);
        EXPECT_EQ(enable.index, light);
    }
}

TEST_F(Lights, AnimatedColourAndValue)
{
    ObjectTable table;
    auto node = readNode(directionalRecord(0.5f), table);
    auto& l = dynamic_cast<DirectionalLight&>(*node);
    const float colour[3] = {1, 0.5f, 0};
    // Cleared so that a mark left by the colour change would show.
    l.changeFlags = 0;
    l.setPoint3(kLightColourHandle, colour);
    for (float* c : {l.diffuse, l.specular})
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c[i], colour[i]);
    // The colour handle replaces three components and leaves the fourth, which still holds record
    // value 7 here and 11 for specular.
    EXPECT_FLOAT_EQ(l.diffuse[3], 0.5f + 0.01f * 7);
    EXPECT_FLOAT_EQ(l.specular[3], 0.5f + 0.01f * 11);
    EXPECT_FLOAT_EQ(l.ambient[0], 0.5f);
    EXPECT_EQ(l.changeFlags, 0u); // marks nothing
    l.setFloat(kLightValueHandle, 7.0f);
    EXPECT_EQ(l.lightValue, 7.0f);
    // Other handles are the transformable's translation.
    l.setPoint3(0, colour);
    EXPECT_EQ(l.ownLocalMatrix.m[3][1], 0.5f);
    EXPECT_NE(l.changeFlags, 0u);
}

TEST_F(Lights, CopiesKeepDirectionalLightsAndFlattenAmbientOnes)
{
    ObjectTable table;
    auto sun = readNode(directionalRecord(0.25f), table);
    Bytes amb;
    // An ambient record ends in a single 32-bit word where a directional one has thirteen floats.
    amb.u32(0x1102).append(SceneTest::baseRecord(1, "fill")).identity().u32(0).u32(0xDEADBEEFu);
    auto fill = readNode(amb, table);
    ASSERT_NE(dynamic_cast<AmbientLight*>(fill.get()), nullptr);
    EXPECT_EQ(dynamic_cast<AmbientLight&>(*fill).ambientValue, 0xDEADBEEFu);
    RecordingContext context;
    // Starts above zero so that both taking a slot and resetting the counter would be noticed.
    u32 index = 3;
    dynamic_cast<Light&>(*fill).applyToDevice(index, context);
    EXPECT_EQ(index, 3u);
    EXPECT_TRUE(context.calls.empty());

    ObjectTable s, c;
    std::unique_ptr<Space> sunCopy(sun->clone(1, s, c));
    auto* d = dynamic_cast<DirectionalLight*>(sunCopy.get());
    ASSERT_NE(d, nullptr);
    const auto& src = dynamic_cast<DirectionalLight&>(*sun);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d->ambient[i], src.ambient[i]);
        EXPECT_EQ(d->diffuse[i], src.diffuse[i]);
        EXPECT_EQ(d->specular[i], src.specular[i]);
    }
    EXPECT_EQ(d->lightValue, src.lightValue);
    EXPECT_EQ(d->ownLocalMatrix, src.ownLocalMatrix);
    EXPECT_TRUE(d->isKindOf(qdSceneType(SceneType::Light)));

    // The ambient copy keeps its place in the scene as a transformable but no longer counts as a
    // light.
    std::unique_ptr<Space> fillCopy(fill->clone(1, s, c));
    EXPECT_TRUE(fillCopy->isKindOf(qdSceneType(SceneType::Transformable)));
    EXPECT_FALSE(fillCopy->isKindOf(qdSceneType(SceneType::Light)));
}

TEST_F(Lights, ShortRecordsAreLoadErrors)
{
    const Bytes good = directionalRecord(1.0f);
    // Cutting 4 bytes loses the last float, 28 loses seven, and 52 loses all thirteen, so the data
    // then ends right after the constraint list.
    for (int cut : {4, 28, 52}) {
        Bytes b;
        b.data.assign(good.data.begin(), good.data.end() - cut);
        ObjectTable table;
        EXPECT_THROW(readNode(b, table), SceneLoadError) << cut;
        EXPECT_EQ(table.spaces.count(), 0);
    }
    Bytes amb;
    // Two bytes stand where the ambient value needs four.
    amb.u32(0x1102).append(SceneTest::baseRecord(1, "fill")).identity().u32(0).u8(1).u8(2);
    ObjectTable table;
    EXPECT_THROW(readNode(amb, table), SceneLoadError);
}

} // namespace
