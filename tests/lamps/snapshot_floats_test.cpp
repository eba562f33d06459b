// The real numbers of a saved game's frame as the table reads them: a demo
// game's image with its logic time changed is refused unless the time is
// one the game could have written.
#include "tests/support/needs.h"
#include "tests/lamps/lamp_support.h"

#include "engine/core/crc32.h"
#include "os/audio/audio_memory.h"
#include "table/session/table_session.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/scene/headless_run_sides.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_run_sides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
const std::string SweepDemo = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string SweepInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
using RunSides = LampRunSides<SoundRunSides<HeadlessRunSides>>;
// A ball in play, its timers and lamps running.
constexpr Qd::s32 SweepFrame = 2400;

struct SweepSides {
    SweepSides() {
        auto memory = std::make_unique<Qd::OsMemoryAudioEngine>(2);
        Qd::OsMemoryAudioEngine* engine = memory.get();
        sndInit(std::move(memory));
        sides = std::make_unique<RunSides>(engine);
    }
    ~SweepSides() {
        sides.reset();
        sndShutdown();
    }
    std::unique_ptr<RunSides> sides;
};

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

// The part of a runner image a byte lies in, and the offset in it.
std::string partOf(const std::vector<Qd::u8>& a, size_t at) {
    auto u32 = [&](size_t o) {
        Qd::u32 v = 0;
        if (o + 4 <= a.size())
            std::memcpy(&v, a.data() + o, 4);
        return static_cast<size_t>(v);
    };
    std::vector<std::pair<size_t, std::string>> parts;
    size_t o = 20;
    parts.emplace_back(o, "controller record");
    o += 73;
    parts.emplace_back(o, "held controls");
    o += 4;
    parts.emplace_back(o, "plunger curves");
    o += 4 + 12 * u32(o);
    parts.emplace_back(o, "audits");
    o += 4 + u32(o);
    parts.emplace_back(o, "motor timers");
    o += 36;
    parts.emplace_back(o, "digest and format");
    o += 37;
    parts.emplace_back(o, "play table");
    o += 4 + u32(o);
    parts.emplace_back(o, "logic time");
    o += 4;
    parts.emplace_back(o, "players");
    o += 3;
    for (int i = 0; i < 4 && o < a.size(); ++i) {
        parts.emplace_back(o, "player " + std::to_string(i) + " logic state");
        o += 12 + u32(o + 8);
    }
    parts.emplace_back(o, "table bytes and buttons");
    for (size_t l = a.size() >= 4 ? a.size() - 4 : 0; l > o; --l)
        if (u32(l) == a.size() - l - 4) {
            parts.emplace_back(l + 4, "lamp record");
            break;
        }
    std::string where = "?";
    size_t from = 0;
    for (const auto& [start, name] : parts)
        if (start <= at) {
            where = name;
            from = start;
        }
    return where + " +" + std::to_string(at - from);
}

} // namespace

// The logic's clock, from which every timer's alarm is reckoned: a time that
// is not finite, or lies before the table started, is refused whole; any
// other is taken.
TEST(SnapshotFloats, TheLogicTimeIsATimeOrTheImageIsRefused) {
    registerLampTestTypes();
    KV_NEEDS_GAME_DATA(SweepDemo + ".qdp");
    std::ifstream in(SweepInput, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TableScriptEvent> events;
    std::string error;
    ASSERT_TRUE(glParseTableScript(text.str(), events, error)) << error;

    SweepSides sides;
    TableSession run(sides.sides.get());
    ASSERT_TRUE(run.open(SweepDemo, error)) << error;
    run.setEvents(events);
    run.runTo(SweepFrame);
    std::vector<Qd::u8> image;
    ASSERT_TRUE(run.saveSnapshot(image, error)) << error;
    size_t at = 0;
    while (at < image.size() && partOf(image, at) != "logic time +0")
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
