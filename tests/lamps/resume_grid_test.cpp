// Restore then save is byte-exact over a grid of save points of the demo
// game, played with its lamp and sound sides as the table runner tool plays
// it: a run restored at any point (fresh sides and sound engine, as in a new
// process) saves the image it was restored from, holds the uninterrupted
// run's image at every later point, and ends with its state hash and its
// game-over line. The grid spans the game in even steps and adds the frames
// around the first tilt warning and up to the game's end, all found in the
// run itself.
#include "tests/lamps/lamp_support.h"
#include "tests/lamps/run_image.h"

#include "table/session/table_session.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {
const std::string GridDemo = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string GridInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
constexpr Qd::s32 GridFrameCap = 60000;
// The sanitizer build plays every point some ten times slower: it walks a
// coarser grid (with every tilt and game-over point), the plain build the
// whole one.
#if defined(KV_SANITIZED)
constexpr Qd::s32 GridSteps = 12;
constexpr size_t GridLeastPoints = 20;
#else
constexpr Qd::s32 GridSteps = 48;
constexpr size_t GridLeastPoints = 40;
#endif
// The run ends this many frames after its game over.
constexpr Qd::s32 GridAfterGame = 2;

// The first byte past the runner's header two images differ at (or -1), and
// the part of the image it lies in.
std::string firstDifference(const std::vector<Qd::u8>& a, const std::vector<Qd::u8>& b) {
    const size_t n = std::min(a.size(), b.size());
    size_t at = 20;
    while (at < n && a[at] == b[at])
        ++at;
    if (at == n && a.size() == b.size())
        return "none";
    return "byte " + std::to_string(at) + " of " + std::to_string(a.size()) + ", " + kvtest::runImagePartOf(a, at);
}

class ResumeGrid : public ::testing::Test {
protected:
    void SetUp() override {
        registerLampTestTypes();
        KV_NEEDS_GAME_DATA(GridDemo + ".qdp");
        ASSERT_TRUE(kvtest::readTableScript(GridInput, events));
    }
    bool open(TableSession& run) {
        std::string error;
        EXPECT_TRUE(run.open(GridDemo, error)) << error;
        run.setEvents(events);
        return error.empty();
    }
    std::vector<TableScriptEvent> events;
};
} // namespace

TEST_F(ResumeGrid, EverySavePointRestoresAndContinuesByteForByte) {
    // The uninterrupted run: where its game ends and its first tilt warning.
    Qd::s32 end = GridFrameCap, warnFrame = -1;
    std::string hash;
    std::vector<std::string> reports;
    {
        kvtest::LampSoundSides sides;
        TableSession whole(sides.sides.get());
        ASSERT_TRUE(open(whole));
        whole.enableTrace();
        size_t traced = 0;
        for (Qd::s32 f = 1; f <= end; ++f) {
            whole.runTo(f);
            if (warnFrame < 0 && whole.trace().find(" tiltWarn ", traced) != std::string::npos)
                warnFrame = f;
            traced = whole.trace().size() > 16 ? whole.trace().size() - 16 : 0;
            if (end == GridFrameCap && !whole.reports().empty())
                end = f + GridAfterGame;
        }
        hash = whole.stateHash();
        reports = whole.reports();
    }
    ASSERT_FALSE(reports.empty()) << "the demo game never ends";
    ASSERT_GE(warnFrame, 0) << "the scripted game has no tilt warning";
    const Qd::s32 gameOver = std::atoi(reports[0].c_str() + std::string("game over at frame ").size());

    std::vector<Qd::s32> points;
    for (Qd::s32 i = 0; i < GridSteps; ++i)
        points.push_back(static_cast<Qd::s32>(static_cast<Qd::s64>(end) * i / GridSteps));
    for (Qd::s32 d : {1, 2, 3, 40, 400})
        points.push_back(warnFrame + d);
    for (Qd::s32 d : {-40, -20, -2, -1, 0, 1})
        points.push_back(gameOver + d);
    points.erase(std::remove_if(points.begin(), points.end(), [&](Qd::s32 f) { return f < 0 || f >= end; }),
                 points.end());
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    ASSERT_GE(points.size(), GridLeastPoints);

    // One run saves at every point and at the end.
    std::map<Qd::s32, std::vector<Qd::u8>> images;
    std::string error;
    {
        kvtest::LampSoundSides saverSides;
        TableSession saver(saverSides.sides.get());
        ASSERT_TRUE(open(saver));
        for (Qd::s32 f : points) {
            saver.runTo(f);
            ASSERT_TRUE(saver.saveSnapshot(images[f], error)) << error;
        }
        saver.runTo(end);
        ASSERT_TRUE(saver.saveSnapshot(images[end], error)) << error;
        ASSERT_EQ(saver.stateHash(), hash) << "saving changed the run";
    }

    size_t identical = 0;
    for (Qd::s32 f : points) {
        kvtest::LampSoundSides resumedSides;
        TableSession resumed(resumedSides.sides.get());
        ASSERT_TRUE(open(resumed));
        ASSERT_TRUE(resumed.restoreSnapshot(images[f], error)) << "saved at frame " << f << ": " << error;
        std::vector<Qd::u8> again;
        ASSERT_TRUE(resumed.saveSnapshot(again, error)) << error;
        bool same = again == images[f];
        EXPECT_TRUE(same) << "saved at frame " << f << ": the restored table saves another image ("
                          << firstDifference(again, images[f]) << ")";
        // Later points: the first one the continued run parts from is named.
        for (auto it = images.upper_bound(f); same && it != images.end(); ++it) {
            resumed.runTo(it->first);
            ASSERT_TRUE(resumed.saveSnapshot(again, error)) << error;
            same = again == it->second;
            EXPECT_TRUE(same) << "saved at frame " << f << ": at frame " << it->first << " the state differs ("
                              << firstDifference(again, it->second) << ")";
        }
        if (!same)
            continue;
        EXPECT_EQ(resumed.stateHash(), hash) << "saved at frame " << f;
        std::vector<std::string> later;
        for (const std::string& r : reports)
            if (std::atoi(r.c_str() + std::string("game over at frame ").size()) >= f)
                later.push_back(r);
        EXPECT_EQ(resumed.reports(), later) << "saved at frame " << f;
        if (resumed.stateHash() == hash && resumed.reports() == later)
            ++identical;
    }
    EXPECT_EQ(identical, points.size());
    std::printf("resume grid: %zu save points, %zu restored and continued byte for byte\n", points.size(), identical);
}
