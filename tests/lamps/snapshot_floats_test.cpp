// The real numbers of a saved game's frame as the table reads them: a demo
// game's image with its logic time changed is refused unless the time is
// one the game could have written.
#include "tests/support/needs.h"
#include "tests/lamps/lamp_support.h"
#include "tests/lamps/run_image.h"

#include "engine/core/crc32.h"
#include "table/session/table_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {
const std::string SweepDemo = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string SweepInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
// A ball in play, its timers and lamps running.
constexpr Qd::s32 SweepFrame = 2400;

// The image's check sum made again after a change (as the runner seals it:
// its 16 header bytes, four zero bytes in place of the sum, the body).
void reseal(std::vector<Qd::u8>& image) {
    static const Qd::u8 zero[4] = {};
    Qd::u32 crc;
    Qd::qdCrc32Init(crc);
    Qd::qdCrc32Add(crc, image.data(), 16);
    Qd::qdCrc32Add(crc, zero, 4);
    Qd::qdCrc32Add(crc, image.data() + 20, image.size() - 20);
    crc = ~crc;
    std::memcpy(image.data() + 16, &crc, 4);
}

} // namespace

// The logic's clock, from which every timer's alarm is reckoned: a time that
// is not finite, or lies before the table started, is refused whole; any
// other is taken.
TEST(SnapshotFloats, TheLogicTimeIsATimeOrTheImageIsRefused) {
    registerLampTestTypes();
    KV_NEEDS_GAME_DATA(SweepDemo + ".qdp");
    std::vector<TableScriptEvent> events;
    ASSERT_TRUE(kvtest::readTableScript(SweepInput, events));
    std::string error;

    kvtest::LampSoundSides sides;
    TableSession run(sides.sides.get());
    ASSERT_TRUE(run.open(SweepDemo, error)) << error;
    run.setEvents(events);
    run.runTo(SweepFrame);
    std::vector<Qd::u8> image;
    ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
    size_t at = 0;
    while (at < image.size() && kvtest::runImagePartOf(image, at) != "logic time +0")
        ++at;
    ASSERT_LT(at + 4, image.size());
    float saved;
    std::memcpy(&saved, image.data() + at, 4);
    ASSERT_GT(saved, 1.0f) << "a ball in play for a while";

    struct Case {
        const char* what;
        float time;
        bool taken;
    } cases[] = {
        {"NaN", std::nanf(""), false},
        {"infinity", INFINITY, false},
        {"minus infinity", -INFINITY, false},
        {"before the start", -1.0f, false},
        {"the start", 0.0f, true},
        {"later", saved + 100.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Qd::u8> changed = image;
        std::memcpy(changed.data() + at, &c.time, 4);
        reseal(changed);
        EXPECT_EQ(run.restoreSnapshot(changed, error), c.taken) << error;
        if (!c.taken) {
            EXPECT_NE(error.find("logic time"), std::string::npos) << error;
        }
    }
    // The table plays on from the image as it was.
    ASSERT_TRUE(run.restoreSnapshot(image, error)) << error;
    std::vector<Qd::u8> again;
    ASSERT_TRUE(run.saveSnapshot(again, error)) << error;
    EXPECT_EQ(again, image);
}
