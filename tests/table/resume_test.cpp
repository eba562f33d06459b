// A saved demo game continues exactly: restored from a snapshot taken at
// any frame, the run ends in the state and the game-over line of the run
// that was never interrupted. The save frames include frames where a flipper
// or the spinner moves and one after the game ended (the elements switched
// off), all found in the run itself, so that a retimed demo keeps the test.
#include "engine/core/crc32.h"
#include "logic/core/data_buffer.h"
#include "logic/core/type_descriptor.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "physics/flipper.h"
#include "physics/spinner.h"
#include "physics/world.h"
#include "table/core/physics_play_table.h"
#include "table/session/table_session.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {
const std::string Demo = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
// No game of the demo runs this long.
constexpr Qd::s32 FrameCap = 60000;

// The demo's sides, keeping the play table of the last run opened.
struct WatchedSides : HeadlessRunSides {
    PhysicsPlayTable* play = nullptr;
    std::unique_ptr<PhysicsPlayTable> create() override {
        auto p = HeadlessRunSides::create();
        play = p.get();
        return p;
    }
};

bool armMoving(Physics::World& w) {
    for (Qd::s32 i = 0; i < w.bodyCount(); ++i)
        if (auto* arm = dynamic_cast<Physics::Arm*>(w.bodyAt(i)))
            if (arm->angularSpeed != 0.0f && arm->angle > 0.0f)
                return true;
    return false;
}
bool spinnerTurning(Physics::World& w) {
    for (Qd::s32 i = 0; i < w.bodyCount(); ++i)
        if (auto* s = dynamic_cast<Physics::Spinner*>(w.bodyAt(i)))
            if (s->angularVelocity.lengthSquared() > 1.0f)
                return true;
    return false;
}
Qd::s32 reportFrame(const std::string& line) {
    return static_cast<Qd::s32>(std::atoi(line.c_str() + std::string("game over at frame ").size()));
}

class DemoResume : public ::testing::Test {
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
} // namespace

TEST_F(DemoResume, ARestoredGameEndsAsTheUninterruptedOne) {
    // The uninterrupted run, frame by frame: its end (a while after its game
    // is over), the frames where a flipper or the spinner moves and the
    // first tilt warning.
    WatchedSides sides;
    TableSession whole(&sides);
    ASSERT_TRUE(open(whole));
    whole.enableTrace();
    Physics::World& world = sides.play->world;
    Qd::s32 end = FrameCap, armFrame = -1, secondArmFrame = -1, spinnerFrame = -1, warnFrame = -1;
    size_t traced = 0;
    for (Qd::s32 f = 1; f <= end; ++f) {
        whole.runTo(f);
        if (armMoving(world)) {
            if (armFrame < 0)
                armFrame = f;
            else if (secondArmFrame < 0 && f > armFrame + 240)
                secondArmFrame = f;
        }
        if (spinnerFrame < 0 && spinnerTurning(world))
            spinnerFrame = f;
        if (warnFrame < 0 && whole.trace().find(" tiltWarn ", traced) != std::string::npos)
            warnFrame = f;
        traced = whole.trace().size() > 16 ? whole.trace().size() - 16 : 0;
        if (end == FrameCap && !whole.reports().empty())
            end = f + 240;
    }
    ASSERT_FALSE(whole.reports().empty()) << "the demo game never ends";
    ASSERT_GE(armFrame, 0) << "no flipper moves";
    ASSERT_GE(warnFrame, 0) << "the scripted game has no tilt warning";
    const std::string hash = whole.stateHash();
    const Qd::s32 gameOver = reportFrame(whole.reports()[0]);

    // Saves spread over the game, while a flipper or the spinner moves,
    // right after the first tilt warning and while its count falls back,
    // during the initials entry, when the watchdog frees the stuck ball,
    // while the plunger is drawn (frame 100), and
    // after the game ended (the elements
    // switched off).
    // The frame after the warning restores while the nudge that gave it
    // still moves the playfield; frame 0 is a table that has not run its
    // first frame (nothing painted yet).
    std::vector<Qd::s32> frames = {0,        1,           240,           1000,          3000,         8000,
                                   8800,     12000,       17000,         armFrame,      gameOver + 20,
                                   warnFrame, warnFrame + 1, warnFrame + 550, warnFrame + 1500, 10700, 7092, 100};
    if (spinnerFrame >= 0)
        frames.push_back(spinnerFrame);
    if (secondArmFrame >= 0)
        frames.push_back(secondArmFrame);
    frames.erase(std::remove_if(frames.begin(), frames.end(), [&](Qd::s32 f) { return f >= end; }), frames.end());
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());

    // One run saves at every frame, 400 frames later and at the end; saving
    // leaves it on its course.
    constexpr Qd::s32 Later = 400;
    std::vector<Qd::s32> stops = frames;
    for (Qd::s32 f : frames)
        if (f + Later < end)
            stops.push_back(f + Later);
    stops.push_back(end);
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    std::map<Qd::s32, std::vector<Qd::u8>> images;
    WatchedSides saverSides;
    TableSession saver(&saverSides);
    ASSERT_TRUE(open(saver));
    std::string error;
    for (Qd::s32 f : stops) {
        saver.runTo(f);
        ASSERT_TRUE(saver.saveSnapshot(images[f], error)) << error;
    }
    EXPECT_EQ(saver.stateHash(), hash) << "saving changed the run";

    // Each save restored in a fresh run: saved again at once it gives the
    // same bytes, and continued it holds the uninterrupted run's state (the
    // audits included) byte for byte.
    for (Qd::s32 f : frames) {
        WatchedSides resumedSides;
        TableSession resumed(&resumedSides);
        ASSERT_TRUE(open(resumed));
        ASSERT_TRUE(resumed.restoreSnapshot(images[f], error)) << error;
        std::vector<Qd::u8> again;
        ASSERT_TRUE(resumed.saveSnapshot(again, error)) << error;
        EXPECT_TRUE(again == images[f]) << "saved at frame " << f << ": the restored table saves another image";
        for (Qd::s32 at : {f + Later, end}) {
            if (at >= end && at != end)
                continue;
            resumed.runTo(at);
            ASSERT_TRUE(resumed.saveSnapshot(again, error)) << error;
            EXPECT_TRUE(again == images[at]) << "saved at frame " << f << ": at frame " << at << " the state differs";
        }
        EXPECT_EQ(resumed.stateHash(), hash) << "saved at frame " << f;
        std::vector<std::string> later;
        for (const std::string& r : whole.reports())
            if (reportFrame(r) >= f)
                later.push_back(r);
        EXPECT_EQ(resumed.reports(), later) << "saved at frame " << f;
    }
}

// The runner file's length and check sum made right again after an edit.
void reseal(std::vector<Qd::u8>& image) {
    const Qd::u32 length = static_cast<Qd::u32>(image.size() - 20);
    std::memcpy(image.data() + 12, &length, 4);
    std::memset(image.data() + 16, 0, 4);
    const Qd::u32 sum = Qd::qdCrc32(image.data(), image.size());
    std::memcpy(image.data() + 16, &sum, 4);
}

// A refused snapshot is named by its real reason.
TEST_F(DemoResume, ARefusedSnapshotNamesItsReason) {
    WatchedSides sides;
    TableSession run(&sides);
    ASSERT_TRUE(open(run));
    run.runTo(300);
    std::vector<Qd::u8> image;
    std::string error;
    ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
    TableSession other(&sides);
    ASSERT_TRUE(open(other));
    // The last byte gone, the runner's length and check sum kept right.
    std::vector<Qd::u8> cut(image.begin(), image.end() - 1);
    reseal(cut);
    EXPECT_FALSE(other.restoreSnapshot(cut, error));
    EXPECT_EQ(error, "table snapshot refused: the snapshot ends before its last field");
    // Bytes behind the table's snapshot are no part of it.
    std::vector<Qd::u8> longer = image;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    reseal(longer);
    EXPECT_FALSE(other.restoreSnapshot(longer, error));
    EXPECT_EQ(error, "table snapshot refused: 5 bytes follow the table's snapshot");
    // A file of the version before the check sum.
    std::vector<Qd::u8> older = image;
    older[4] = 2;
    EXPECT_FALSE(other.restoreSnapshot(older, error));
    EXPECT_EQ(error, "table snapshot of version 2, this runner reads versions 4 and 5");
    // One of the version before the plunger curves.
    older[4] = 3;
    EXPECT_FALSE(other.restoreSnapshot(older, error));
    EXPECT_EQ(error, "table snapshot of version 3, this runner reads versions 4 and 5");
    // A plunger curve in no phase the curve has (behind the runner's head,
    // the controller's record, the held controls and the curves' count).
    std::vector<Qd::u8> curve = image;
    curve[20 + 73 + 4 + 4] = 7;
    reseal(curve);
    EXPECT_FALSE(other.restoreSnapshot(curve, error));
    EXPECT_EQ(error, "table snapshot refused: its plunger curves are not this table's controller interfaces'");
    // After the refusals the run takes the whole file and goes on as the
    // saving run did.
    ASSERT_TRUE(other.restoreSnapshot(image, error)) << error;
    run.runTo(900);
    other.runTo(900);
    EXPECT_EQ(other.stateHash(), run.stateHash());
}

// A file of the version before the motor timers' section is still read:
// the timers stay as the table's restore leaves them, and the game ends as
// the uninterrupted one.
TEST_F(DemoResume, AFileOfTheVersionBeforeTheMotorTimersIsRead) {
    WatchedSides sides;
    TableSession run(&sides);
    ASSERT_TRUE(open(run));
    run.runTo(2000);
    std::vector<Qd::u8> image;
    std::string error;
    ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
    auto u32At = [&](size_t at) {
        Qd::u32 v = 0;
        std::memcpy(&v, image.data() + at, 4);
        return static_cast<size_t>(v);
    };
    size_t at = 20 + 73 + 4;
    at += 4 + 12 * u32At(at);
    at += 4 + u32At(at);
    ASSERT_EQ(u32At(at), 2u) << "the motor timers' count";
    std::vector<Qd::u8> older = image;
    older.erase(older.begin() + static_cast<std::ptrdiff_t>(at), older.begin() + static_cast<std::ptrdiff_t>(at) + 36);
    older[4] = 4;
    reseal(older);
    TableSession other(&sides);
    ASSERT_TRUE(open(other));
    ASSERT_TRUE(other.restoreSnapshot(older, error)) << error;
    // Damaged timers are refused.
    std::vector<Qd::u8> damaged = image;
    damaged[at + 4] = 3;
    reseal(damaged);
    EXPECT_FALSE(other.restoreSnapshot(damaged, error));
    EXPECT_EQ(error, "table snapshot refused: its motor timers are not this table's controller's");
    ASSERT_TRUE(other.restoreSnapshot(older, error)) << error;
    run.runTo(11031);
    other.runTo(11031);
    EXPECT_EQ(other.reports(), run.reports());
    EXPECT_EQ(other.stateHash(), run.stateHash());
}

// Every damaged copy of a runner file is refused with a reason: bits
// flipped, bytes changed, swapped, cut off or added, in a fixed sequence.
TEST_F(DemoResume, EveryDamagedCopyIsRefused) {
    WatchedSides sides;
    TableSession run(&sides);
    ASSERT_TRUE(open(run));
    run.runTo(2400);
    std::vector<Qd::u8> image;
    std::string error;
    ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
    TableSession other(&sides);
    ASSERT_TRUE(open(other));
    Qd::u64 seed = 0x2545F4914F6CDD1Dull;
    auto next = [&](Qd::u64 n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    int refused = 0;
    constexpr int Copies = 400;
    for (int i = 0; i < Copies; ++i) {
        std::vector<Qd::u8> copy = image;
        const size_t at = next(copy.size());
        switch (i % 6) {
        case 0:
            copy[at] ^= static_cast<Qd::u8>(1u << next(8));
            break;
        case 1:
            copy[at] = static_cast<Qd::u8>(copy[at] + 1 + next(255));
            break;
        case 2: {
            size_t other = next(copy.size());
            if (copy[other] == copy[at])
                copy[other] ^= 0x40;
            std::swap(copy[at], copy[other]);
            break;
        }
        case 3:
            copy.resize(at);
            break;
        case 4:
            for (Qd::u64 n = 1 + next(16); n > 0; --n)
                copy.push_back(static_cast<Qd::u8>(next(256)));
            break;
        default:
            // The frame and length fields, where a change moves the game.
            copy[8 + next(8)] ^= static_cast<Qd::u8>(1u << next(8));
            break;
        }
        const bool taken = other.restoreSnapshot(copy, error);
        EXPECT_FALSE(taken) << "copy " << i << " (kind " << i % 6 << ", byte " << at << ") restored";
        if (!taken) {
            EXPECT_FALSE(error.empty()) << "copy " << i;
            ++refused;
        }
    }
    EXPECT_EQ(refused, Copies);
}

// Flipper taps on the save frame and soon after it, with saves while a
// flipper is held and on the frame it is let go. The reference is a run
// alone in the process; then a saving run and each restored run are alive
// together and stepped in turn, as two tables of one program are: both hold
// the reference's state byte for byte at every later frame compared.
TEST_F(DemoResume, FlipperTapsAroundTheSaveContinueExactly) {
    std::vector<TableScriptEvent> script;
    for (const TableScriptEvent& e : events)
        if (e.control != "flipper_left" && e.control != "flipper_right")
            script.push_back(e);
    for (Qd::s32 at : {300, 320}) {
        script.emplace_back(at, "flipper_left", true);
        script.emplace_back(at + 12, "flipper_left", false);
        script.emplace_back(at + 4, "flipper_right", true);
        script.emplace_back(at + 5, "flipper_right", false);
    }
    events = script;
    const std::vector<Qd::s32> saves = {299, 300, 301, 305, 312, 320, 324};
    const std::vector<Qd::s32> checks = {301, 306, 313, 321, 333, 340, 600, 900};
    std::map<Qd::s32, std::vector<Qd::u8>> reference;
    std::string error;
    {
        WatchedSides sides;
        TableSession alone(&sides);
        ASSERT_TRUE(open(alone));
        std::vector<Qd::s32> stops = saves;
        stops.insert(stops.end(), checks.begin(), checks.end());
        std::sort(stops.begin(), stops.end());
        for (Qd::s32 f : stops) {
            alone.runTo(f);
            ASSERT_TRUE(alone.saveSnapshot(reference[f], error)) << error;
        }
    }
    for (Qd::s32 from : saves) {
        WatchedSides sides, resumedSides;
        TableSession saving(&sides);
        ASSERT_TRUE(open(saving));
        saving.runTo(from);
        std::vector<Qd::u8> image;
        ASSERT_TRUE(saving.saveSnapshot(image, error)) << error;
        ASSERT_TRUE(image == reference[from]) << "saved at frame " << from;
        TableSession resumed(&resumedSides);
        ASSERT_TRUE(open(resumed));
        ASSERT_TRUE(resumed.restoreSnapshot(image, error)) << error;
        for (Qd::s32 at : checks) {
            if (at <= from)
                continue;
            saving.runTo(at);
            resumed.runTo(at);
            ASSERT_TRUE(saving.saveSnapshot(image, error)) << error;
            EXPECT_TRUE(image == reference[at]) << "saved at frame " << from << ": the saving run parts by frame " << at;
            ASSERT_TRUE(resumed.saveSnapshot(image, error)) << error;
            EXPECT_TRUE(image == reference[at]) << "saved at frame " << from << ": the restored run parts by frame "
                                                << at;
        }
        EXPECT_EQ(resumed.stateHash(), saving.stateHash()) << "saved at frame " << from;
    }
}

// A crafted snapshot whose check sums are made right again: a float of the
// current player's logic state (its time, or a float property of any logic
// object) set to one that is not a number is refused, with its reason; after
// the refusals the run takes the whole file and goes on as the saving run.
TEST_F(DemoResume, NotANumberInTheLogicStateIsRefused) {
    struct TableSides : WatchedSides {
        GLTable* table = nullptr;
        void attach(PhysicsPlayTable& p, GLTable& t) override {
            WatchedSides::attach(p, t);
            table = &t;
        }
    } sides;
    TableSession run(&sides);
    ASSERT_TRUE(open(run));
    run.runTo(2400);
    std::vector<Qd::u8> image;
    std::string error;
    ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
    // The table snapshot behind the runner's head, the controller record,
    // the held controls, the plunger curves, the audits and the motor
    // timers.
    auto u32At = [&](size_t at) {
        Qd::u32 v = 0;
        std::memcpy(&v, image.data() + at, 4);
        return static_cast<size_t>(v);
    };
    size_t at = 20 + 73 + 4;
    at += 4 + 12 * u32At(at);
    at += 4 + u32At(at);
    at += 36;
    // Digest, format and table id, the play table, the logic time, the
    // players' head; then player 0's score, size and state.
    at += 37;
    at += 4 + u32At(at);
    at += 4 + 3;
    const size_t stateSize = u32At(at + 8), state = at + 12;
    ASSERT_GT(stateSize, 64u);
    ASSERT_LE(state + stateSize, image.size());

    // Where each float property's value lies in the state: the objects'
    // records in object order behind the reserved bytes and the time, each
    // its bitmap of the values it holds, then those values.
    GLTable& t = *sides.table;
    const Qd::u32 version = static_cast<Qd::u32>(t.snapshotFormat);
    std::vector<std::pair<size_t, std::string>> floats;
    size_t record = state + 36;
    // The values are written again as a save writes them: a pass of its
    // own (run-time objects written whole once, then referred to), each
    // object prepared as for a save.
    ++t.snapshotStamp;
    for (Qd::s32 i = 0; i < t.objectCount(); ++i)
        t.objectAt(i)->beforeSnapshotWrite();
    for (Qd::s32 i = 0; i < t.objectCount(); ++i) {
        GLTarget* o = t.objectAt(i);
        const Qd::s32 saved = o->countSavedProperties(version);
        size_t value = record + static_cast<size_t>(saved + 7) / 8;
        Qd::s32 k = 0;
        for (const GLPropertyDescriptor& prop : o->type->properties) {
            if (!o->isPropertySavedInVersion(prop, version))
                continue;
            if (image[record + static_cast<size_t>(k / 8)] & (1u << (k % 8))) {
                Qd::u8 scratch[4096];
                DataBufferStream w;
                w.openRaw(scratch, sizeof scratch);
                prop.provider->writeBufferAny(w, prop.getter.invoke(o, nullptr), version);
                if (dynamic_cast<GLFloatPVP*>(prop.provider))
                    floats.emplace_back(value, std::string(o->name.text, static_cast<size_t>(o->name.length)) + "." +
                                                  std::string(prop.name.text, static_cast<size_t>(prop.name.length)));
                value += w.position;
            }
            ++k;
        }
        record = value;
    }
    for (Qd::s32 i = 0; i < t.objectCount(); ++i)
        t.objectAt(i)->afterSnapshotWrite();
    ASSERT_EQ(record, state + stateSize) << "the walk does not frame the state";
    ASSERT_FALSE(floats.empty());

    const Qd::u32 nan = 0x7FC00000u;
    TableSession other(&sides);
    ASSERT_TRUE(open(other));
    std::vector<Qd::u8> copy = image;
    std::memcpy(copy.data() + state + 32, &nan, 4);
    reseal(copy);
    EXPECT_FALSE(other.restoreSnapshot(copy, error));
    EXPECT_EQ(error, "table snapshot refused: the current player's logic state is refused: its time is not finite");
    for (const auto& [where, name] : floats) {
        copy = image;
        std::memcpy(copy.data() + where, &nan, 4);
        reseal(copy);
        EXPECT_FALSE(other.restoreSnapshot(copy, error)) << name << " not a number was taken";
        EXPECT_EQ(error, "table snapshot refused: the current player's logic state is refused: a float that is not finite")
            << name;
    }
    std::printf("%zu float values of the player's state set to not a number: refused\n", floats.size());
    ASSERT_TRUE(other.restoreSnapshot(image, error)) << error;
    run.runTo(3000);
    other.runTo(3000);
    EXPECT_EQ(other.stateHash(), run.stateHash());
}
