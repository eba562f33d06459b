// The demo table with its lamp side: the attract wave lights every insert
// and a bumper's score flashes its lamp.
#include "tests/lamps/lamp_support.h"
#include "table/session/table_session.h"

#include "engine/io/file_system.h"
#include "os/audio/audio_memory.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/scene/headless_run_sides.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_run_sides.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// The table package the tests open. Without this file the test does not run its body, because
// KV_NEEDS_GAME_DATA stands first in it.
const std::string DemoPackage = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp";

// Each frame, the frames at which each lamp node shows light.
class SampledSides : public LampRunSides<SoundRunSides<HeadlessRunSides>> {
public:
    using LampRunSides::LampRunSides;
    std::map<std::string, std::vector<Qd::s32>> lit;
    Qd::s32 frame = 0;
    // Runs the base's frame work first, so the levels sampled are the ones it leaves behind.
    // Frames count from 1, and a node that stays dark gets no entry here.
    void afterFrame(GLTable& table, float dt) override {
        LampRunSides::afterFrame(table, dt);
        ++frame;
        for (const auto& l : scene().lamps())
            if (l->level > 0.0f)
                lit[l->node].push_back(frame);
    }
};

TEST(LampDemo, TheAttractWaveRunsAndBumpersFlashTheirLamps) {
    KV_NEEDS_GAME_DATA(DemoPackage);
    registerLampTestTypes();
    auto memory = std::make_unique<Qd::OsMemoryAudioEngine>(2);
    // Taken before the move empties the owner. Both runs hand this pointer to their sides, so
    // sndShutdown comes only after the second.
    Qd::OsMemoryAudioEngine* engine = memory.get();
    sndInit(std::move(memory));
    // A gtest ASSERT can only return from a void function, so the trace comes back through a
    // reference. A failed one leaves just the lambda; the trace then stays empty and the searches
    // after it fail.
    auto runDemo = [](SampledSides& sides, bool scripted, Qd::s32 frames, std::string& trace) {
        TableSession run(&sides);
        std::string error;
        ASSERT_TRUE(run.open(DemoPackage, error)) << error;
        if (scripted) {
            std::ifstream script(KV_SOURCE_DIR "/data/tables/demo/input.txt");
            std::vector<TableScriptEvent> events;
            ASSERT_TRUE(glParseTableScript(std::string(std::istreambuf_iterator<char>(script), {}), events,
                                              error));
            run.setEvents(events);
        }
        run.enableTrace();
        run.runTo(frames);
        trace = run.trace();
    };
    {
        // No game: the attract wave lights every insert.
        SampledSides sides(engine);
        std::string trace;
        runDemo(sides, false, 1200, trace);
        EXPECT_NE(trace.find(" AttractTimer alarm void\n"), std::string::npos) << "the attract wave's timer runs";
        ASSERT_EQ(sides.scene().lamps().size(), 8u) << "every lamp is bound to its node";
        for (const auto& l : sides.scene().lamps())
            EXPECT_FALSE(sides.lit[l->node].empty()) << l->node;
    }
    {
        // The scripted game: a bumper's score flashes its lamp.
        SampledSides sides(engine);
        std::string trace;
        runDemo(sides, true, 6000, trace);
        const size_t hit = trace.find(" BumperLeft hit ");
        ASSERT_NE(hit, std::string::npos);
        // The hit's line starts with its frame number: rfind finds the newline before it and stoi
        // stops at the first character that is no digit. On the very first line rfind gives npos,
        // and npos + 1 wraps to 0, the start of the trace.
        const Qd::s32 at = std::stoi(trace.substr(trace.rfind('\n', hit) + 1));
        bool flashed = false;
        // With a hit at frame 100, light at any frame from 100 to 160 counts.
        for (Qd::s32 f : sides.lit["lamp_bumper_left"])
            flashed = flashed || (f >= at && f <= at + 60);
        EXPECT_TRUE(flashed) << "the bumper's lamp flashes after its hit at frame " << at;
    }
    sndShutdown();
}

} // namespace
