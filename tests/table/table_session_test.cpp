#include "table/session/table_session.h"
#include "table/session/tablerun_driver.h"
#include "table/core/recording_profile.h"
#include "logic/table/gl_table.h"
#include "table/scene/play_table.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoPackage = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";

// The sides tablerun plays the demo with.
HeadlessRunSides sides;

// The end of the scripted demo game, run to frame DemoEndFrame. The script's
// nudge keys reach the table through the controller's flick detector, which
// reports a held key in its second frame: the first nudge lands one frame
// later than the script's key, and the game ends later than the script's
// note says. The game's end passes the high-score road, whose objects are
// part of the hashed logic state, and so are the operator menu's pages,
// audits and adjustment.
const Qd::s32 DemoEndFrame = 11031;
const char* const DemoGameOver = "game over at frame 10999: score 5840";
// The clip players store the state record of the real player (no fade
// values, big-endian); the hash covers it, and the logic state the names of
// the animations the bumpers play (one for each bumper's cap), the
// surface descriptor of the bumpers' sparks and the samples' stamps (the
// bumpers' three strikes, the ramp and the target among them), the
// outhole sensor that reports the drains, the controller interface that
// powers the flippers and the spinner's tick; the physics state the ball's
// shadow height.
const char* const DemoEndHash = "50466269b5304cf0";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The runner sees the program's own types only.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        KV_NEEDS_GAME_DATA(DemoPackage);
        std::string error;
        ASSERT_TRUE(glParseTableScript(readText(DemoInput), events, error)) << error;
    }
    // Plays the demo to frame `at`, saves it into `image` and restores that
    // into `resumed`, a fresh run of the demo.
    void resumeFrom(Qd::s32 at, std::vector<Qd::u8>& image, TableSession& resumed) {
        std::string error;
        TableSession first(&sides);
        ASSERT_TRUE(first.open(DemoFolder, error)) << error;
        first.setEvents(events);
        first.runTo(at);
        ASSERT_TRUE(first.saveSnapshot(image, error)) << error;
        ASSERT_TRUE(resumed.open(DemoFolder, error)) << error;
        resumed.setEvents(events);
        ASSERT_TRUE(resumed.restoreSnapshot(image, error)) << error;
    }
    std::string hashOf(const std::string& table, Qd::s32 frames, std::string* trace = nullptr) {
        TableSession run(&sides);
        std::string error;
        EXPECT_TRUE(run.open(table, error)) << error;
        run.setEvents(events);
        if (trace)
            run.enableTrace();
        run.runTo(frames);
        if (trace)
            *trace = run.trace();
        return run.stateHash();
    }
    std::vector<TableScriptEvent> events;
};
} // namespace

TEST_F(RunnerTest, DemoRunRepeatsAndResumesFromSnapshot) {
    std::string trace;
    const std::string whole = hashOf(DemoFolder, 1000, &trace);
    EXPECT_EQ(whole.size(), 16u);
    EXPECT_EQ(hashOf(DemoFolder, 1000), whole);
    EXPECT_EQ(hashOf(DemoPackage, 1000), whole) << "the package and the folder are one table";
    EXPECT_NE(hashOf(DemoFolder, 999), whole);
    // The launch button starts the game, the launcher prepares the ball,
    // the plunger fires it at the pull its controller interface reported,
    // the ball saver's window opens, the ball earns the extra ball, strikes
    // a bumper and twice the vari-target.
    for (const char* line :
         {"10 Launch_kontroll launchJustPressed void\n", "10 Start signal 1\n", "10 Game playerSelected 0\n",
          "10 Launcher prepareBall void\n", "120 Launch_kontroll launchDetected void\n", "120 PullScale output 1.6921443\n",
          "120 FireBall Signal1 0\n", "120 Launched Signal1 void\n", "120 Saver on void\n",
          "480 Info extraBallAccepted void\n", "630 BumperRight hit void\n", "892 LeftTargetIf hit void\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << trace;
    {
        // The ball waits in the plunger lane, then leaves it up the lane.
        TableSession run(&sides);
        std::string error;
        ASSERT_TRUE(run.open(DemoFolder, error));
        run.setEvents(events);
        float at[3];
        run.runTo(118);
        run.ballPosition(at);
        EXPECT_GT(at[0], 0.22f);
        EXPECT_NEAR(at[1], 0.0135f, 0.002f) << "resting on the floor";
        EXPECT_GT(at[2], 0.45f);
        run.runTo(160);
        run.ballPosition(at);
        EXPECT_LT(at[2], 0.4f) << "launched up the lane";
        EXPECT_GT(at[1], 0.0f);
    }

    std::vector<Qd::u8> image;
    std::string error;
    {
        TableSession first(&sides);
        ASSERT_TRUE(first.open(DemoFolder, error)) << error;
        first.setEvents(events);
        first.runTo(500);
        ASSERT_TRUE(first.saveSnapshot(image, error)) << error;
        first.runTo(1000);
        EXPECT_EQ(first.stateHash(), whole) << "saving leaves the run as it was";
    }
    TableSession resumed(&sides);
    ASSERT_TRUE(resumed.open(DemoPackage, error)) << error;
    resumed.setEvents(events);
    ASSERT_TRUE(resumed.restoreSnapshot(image, error)) << error;
    EXPECT_EQ(resumed.frame(), 500);

    // A damaged runner file is refused.
    TableSession other(&sides);
    ASSERT_TRUE(other.open(DemoFolder, error));
    std::vector<Qd::u8> cut(image.begin(), image.end() - 3);
    EXPECT_FALSE(other.restoreSnapshot(cut, error));
    std::vector<Qd::u8> altered = image;
    // Inside the table snapshot's schema digest (behind the runner's head,
    // the controller's record and the held controls).
    altered[20 + 73 + 4 + 4] ^= 0xFF;
    EXPECT_FALSE(other.restoreSnapshot(altered, error));
    EXPECT_EQ(error, "table snapshot damaged: the check sum does not match");
}

// The display shows the score on its top lines and the player and the ball
// along the bottom while a ball is in play, and the bumper message across its middle when the
// ball has hit a bumper (BumperRight at frame 630).
TEST_F(RunnerTest, TheDisplayShowsScoreBallAndBumperHits) {
    std::string text, error;
    TableSession run(&sides);
    ASSERT_TRUE(run.open(DemoPackage, error)) << error;
    run.setEvents(events);
    std::vector<std::string> rows;
    const auto frameAt = [&](Qd::s32 frame) {
        run.runTo(frame);
        ASSERT_TRUE(run.displayText(text, error)) << error;
        rows.clear();
        std::istringstream lines(text);
        for (std::string row; std::getline(lines, row);)
            rows.push_back(row);
        ASSERT_EQ(rows.size(), 32u);
    };
    const auto lit = [&](size_t from, size_t to) {
        size_t n = 0;
        for (size_t r = from; r < to; ++r)
            n += static_cast<size_t>(std::count(rows[r].begin(), rows[r].end(), '#'));
        return n;
    };
    // The ball manager's score shows from the start of the game in the
    // large font at the top, the player and the ball along the bottom.
    frameAt(400);
    EXPECT_GT(lit(0, 14), 40u) << text;
    EXPECT_GT(lit(24, 32), 40u) << text;
    EXPECT_EQ(lit(14, 24), 0u) << text;
    frameAt(625);
    EXPECT_GT(lit(0, 14), 40u) << text;
    EXPECT_GT(lit(24, 32), 40u) << text;
    EXPECT_EQ(lit(14, 24), 0u) << text;
    frameAt(645);
    EXPECT_GT(lit(12, 20), 40u) << "the bumper message\n" << text;
    EXPECT_EQ(lit(0, 12) + lit(20, 32), 0u) << "the message takes the whole display\n" << text;
}

// The scripted input plays one whole game of three balls (one of them the
// extra ball's replay) to game over, with every element family firing.
TEST_F(RunnerTest, DemoGameToGameOver) {
    std::string trace, error;
    HeadlessRunSides clipSides;
    clipSides.enableClipTrace();
    TableSession run(&clipSides);
    ASSERT_TRUE(run.open(DemoPackage, error)) << error;
    run.setEvents(events);
    run.enableTrace();
    run.runTo(DemoEndFrame);
    trace = run.trace();
    ASSERT_EQ(run.reports().size(), 1u);
    EXPECT_EQ(run.reports()[0], DemoGameOver);
    EXPECT_EQ(run.stateHash(), DemoEndHash);
    // The bumpers' caps and the pop-up button play through the table's clip
    // players: the first hit's clip runs 0.2 s at 240 frames a second, and
    // poses the table model's cap node: down 6 mm at 2/30 s, back at the end.
    // The pop-up button's top stands raised at the end of its "out" clip.
    const std::string& clips = clipSides.clipTrace();
    for (const char* line : {"1 clip popupButton out 0.1000 1.000 0\n",
                             "1 pose popupButton popup_button_top 0.0800 0.0200 0.0200 0.0 0.0 0.0\n",
                             "631 clip bumperCapRight hit 0.0000 0.000 1\n",
                             "631 pose bumperCapRight BumperRight_cap 0.0500 0.0400 -0.2500 0.0 0.0 0.0\n",
                             "647 pose bumperCapRight BumperRight_cap 0.0500 0.0340 -0.2500 0.0 0.0 0.0\n",
                             "679 clip bumperCapRight hit 0.2000 1.000 1\n",
                             "680 clip bumperCapRight hit 0.2000 1.000 0\n",
                             "680 pose bumperCapRight BumperRight_cap 0.0500 0.0400 -0.2500 0.0 0.0 0.0\n"})
        EXPECT_NE(clips.find(line), std::string::npos) << line;
    // The other bumpers' caps stay up while the right one fires.
    EXPECT_EQ(clips.find("647 pose bumperCapLeft"), std::string::npos);
    EXPECT_EQ(clips.find("647 pose bumperCapBottom"), std::string::npos);
    for (const char* line :
         {"480 Info extraBallAccepted void\n", "1432 RightSling hit void\n", "1432 SlingHit Signal2 void\n",
          "2496 Game shootAgain void\n", "2797 Nudge tiltWarn 1\n", "814 LeftTargetIf hit void\n",
          "630 BumperRight hit void\n", "630 BumperHit Signal4 void\n", "5690 BumperLeft hit void\n",
          "5776 BumperBottom hit void\n", "7092 Stuck Escaped 0\n", "10172 Drained ballout void\n",
          "10412 Game prepareGameOver void\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    // The score comes from play alone: no timer adds to it.
    EXPECT_EQ(trace.find("ScoreTick"), std::string::npos);
    // The summary counts each signal once per emission.
    const std::string summary = run.emissionSummary();
    for (const char* line : {"LeftTargetIf hit 2\n", "BumperRight hit 5\n", "RightSling hit 2\n", "Drained ballout 4\n",
                             "Game gameOver 1\n", "Outhole enteredList 5\n", "Controls leftJustPressed 11\n",
                             "LeftOn signal 11\n", "Controls rightJustReleased 22\n", "RightOff signal 22\n"})
        EXPECT_NE(summary.find(line), std::string::npos) << line << summary;
}

// A restored table holds what it was saved with: its snapshot, taken again
// before any frame runs, is the one it was restored from. The frames catch a
// bumper lent values by its interface, a sensor whose Bag differs from the
// balls the fresh table counts inside, and a running stuck-ball wait.
TEST_F(RunnerTest, ARestoredDemoSavesTheSnapshotItWasRestoredFrom) {
    std::string error;
    for (Qd::s32 at : {5, 300, 1300, 3000}) {
        std::vector<Qd::u8> image, again;
        TableSession resumed(&sides);
        resumeFrom(at, image, resumed);
        ASSERT_TRUE(resumed.saveSnapshot(again, error)) << error;
        ASSERT_EQ(again.size(), image.size()) << "from frame " << at;
        size_t differs = 0;
        while (differs < image.size() && image[differs] == again[differs])
            ++differs;
        EXPECT_EQ(differs, image.size()) << "from frame " << at << ": first difference at byte " << differs;
    }
}

// A table with a model needs a model side: the bare play table refuses it
// instead of playing it without its elements.
TEST_F(RunnerTest, TheTableModelNeedsAModelSide) {
    TableSession bare;
    std::string error;
    EXPECT_FALSE(bare.open(DemoFolder, error));
    EXPECT_NE(error.find("game/table.qdm"), std::string::npos) << error;
}

TEST_F(RunnerTest, CommandLineErrors) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kv_tablerun_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream((dir / name).string(), std::ios::binary) << text;
        return (dir / name).string();
    };
    std::string badScript = write("bad.txt", "10 key Return down\n5 key Return up\n");
    std::string notSnapshot = write("snap.bin", "KVTR");
    std::string snap = (dir / "at3.bin").string();
    // No table's stored block is this large: the file is refused, not replaced.
    const std::string big(70000, 'x');
    std::string notStorage = write("big.bin", big);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{DemoFolder, "10"}, 0, ""},
        {{DemoFolder}, 1, "usage"},
        {{DemoFolder, "ten"}, 1, "usage"},
        {{DemoFolder, "10", "--bogus"}, 1, "unknown or incomplete option"},
        {{(dir / "none").string(), "10"}, 1, "missing"},
        {{DemoFolder, "10", "--input", badScript}, 1, "line 2: frames must not go back"},
        {{DemoFolder, "10", "--input", (dir / "absent.txt").string()}, 1, "cannot read input script"},
        {{DemoFolder, "10", "--restore", notSnapshot}, 1, "not a table snapshot"},
        {{DemoFolder, "10", "--save-at", "20", snap}, 1, "outside the run"},
        {{DemoFolder, "10", "--save-at", "3", snap}, 0, ""},
        {{DemoFolder, "10", "--dmd-ascii", "5,x"}, 1, "bad --dmd-ascii frame"},
        {{DemoFolder, "10", "--dmd-ascii", "20"}, 1, "outside the run"},
        {{DemoFolder, "10", "--restore", snap}, 0, ""},
        {{DemoPackage, "10", "--storage", DemoPackage}, 1, "would write over"},
        {{DemoFolder, "10", "--storage", DemoFolder + "/game/physics.cfg"}, 1, "would write over"},
        {{DemoFolder, "10", "--storage", dir.string()}, 1, "cannot read storage"},
        {{DemoFolder, "10", "--storage", notStorage}, 1, "cannot read storage"},
    };
    std::string hashAt10;
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(glTableRunMain(c.args, out, err, &sides), c.status) << c.args.back() << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.status == 0) {
            ASSERT_EQ(out.rfind("state hash: "), out.size() - 29) << out;
            if (hashAt10.empty())
                hashAt10 = out;
            // A resumed run's end state: see resume_test.cpp.
            if (std::find(c.args.begin(), c.args.end(), "--restore") == c.args.end()) {
                EXPECT_EQ(out, hashAt10);
            }
        }
    }
    EXPECT_EQ(readText(notStorage), big);
    std::filesystem::remove_all(dir);
}

// A game saved and resumed in a new run ends with the audits of the game
// played through: the saved game carries the counts taken so far, with the
// run's storage file or without one.
TEST_F(RunnerTest, AResumedGameEndsWithTheAuditsOfOnePlayedThrough) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kv_tablerun_audits_test." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string frames = std::to_string(DemoEndFrame);
    const std::string whole = (dir / "whole.bin").string();
    std::string out, err;
    ASSERT_EQ(glTableRunMain({DemoFolder, frames, "--input", DemoInput, "--storage", whole}, out, err, &sides), 0)
        << err;
    const std::string played = readText(whole);
    const std::string hash = out.substr(out.rfind("state hash: "));
    ASSERT_FALSE(played.empty());
    for (const Qd::s32 at : {240, DemoEndFrame / 2}) {
        const std::string part = (dir / ("part" + std::to_string(at) + ".bin")).string();
        const std::string snap = (dir / ("snap" + std::to_string(at) + ".bin")).string();
        ASSERT_EQ(glTableRunMain({DemoFolder, std::to_string(at), "--input", DemoInput, "--save-at",
                                  std::to_string(at), snap, "--storage", part},
                                 out, err, &sides),
                  0)
            << err;
        ASSERT_EQ(glTableRunMain({DemoFolder, frames, "--input", DemoInput, "--restore", snap, "--storage", part}, out,
                                 err, &sides),
                  0)
            << err;
        EXPECT_EQ(readText(part), played) << "saved at " << at;
        EXPECT_EQ(out.substr(out.rfind("state hash: ")), hash) << "saved at " << at;
    }
    // Resumed on a storage file of its own.
    const std::string other = (dir / "other.bin").string();
    ASSERT_EQ(glTableRunMain({DemoFolder, frames, "--input", DemoInput, "--restore",
                              (dir / ("snap" + std::to_string(DemoEndFrame / 2) + ".bin")).string(), "--storage", other},
                             out, err, &sides),
              0)
        << err;
    EXPECT_EQ(readText(other), played);
    fs::remove_all(dir);
}

// A stored block the table does not take (a flipped digest bit, a cut
// file, a value of an unknown or another kind, an empty file) is never
// written over: it is kept aside under the name the notice gives, and the
// run starts from the table's defaults.
TEST_F(RunnerTest, ADamagedStorageFileIsKeptAside) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kv_tablerun_storage_test." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string fresh = (dir / "fresh.bin").string();
    std::string out, err;
    ASSERT_EQ(glTableRunMain({DemoFolder, "300", "--storage", fresh}, out, err, &sides), 0) << err;
    EXPECT_EQ(err, "");
    const std::string good = readText(fresh);
    ASSERT_GT(good.size(), 34u);
    ASSERT_EQ(good[34], 0) << "the demo's first stored value is an integer";
    auto changed = [&](size_t at, char to) {
        std::string s = good;
        s[at] = to;
        return s;
    };
    std::string nanInteger = good;
    nanInteger.replace(34, 9, std::string("\x01\x00\x00\xc0\x7f", 5));
    std::string textInteger = good;
    textInteger.replace(34, 9, std::string("\x02\x03\x31\x00\x32\x00\x33\x00", 8));
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"digest", changed(7, static_cast<char>(good[7] ^ 0x10)), "its digest is not that of this table"},
        {"cut", good.substr(0, good.size() - 4), "the block ends inside value"},
        {"tag", changed(34, 7), "has the unknown kind 7"},
        {"empty", "", "the block of 0 bytes is cut short"},
        {"nan", nanInteger, "is a float where the table keeps an integer"},
        {"text", textInteger, "is a text where the table keeps an integer"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / (std::string(c.name) + ".bin")).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        ASSERT_EQ(glTableRunMain({DemoFolder, "300", "--storage", path}, out, err, &sides), 0) << c.name << ": " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find("kept as " + path + ".damaged,"), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(readText(path + ".damaged"), c.bytes) << c.name;
        EXPECT_EQ(readText(path), good) << c.name << ": the run's own block from the defaults";
        // A second refusal does not replace the first one kept aside.
        std::ofstream(path, std::ios::binary) << c.bytes;
        ASSERT_EQ(glTableRunMain({DemoFolder, "300", "--storage", path}, out, err, &sides), 0) << err;
        EXPECT_NE(err.find("kept as " + path + ".damaged.2,"), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(readText(path + ".damaged"), c.bytes) << c.name;
    }
    fs::remove_all(dir);
}

// Through a symbolic link the file the link names is read and written; the
// link stays.
TEST_F(RunnerTest, StorageThroughALinkWritesItsTarget) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kv_tablerun_link_test." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "kept");
    const fs::path target = dir / "kept" / "storage.bin";
    const fs::path link = dir / "storage.bin";
    fs::create_symlink(fs::path("kept") / "storage.bin", link);
    std::string out, err;
    // A link to no file yet: the run makes the target.
    ASSERT_EQ(glTableRunMain({DemoFolder, "300", "--storage", link.string()}, out, err, &sides), 0) << err;
    EXPECT_TRUE(fs::is_symlink(link));
    ASSERT_TRUE(fs::is_regular_file(target));
    const std::string plain = (dir / "plain.bin").string();
    ASSERT_EQ(glTableRunMain({DemoFolder, "300", "--storage", plain}, out, err, &sides), 0) << err;
    EXPECT_EQ(readText(target.string()), readText(plain));
    // And again through the link, over the target it made.
    std::ofstream(target, std::ios::binary | std::ios::app) << "";
    ASSERT_EQ(glTableRunMain({DemoFolder, "300", "--storage", link.string()}, out, err, &sides), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(target.string()), readText(plain));
    fs::remove_all(dir);
}

// A save never goes over what the run reads: the table's package, anything
// in the table's folder (its own physics descriptor included), the script.
TEST_F(RunnerTest, ASaveOverTheRunsInputsIsRefused) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kv_tablerun_inputs_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string script = (dir / "script.txt").string();
    std::ofstream(script, std::ios::binary) << "10 key Return down\n12 key Return up\n";
    const std::string descriptor = DemoFolder + "/game/physics.cfg";
    const std::string before = readText(descriptor);
    const std::string package = readText(DemoPackage);
    std::filesystem::create_hard_link(descriptor, dir / "cfg_link");
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{DemoFolder, "10", "--save-at", "3", descriptor}},
        {{DemoFolder, "10", "--save-at", "3", DemoFolder + "/game/../game/playfield.col"}},
        {{DemoFolder, "10", "--save-at", "3", DemoFolder + "/game/new.bin"}},
        {{DemoFolder, "10", "--save-at", "3", (dir / "cfg_link").string()}},
        {{DemoPackage, "10", "--save-at", "3", DemoPackage}},
        {{DemoFolder, "10", "--input", script, "--save-at", "3", script}},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(glTableRunMain(c.args, out, err, &sides), 1) << c.args.back();
        EXPECT_NE(err.find("would write over one of the run's inputs"), std::string::npos) << err;
    }
    EXPECT_EQ(readText(descriptor), before);
    EXPECT_EQ(readText(DemoPackage), package);
    EXPECT_FALSE(std::filesystem::exists(DemoFolder + "/game/new.bin"));
    // Beside the inputs is fine, and so is continuing the snapshot restored from.
    const std::string snap = (dir / "snap.bin").string();
    std::string out, err;
    EXPECT_EQ(glTableRunMain({DemoFolder, "10", "--input", script, "--save-at", "3", snap}, out, err, &sides), 0)
        << err;
    EXPECT_EQ(glTableRunMain({DemoFolder, "20", "--restore", snap, "--save-at", "15", snap}, out, err, &sides), 0)
        << err;
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    std::vector<Qd::u8> bytes;
    {
        std::ifstream in(snap, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_TRUE(run.restoreSnapshot(bytes, error)) << error;
    EXPECT_EQ(run.frame(), 15);
    std::filesystem::remove_all(dir);
}

// The save and the displays are taken in frame order, whatever the order of
// the options, and leave the run as it was.
TEST_F(RunnerTest, TheSaveAndTheDisplaysComeInFrameOrder) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kv_tablerun_order_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string snap = (dir / "at650.bin").string();
    std::string plain, out, err;
    ASSERT_EQ(glTableRunMain({DemoPackage, "700", "--input", DemoInput}, plain, err, &sides), 0) << err;
    ASSERT_EQ(glTableRunMain({DemoPackage, "700", "--input", DemoInput, "--save-at", "650", snap, "--dmd-ascii",
                              "700,600"},
                             out, err, &sides),
              0)
        << err;
    const size_t at600 = out.find("display at frame 600:\n"), at700 = out.find("display at frame 700:\n");
    ASSERT_NE(at600, std::string::npos) << out;
    ASSERT_NE(at700, std::string::npos) << out;
    EXPECT_LT(at600, at700);
    EXPECT_EQ(out.substr(out.rfind("state hash: ")), plain.substr(plain.rfind("state hash: ")));
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    std::vector<Qd::u8> bytes;
    {
        std::ifstream in(snap, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_TRUE(run.restoreSnapshot(bytes, error)) << error;
    EXPECT_EQ(run.frame(), 650);
    // A save at a frame the displays have passed is still outside the run.
    EXPECT_EQ(glTableRunMain({DemoPackage, "700", "--restore", snap, "--save-at", "600", snap}, out, err, &sides), 1);
    EXPECT_NE(err.find("outside the run"), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

// Script events are taken in frame order from where the run stands: given
// out of order they play as sorted, and a run restored to an earlier frame
// plays that frame's events again.
TEST_F(RunnerTest, ScriptEventsAreTakenInFrameOrder) {
    std::vector<TableScriptEvent> reversed(events.rbegin(), events.rend());
    std::string error;
    TableSession shuffled(&sides);
    ASSERT_TRUE(shuffled.open(DemoFolder, error)) << error;
    shuffled.setEvents(reversed);
    shuffled.runTo(400);
    EXPECT_EQ(shuffled.stateHash(), hashOf(DemoFolder, 400));

    TableSession run(&sides);
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    run.setEvents(events);
    run.enableTrace();
    run.runTo(5);
    std::vector<Qd::u8> image;
    ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
    run.runTo(300);
    ASSERT_TRUE(run.restoreSnapshot(image, error)) << error;
    run.runTo(300);
    const std::string& trace = run.trace();
    size_t starts = 0;
    for (size_t at = trace.find("10 Start signal 1\n"); at != std::string::npos;
         at = trace.find("10 Start signal 1\n", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << trace;
}

// Stepped once per update, the run takes the script by the table's time:
// a step takes the events of the runner frames the table's time has
// reached, steps in which the table did not advance leave the script where
// it was, and a control changes once a step, so that a pad press shorter
// than a step still reaches the merge.
TEST_F(RunnerTest, AScriptPacedByTimeTakesTheFramesTheTableReached) {
    const float dt = 8.0f * TableSession::FrameTime;
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    run.paceScriptByTime();
    run.setEvents({{10, "plunger", true, "pad", "A"}, {12, "plunger", false, "pad", "A"}});
    run.enableTrace();
    auto step = [&](bool advanced) {
        run.beginFrame(dt);
        const bool ran = run.stepFrame(dt, 1.0f);
        run.endFrame(dt, ran && advanced);
    };
    step(true);
    EXPECT_EQ(run.scriptFrame(), 8);
    step(false);
    step(false);
    EXPECT_EQ(run.scriptFrame(), 8) << "held: the script waits";
    step(true);
    EXPECT_EQ(run.scriptFrame(), 16);
    EXPECT_EQ(run.trace().find(" Start signal 1\n"), std::string::npos);
    step(true); // frames 10 and 12 reached: the press; its release waits
    step(true);
    EXPECT_EQ(run.scriptFrame(), 32);
    EXPECT_EQ(run.frame(), 6);
    const std::string& trace = run.trace();
    EXPECT_NE(trace.find("4 Start signal 1\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(" Start signal 1\n"), trace.rfind(" Start signal 1\n")) << "one press";
}

TEST(RunnerScript, Lines) {
    std::vector<TableScriptEvent> e;
    std::string error;
    ASSERT_TRUE(glParseTableScript("1 key Left down\n1 pad RT down\n2 pad LT up\n2 key Right up\n", e, error));
    ASSERT_EQ(e.size(), 4u);
    const char* flippers[] = {"flipper_left", "flipper_right", "flipper_left", "flipper_right"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].control, flippers[i]);
        EXPECT_EQ(e[i].down, i < 2);
    }
    e.clear();
    ASSERT_TRUE(glParseTableScript("# c\n\n5 key Space down # pull\n9 pad A up\n9 pad Start down\n", e, error));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].frame, 5);
    EXPECT_EQ(e[0].control, "plunger");
    EXPECT_TRUE(e[0].down);
    EXPECT_EQ(e[1].control, "plunger");
    EXPECT_FALSE(e[1].down);
    EXPECT_EQ(e[2].control, "start");
    e.clear();
    ASSERT_TRUE(glParseTableScript("1 key Backspace down\n2 pad B up\n3 menu OperatorMenu down\n", e, error));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].control, "back");
    EXPECT_EQ(e[1].control, "back");
    EXPECT_EQ(e[2].control, "operator_menu");
    struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"x key Space down", "line 1: bad frame number"},
        {"-1 key Space down", "line 1: bad frame number"},
        {"1 mouse Space down", "line 1: unknown device"},
        {"1 key Q down", "line 1: unknown key"},
        {"1 pad Space down", "line 1: unknown pad"},
        {"1 key Space sideways", "line 1: expected down or up"},
        {"\n1 key Space", "line 2: expected FRAME"},
        {"1 key Space down now", "line 1: expected FRAME"},
        {"99999999999 key Space down", "line 1: bad frame number"},
        {"1 menu OperatorMenu up", "line 1: a menu entry is chosen"},
        {"1 menu Pause down", "line 1: unknown menu"},
        {"1 pad Backspace down", "line 1: unknown pad"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(glParseTableScript(b.text, e, error)) << b.text;
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
    }
    // A refusal quotes a bounded, printable part of what the line holds.
    const std::string longName(5u << 20, 'K');
    for (const std::string& line : {"1 key " + longName + " down", "1 " + longName + " Space down",
                                    "1 key Space " + longName, longName + " key Space down"}) {
        EXPECT_FALSE(glParseTableScript(line, e, error));
        EXPECT_LT(error.size(), 120u) << error.substr(0, 200);
        EXPECT_NE(error.find("(5242880 bytes)"), std::string::npos) << error.substr(0, 200);
    }
    EXPECT_FALSE(glParseTableScript("1 key \x1b[2J\x07 down", e, error));
    EXPECT_EQ(error, "line 1: unknown key \"?[2J?\"");
}

// The flipper the scripted game's first ball comes down onto (the left
// one, nobody flipping in the script), pressed as the ball reaches it,
// sends the ball back up the playfield and across to the right.
TEST_F(RunnerTest, AFlipperHitsTheBallUpThePlayfield) {
    std::vector<TableScriptEvent> early(events.begin(), events.end());
    early.erase(std::remove_if(early.begin(), early.end(), [](const TableScriptEvent& e) { return e.frame > 1000; }),
                early.end());
    // The frame the ball comes within the flippers' reach, and where.
    Qd::s32 reached = -1;
    float where[3] = {};
    {
        TableSession watch(&sides);
        std::string error;
        ASSERT_TRUE(watch.open(DemoPackage, error)) << error;
        watch.setEvents(early);
        for (Qd::s32 f = 1000; f < 4000 && reached < 0; ++f) {
            watch.runTo(f);
            watch.ballPosition(where);
            if (where[2] > 0.405f && where[0] > -0.2f && where[0] < 0.2f && where[1] < 0.03f)
                reached = f;
        }
    }
    ASSERT_GT(reached, 0) << "the ball never comes down to the flippers";
    EXPECT_LT(where[0], 0.0f) << "on the left flipper's side";
    std::string error;
    TableSession run(&sides);
    ASSERT_TRUE(run.open(DemoPackage, error)) << error;
    std::vector<TableScriptEvent> flip = early;
    flip.emplace_back(reached, "flipper_left", true);
    flip.emplace_back(reached + 44, "flipper_left", false);
    run.setEvents(flip);
    float at[3];
    run.runTo(reached);
    run.ballPosition(at);
    const float before = at[2];
    run.runTo(reached + 24);
    run.ballPosition(at);
    EXPECT_LT(at[2], before - 0.08f) << "moving up the playfield";
    EXPECT_GT(at[0], 0.03f) << "across to the right";
    EXPECT_GT(at[1], 0.0f) << "on the playfield";
}

// The demo game ends through the table's high-score road: the player's score
// is offered to the profile's list, stored with the initials the player
// enters when the list takes it, and nothing is stored (and no initials are
// asked for) when every entry beats it.
// An initials entry nobody makes ends after the console's 45 s: the game is
// over then, and nothing is stored.
TEST_F(RunnerTest, AnInitialsEntryNobodyMakesEndsTheGameAfterItsTimeout) {
    std::vector<TableScriptEvent> before;
    for (const TableScriptEvent& e : events)
        if (e.frame < 10412)
            before.push_back(e);
    struct ProfileSides : HeadlessRunSides {
        RecordingProfile profile;
        GLTableGameSide* gameSide() override { return &profile; }
    } recorded;
    TableSession run(&recorded);
    std::string error;
    ASSERT_TRUE(run.open(DemoPackage, error)) << error;
    run.setEvents(before);
    run.enableTrace();
    run.runTo(21200);
    EXPECT_TRUE(run.reports().empty()) << "the entry still waits";
    run.runTo(21300);
    ASSERT_EQ(run.reports().size(), 1u);
    EXPECT_EQ(run.reports()[0], "game over at frame 21215: score 5840");
    EXPECT_NE(run.trace().find("21215 InitialsTimer alarm void\n"), std::string::npos);
    EXPECT_EQ(run.trace().find("Initials done"), std::string::npos);
    for (const std::string& call : recorded.profile.calls)
        EXPECT_EQ(call.rfind("add", 0), std::string::npos) << call;
}

TEST_F(RunnerTest, DemoGameRecordsItsHighScore) {
    const std::string script = DemoInput;
    std::string out, err;
    ASSERT_EQ(glTableRunMain({DemoPackage, std::to_string(DemoEndFrame), "--input", script, "--record-profile"}, out,
                             err, &sides),
              0)
        << err;
    const std::string end = std::string(DemoGameOver) + "\n";
    const size_t over = out.find(end);
    ASSERT_NE(over, std::string::npos) << out;
    EXPECT_EQ(out.substr(over + end.size()),
              "profile: changed\nprofile: add KVL 5840\nprofile: changed\nprofile: changed\n"
              "high score 1: KVL 5840\nstate hash: " +
                  std::string(DemoEndHash) + "\n");

    struct ProfileSides : HeadlessRunSides {
        RecordingProfile profile;
        GLTableGameSide* gameSide() override { return &profile; }
    } full;
    for (int i = 0; i < 10; ++i)
        full.profile.record.topTen.append(GLTableProfileRecord::Score{u"TOP", 9000 - i});
    TableSession run(&full);
    std::string error;
    ASSERT_TRUE(run.open(DemoPackage, error)) << error;
    run.setEvents(events);
    run.enableTrace();
    run.runTo(DemoEndFrame);
    ASSERT_EQ(run.reports().size(), 1u);
    // A score the full list does not take asks for no initials: the game
    // ends in the frame it was over.
    EXPECT_EQ(run.reports()[0], "game over at frame 10412: score 5840");
    EXPECT_EQ(run.trace().find("HighScores inputInitial"), std::string::npos);
    EXPECT_EQ(run.trace().find("Initials activated"), std::string::npos);
    EXPECT_NE(run.trace().find("10412 HighScores notHighScore void\n10412 Game gameOver void\n"), std::string::npos)
        << run.trace().substr(run.trace().find("10412 "), 600);
    for (const std::string& call : full.profile.calls)
        EXPECT_EQ(call.rfind("add", 0), std::string::npos) << call;
    EXPECT_EQ(full.profile.record.topTen.count(), 10);
    EXPECT_EQ(full.profile.record.topTen[9].score, 8991);
}
