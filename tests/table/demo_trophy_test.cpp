// The demo's trophy in the scripted game: earned when the game is played to
// its end, shown for the length of its animation while the table holds
// still, and carried by a snapshot taken while it shows. The runs give the
// play table the achievement id the demo's catalogue record lists.
#include "engine/scene/space.h"
#include "table/session/table_session.h"
#include "table/session/tablerun_driver.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
const std::string Demo = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
// The game is over at 10999; its trophy has played out a second later.
constexpr Qd::s32 RunEnd = 11418;
constexpr Qd::s32 DemoAchievement = 5;

struct TrophySides : HeadlessRunSides {
    PlayTable* play = nullptr;
    std::unique_ptr<PhysicsPlayTable> create() override {
        auto p = HeadlessRunSides::create();
        play = static_cast<PlayTable*>(p.get());
        play->achievementIds[0] = DemoAchievement;
        return p;
    }
};

class DemoTrophy : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        KV_NEEDS_GAME_DATA(Demo + ".qdp");
    }
    static std::string hashLine(const std::string& out) {
        const size_t at = out.rfind("state hash: ");
        return at == std::string::npos ? std::string() : out.substr(at);
    }
};

TEST_F(DemoTrophy, TheScriptedGameEarnsItsTrophyAtTheEndAndTheTableHoldsWhileItShows) {
    TrophySides sides;
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(Demo, error)) << error;
    std::ifstream in(DemoInput, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TableScriptEvent> events;
    ASSERT_TRUE(glParseTableScript(text.str(), events, error)) << error;
    run.setEvents(events);
    ASSERT_EQ(sides.play->trophyNodes().size(), 2u) << "the demo's trophy model has two trophies";
    Qd::Fp::Space* trophy = sides.play->trophyNodes()[0];

    Qd::s32 first = -1, last = -1;
    bool heldThroughout = true, shownAlone = true;
    for (Qd::s32 f = 1; f <= RunEnd; ++f) {
        run.runTo(f);
        if (sides.play->shownTrophy() == 0) {
            if (first < 0)
                first = f;
            last = f;
            // Held from the step after the award.
            heldThroughout = heldThroughout && (f == first || sides.play->soundsPaused());
            shownAlone = shownAlone && trophy->visible && !sides.play->trophyNodes()[1]->visible;
        }
    }
    ASSERT_FALSE(run.reports().empty()) << "the demo game never ends";
    EXPECT_EQ(run.reports()[0], "game over at frame 10999: score 5840") << "the trophy comes after the game";
    // Shown from the frame after the game's last logic frame.
    EXPECT_EQ(first, 11000);
    // One second of animation at 240 frames a second, the table held.
    EXPECT_GE(last - first, 239);
    EXPECT_LE(last - first, 240);
    EXPECT_TRUE(heldThroughout);
    EXPECT_TRUE(shownAlone);
    EXPECT_FALSE(trophy->visible) << "the trophy is hidden once it has played";
    EXPECT_EQ(sides.play->trophiesShown(), 1u);
    EXPECT_FALSE(sides.play->soundsPaused()) << "the table runs again after the trophy";
}

TEST_F(DemoTrophy, ARunRestoredWhileTheTrophyShowsEndsAsTheUninterruptedOne) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kv_demo_trophy_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string snap = (dir / "trophy.bin").string();
    const std::string frames = std::to_string(RunEnd);
    std::string whole, saved, resumed, err;
    {
        TrophySides sides;
        ASSERT_EQ(glTableRunMain({Demo, frames, "--input", DemoInput}, whole, err, &sides), 0) << err;
    }
    {
        TrophySides sides;
        ASSERT_EQ(glTableRunMain({Demo, frames, "--input", DemoInput, "--save-at", "11120", snap}, saved, err, &sides),
                  0)
            << err;
    }
    // A new run from the snapshot: the trophy shows at once and plays its
    // remaining time, and the run ends where the uninterrupted one does.
    TrophySides sides;
    TableSession run(&sides);
    std::string error;
    ASSERT_TRUE(run.open(Demo, error)) << error;
    std::vector<Qd::u8> bytes;
    {
        std::ifstream in(snap, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_TRUE(run.restoreSnapshot(bytes, error)) << error;
    EXPECT_EQ(sides.play->shownTrophy(), 0);
    EXPECT_TRUE(sides.play->trophyNodes()[0]->visible);
    EXPECT_GT(sides.play->trophyTime(), 0.4f);
    EXPECT_LT(sides.play->trophyTime(), 0.6f);
    run.runTo(RunEnd);
    EXPECT_EQ(sides.play->shownTrophy(), -1);
    EXPECT_EQ(sides.play->trophiesShown(), 1u);
    EXPECT_EQ("state hash: " + run.stateHash() + "\n", hashLine(whole));
    {
        TrophySides again;
        ASSERT_EQ(glTableRunMain({Demo, frames, "--restore", snap}, resumed, err, &again), 0) << err;
    }
    EXPECT_EQ(hashLine(resumed), hashLine(whole));
    EXPECT_EQ(hashLine(saved), hashLine(whole)) << "saving changed the run";
    std::filesystem::remove_all(dir);
}

} // namespace
