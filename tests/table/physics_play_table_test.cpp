#include "engine/io/output_stream.h"
#include "physics/physics_snapshot.h"
#include "physics/playfield_text.h"
#include "table/core/physics_play_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {
// A 40 cm floor of wood with a low wall across its lower end.
const char* const Floor = "cell 0.02\n"
                          "floor -0.2 -0.2 0.2 0.2 8 8 Wood\n"
                          "wall -0.2 0.15 0.2 0.15 0.03 8 Rubber\n";

struct Playfield {
    PhysicsPlayTable play;
    Playfield() {
        std::vector<Qd::u8> record;
        std::string error;
        EXPECT_TRUE(Physics::buildPlayfieldRecord(Floor, record, error)) << error;
        EXPECT_TRUE(play.loadPlayfield(record.data(), record.size(), error)) << error;
        EXPECT_NE(play.addBall(Physics::Point3_float(0.0f, 0.03f, 0.0f), error), nullptr) << error;
    }
    std::vector<Qd::u8> state() {
        DataBufferRef b(new DataBuffer(4096));
        DataBufferStream s(b.get());
        play.writeState(s);
        return std::vector<Qd::u8>(b->data, b->data + s.position);
    }
};
} // namespace

TEST(PhysicsPlayTable, BallRollsAndStateRoundTrips) {
    Playfield f;
    GLPhysicsMaterial wood;
    wood.restitution = 0.3f;
    wood.staticFriction = 0.3f;
    wood.kineticFriction = 0.1f;
    f.play.setMaterial(PhysicsPlayTable::materialSlot("Wood"), wood);
    f.play.setMaterial(0, wood); // slots 0 and 1 never collide: left alone
    EXPECT_EQ(f.play.world.surfaceMaterials[11].restitution, 0.3f);
    EXPECT_EQ(f.play.world.surfaceMaterials[0].restitution, -1.0f);
    EXPECT_EQ(PhysicsPlayTable::materialSlot("SpecMat5"), 20);
    EXPECT_EQ(PhysicsPlayTable::materialSlot("wood"), -1);

    for (int i = 0; i < 120; ++i)
        EXPECT_TRUE(f.play.step(1.0f / 240.0f, 1.0f));
    const Physics::Ball& ball = f.play.ball(0);
    EXPECT_NEAR(ball.position.y, Physics::kBallRadius, 0.002f) << "the ball lies on the floor";
    EXPECT_GT(ball.position.z, 0.0f) << "and rolls down the incline";

    // The state taken now continues exactly as the run that was not stopped.
    std::vector<Qd::u8> saved = f.state();
    for (int i = 0; i < 60; ++i)
        f.play.step(1.0f / 240.0f, 1.0f);
    std::vector<Qd::u8> later = f.state();
    Playfield g;
    g.play.setMaterial(11, wood);
    DataBufferStream in;
    in.openRaw(saved.data(), static_cast<Qd::u32>(saved.size()));
    std::string error;
    ASSERT_TRUE(g.play.readState(in, 13, error)) << error;
    for (int i = 0; i < 60; ++i)
        g.play.step(1.0f / 240.0f, 1.0f);
    EXPECT_EQ(g.state(), later);

    // A stored ball count that is not the table's: an older state reads no
    // ball, a state with the world's section is refused.
    std::vector<Qd::u8> other = saved;
    other[21] = 5; // the count follows 21 bytes of world and nudge state
    Physics::Point3_float before = g.play.ball(0).position;
    in.openRaw(other.data(), static_cast<Qd::u32>(other.size()));
    EXPECT_TRUE(g.play.readState(in, 12, error));
    in.openRaw(other.data(), static_cast<Qd::u32>(other.size()));
    EXPECT_FALSE(g.play.readState(in, 13, error));
    EXPECT_EQ(g.play.ball(0).position.x, before.x);
    EXPECT_EQ(g.play.ball(0).position.z, before.z);

    // Physics held: nothing moves.
    g.play.physicsPause = 1;
    std::vector<Qd::u8> held = g.state();
    g.play.step(0.1f, 1.0f);
    EXPECT_EQ(g.state(), held);
}

TEST(PhysicsPlayTable, DamagedPlayfieldIsRefused) {
    PhysicsPlayTable play;
    std::string error;
    const Qd::u8 junk[] = {0, 0, 0, 9, 1, 2};
    EXPECT_FALSE(play.loadPlayfield(junk, sizeof junk, error));
    EXPECT_FALSE(error.empty());
}

namespace {
Qd::u32 u32At(const std::vector<Qd::u8>& b, size_t at) {
    Qd::u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
} // namespace

// The state: random state, nudge (4 floats), pause byte, ball count, the
// balls (81 bytes each), then the world's section, the bodies'
// continuation and the model side's state, each length first.
TEST(PhysicsPlayTable, StateLayoutCarriesTheWorld) {
    Playfield f;
    for (int i = 0; i < 30; ++i)
        f.play.step(1.0f / 240.0f, 1.0f);
    const std::vector<Qd::u8> state = f.state();
    Qd::CompoundArrayOutputStream out;
    Physics::writeWorldState(f.play.world, out);
    std::vector<Qd::u8> world(static_cast<size_t>(out.size()));
    out.copyTo(world.data());
    const size_t worldAt = 21 + 4 + 81;
    ASSERT_EQ(state.size(), worldAt + 4 + world.size() + 4 + 4);
    EXPECT_EQ(u32At(state, 21), 1u);
    EXPECT_EQ(u32At(state, worldAt), world.size());
    EXPECT_EQ(std::vector<Qd::u8>(state.begin() + worldAt + 4, state.begin() + worldAt + 4 + long(world.size())), world);
    EXPECT_EQ(u32At(state, worldAt + 4 + world.size()), 0u) << "the floor has no continuation";
    EXPECT_EQ(u32At(state, state.size() - 4), 0u) << "the bare play table has no model side";
}

// A restored state is checked: values the simulation cannot continue from,
// a state cut short anywhere, or one with bytes after it are refused.
TEST(PhysicsPlayTable, DamagedStatesAreRefused) {
    Playfield f;
    f.play.step(1.0f / 240.0f, 1.0f);
    const std::vector<Qd::u8> good = f.state();
    Playfield g;
    auto refused = [&g](std::vector<Qd::u8> bytes, Qd::u32 format) {
        DataBufferStream in;
        in.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        std::string error;
        const bool ok = g.play.readState(in, format, error);
        EXPECT_EQ(ok, error.empty()) << error;
        return !ok;
    };
    EXPECT_FALSE(refused(good, 13));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        size_t at;
        float value;
        const char* what;
    } cases[] = {
        {25 + 4, inf, "ball at y = +inf"},  {25 + 0, 2000.0f, "ball 2 km away"},    {37, nan, "NaN velocity"},
        {49, 1e6f, "a spin of 1e6"},        {61, 3.0f, "no rotation"},             {77, -inf, "previous position"},
        {4, nan, "NaN nudge phase"},        {21 + 4 + 81 + 4 + 4, inf, "world ball record at y = +inf"},
    };
    for (const auto& c : cases)
        for (Qd::u32 format : {12u, 13u}) {
            std::vector<Qd::u8> bad = good;
            std::memcpy(bad.data() + c.at, &c.value, 4);
            // The world's section is read from format 13 on.
            if (c.at > 21 + 4 + 81 && format < 13)
                continue;
            EXPECT_TRUE(refused(bad, format)) << c.what << " format " << format;
        }
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_TRUE(refused(std::vector<Qd::u8>(good.begin(), good.begin() + long(n)), 13)) << "cut to " << n;
    std::vector<Qd::u8> longer = good;
    longer.push_back(0);
    EXPECT_TRUE(refused(longer, 13));
}
