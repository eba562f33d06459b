// A crafted demo snapshot with a float that is not finite: every 4-byte
// window of the table's snapshot set in turn to a quiet NaN (and, in one
// of the two snapshots, to plus and minus infinity), its check sums made
// right again. Each copy is refused, or taken without such a float.
#include "engine/core/crc32.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "physics/ball.h"
#include "physics/world.h"
#include "table/core/physics_play_table.h"
#include "table/session/table_session.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace snapshot_nan {
const std::string Demo = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";

void reseal(std::vector<Qd::u8>& image) {
    const Qd::u32 length = static_cast<Qd::u32>(image.size() - 20);
    std::memcpy(image.data() + 12, &length, 4);
    std::memset(image.data() + 16, 0, 4);
    const Qd::u32 sum = Qd::qdCrc32(image.data(), image.size());
    std::memcpy(image.data() + 16, &sum, 4);
}

class SnapshotNotFinite : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        KV_NEEDS_GAME_DATA(Demo + ".qdp");
        std::ifstream in(DemoInput, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        ASSERT_TRUE(glParseTableScript(text.str(), events, error)) << error;
    }
    bool open(TableSession& run) {
        std::string error;
        EXPECT_TRUE(run.open(Demo, error)) << error;
        run.setEvents(events);
        return error.empty();
    }
    std::vector<TableScriptEvent> events;
};

// The restored table's own floats: the physics world's bodies and balls and
// every float property of the logic objects.
struct Finite {
    const char* where = nullptr;
    bool operator()(float v, const char* what) {
        if (!std::isfinite(v) && !where)
            where = what;
        return where == nullptr;
    }
    void point(const Qd::Point3_float& p, const char* what) {
        (*this)(p.x, what);
        (*this)(p.y, what);
        (*this)(p.z, what);
    }
};

const char* notFinite(PhysicsPlayTable& play, GLTable& table) {
    Finite f;
    Physics::World& w = play.world;
    for (Qd::s32 i = 0; i < w.bodyCount(); ++i) {
        const Physics::RigidBodyBase& b = *w.bodyAt(i);
        f.point(b.position, "a body's position");
        for (const Qd::Point3_float& r : b.rotation)
            f.point(r, "a body's rotation");
        f.point(b.linearVelocity, "a body's velocity");
        f.point(b.angularVelocity, "a body's spin");
        f.point(b.nudgeOffset, "a body's nudge");
    }
    for (Qd::s32 i = 0; i < play.ballCount(); ++i) {
        const Physics::Ball& b = play.ball(i);
        f.point(b.position, "a ball's position");
        f.point(b.velocity, "a ball's velocity");
        f.point(b.angularVelocity, "a ball's spin");
        f(b.orientation.x + b.orientation.y + b.orientation.z + b.orientation.w, "a ball's orientation");
    }
    const Qd::u32 version = static_cast<Qd::u32>(table.snapshotFormat);
    for (Qd::s32 i = 0; i < table.objectCount(); ++i) {
        GLTarget* o = table.objectAt(i);
        for (const GLPropertyDescriptor& prop : o->type->properties) {
            if (!dynamic_cast<GLFloatPVP*>(prop.provider))
                continue;
            Qd::u8 scratch[16];
            DataBufferStream out;
            out.openRaw(scratch, sizeof scratch);
            prop.provider->writeBufferAny(out, prop.getter.invoke(o, nullptr), version);
            float v = 0.0f;
            std::memcpy(&v, scratch, 4);
            f(v, "a float property of a logic object");
        }
    }
    return f.where;
}

// The table's snapshot is behind the runner's head, the controller record,
// the held controls, the plunger curves, the audits and the motor timers.
size_t tableSnapshotStart(const std::vector<Qd::u8>& image) {
    auto u32At = [&](size_t at) {
        Qd::u32 v = 0;
        std::memcpy(&v, image.data() + at, 4);
        return static_cast<size_t>(v);
    };
    size_t start = 20 + 73 + 4;
    start += 4 + 12 * u32At(start);
    start += 4 + u32At(start);
    return start + 36;
}

struct Watched : HeadlessRunSides {
    PhysicsPlayTable* play = nullptr;
    GLTable* table = nullptr;
    void attach(PhysicsPlayTable& p, GLTable& t) override {
        HeadlessRunSides::attach(p, t);
        play = &p;
        table = &t;
    }
};

// Each copy is refused, or taken without a float that is not finite: the
// restored table's floats are all finite a few frames on, and what it then
// saves restores again (every float reader refuses what is not finite).
// Windows that are integers, bytes or texts take the bits as the number or
// letters they are and pass both.
TEST_F(SnapshotNotFinite, NoWindowOfTheTableSnapshotTakesNaNOrInfinity) {
    std::string error;
    int windows = 0, refused = 0;
    // A ball in play, and one on the plunger after a drain: a quiet NaN in
    // every window of both, and the infinities in every window of the second.
    const struct {
        Qd::s32 frame;
        std::vector<Qd::u32> patterns;
    } points[] = {{2400, {0x7FC00000u}}, {7092, {0x7FC00000u, 0x7F800000u, 0xFF800000u}}};
    for (const auto& [frame, patterns] : points) {
        std::vector<Qd::u8> image;
        {
            HeadlessRunSides sides;
            TableSession run(&sides);
            ASSERT_TRUE(open(run));
            run.runTo(frame);
            ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
        }
        Watched sides, againSides;
        TableSession other(&sides), again(&againSides);
        ASSERT_TRUE(open(other));
        ASSERT_TRUE(open(again));
        const size_t start = tableSnapshotStart(image);
        ASSERT_LT(start, image.size());
        for (size_t at = start; at + 4 <= image.size(); ++at) {
            for (Qd::u32 bits : patterns) {
                std::vector<Qd::u8> copy = image;
                std::memcpy(copy.data() + at, &bits, 4);
                if (copy == image)
                    continue;
                reseal(copy);
                ++windows;
                if (!other.restoreSnapshot(copy, error)) {
                    ++refused;
                    continue;
                }
                other.runTo(frame + 8);
                const char* where = notFinite(*sides.play, *sides.table);
                ASSERT_EQ(where, nullptr) << "frame " << frame << ", window " << at - start << " set to " << std::hex
                                          << bits << ": " << where << " is not finite";
                std::vector<Qd::u8> saved;
                ASSERT_TRUE(other.saveSnapshot(saved, error)) << error;
                if (!again.restoreSnapshot(saved, error)) {
                    ASSERT_EQ(error.find("finite"), std::string::npos)
                        << "frame " << frame << ", window " << at - start << " set to " << std::hex << bits
                        << ": the save made after it holds one: " << error;
                }
            }
        }
    }
    std::printf("%d copies with a float that is not finite, %d refused\n", windows, refused);
    EXPECT_GT(refused, 0);
}

} // namespace snapshot_nan
