// Reading channel records through the type tree: golden records, ids that
// create nothing, re-reading in place, and hostile records refused.
#include <gtest/gtest.h>

#include <limits>

#include "anim_test_support.h"
#include "engine/anim/simple_channels.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

using namespace Qd;
using namespace AnimTest;

namespace {

// One golden record of each channel kind this library builds.
std::vector<Bytes> goldenRecords()
{
    // The order is relied on: the first test pairs the records with a list of types, and others
    // take records 1 (constant) and 3 (Point3) by index.
    std::vector<Bytes> r;
    r.push_back(Bytes().u32(0x3003).u32(2).f32(0).f32(1).f32(1).f32(3));
    // A constant has no key count, just its value.
    r.push_back(Bytes().u32(0x3006).f32(4.5f));
    r.push_back(Bytes().u32(0x3007).u32(2).f32(0).f32(1).f32(1).f32(3));
    r.push_back(Bytes().u32(0x3041).u32(1).f32(0).f32(1).f32(2).f32(3));
    // A bool key is five bytes: a float time and one byte.
    r.push_back(Bytes().u32(0x3061).u32(2).f32(0).u8(1).f32(2).u8(0));
    Bytes bezier = Bytes().u32(0x3004).u32(1);
    for (float f : {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f})
        bezier.f32(f);
    r.push_back(bezier);
    Bytes bezier3 = Bytes().u32(0x3042).u32(1);
    for (int k = 0; k < 3; ++k)
        for (float f : {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.0f})
            bezier3.f32(f);
    r.push_back(bezier3);
    // A key here is a time, a value and five more floats; the Point3 form in the last record has
    // three values instead of one.
    r.push_back(Bytes().u32(0x3005).u32(1).f32(0).f32(1).f32(0).f32(0).f32(0).f32(0).f32(0));
    r.push_back(Bytes().u32(0x3043).u32(1).f32(0).f32(1).f32(2).f32(3).f32(0).f32(0).f32(0).f32(0).f32(0));
    return r;
}

// Expects the read to end in SceneLoadError. The pointer stays null when the read throws, since
// the assignment is never reached.
void expectRefused(const Bytes& b, const char* why)
{
    ensureTypes();
    MemoryInputStream in(b.data.data(), b.size());
    AnimationChannel_float* c = nullptr;
    EXPECT_THROW(c = AnimationChannel_float::readTyped(in), SceneLoadError) << why;
    EXPECT_EQ(c, nullptr);
}

} // namespace

TEST(ChannelRead, GoldenRecordsGiveTheirTypes)
{
    // Exact bytes: type id 0x3003, two keys (0, 1) and (1, 3).
    const u8 linear[] = {0x03, 0x30, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,
                         0, 0, 0x80, 0x3F, 0, 0, 0x40, 0x40};
    Bytes exact;
    exact.data.assign(linear, linear + sizeof linear);
    // Ties the Bytes helper to a byte sequence written out by hand, so that an error in the helper
    // cannot cancel out against the same error in the reader.
    EXPECT_EQ(exact.data, goldenRecords()[0].data);
    auto c = readChannel(exact);
    ASSERT_TRUE(c);
    // Compares addresses: the channel must refer to the registered type record itself, not to an
    // equal one.
    EXPECT_EQ(c->typeInfo(), &qdSceneType(SceneType::AnimationChannel_float_Linear_float));
    EXPECT_STREQ(c->typeInfo()->name, "AnimationChannel_float_Linear_float");
    // Halfway between the keys (0, 1) and (1, 3).
    EXPECT_FLOAT_EQ(static_cast<AnimationChannel_float_float*>(c.get())->eval(0.5f), 2.0f);
    // The single reference belongs to the caller and is given back by Held.
    EXPECT_EQ(c->referenceCount(), 1);

    // Must stay in the same order as goldenRecords().
    const SceneType types[] = {SceneType::AnimationChannel_float_Linear_float,
                               SceneType::AnimationChannel_float_Constant_float,
                               SceneType::AnimationChannel_float_List_float,
                               SceneType::AnimationChannel_float_Linear_Point3_float,
                               SceneType::AnimationChannel_float_List_bool,
                               SceneType::AnimationChannel_float_Bezier_float,
                               SceneType::AnimationChannel_float_Bezier_Point3_float,
                               SceneType::AnimationChannel_float_MaxTcb_float,
                               SceneType::AnimationChannel_float_MaxTcb_Point3_float};
    auto records = goldenRecords();
    for (size_t i = 0; i < records.size(); ++i) {
        auto ch = readChannel(records[i]);
        ASSERT_TRUE(ch);
        EXPECT_EQ(ch->typeInfo(), &qdSceneType(types[i]));
        EXPECT_TRUE(qdSceneTypeIsBuilt(types[i]));
    }
}

// Reading through the float family's own reader narrows what is accepted: a constant float passes,
// a Point3 channel is refused although the general reader takes it.
TEST(ChannelRead, FloatFamilyReader)
{
    ensureTypes();
    auto records = goldenRecords();
    {
        MemoryInputStream in(records[1].data.data(), records[1].size());
        Held<AnimationChannel_float_float> c(AnimationChannel_float_float::readTyped(in));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->eval(0.0f), 4.5f);
    }
    // A Point3 channel is outside the float family.
    MemoryInputStream in(records[3].data.data(), records[3].size());
    EXPECT_THROW(AnimationChannel_float_float::readTyped(in), SceneLoadError);
    // findType applies the same rule to an id alone, without a record.
    EXPECT_EQ(&AnimationChannel_float_float::findType(0x3007), &qdSceneType(SceneType::AnimationChannel_float_List_float));
    EXPECT_THROW(AnimationChannel_float_float::findType(0x3041), SceneLoadError);
}

TEST(ChannelRead, TypeIdZeroIsNoChannel)
{
    ensureTypes();
    // A valid record follows the zero id; it must be left unread, so the position ends at 4.
    Bytes b = Bytes().u32(0).u32(0x3006).f32(1);
    MemoryInputStream in(b.data.data(), b.size());
    EXPECT_EQ(AnimationChannel_float::readTyped(in), nullptr);
    EXPECT_EQ(in.position(), 4);
}

TEST(ChannelRead, IdsThatCreateNothingAreRefused)
{
    // Abstract types, a node type and an unregistered id.
    for (u32 id : {0x3000u, 0x3001u, 0x3002u, 0x3040u, 0x3060u, 0x3080u, 0x1001u, 0x3222u})
        expectRefused(Bytes().u32(id).u32(0).u32(0).u32(0), "type id");
}

TEST(ChannelRead, ReReadInPlace)
{
    ensureTypes();
    auto c = readChannel(goldenRecords()[0]);
    auto* linear = static_cast<AnimationChannel_float_Linear_float*>(c.get());
    const FloatKey* before = linear->keys();
    // No type id: read() takes only the part after it, since the channel already exists.
    Bytes same = Bytes().u32(2).f32(0).f32(5).f32(2).f32(7);
    MemoryInputStream in(same.data.data(), same.size());
    linear->read(in);
    // The new record has as many keys as the old one, so the array is reused and pointers to it
    // stay valid.
    EXPECT_EQ(linear->keys(), before);
    // Halfway between (0, 5) and (2, 7).
    EXPECT_EQ(linear->eval(1.0f), 6.0f);

    Bytes three = Bytes().u32(3).f32(0).f32(1).f32(1).f32(2).f32(2).f32(3);
    MemoryInputStream in3(three.data.data(), three.size());
    linear->read(in3);
    // A different count is accepted as well, and the channel then has the new number of keys.
    EXPECT_EQ(linear->keyCount(), 3);
    EXPECT_EQ(linear->eval(1.5f), 2.5f);

    // A refused re-read leaves the keys as they were.
    Bytes cut = Bytes().u32(3).f32(0).f32(9);
    MemoryInputStream inCut(cut.data.data(), cut.size());
    EXPECT_THROW(linear->read(inCut), SceneLoadError);
    EXPECT_EQ(linear->keyCount(), 3);
    EXPECT_EQ(linear->eval(1.5f), 2.5f);
}

TEST(ChannelRead, TruncatedAtEveryByteIsRefused)
{
    for (const Bytes& record : goldenRecords()) {
        // Ends one byte short of the full record, so the cuts fall inside the id, the count and
        // the keys alike.
        for (s32 cut = 1; cut < record.size(); ++cut) {
            Bytes b;
            b.data.assign(record.data.begin(), record.data.begin() + cut);
            expectRefused(b, "truncated");
        }
    }
}

TEST(ChannelRead, CountsPastTheDataAreRefused)
{
    // The kinds that begin with a count; the constant, 0x3006, has none.
    for (u32 type : {0x3003u, 0x3007u, 0x3041u, 0x3061u, 0x3004u, 0x3042u, 0x3005u, 0x3043u}) {
        // Seventeen bytes follow the count, and five of the smallest keys, the bools, already need
        // 25. Of the larger counts, 0x7FFFFFFF times a key size overflows 32 bits, and the last
        // two are negative when taken as s32.
        for (u32 count : {5u, 1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
            expectRefused(Bytes().u32(type).u32(count).f32(0).f32(1).f32(2).f32(3).u8(0), "count");
    }
    // A stream that does not know its size: the false count ends in a short
    // read, not in an array of its size.
    ensureTypes();
    Bytes b = Bytes().u32(0x3003).u32(0x10000000u).f32(0).f32(1);
    MemoryInputStream in(b.data.data(), b.size());
    // Lifts the size limit, so the count cannot be checked against the bytes that remain.
    in.setSizeLimit(InputStream::Unlimited);
    EXPECT_THROW(AnimationChannel_float::readTyped(in), SceneLoadError);
}

TEST(ChannelRead, NonFiniteKeyTimesAreRefused)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // NaN needs its own case beside the infinities, because it compares false with everything and
    // can slip through a range test.
    for (float t : bad) {
        // The bad time is in the second key here, after a good one, so checking only the first key
        // would not be enough.
        expectRefused(Bytes().u32(0x3003).u32(2).f32(0).f32(1).f32(t).f32(2), "linear");
        expectRefused(Bytes().u32(0x3007).u32(1).f32(t).f32(2), "step");
        expectRefused(Bytes().u32(0x3041).u32(1).f32(t).f32(0).f32(0).f32(0), "point");
        expectRefused(Bytes().u32(0x3061).u32(1).f32(t).u8(1), "bool");
        // Any of a Bezier segment's time coefficients.
        for (int k = 0; k < 4; ++k) {
            Bytes b = Bytes().u32(0x3004).u32(1);
            for (int f = 0; f < 8; ++f)
                b.f32(f == k ? t : 0.0f);
            expectRefused(b, "bezier");
        }
    }
}
