/*
 * Builds emitters from record bytes in memory, steps them with simulate and checks births, ageing,
 * deaths, looping, forces, prewarm and copying, and which records read refuses. readInto turns an
 * EmitterSpec into bytes and reads them, which also sizes the particle array; withOneParticle then
 * fills slot 0 by hand. Live particles occupy the front of the array, from index 0 to liveCount -
 * 1. The random state decides the results, so two emitters can be compared only when copyFrom or
 * reset gives them the same start.
 */
#include "engine/io/input_stream.h"
#include "engine/scene/effects/force_field.h"
#include "engine/scene/effects/particle_emitter.h"
#include "emitter_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Qd;
using namespace Qd::Fp;
using effects_test::EmitterSpec;

namespace {

// Limits for the indices in a record: materials and meshes must be below 2, fields below 4.
const ParticleEmitterReadContext kContext{2, 2, 4};

bool readInto(ParticleEmitter& e, const EmitterSpec& s, const ParticleEmitterReadContext& c = kContext)
{
    const auto b = effects_test::emitterRecord(s);
    MemoryInputStream in(b.data(), static_cast<s32>(b.size()));
    return e.read(in, c);
}

Matrix_float placed(float x, float y, float z)
{
    Matrix_float m;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

u32 bits(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The counts are compared first, so memcmp covers equally many particles on both sides. Slots past
// liveCount may hold old data and are left out, and so are time and carry.
bool sameParticles(const ParticleEmitter& a, const ParticleEmitter& b)
{
    return a.liveCount == b.liveCount && a.randomState == b.randomState &&
           std::memcmp(a.particles.data(), b.particles.data(), sizeof(Particle) * a.liveCount) == 0;
}

// An emitter with nothing to emit and one particle placed by hand.
void withOneParticle(ParticleEmitter& e, float lifetime, float age)
{
    EmitterSpec s;
    s.flags = 0x10000 | ParticleEmitter::kEmissionOff;
    s.accelZ = 0.0f;
    EXPECT_TRUE(readInto(e, s));
    // read has sized the array, so liveCount is what brings slot 0 to life. Clearing the slot
    // gives the fields a test does not set their defaults.
    e.liveCount = 1;
    e.particles[0] = Particle{};
    e.particles[0].lifetime = lifetime;
    e.particles[0].age = age;
}


} // namespace

// The particles of a fixed seed after 30 steps, pinned bit for bit: a change
// in the draw order, the curves or the step shows here.
TEST(ParticleEmitter, GoldenSeededRun)
{
    ParticleEmitter e;
    ASSERT_TRUE(readInto(e, EmitterSpec{}));
    ASSERT_FALSE(e.name.isNull());
    EXPECT_EQ(std::string(e.name.data(), static_cast<size_t>(e.name.length())), "spak");
    const Matrix_float world = placed(1.0f, 2.0f, 3.0f);
    for (int i = 0; i < 30; ++i)
        e.simulate(world, 1.0f / 30.0f);
    // Bit patterns of position, red and alpha for the first three slots; 0x3ffc800e is about
    // 1.9727. Slot order is pinned too: a death moves the last particle down, so a change in
    // removal shows here.
    struct Golden {
        u32 px, py, pz, r, a;
    };
    const Golden golden[3] = {
        {0x3ffc800e, 0x3f5e2702, 0x4088fcfe, 0x3e90e7c0, 0x3eb521b0},
        {0x3fd3b4f8, 0xbf348669, 0x40a39e67, 0x3ec2a6c6, 0x3ef35078},
        {0x3ecd037c, 0x3f6c4480, 0x4069b593, 0x3e16e6e8, 0x3e3ca0a0},
    };
    EXPECT_EQ(e.liveCount, 18);
    EXPECT_EQ(e.randomState, 3114051093u);
    for (int i = 0; i < 3; ++i) {
        const Particle& p = e.particles[i];
        EXPECT_EQ(bits(p.position.x), golden[i].px) << i;
        EXPECT_EQ(bits(p.position.y), golden[i].py) << i;
        EXPECT_EQ(bits(p.position.z), golden[i].pz) << i;
        // Red is read by a search through the curve, alpha through the particle's own cursor, so
        // both ways are pinned.
        EXPECT_EQ(bits(e.curves[ParticleEmitter::RED].value(p.age)), golden[i].r) << i;
        EXPECT_EQ(bits(e.curves[ParticleEmitter::ALPHA].valueAt(p.age, p.keyCursor[0])), golden[i].a) << i;
        // The kept cursor finds the same segment as a search.
        EXPECT_EQ(e.curves[ParticleEmitter::ALPHA].valueAt(p.age, p.keyCursor[0]),
                  e.curves[ParticleEmitter::ALPHA].value(p.age));
    }

    // A reset emitter stepped the same way repeats every particle.
    ParticleEmitter again;
    again.copyFrom(e);
    // Puts the random state back to the seed and empties the array. Other state left behind, such
    // as the carried fraction, would change the births and show in the comparison.
    again.reset();
    for (int i = 0; i < 30; ++i)
        again.simulate(world, 1.0f / 30.0f);
    EXPECT_TRUE(sameParticles(e, again));
}

// The whole part of rate times step plus carry is emitted and the rest kept. 2.6 gives 2 births
// and carry 0.6; then 0.6 + 2.6 = 3.2 gives 3 more and carry 0.2.
TEST(ParticleEmitter, EmissionCountCarriesItsFraction)
{
    ParticleEmitter e;
    EmitterSpec s;
    s.rate = 2.6f;
    s.lifeA = s.lifeB = 10.0f;
    ASSERT_TRUE(readInto(e, s));
    e.simulate(Matrix_float{}, 1.0f);
    EXPECT_EQ(e.liveCount, 2);
    EXPECT_NEAR(e.carry, 0.6f, 1e-5f);
    EXPECT_EQ(e.loopCount, 0);
    e.simulate(Matrix_float{}, 1.0f);
    EXPECT_EQ(e.liveCount, 5);
    EXPECT_NEAR(e.carry, 0.2f, 1e-5f);
    EXPECT_EQ(e.loopCount, 1) << "time reached 1 and wrapped";
}

// Time moves by one duration at most: 0.25 + 1 wraps back to 0.25 and counts one loop. Age is a
// fraction of the lifetime and takes the full step, 3 / 10 = 0.3.
TEST(ParticleEmitter, LongStepAdvancesOneDurationButAgesTheWholeStep)
{
    ParticleEmitter e;
    withOneParticle(e, 10.0f, 0.0f);
    e.flags &= ~ParticleEmitter::kEmissionOff;
    e.curves[ParticleEmitter::RATE] = {};
    e.time = 0.25f;
    e.simulate(Matrix_float{}, 3.0f);
    EXPECT_EQ(e.time, 0.25f);
    EXPECT_EQ(e.loopCount, 1);
    EXPECT_FLOAT_EQ(e.particles[0].age, 0.3f);
}

// Ten attempts with too short a lifetime still move the generator 20 steps. If a skipped attempt
// drew another number of values, the particles after it would differ for the same seed.
TEST(ParticleEmitter, ShortLivedAttemptsAreSkippedButConsumeTheirDraws)
{
    ParticleEmitter e;
    EmitterSpec s;
    s.rate = 10.0f;
    s.lifeA = s.lifeB = 1e-6f;
    ASSERT_TRUE(readInto(e, s));
    e.simulate(Matrix_float{}, 1.0f);
    EXPECT_EQ(e.liveCount, 0);
    u32 expected = s.seed;
    for (int i = 0; i < 20; ++i)
        expected = expected * 1664525u + 1013904223u;
    EXPECT_EQ(e.randomState, expected) << "two draws per skipped attempt";
}

// The first step asks for 100 * 0.1 = 10 births and fills the three slots. The second begins full,
// so it draws nothing and leaves previousWorld at a, while time still runs on.
TEST(ParticleEmitter, FullArrayEndsTheEmissionAndKeepsThePreviousWorld)
{
    ParticleEmitter e;
    EmitterSpec s;
    s.capacity = 3;
    s.rate = 100.0f;
    s.lifeA = s.lifeB = 10.0f;
    ASSERT_TRUE(readInto(e, s));
    const Matrix_float a = placed(1, 0, 0), b = placed(2, 0, 0);
    e.simulate(a, 0.1f);
    EXPECT_EQ(e.liveCount, 3);
    EXPECT_EQ(e.previousWorld, a);
    const u32 state = e.randomState;
    e.simulate(b, 0.1f);
    EXPECT_EQ(e.liveCount, 3);
    EXPECT_EQ(e.previousWorld, a);
    EXPECT_EQ(e.randomState, state);
    EXPECT_FLOAT_EQ(e.time, 0.2f);
}

// 0.6 + 0.6 passes the duration of 1, so time stops at exactly 1. Further steps change nothing,
// not even the ages of live particles, until reset.
TEST(ParticleEmitter, NonLoopingEmitterFreezesAtItsEnd)
{
    ParticleEmitter e;
    EmitterSpec s;
    s.flags = 0;
    s.lifeA = s.lifeB = 10.0f;
    ASSERT_TRUE(readInto(e, s));
    e.simulate(Matrix_float{}, 0.6f);
    e.simulate(Matrix_float{}, 0.6f);
    EXPECT_EQ(e.time, 1.0f);
    ASSERT_GT(e.liveCount, 0);
    ParticleEmitter before;
    before.copyFrom(e);
    e.simulate(placed(5, 5, 5), 0.5f);
    EXPECT_TRUE(sameParticles(e, before));
    e.reset();
    EXPECT_EQ(e.liveCount, 0);
    EXPECT_EQ(e.time, 0.0f);
    EXPECT_EQ(e.randomState, s.seed);
}

// A particle dies when its age goes above 1, not when it reaches 1. The sum 0.5 + 0.5 is exact in
// binary, so it lands right on the limit.
TEST(ParticleEmitter, AgeOneIsAliveAndDiesOnTheNextStep)
{
    ParticleEmitter e;
    withOneParticle(e, 1.0f, 0.5f);
    e.simulate(Matrix_float{}, 0.5f);
    EXPECT_EQ(e.particles[0].age, 1.0f);
    EXPECT_EQ(e.liveCount, 1);
    e.simulate(Matrix_float{}, 0.01f);
    EXPECT_EQ(e.liveCount, 0);
}

// Removal puts the last particle into the dead one's slot and handles that index again. Particle 0
// dies at 0.95 + 0.1; the one from index 2 takes its place and ages to 0.5 + 0.1 / 10 = 0.51. Had
// the loop moved on at once, its age would still be 0.5.
TEST(ParticleEmitter, DeadParticleIsReplacedByTheLastAndAgedInTurn)
{
    ParticleEmitter e;
    withOneParticle(e, 1.0f, 0.95f);
    e.liveCount = 3;
    e.particles[1] = e.particles[0];
    e.particles[1].lifetime = 10.0f, e.particles[1].age = 0.0f;
    e.particles[2] = e.particles[1];
    e.particles[2].age = 0.5f;
    e.simulate(Matrix_float{}, 0.1f);
    ASSERT_EQ(e.liveCount, 2);
    EXPECT_FLOAT_EQ(e.particles[0].age, 0.51f) << "the last particle moved to index 0 and was aged";
    EXPECT_FLOAT_EQ(e.particles[1].age, 0.01f);
}

// With nothing alive previousWorld follows the emitter, and no random number is drawn. 0.7 + 0.7 =
// 1.4 wraps to 0.4 when looping and stops at 1 otherwise.
TEST(ParticleEmitter, EmissionOffWithNoParticlesOnlyMovesTime)
{
    for (const bool looping : {true, false}) {
        ParticleEmitter e;
        EmitterSpec s;
        s.flags = (looping ? ParticleEmitter::kLooping : 0u) | ParticleEmitter::kEmissionOff;
        ASSERT_TRUE(readInto(e, s));
        e.simulate(placed(1, 1, 1), 0.7f);
        e.simulate(placed(2, 2, 2), 0.7f);
        EXPECT_EQ(e.liveCount, 0);
        EXPECT_EQ(e.randomState, s.seed);
        EXPECT_EQ(e.previousWorld, placed(2, 2, 2));
        if (looping) {
            EXPECT_NEAR(e.time, 0.4f, 1e-6f);
            EXPECT_EQ(e.loopCount, 1);
        } else {
            EXPECT_EQ(e.time, 1.0f);
            EXPECT_EQ(e.loopCount, 0);
        }
    }
}

// 1.05 seconds at 10 frames a second reach frame 10.5. The wrap takes off the loop length, 8 - 2 =
// 6, which leaves 4.5.
TEST(ParticleEmitter, FrameAnimationWrapsToTheLoopStart)
{
    ParticleEmitter e;
    withOneParticle(e, 10.0f, 0.0f);
    e.flags |= 0x100000;
    e.frameCount = 8, e.loopStartFrame = 2, e.framesPerSecond = 10.0f;
    e.simulate(Matrix_float{}, 1.05f);
    EXPECT_FLOAT_EQ(e.particles[0].frame, 4.5f);
    // A frame rate that would need millions of wraps still ends the step.
    e.framesPerSecond = 1e30f;
    // Taking 6 off 1e30f again and again would not end, since the difference rounds back to 1e30f.
    // The frame must still land from 0 up to, but not including, 8.
    e.simulate(Matrix_float{}, 1.0f);
    EXPECT_GE(e.particles[0].frame, 0.0f);
    EXPECT_LT(e.particles[0].frame, 8.0f);
}

// A negative x scale makes the matrix a mirror. No random flip flag is set, so the vertical bit,
// 4, comes from the matrix and is the whole value.
TEST(ParticleEmitter, MirroredTransformTogglesTheVerticalFlipOfStreaks)
{
    ParticleEmitter e;
    EmitterSpec s;
    s.flags = ParticleEmitter::kLooping | (1u << 25);
    s.lifeA = s.lifeB = 10.0f;
    ASSERT_TRUE(readInto(e, s));
    EXPECT_EQ(e.rotationMin, 0.0f);
    EXPECT_EQ(e.streakLength, -0.5f);
    Matrix_float mirrored;
    mirrored.m[0][0] = -1.0f;
    e.simulate(mirrored, 0.5f);
    ASSERT_GT(e.liveCount, 0);
    for (s32 i = 0; i < e.liveCount; ++i)
        EXPECT_EQ(e.particles[i].flipBits, 4u);
}

// About 100 births choose a flip and a spin sign at random. The bounds of 20 and 80 are wide
// around one half, and the record fixes the seed, so the counts repeat from run to run.
TEST(ParticleEmitter, FlagsGateRandomFlipsAndSpinSigns)
{
    ParticleEmitter e;
    EmitterSpec s;
    s.flags = ParticleEmitter::kLooping | ParticleEmitter::kFlipX | ParticleEmitter::kRandomSpinSign;
    s.lifeA = s.lifeB = 10.0f;
    s.capacity = 200;
    s.rate = 100.0f;
    ASSERT_TRUE(readInto(e, s));
    e.simulate(Matrix_float{}, 1.0f);
    int flipped = 0, negative = 0;
    for (s32 i = 0; i < e.liveCount; ++i) {
        EXPECT_EQ(e.particles[i].flipBits & ~2u, 0u);
        flipped += e.particles[i].flipBits == 2u;
        negative += e.particles[i].spin < 0.0f;
        EXPECT_GE(std::fabs(e.particles[i].spin), 1.0f);
    }
    EXPECT_GT(flipped, 20);
    EXPECT_LT(flipped, 80);
    EXPECT_GT(negative, 20);
    EXPECT_LT(negative, 80);
}

// Velocity is updated before position: 2 * 0.5 = 1, then 1 * 0.5 = 0.5. If the first step's force
// were kept, the second would add 4 * 0.5 and give 3 instead of 2.
TEST(ParticleEmitter, ForceFieldsAccelerateAndAreClearedEachStep)
{
    ParticleEmitter e;
    withOneParticle(e, 10.0f, 0.0f);
    ForceField_Constant field;
    field.force = {2.0f, 0.0f, 0.0f};
    e.forceFields.push_back(&field);
    e.simulate(Matrix_float{}, 0.5f);
    EXPECT_EQ(e.particles[0].velocity.x, 1.0f);
    EXPECT_EQ(e.particles[0].position.x, 0.5f);
    e.simulate(Matrix_float{}, 0.5f);
    EXPECT_EQ(e.particles[0].velocity.x, 2.0f) << "the force does not pile up";

    // Local space: the force comes back through the inverse of the emitter's
    // matrix, whose translation does not turn it.
    e.flags |= ParticleEmitter::kLocalSpace;
    // If the translation acted on the force, 2 would become 2 - 3 = -1 and the velocity would fall
    // to 1.5 instead of rising to 3.
    e.simulate(placed(3, 0, 0), 0.5f);
    EXPECT_EQ(e.particles[0].velocity.x, 3.0f);
    EXPECT_EQ(e.particles[0].velocity.y, 0.0f);
}

// A full emitter with a hostile prewarm (a long time in tiny steps) is
// prewarmed in widened steps within the particle budget, as the same
// emitter stepped by hand in those steps.
TEST(ParticleEmitter, AFullEmittersPrewarmStaysWithinTheParticleBudget)
{
    // Taken literally, this record asks for 500 million steps over a full array. The step limit
    // depends on capacity: 256 here, kMaxPrewarmSteps for 16 particles.
    EmitterSpec s;
    s.capacity = ParticleEmitter::kMaxQuadParticles;
    s.prewarmTime = 50.0f;
    s.prewarmStep = 1e-7f;
    s.lifeA = s.lifeB = 100.0f;
    s.rate = 1000.0f;
    ParticleEmitter e;
    ASSERT_TRUE(readInto(e, s));
    ASSERT_EQ(e.capacity(), ParticleEmitter::kMaxQuadParticles);
    const s32 limit = ParticleEmitter::prewarmStepLimit(e.capacity());
    EXPECT_EQ(limit, 256);
    EXPECT_EQ(ParticleEmitter::prewarmStepLimit(16), ParticleEmitter::kMaxPrewarmSteps);
    ParticleEmitter manual;
    manual.copyFrom(e);
    e.prewarm(Matrix_float{}, false);
    // 50 / 256 = 0.1953125 is exact in binary, so the steps add up to 50 without error and the
    // times can be compared for equality.
    const float step = s.prewarmTime / static_cast<float>(limit);
    float t = 0.0f;
    // The last step is cut to end at prewarmTime. The bound on i leaves one step to spare for a
    // sum that rounding keeps short of the end.
    for (s32 i = 0; s.prewarmTime > t && i <= limit; ++i) {
        const float end = t + step > s.prewarmTime ? s.prewarmTime : t + step;
        manual.simulate(Matrix_float{}, end - t);
        t = end;
    }
    EXPECT_EQ(e.liveCount, manual.liveCount);
    EXPECT_EQ(e.randomState, manual.randomState);
    EXPECT_EQ(e.time, manual.time);
    EXPECT_GT(e.liveCount, 0);
}

// One second in steps of 0.3 leaves a remainder, run as a last step of 0.1. The emitter stepped by
// hand has no field, so equal velocities show that prewarm with false ignored it.
TEST(ParticleEmitter, PrewarmSplitsItsTimeAndRunsFieldsOnlyOnceResolved)
{
    EmitterSpec s;
    s.prewarmTime = 1.0f;
    s.prewarmStep = 0.3f;
    s.lifeA = s.lifeB = 10.0f;
    ParticleEmitter e;
    ASSERT_TRUE(readInto(e, s));
    ParticleEmitter manual;
    manual.copyFrom(e);
    ForceField_Constant field;
    field.force = {0.0f, 5.0f, 0.0f};
    e.forceFields.push_back(&field);

    // The prewarm right after reading: fields are still file positions.
    e.prewarm(Matrix_float{}, false);
    for (float step : {0.3f, 0.3f, 0.3f, 0.1f})
        manual.simulate(Matrix_float{}, step);
    EXPECT_NEAR(e.time, manual.time, 1e-6f);
    EXPECT_EQ(e.liveCount, manual.liveCount);
    EXPECT_EQ(e.randomState, manual.randomState);
    ASSERT_GT(e.liveCount, 0);
    EXPECT_EQ(e.particles[0].velocity.y, manual.particles[0].velocity.y) << "no field acted";

    // A restart prewarms with the fields in place.
    e.reset();
    e.prewarm(Matrix_float{}, true);
    // The reset restored the seed, so the births match the earlier ones and the extra y velocity
    // comes from the field.
    EXPECT_GT(e.particles[0].velocity.y, manual.particles[0].velocity.y);
}

// A step of 0 or less does not move time forward, and 1e-30 added to 1.0 rounds away. Prewarm must
// end for these too and still leave live particles.
TEST(ParticleEmitter, PrewarmWithoutAUsableStepIsBounded)
{
    for (const float step : {0.0f, -1.0f, 1e-30f}) {
        EmitterSpec s;
        s.prewarmTime = 2.0f;
        s.prewarmStep = step;
        ParticleEmitter e;
        ASSERT_TRUE(readInto(e, s));
        e.prewarm(Matrix_float{}, true);
        EXPECT_GT(e.liveCount, 0) << step;
    }
}

// A copy taken in mid run must go on with the same carry, random state and particles. The shape is
// a separate object in each, so neither emitter relies on the other's.
TEST(ParticleEmitter, CopyContinuesLikeTheSource)
{
    ParticleEmitter e;
    ASSERT_TRUE(readInto(e, EmitterSpec{}));
    for (int i = 0; i < 10; ++i)
        e.simulate(placed(0, 0, 1), 0.05f);
    ParticleEmitter c;
    c.copyFrom(e);
    c.previousWorld = e.previousWorld;
    EXPECT_NE(c.shape.get(), e.shape.get());
    EXPECT_EQ(c.capacity(), e.capacity());
    for (int i = 0; i < 10; ++i) {
        e.simulate(placed(0, 0, 1), 0.05f);
        c.simulate(placed(0, 0, 1), 0.05f);
    }
    EXPECT_TRUE(sameParticles(e, c));
    EXPECT_EQ(c.time, e.time);
}

// Births within a step are placed between the previous and the current world. Without that, the
// births of the move from x = 0 to x = 10 would lie near 10 and lo would be too high.
TEST(ParticleEmitter, InterpolatedEmissionSpreadsBirthsAlongTheMove)
{
    ParticleEmitter e;
    EmitterSpec s;
    s.flags = ParticleEmitter::kLooping | ParticleEmitter::kInterpolate;
    s.shape = effects_test::Bytes().u32(8193).f32(0.0f).f32(0.0f).b;
    s.rate = 40.0f;
    s.lifeA = s.lifeB = 10.0f;
    ASSERT_TRUE(readInto(e, s));
    e.simulate(placed(0, 0, 0), 0.05f); // a live particle keeps the previous world
    const s32 first = e.liveCount;
    e.simulate(placed(10, 0, 0), 0.5f);
    ASSERT_GT(e.liveCount - first, 2);
    float lo = 100, hi = -100;
    for (s32 i = first; i < e.liveCount; ++i) {
        lo = std::min(lo, e.particles[i].position.x);
        hi = std::max(hi, e.particles[i].position.x);
    }
    EXPECT_LT(lo, 3.0f);
    EXPECT_GT(hi, 9.0f);
}

// The bits from 25 up choose the kind: kind 2 needs a mesh in range, kind 3 reads without one. An
// index equal to its count is already refused.
TEST(ParticleEmitter, ReadRefusesBadIndicesAndEndlessAnimation)
{
    struct Case {
        const char* what;
        EmitterSpec spec;
        bool ok;
    };
    auto with = [](auto change) {
        EmitterSpec s;
        change(s);
        return s;
    };
    // Frames wrap by frameCount - loopStart. With 2 and 2 that is 0 and a wrap gets nowhere; 3 and
    // 2 leave one frame, which is enough.
    const Case cases[] = {
        {"plain", EmitterSpec{}, true},
        {"material out of range", with([](EmitterSpec& s) { s.material = 2; }), false},
        {"mesh kind", with([](EmitterSpec& s) { s.flags = 2u << 25, s.meshes = {1}; }), true},
        {"mesh index out of range", with([](EmitterSpec& s) { s.flags = 2u << 25, s.meshes = {2}; }), false},
        {"mesh kind with no mesh", with([](EmitterSpec& s) { s.flags = 2u << 25; }), false},
        {"kind 3 with no mesh", with([](EmitterSpec& s) { s.flags = 3u << 25; }), true},
        {"field in range", with([](EmitterSpec& s) { s.fields = {3}; }), true},
        {"field out of range", with([](EmitterSpec& s) { s.fields = {4}; }), false},
        {"zero duration", with([](EmitterSpec& s) { s.duration = 0.0f; }), false},
        {"non-finite prewarm", with([](EmitterSpec& s) { s.prewarmTime = INFINITY; }), false},
        {"frame count at the loop start",
         with([](EmitterSpec& s) { s.flags |= 0x100000, s.frameCount = 2, s.loopStart = 2; }), false},
        {"frame count past the loop start",
         with([](EmitterSpec& s) { s.flags |= 0x100000, s.frameCount = 3, s.loopStart = 2; }), true},
        {"no frames for passes", with([](EmitterSpec& s) { s.flags |= 0x200000, s.frameCount = 0; }), false},
        {"unknown frame mode", with([](EmitterSpec& s) { s.flags |= 0x300000; }), false},
        {"unknown shape", with([](EmitterSpec& s) { s.shape = effects_test::Bytes().u32(8192).b; }), false},
    };
    for (const auto& c : cases) {
        ParticleEmitter e;
        EXPECT_EQ(readInto(e, c.spec), c.ok) << c.what;
    }
}

// As a signed 32-bit number 0xFFFFFFFF is -1, so the clamp must act on the unsigned value. The
// mesh is there for kind 2.
TEST(ParticleEmitter, CapacityIsClampedForEveryKind)
{
    for (const u32 kind : {0u, 1u, 2u, 3u}) {
        EmitterSpec s;
        s.flags = kind << 25;
        s.meshes = {0};
        s.capacity = 0xFFFFFFFFu;
        ParticleEmitter e;
        ASSERT_TRUE(readInto(e, s));
        EXPECT_EQ(e.capacity(), 16384) << kind;
    }
}

// The mesh and field lists are filled so that cuts also fall inside them; length 0 is tried too.
// The full record must be consumed to its last byte, because the next data in a stream starts
// there.
TEST(ParticleEmitter, TruncatedRecordsAreRefusedAtEveryLength)
{
    EmitterSpec s;
    s.flags = 2u << 25;
    s.meshes = {0, 1};
    s.fields = {0, 1};
    const auto full = effects_test::emitterRecord(s);
    for (size_t n = 0; n < full.size(); ++n) {
        MemoryInputStream in(full.data(), static_cast<s32>(n));
        ParticleEmitter e;
        EXPECT_FALSE(e.read(in, kContext)) << n;
    }
    MemoryInputStream in(full.data(), static_cast<s32>(full.size()));
    ParticleEmitter e;
    EXPECT_TRUE(e.read(in, kContext));
    EXPECT_EQ(in.position(), static_cast<s64>(full.size()));
}

// A true value switches emission off, and a float counts as true above 0.5, not at it. The cases
// alternate between off and on, so a setter that did nothing would fail.
TEST(ParticleEmitter, AnimationChannelsSwitchEmission)
{
    ParticleEmitter e;
    ASSERT_TRUE(readInto(e, EmitterSpec{}));
    EXPECT_EQ(e.animatableKind(), 0x202000);
    EXPECT_EQ(e.animatableName(), e.name.data());
    struct Case {
        bool isFloat;
        float f;
        u8 b;
        bool off;
    } cases[] = {{true, 0.6f, 0, true}, {true, 0.5f, 0, false}, {true, 1.0f, 0, true}, {true, 0.0f, 0, false},
                 {false, 0, 1, true}, {false, 0, 0, false}};
    for (const auto& c : cases) {
        if (c.isFloat)
            e.setFloat(0, c.f);
        else
            e.setBool(0, c.b);
        EXPECT_EQ((e.flags & ParticleEmitter::kEmissionOff) != 0, c.off) << c.f << " " << int(c.b);
        EXPECT_EQ(e.flags & ~ParticleEmitter::kEmissionOff, EmitterSpec{}.flags) << "other flags stay";
    }
    ParticleEmitter unnamed;
    EXPECT_EQ(unnamed.animatableName(), nullptr);
}
