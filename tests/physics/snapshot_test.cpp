/*
 * Checks that a physics world saved to bytes can be restored into another world that then
 * simulates alike, and that damaged bytes are refused. worldBytes is the yardstick: two worlds
 * count as equal when their records match byte for byte. A record names balls and bodies by index,
 * so the reader must be a world built the same way; Playfield gives a varied scene for this and
 * Small one with known byte offsets. The random state is outside the record, so tests that go on
 * stepping copy it by hand after reading. Some flipper state travels in a second record, read
 * after the first.
 */
#include "bodies_fixture.h"

#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "physics/diverter.h"
#include "physics/effectors.h"
#include "physics/flipper.h"
#include "physics/physics_snapshot.h"
#include "physics/spinner.h"
#include "physics/spring.h"
#include "physics/vari_target.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace physics_test;
Bytes worldBytes(Physics::World& world)
{
    Qd::CompoundArrayOutputStream out;
    Physics::writeWorldState(world, out);
    return bytesOf(out);
}

bool readWorld(Physics::World& world, const Bytes& b, std::string& error)
{
    Qd::MemoryInputStream in(b.data(), Physics::s32(b.size()));
    return Physics::readWorldState(world, in, error);
}

TEST(PhysicsSnapshot, AnIdentityNodeWritesItsDiagonal)
{
    Qd::CompoundArrayOutputStream out;
    Physics::StateWriter w(out);
    Physics::writeNodeTransform(Qd::Matrix_float(), true, w);
    // The first two bytes are a little-endian mask, 0x1111: bits 0, 4 and 8 mark the diagonal
    // entries (row * 3 + column) and bit 12 marks the node as visible. Only entries whose bit is
    // set follow as floats, so an identity takes 2 + 3 * 4 = 14 bytes.
    const Bytes golden = {0x11, 0x11, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(bytesOf(out), golden);

    // An entry close to zero loses its bit, here y of the translation at bit 10. That leaves
    // 0x0B11: the diagonal at bits 0, 4 and 8, x and z of the translation at bits 9 and 11, and
    // bit 12 clear for a hidden node.
    Qd::Matrix_float m = translation({0.5f, 1e-9f, -2.0f});
    Qd::CompoundArrayOutputStream out2;
    Physics::StateWriter w2(out2);
    Physics::writeNodeTransform(m, false, w2);
    const Bytes b = bytesOf(out2);
    // Five floats follow the mask: three ones, then 0.5 and -2. This is an ASSERT because the next
    // check indexes b[0] and b[1].
    ASSERT_EQ(b.size(), 2u + 5u * 4u);
    EXPECT_EQ(b[0] | b[1] << 8, 0x0B11) << "1e-9 is stored as absent, hidden";
    Qd::MemoryInputStream in(b.data(), Physics::s32(b.size()));
    Physics::StateReader r(in);
    // Starts from 9, 9, 9 and visible so that leftovers would show: the absent y must come back as
    // 0, not stay 9, and the flag must be cleared.
    Qd::Matrix_float back = translation({9, 9, 9});
    bool visible = true;
    ASSERT_TRUE(Physics::readNodeTransform(r, back, visible));
    EXPECT_FALSE(visible);
    EXPECT_EQ(back.getRow(3), Point3_float(0.5f, 0.0f, -2.0f));
    EXPECT_EQ(back.m[3][3], 1.0f);
}

TEST(PhysicsSnapshot, AWorldWithoutBallsBodiesOrSensorsWritesOnlyGravityAndNudge)
{
    Physics::World world;
    world.setGravity(Physics::kDefaultGravity.x, Physics::kDefaultGravity.y, Physics::kDefaultGravity.z);
    world.setNudgeOffset(0.01f, 0, 0);
    world.setNudgeVelocity(0.5f, 0, 0);
    // Nine little-endian floats, three each for gravity, nudge offset and nudge velocity; bytes 12
    // to 15, for instance, are 0x3C23D70A, the offset's 0.01. No count of balls or bodies is
    // stored, so the reader has to take those numbers from its own world.
    const Bytes golden = {0x00, 0x00, 0x00, 0x00, 0x77, 0xF3, 0x1B, 0xC1, 0xA1, 0x25, 0x8E, 0x3F,
                          0x0A, 0xD7, 0x23, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(worldBytes(world), golden);
    Physics::World other;
    std::string error;
    ASSERT_TRUE(readWorld(other, golden, error)) << error;
    EXPECT_EQ(other.gravity, world.gravity);
    EXPECT_EQ(other.nudgeVelocity, Point3_float(0.5f, 0, 0));
}

// Every kind of body, a sphere sensor, a wire sensor and a magnet, built the
// same way each time.
struct Playfield : BodyScene {
    // The world is given the addresses of these members, so a Playfield has to stay where it was
    // built and can't be copied or moved.
    Physics::RigidBody floor;
    Physics::Arm arm;
    Physics::Bumper bumper;
    Physics::HalfSlingShot sling;
    Physics::Spinner spinner;
    Physics::Diverter gate;
    Physics::VariTarget target;
    Physics::AnimatedSpring spring;
    Physics::Sphere sensorShape{0.02f, 1};
    Physics::Sensor sensor;
    Physics::WireSensor wire;
    Physics::PointMagnet magnet;

    // The order of the add calls matters: it fixes the index of each ball and body, and the record
    // refers to them by index. Two Playfields agree only because both run through this same
    // sequence.
    Playfield() : BodyScene(Physics::kDefaultGravity)
    {
        attach(floor, translation({0, 0, 0}), {-0.3f, -0.01f, -0.5f}, {0.3f, 0.0f, 0.5f});
        world.addRigidBody(&floor);
        // Flipper turning about y near the front.
        attach(arm, matrixOf({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {-0.1f, 0.0f, 0.35f}), {0, -0.01f, 0},
               {0.08f, 0.01f, 0.03f});
        world.addResponsiveBody(&arm);
        arm.angleLimit = 0.9f;
        arm.accelerationUp = 1500.0f;
        arm.accelerationDown = 200.0f;
        arm.velocityMax = 40.0f;
        arm.setMomentOfInertiaInverse(400.0f);
        arm.registrationThreshold = 0.0f;
        arm.initialise();
        attach(bumper, translation({0.05f, 0, -0.1f}), {-0.02f, 0, -0.02f}, {0.02f, 0.03f, 0.02f});
        world.addEffector(&bumper);
        bumper.kickThreshold = bumper.registrationThreshold = 0.1f;
        bumper.strength = 1.5f;
        bumper.randomness = 0.2f;
        bumper.initialise();
        attach(sling, translation({0.15f, 0, 0.2f}), {-0.05f, 0, -0.01f}, {0.05f, 0.03f, 0.0f});
        world.addEffector(&sling);
        sling.kickThreshold = 0.01f;
        sling.baseStrength = 0.5f;
        sling.strength = 5.0f;
        sling.randomness = 0.1f;
        sling.initialise();
        attach(spinner, translation({-0.1f, 0.05f, -0.2f}), {-0.015f, -0.03f, -0.001f}, {0.015f, 0, 0.001f});
        world.addResponsiveBody(&spinner);
        spinner.mass = 0.01f;
        spinner.inverseMomentOfInertia = 5000.0f;
        spinner.centreOfMass = 0.015f;
        spinner.friction[1] = 0.5f;
        spinner.registrationThreshold = 0.0f;
        spinner.initialise();
        attach(gate, translation({0.2f, 0.05f, -0.3f}), {-0.015f, -0.03f, -0.001f}, {0.015f, 0, 0.001f});
        world.addResponsiveBody(&gate);
        gate.mass = 0.01f;
        gate.inverseMomentOfInertia = 50000.0f;
        gate.centreOfMass = 0.015f;
        gate.friction[1] = 1.0f;
        gate.initialise();
        gate.blockSide0 = 1;
        attach(target, translation({-0.25f, 0, 0}), {0, 0, -0.02f}, {0.02f, 0.03f, 0.02f});
        world.addResponsiveBody(&target);
        target.strength = 300.0f;
        target.inverseMass = 20.0f;
        target.lockTime = 0.1f;
        target.maxDistance = 0.01f;
        target.registrationThreshold = 0.05f;
        target.initialise();
        attach(spring, translation({0.25f, 0, 0.3f}), {-0.01f, 0, -0.01f}, {0.01f, 0.03f, 0.01f});
        world.addProcessableBody(&spring);
        spring.springNode = spring.node;
        spring.strength = 1.0f;
        spring.acceleration = 40.0f;
        spring.setTargetPosition(1.0f);
        // The sensor only points to its shape, so the shape is a member too and lives as long as
        // the sensor.
        sensor.shape = &sensorShape;
        sensor.node = node(translation({0, 0.01f, 0}));
        world.addVolumeSensor(&sensor);
        wire.node = node(translation({0.1f, 0, 0}));
        wire.points[0] = {-0.01f, 0.01f, 0};
        wire.points[1] = {0, 0.02f, 0};
        wire.points[2] = {0.01f, 0.01f, 0};
        world.addWireSensor(&wire);
        magnet.node = node(translation({0, 0.01f, -0.4f}));
        magnet.strength = 0.001f;
        world.addPointMagnet(&magnet);
        // Pairs of position and velocity, 0.0135 above the floor's top face at y = 0. Ball 0 heads
        // for the bumper: its front face is at z = -0.08, which 1.5 m/s covers in about 0.053 s,
        // or 13 frames, while x drifts only from 0.05 to 0.055. Ball 1 runs towards the arm at z =
        // 0.35.
        const Point3_float starts[3][2] = {{{0.05f, 0.0135f, 0.0f}, {0.1f, 0, -1.5f}},
                                           {{-0.08f, 0.0135f, 0.1f}, {0.0f, 0, 1.2f}},
                                           {{0.2f, 0.0135f, 0.0f}, {-0.3f, 0, -1.0f}}};
        for (const auto& s : starts)
            addBall(s[0], s[1]);
    }
    // Steps the scene with scripted input. The script depends on f, which restarts at 0 with each
    // call, so frames(50) twice is not the same as frames(100). Worlds to be compared must
    // therefore get the same sequence of calls.
    void frames(int n)
    {
        for (int f = 0; f < n; ++f) {
            // Power is off for 40 frames, then on for 40: off in 0 to 39, on in 40 to 79, off
            // again from 80.
            arm.setPower((f / 40) % 2 == 1);
            // The spring's target goes to 1 at frames 0, 90, 180 and back to 0 at 45, 135, so a
            // call of at least 46 frames exercises both directions.
            if (f % 90 == 45)
                spring.setTargetPosition(0.0f);
            if (f % 90 == 0)
                spring.setTargetPosition(1.0f);
            world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
        }
    }
};

TEST(PhysicsSnapshot, WriteReadWriteGivesTheSameBytesAndBothCopiesStayTogether)
{
    Playfield a;
    a.frames(200);
    // After 200 frames the arm has gone through two powered spells (40 to 79 and 120 to 159), so
    // the record is taken from a world well away from its starting state.
    const Bytes first = worldBytes(a.world);
    Playfield b;
    std::string error;
    ASSERT_TRUE(readWorld(b.world, first, error)) << error;
    // Writing straight after reading, before either world steps, shows that the read restored
    // everything the record holds. The loop below then tests whether that is enough to continue
    // from.
    EXPECT_EQ(worldBytes(b.world), first);
    // Not part of the record: the table keeps these.
    b.world.randomState = a.world.randomState;
    // Comparing every 50 frames narrows down where two copies part, and ASSERT stops at the first
    // difference because later ones would only follow from it.
    for (int f = 0; f < 500; f += 50) {
        a.frames(50);
        b.frames(50);
        ASSERT_EQ(worldBytes(a.world), worldBytes(b.world)) << "frame " << f;
    }
    // Guards against a hollow pass: equal bytes would prove little if the scene had come to rest.
    // After 700 frames at least one ball must still have some velocity.
    bool anyHit = false;
    for (const auto& ball : a.balls)
        anyHit = anyHit || ball->velocity.lengthSquared() > 0.0f;
    EXPECT_TRUE(anyHit);
}

// Read while the playfield is nudged, the world goes on as the saved one:
// its bodies' nodes take the saved nudge offset, not the reader's.
TEST(PhysicsSnapshot, ANudgedWorldGoesOnAsTheSavedOne)
{
    Playfield a;
    a.frames(100);
    a.world.setNudgeOffset(0.004f, 0, -0.002f);
    a.world.setNudgeVelocity(0.3f, 0, -0.1f);
    // One frame runs with the nudge in force before saving, so the bodies have already been
    // stepped under it when the record is made.
    a.frames(1);
    Playfield b;
    std::string error;
    ASSERT_TRUE(readWorld(b.world, worldBytes(a.world), error)) << error;
    b.world.randomState = a.world.randomState;
    // Single frames are compared so that a wrong offset shows at the very first step. Each
    // frames(1) call runs script frame 0: power off, spring target 1.
    for (int f = 0; f < 4; ++f) {
        a.frames(1);
        b.frames(1);
        ASSERT_EQ(worldBytes(a.world), worldBytes(b.world)) << "frame " << f;
    }
}

// Two balls, a floor with one recorded contact and one contact memory record.
struct Small : BodyScene {
    Physics::RigidBody floor;
    Small()
    {
        attach(floor, translation({0, 0, 0}), {-0.1f, -0.01f, -0.1f}, {0.1f, 0, 0.1f});
        world.addRigidBody(&floor);
        Physics::Ball& a = addBall({0, 0.0135f, 0});
        Physics::Ball& b = addBall({0.05f, 0.0135f, 0});
        world.rebuildArrays();
        // The memory record refers to the other ball by pointer, and the contact below refers to a
        // ball and a body. These are the references that have to survive as indices.
        a.contactMemory.append({&b, {1, 0, 0}, 0.25f, 1.5f});
        Physics::Contact c = contactOf(world, a, floor, {0, 0, 0}, {0, -1, 0});
        floor.contacts.append(c);
    }
};

// memcpy is used because the offsets needn't be multiples of four; the floor's contact, for
// example, starts at 244 + 81 = 325.
void putS32(Bytes& b, size_t at, Physics::s32 v) { std::memcpy(b.data() + at, &v, 4); }

TEST(PhysicsSnapshot, BrokenRecordsAreRefusedNeverFollowed)
{
    Small s;
    // The total is 417 bytes. Ball 0 is 24 bytes longer than ball 1 for its memory record: a ball
    // index, a three-float vector and two floats. The floor takes 81 fixed bytes plus 56 for its
    // contact, and the last 36 are gravity and nudge.
    const Bytes good = worldBytes(s.world);
    // Ball 0 (with one memory record) is 134 bytes, ball 1 is 110, then the floor.
    ASSERT_EQ(good.size(), 134u + 110u + 81u + 56u + 36u);
    {
        Small t;
        std::string error;
        ASSERT_TRUE(readWorld(t.world, good, error)) << error;
        ASSERT_EQ(t.balls[0]->contactMemory.count(), 1);
        // Index 1 must turn into a pointer to the reader's own ball. One that still led to the
        // ball in s would tie the two worlds together.
        EXPECT_EQ(t.balls[0]->contactMemory[0].other, t.balls[1].get());
        EXPECT_EQ(t.balls[1]->path, nullptr);
        EXPECT_EQ(good[134 + 69], 255) << "no path";
        ASSERT_EQ(t.floor.contacts.count(), 1);
        // The material is likewise looked up in the reader's own table.
        EXPECT_EQ(t.floor.contacts[0].material, &t.world.surfaceMaterials[2]);
        EXPECT_EQ(t.floor.flags, 0xFE);
    }
    // A ball's memory count sits at 106 and its first record at 110. The floor starts at 134 + 110
    // = 244, with its contact count at +77 and the contact at +81: ball index first, body index at
    // +4, kind at +52. Some values are the first ones out of range: ball 2 of two, body 1 of one,
    // kind 32.
    const struct {
        size_t at;
        Physics::s32 value;
        const char* what;
    } cases[] = {{106, -1, "negative memory count"},    {106, 1 << 30, "oversized memory count"},
                 {110, 5, "memory names no ball"},      {244 + 77, -1, "negative contact count"},
                 {244 + 77, 1 << 30, "oversized contact count"}, {244 + 81, 2, "contact names no ball"},
                 {244 + 85, 1, "contact names no body"}, {244 + 81 + 52, 32, "kind beyond the table"},
                 {244 + 81 + 52, -1, "negative kind"}};
    for (const auto& c : cases) {
        Bytes bad = good;
        putS32(bad, c.at, c.value);
        // A new reader for each case, so that nothing left by one refused record can affect the
        // next.
        Small t;
        std::string error;
        EXPECT_FALSE(readWorld(t.world, bad, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    {
        Bytes bad = good;
        // Byte 69 of a ball is its path index, with 255 for none. Any other value must name a path
        // that the reading world has.
        bad[69] = 3; // the world has no ball paths
        Small t;
        std::string error;
        EXPECT_FALSE(readWorld(t.world, bad, error));
    }
    // Cuts the record at each length from 0 to one byte short of complete. A reader that didn't
    // check for the end of input in some field would accept one of these or read past the buffer.
    for (size_t n = 0; n < good.size(); ++n) {
        Small t;
        std::string error;
        EXPECT_FALSE(readWorld(t.world, Bytes(good.begin(), good.begin() + long(n)), error)) << n;
    }
}

} // namespace

namespace {

void putF32(Bytes& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

TEST(PhysicsSnapshot, ValuesTheSimulationCannotContinueFromAreRefused)
{
    Small s;
    const Bytes good = worldBytes(s.world);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Ball 0: position at 0, orientation at 12, velocity at 28, spin at 40;
    // the floor's record starts at 244 (rotation rows, then position).
    const struct {
        size_t at;
        float value;
        const char* what;
    } cases[] = {{4, inf, "ball at y = +inf"},         {0, -2000.0f, "ball 2 km away"},
                 {12, nan, "NaN orientation"},         {12, 3.0f, "orientation is no rotation"},
                 {28, 1e5f, "velocity of 1e5 m/s"},    {40, nan, "NaN spin"},
                 {244, 5.0f, "body rotation row"},     {244 + 36 + 4, inf, "body at y = +inf"},
                 {244 + 48, nan, "NaN body velocity"}, {good.size() - 36 + 4, nan, "NaN gravity"},
                 {good.size() - 12, inf, "infinite nudge velocity"}};
    for (const auto& c : cases) {
        Bytes bad = good;
        putF32(bad, c.at, c.value);
        Small t;
        std::string error;
        EXPECT_FALSE(readWorld(t.world, bad, error)) << c.what;
        EXPECT_NE(error.find("physics snapshot"), std::string::npos) << c.what << ": " << error;
    }
}

// The world section leaves out a flipper's random state and previous angle:
// with its continuation the restored copy keeps to the original, strokes of
// a random strength included.
TEST(PhysicsSnapshot, TheContinuationKeepsARestoredFlipperOnItsCourse)
{
    auto bytesOfContinuation = [](Physics::World& w) {
        Qd::CompoundArrayOutputStream out;
        Physics::writeWorldContinuation(w, out);
        return bytesOf(out);
    };
    // Of the three copies, a is the original, b gets both records and c only the first. Since b
    // and c are otherwise treated alike, a difference between them can come only from the
    // continuation.
    Playfield a;
    a.arm.accelerationUpRandomness = 0.5f;
    // Frame 129 falls in the powered spell that began at 120, so the state is saved in the middle
    // of the arm's script, not at rest.
    a.frames(130);
    const Bytes world = worldBytes(a.world), more = bytesOfContinuation(a.world);
    Playfield b, c;
    b.arm.accelerationUpRandomness = c.arm.accelerationUpRandomness = 0.5f;
    std::string error;
    for (Playfield* p : {&b, &c}) {
        ASSERT_TRUE(readWorld(p->world, world, error)) << error;
        // Copied into c as well, so that c can't part from a merely because of the world's random
        // numbers.
        p->world.randomState = a.world.randomState;
    }
    Qd::MemoryInputStream in(more.data(), Physics::s32(more.size()));
    ASSERT_TRUE(Physics::readWorldContinuation(b.world, in, error)) << error;
    a.frames(200);
    b.frames(200);
    c.frames(200);
    EXPECT_EQ(worldBytes(b.world), worldBytes(a.world));
    EXPECT_NE(worldBytes(c.world), worldBytes(a.world)) << "without the continuation the copy parts";
    // Truncated continuations must fail too. Reusing b is fine here, as its bytes have already
    // been compared.
    for (size_t n = 0; n < more.size(); ++n) {
        Qd::MemoryInputStream cut(more.data(), Physics::s32(n));
        EXPECT_FALSE(Physics::readWorldContinuation(b.world, cut, error)) << n;
    }
}

} // namespace
