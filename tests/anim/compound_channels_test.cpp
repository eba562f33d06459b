// Compound and matrix channels: sub-channel offsets and shared cursors, the
// Euler builders by order, the unit scale of the transform channel, stepped
// matrix keys with their blend, and the read-time refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "anim_test_support.h"
#include "engine/anim/compound_channels.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/anim/simple_channels.h"
#include "engine/scene/type_info.h"

using namespace Qd;
using namespace AnimTest;

namespace {

// The tolerance is absolute: about eight float steps at 1, but only about two at 6, the largest
// matrix component compared here.
constexpr float kTol = 1e-6f;
// As a float this is not exactly a quarter turn, and its cosine is about -4e-8, so expected zeros
// are compared with a tolerance.
constexpr float kHalfPi = 1.5707964f;

// Each builder writes the type id before the body, so its result can stand alone or serve as a
// sub-channel inside a compound record.
Bytes constant(float v) { return Bytes().u32(0x3006).f32(v); }
Bytes linear2(float t0, float v0, float t1, float v1) { return Bytes().u32(0x3003).u32(2).f32(t0).f32(v0).f32(t1).f32(v1); }
// A type id of zero, with no body after it, marks a sub-channel as absent.
Bytes none() { return Bytes().u32(0); }

// The order comes after the three angle records, so a reader meets a bad order only when all the
// angles have been parsed.
Bytes euler(float a0, float a1, float a2, u32 order)
{
    return Bytes().u32(0x3201).append(constant(a0)).append(constant(a1)).append(constant(a2)).u32(order);
}

// Two keys: the identity at translation (1, 2, 3) from t = 1, a quarter turn
// about z at (4, 5, 6) from t = 3.
Bytes matrixRecord()
{
    // Each key takes 13 floats: the time, the 3x3 part row by row, then the translation. The
    // record is therefore 4 + 4 + 2 x 52 = 112 bytes.
    return Bytes()
        .u32(0x3221)
        .u32(2)
        .f32(1).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(1).f32(2).f32(3)
        .f32(3).f32(0).f32(1).f32(0).f32(-1).f32(0).f32(0).f32(0).f32(0).f32(1).f32(4).f32(5).f32(6);
}

void expectRows(const Call& c, std::initializer_list<float> rows, float tol = kTol)
{
    // rows: 9 values of the 3x3 part, row by row.
    int i = 0;
    // The recorded matrix has four floats to a row, so the index skips every fourth one: element 5
    // is row 1, column 2, which is v[6].
    for (float v : rows) {
        EXPECT_NEAR(c.v[(i / 3) * 4 + i % 3], v, tol) << "element " << i;
        ++i;
    }
}

// Only as many values as the list holds are compared, so v must point to at least that many
// floats.
void expect12(const float* v, std::initializer_list<float> want, float tol = kTol)
{
    int i = 0;
    // The macro evaluates v[i++] once, before the message is built, so i - 1 names the value just
    // compared.
    for (float w : want)
        EXPECT_NEAR(v[i++], w, tol) << "value " << (i - 1);
}

// Returning normally fails the check, and so does throwing something other than SceneLoadError;
// the label tells which record it was.
void expectRefused(const Bytes& b, const char* why)
{
    ensureTypes();
    MemoryInputStream in(b.data.data(), b.size());
    EXPECT_THROW(AnimationChannel_float::readTyped(in), SceneLoadError) << why;
}

} // namespace

TEST(Channel3, AbsentSubChannelTakesNoRoomAndKeepsItsOffset)
{
    auto c = readChannel(Bytes().u32(0x3200).append(linear2(0, 0, 2, 4)).append(none()).append(constant(7)));
    // Two of the three sub-channels are present with one float each, hence 8 bytes.
    EXPECT_EQ(c->sampleSize(), 8);
    EXPECT_EQ(c->stateSize(), 0);
    RecordingAnimatable target;
    // The handle is the base plus the sub-channel's position, not its rank among those present: 5
    // + 0 and 5 + 2 are called, and 6 gets nothing.
    c->applyAt(1.0f, target, 5);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].handle, 5);
    EXPECT_EQ(target.calls[0].v[0], 2.0f);
    EXPECT_EQ(target.calls[1].handle, 7);
    EXPECT_EQ(target.calls[1].v[0], 7.0f);

    // Samples lie in sub-channel order and blend per sub-channel.
    float a[2], b[2], out[2];
    // sampleAt moves the cursor it is given past what it wrote, so each later use needs a cursor
    // set to the start of its buffer.
    u8* cur = reinterpret_cast<u8*>(a);
    c->sampleAt(0.0f, cur);
    EXPECT_EQ(cur, reinterpret_cast<u8*>(a + 2));
    cur = reinterpret_cast<u8*>(b);
    c->sampleAt(2.0f, cur);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(b[0], 4.0f);
    EXPECT_EQ(b[1], 7.0f);
    u8* o = reinterpret_cast<u8*>(out);
    u8* pa = reinterpret_cast<u8*>(a);
    u8* pb = reinterpret_cast<u8*>(b);
    // The first float goes a quarter of the way from 0 to 4, giving 1; the second has 7 on both
    // sides and stays 7.
    c->blend(o, 0.25f, pa, pb);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 7.0f);
    target.calls.clear();
    u8* s = reinterpret_cast<u8*>(out);
    // The blended sample is applied with base handle 0, so the third sub-channel must again land
    // on its position, 2.
    c->applySample(s, target, 0);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].handle, 2);
}

TEST(Channel3, SubChannelStatesShareOneCursor)
{
    // Two matrix channels surround an absent one: 2 x 4 bytes of state and 2 x 48 bytes of sample,
    // with no gap for the middle.
    auto c = readChannel(Bytes().u32(0x3200).append(matrixRecord()).append(none()).append(matrixRecord()));
    EXPECT_EQ(c->stateSize(), 8);
    EXPECT_EQ(c->sampleSize(), 96);
    s32 state[2] = {-1, -1};
    u8* cur = reinterpret_cast<u8*>(state);
    RecordingAnimatable target;
    // Time 3.5 lies past the second key at 3, so each matrix channel stores index 1 in its own
    // slot and moves the cursor on by one slot. If they did not share the cursor, state[1] would
    // stay -1.
    c->applyAtState(3.5f, target, 0, cur);
    EXPECT_EQ(cur, reinterpret_cast<u8*>(state + 2));
    EXPECT_EQ(state[0], 1);
    EXPECT_EQ(state[1], 1);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].handle, 2);
}

TEST(EulerChannel, OrdersBuildTheirProducts)
{
    const float a = 0.7f;
    const float c = std::cos(a), s = std::sin(a);
    struct Case {
        float a0, a1, a2;
        u32 order;
        // The array behind each list lives as long as the cases array, because the list is
        // initialised in place with braces; the loop can still read it.
        std::initializer_list<float> rows;
    };
    // With row vectors the first angle's matrix stands leftmost. For order 8, Z X Y, the row (1,
    // 0, 0) becomes (0, 1, 0) under Z, (0, 0, 1) under X and (1, 0, 0) under Y, which is the first
    // row wanted.
    const Case cases[] = {
        // X Y Z with (a, 0, 0) and Z Y X with (0, 0, a): both R_X(a).
        {a, 0, 0, 1, {1, 0, 0, 0, c, s, 0, -s, c}},
        {0, 0, a, 10, {1, 0, 0, 0, c, s, 0, -s, c}},
        // Quarter turns: Z X Y and Z Y X give different products.
        {kHalfPi, kHalfPi, kHalfPi, 8, {1, 0, 0, 0, 0, 1, 0, -1, 0}},
        {kHalfPi, kHalfPi, kHalfPi, 10, {0, 0, 1, 0, -1, 0, 1, 0, 0}},
        // Y alone, R_Y(a) = (c, 0, -s), (0, 1, 0), (s, 0, c).
        {a, 0, 0, 4, {c, 0, -s, 0, 1, 0, s, 0, c}},
    };
    for (const Case& k : cases) {
        auto ch = readChannel(euler(k.a0, k.a1, k.a2, k.order));
        RecordingAnimatable target;
        ch->applyAt(0.0f, target, 3);
        ASSERT_EQ(target.calls.size(), 1u);
        EXPECT_EQ(target.calls[0].setter, "setRotationMatrix");
        EXPECT_EQ(target.calls[0].handle, 3);
        expectRows(target.calls[0], k.rows, 1e-6f);
        // expectRows looks only at the 3x3 part, so the corner and the first translation value are
        // checked here.
        EXPECT_EQ(target.calls[0].v[15], 1.0f);
        EXPECT_EQ(target.calls[0].v[12], 0.0f);
    }
}

TEST(EulerChannel, ForwardHandsAQuaternionTheOthersAMatrix)
{
    const float a = 0.7f;
    auto ch = readChannel(euler(a, 0, 0, 1));
    // A sample holds the three angles, not the finished rotation, hence 12 bytes.
    EXPECT_EQ(ch->sampleSize(), 12);
    EXPECT_EQ(ch->stateSize(), 0);
    RecordingAnimatable target;
    // A null state is enough because constant angles keep none, as the state size of 0 confirms.
    u8* state = nullptr;
    ch->applyAtState(0.0f, target, 1, state);
    ch->applyForward(0.0f, target, 1, state);
    float sample[3];
    u8* cur = reinterpret_cast<u8*>(sample);
    ch->sampleAt(0.0f, cur);
    // The cursor now points past the sample and has to go back to its start before the sample is
    // read.
    cur = reinterpret_cast<u8*>(sample);
    ch->applySample(cur, target, 1);
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[0].setter, "setRotationMatrix");
    EXPECT_EQ(target.calls[1].setter, "setRotation");
    // A quaternion carries the half angle: for 0.7 about x, x is sin 0.35, about 0.3429, and w is
    // cos 0.35, about 0.9394.
    EXPECT_NEAR(target.calls[1].v[0], std::sin(a / 2), kTol);
    EXPECT_NEAR(target.calls[1].v[1], 0.0f, kTol);
    EXPECT_NEAR(target.calls[1].v[3], std::cos(a / 2), kTol);
    EXPECT_EQ(target.calls[2].setter, "setRotationMatrix");
    expectRows(target.calls[2], {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)});
}

TEST(EulerChannel, BadRecordsAreRefused)
{
    expectRefused(euler(0, 0, 0, 12), "order 12");
    // Read as a signed number this order is -1, so a check against the upper bound alone would let
    // it through.
    expectRefused(euler(0, 0, 0, 0xFFFFFFFFu), "order past the builders");
    // Unlike the sub-channels of the 0x3200 record, an Euler angle may not be absent.
    expectRefused(Bytes().u32(0x3201).append(constant(0)).append(none()).append(constant(0)).u32(1), "absent angle");
    // An angle channel must be float-valued.
    expectRefused(Bytes().u32(0x3201).append(constant(0)).u32(0x3041).u32(0).append(constant(0)).u32(1), "point angle");

    // A refused re-read leaves the channel as it was.
    auto ch = readChannel(euler(0.5f, 0, 0, 1));
    auto& e = static_cast<AnimationChannel_float_IndependentEulerAngles3_float&>(*ch);
    // read takes the body without the type id. The three angles are valid and differ from the
    // stored 0.5, so an angle kept before the order was checked would show up below.
    const Bytes bad = Bytes().append(constant(1)).append(constant(1)).append(constant(1)).u32(12);
    MemoryInputStream in(bad.data.data(), bad.size());
    EXPECT_THROW(e.read(in), SceneLoadError);
    EXPECT_EQ(e.order(), 1u);
    EXPECT_EQ(static_cast<const AnimationChannel_float_Constant_float*>(e.angleChannel(0))->value(), 0.5f);
}

TEST(EulerAngles, ValueRecordUsesTheSameBuilders)
{
    Matrix_float m;
    // In order 10 the third angle belongs to X, so this is a quarter turn about x with rows (0, 0,
    // 1) and (0, -1, 0) below the first.
    EulerAngles_float e{{0.0f, 0.0f, kHalfPi}, 10};
    EXPECT_EQ(&e.toMatrix(m), &m);
    EXPECT_NEAR(m.m[1][2], 1.0f, kTol);
    EXPECT_NEAR(m.m[2][1], -1.0f, kTol);
    // An order past the table gives the identity, not a wild builder.
    m.m[0][1] = 5.0f;
    // Here a bad order does not throw, unlike in the channel's record. The matrix holds a rotation
    // and a stray 5 beforehand, so a call that wrote nothing would be noticed.
    EulerAngles_float{{1, 2, 3}, 12}.toMatrix(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST(TransformChannel, UnitScaleOnlyAfterApplyAt)
{
    auto empty = readChannel(Bytes().u32(0x3220).append(none()).append(none()));
    EXPECT_EQ(empty->sampleSize(), 0);
    RecordingAnimatable target;
    u8* state = nullptr;
    // Three ways of applying follow, but only applyAt adds a unit scale, and it does so even when
    // both sub-channels are absent. That is why a single call is recorded.
    empty->applyAt(0.0f, target, 4);
    empty->applyAtState(0.0f, target, 4, state);
    empty->applyForward(0.0f, target, 4, state);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].setter, "scaleBy");
    EXPECT_EQ(target.calls[0].handle, 4);
    EXPECT_EQ(target.calls[0].v[0], 1.0f);
    EXPECT_EQ(target.calls[0].v[1], 1.0f);
    EXPECT_EQ(target.calls[0].v[2], 1.0f);

    auto both = readChannel(Bytes().u32(0x3220).append(constant(2)).append(linear2(0, 0, 1, 1)));
    EXPECT_EQ(both->sampleSize(), 8);
    target.calls.clear();
    // Both sub-channels get the same handle, 6, with no offset by position, and the scale comes
    // after them.
    both->applyAt(0.5f, target, 6);
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[0].v[0], 2.0f);
    EXPECT_EQ(target.calls[1].v[0], 0.5f);
    EXPECT_EQ(target.calls[2].setter, "scaleBy");
    for (const Call& c : target.calls)
        EXPECT_EQ(c.handle, 6);
    target.calls.clear();
    both->applyForward(0.5f, target, 6, state);
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST(Matrix3x4Channel, KeysHoldUntilTheNext)
{
    auto c = readChannel(matrixRecord());
    const auto& m = static_cast<const AnimationChannel_float_Matrix3x4&>(*c);
    const std::initializer_list<float> first = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    const std::initializer_list<float> second = {0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 5, 6};
    expect12(m.valueAt(-5.0f), first);
    expect12(m.valueAt(1.0f), first);
    // There is no interpolation between keys: 2.9 still gives the first matrix, and the second
    // takes over at exactly 3. Times before the first key also give the first.
    expect12(m.valueAt(2.9f), first);
    expect12(m.valueAt(3.0f), second);
    expect12(m.valueAt(100.0f), second);

    RecordingAnimatable target;
    // The starting 9 is junk on purpose: applyAtState searches afresh and overwrites it. Before
    // the first key it stores -1, although the first key's matrix is what gets applied.
    s32 state = 9;
    u8* cur = reinterpret_cast<u8*>(&state);
    c->applyAtState(0.5f, target, 2, cur);
    EXPECT_EQ(state, -1);
    cur = reinterpret_cast<u8*>(&state);
    // Starting from the stored -1, the forward scan passes both keys and ends at index 1.
    c->applyForward(3.5f, target, 2, cur);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(cur, reinterpret_cast<u8*>(&state) + 4);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].setter, "setMatrix3x4");
    expect12(target.calls[0].v, first);
    expect12(target.calls[1].v, second);
    // A stored index the channel could not have written starts over.
    state = 77;
    cur = reinterpret_cast<u8*>(&state);
    // With two keys 77 is out of range; time 1.5 lies between the keys at 1 and 3, so the
    // restarted scan must stop at 0.
    c->applyForward(1.5f, target, 2, cur);
    EXPECT_EQ(state, 0);
}

TEST(Matrix3x4Channel, BlendGoesThroughQuaternions)
{
    auto c = readChannel(matrixRecord());
    float a[12], b[12], out[12];
    u8* cur = reinterpret_cast<u8*>(a);
    c->sampleAt(1.0f, cur);
    cur = reinterpret_cast<u8*>(b);
    c->sampleAt(3.0f, cur);
    const float h = std::sqrt(0.5f);
    struct Case {
        float f;
        std::initializer_list<float> want;
    };
    // Halfway through a quarter turn is 45 degrees, so the rows hold about 0.7071, where averaging
    // the matrices would give 0.5. The translation is averaged directly: (1 + 4) / 2 = 2.5.
    const Case cases[] = {
        {0.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}},
        {0.5f, {h, h, 0, -h, h, 0, 0, 0, 1, 2.5f, 3.5f, 4.5f}},
        {1.0f, {0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 5, 6}},
    };
    for (const Case& k : cases) {
        // The cursors are set again for each case, since blend moves them.
        u8* o = reinterpret_cast<u8*>(out);
        u8* pa = reinterpret_cast<u8*>(a);
        u8* pb = reinterpret_cast<u8*>(b);
        c->blend(o, k.f, pa, pb);
        EXPECT_EQ(o, reinterpret_cast<u8*>(out + 12));
        expect12(out, k.want, 1e-6f);
    }
    // A scaled input loses its scale in the blend.
    float scaled[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
    u8* o = reinterpret_cast<u8*>(out);
    u8* pa = reinterpret_cast<u8*>(scaled);
    u8* pb = reinterpret_cast<u8*>(scaled);
    // A factor of 0 asks for the first input alone, yet its 2 comes out as 1: the ends go through
    // the quaternion too, with no shortcut that copies the matrix.
    c->blend(o, 0.0f, pa, pb);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
}

TEST(Matrix3x4Channel, NoKeysGiveTheIdentity)
{
    auto c = readChannel(Bytes().u32(0x3221).u32(0));
    RecordingAnimatable target;
    s32 state = -1;
    u8* cur = reinterpret_cast<u8*>(&state);
    c->applyAt(1.0f, target, 0);
    c->applyForward(2.0f, target, 0, cur);
    ASSERT_EQ(target.calls.size(), 2u);
    for (const Call& call : target.calls)
        expect12(call.v, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
}

TEST(CompoundRead, TruncatedCountedAndNestedRecordsAreRefused)
{
    const Bytes records[] = {
        Bytes().u32(0x3200).append(linear2(0, 0, 2, 4)).append(none()).append(constant(7)),
        euler(0.1f, 0.2f, 0.3f, 5),
        Bytes().u32(0x3220).append(constant(2)).append(constant(3)),
        matrixRecord(),
    };
    for (const Bytes& record : records) {
        // The whole record must read first, so that a refusal below can only come from the cut.
        readChannel(record);
        for (s32 cut = 1; cut < record.size(); ++cut) {
            Bytes b;
            b.data.assign(record.data.begin(), record.data.begin() + cut);
            expectRefused(b, "truncated");
        }
    }
    // A key takes 52 bytes. Three keys exceed the four bytes present, 0x7FFFFFFF x 52 overflows 32
    // bits, and 0xFFFFFFFF is -1 when read as signed.
    for (u32 count : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        expectRefused(Bytes().u32(0x3221).u32(count).f32(0), "matrix key count");
    // Twelve zero words complete the key, so the record has its full length and only the NaN time
    // can cause the refusal.
    expectRefused(Bytes().u32(0x3221).u32(1).f32(std::nanf("")).append(Bytes()).u32(0).u32(0).u32(0).u32(0).u32(0)
                      .u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0),
                  "matrix key time");

    // Transform channels nested in one another: a modest depth reads, a
    // deep one is refused instead of exhausting the stack.
    auto nested = [](int depth) {
        // The type ids come first, then the innermost channel, then one absent second sub-channel
        // for each level, from the inside out.
        Bytes b;
        for (int i = 0; i < depth; ++i)
            b.u32(0x3220);
        b.append(constant(1));
        for (int i = 0; i < depth; ++i)
            b.u32(0);
        return b;
    };
    auto ok = readChannel(nested(16));
    ASSERT_TRUE(ok);
    RecordingAnimatable target;
    ok->applyAt(0.0f, target, 0);
    // Each of the 16 levels adds its unit scale, and the constant at the centre adds one call: 17.
    EXPECT_EQ(target.calls.size(), 17u);
    expectRefused(nested(33), "deep nesting");
    expectRefused(nested(100000), "very deep nesting");
    // The depth count unwinds after a refusal.
    EXPECT_TRUE(readChannel(nested(16)));
}

TEST(CompoundRead, SubChannelsAreSharedAndReleased)
{
    auto c = readChannel(Bytes().u32(0x3220).append(constant(2)).append(none()));
    auto* t = static_cast<AnimationChannel_float_Transform*>(c.get());
    AnimationChannel_float* first = const_cast<AnimationChannel_float*>(t->first());
    EXPECT_EQ(first->referenceCount(), 1);
    // This second reference keeps the old channel alive through the re-read. Without it the
    // transform would drop the last one, and first could no longer be examined.
    first->addReference();
    // A re-read replaces the reference: the old channel is released.
    const Bytes again = Bytes().append(constant(3)).append(constant(4));
    MemoryInputStream in(again.data.data(), again.size());
    t->read(in);
    // The count went from 1 to 2 with the test's reference and back to 1 when the transform let
    // go.
    EXPECT_EQ(first->referenceCount(), 1);
    EXPECT_NE(t->first(), first);
    EXPECT_TRUE(t->second());
    first->release();
}

TEST(CompoundChannels, NeitherClonedNorPosed)
{
    Fp::PoseAccumulator pose;
    RecordingAnimatable target;
    u8* state = nullptr;
    auto c3 = readChannel(Bytes().u32(0x3200).append(constant(1)).append(none()).append(none()));
    auto e = readChannel(euler(0, 0, 0, 1));
    auto m = readChannel(matrixRecord());
    // A death test runs its statement in a child process, so c3, e and m stay usable here. The
    // pattern must match the error output, which tells a deliberate refusal from a plain crash,
    // such as one on the null state.
    EXPECT_DEATH(c3->clone(), "clone");
    EXPECT_DEATH(e->addToPose(pose, target, 0), "addToPose");
    EXPECT_DEATH(m->accumulateAt(0.0f, pose, 0, 1.0f, state), "accumulateAt");
}
