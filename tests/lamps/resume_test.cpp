// The demo with its lamp and sound sides, as the table runner tool plays
// it: a game saved at a frame and restored in a fresh run (fresh sides and
// sound engine, as in a new process) ends in the state and the game-over
// line of the run that was never interrupted.
#include "tests/lamps/lamp_support.h"
#include "table/session/table_session.h"

#include "os/audio/audio_memory.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/scene/headless_run_sides.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_run_sides.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const std::string DemoPackage = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp";
using RunSides = LampRunSides<SoundRunSides<HeadlessRunSides>>;

// The lamp side's record of the table the sides step (its lamps' levels,
// targets and choices, its controllers' blink records).
class RecordingSides : public RunSides {
public:
    using RunSides::RunSides;
    void afterFrame(GLTable& table, float dt) override {
        RunSides::afterFrame(table, dt);
        table_ = &table;
    }
    std::vector<Qd::u8> lampRecord() const {
        DataBufferRef b(new DataBuffer(1u << 16));
        DataBufferStream s(b.get());
        if (table_)
            table_->lamps->writeState(s);
        return std::vector<Qd::u8>(b->data, b->data + s.position);
    }

private:
    GLTable* table_ = nullptr;
};

struct Outcome {
    std::string hash;
    std::vector<std::string> reports;
    std::vector<Qd::u8> lamps;
};

// Plays the demo script to `end`, from `restore` when given, saving an
// image at each of `saveAt` on the way.
Outcome playDemo(Qd::s32 end, const std::vector<Qd::s32>& saveAt, std::vector<std::vector<Qd::u8>>* images,
                 const std::vector<Qd::u8>* restore) {
    auto memory = std::make_unique<Qd::OsMemoryAudioEngine>(2);
    Qd::OsMemoryAudioEngine* engine = memory.get();
    sndInit(std::move(memory));
    Outcome out;
    {
        RecordingSides sides(engine);
        TableSession run(&sides);
        std::string error;
        EXPECT_TRUE(run.open(DemoPackage, error)) << error;
        std::ifstream script(KV_SOURCE_DIR "/data/tables/demo/input.txt");
        std::vector<TableScriptEvent> events;
        EXPECT_TRUE(glParseTableScript(std::string(std::istreambuf_iterator<char>(script), {}), events, error))
            << error;
        run.setEvents(events);
        if (restore) {
            EXPECT_TRUE(run.restoreSnapshot(*restore, error)) << error;
        }
        for (Qd::s32 at : saveAt) {
            run.runTo(at);
            images->emplace_back();
            EXPECT_TRUE(run.saveSnapshot(images->back(), error)) << error;
        }
        run.runTo(end);
        out.hash = run.stateHash();
        out.reports = run.reports();
        out.lamps = sides.lampRecord();
    }
    sndShutdown();
    return out;
}

} // namespace

TEST(LampDemoResume, ASaveDuringTheAttractWaveContinuesTheWave) {
    KV_NEEDS_GAME_DATA(DemoPackage);
    registerLampTestTypes();
    // After the game an attract wave starts every 361 frames; the one from
    // frame 13164 blinks until about 13393 and then holds its lamps. Saves
    // inside it and after it: the wave goes on from the restored records as
    // it did in the run that never stopped, lamp for lamp.
    constexpr Qd::s32 End = 13473;
    const std::vector<Qd::s32> inWave = {13165, 13213, 13313, 13403, 13463};
    std::vector<std::vector<Qd::u8>> images;
    const Outcome whole = playDemo(End, inWave, &images, nullptr);
    ASSERT_EQ(images.size(), inWave.size());
    ASSERT_FALSE(whole.lamps.empty());
    for (size_t i = 0; i < images.size(); ++i) {
        const Outcome resumed = playDemo(End, {}, nullptr, &images[i]);
        EXPECT_EQ(resumed.hash, whole.hash) << "saved at frame " << inWave[i];
        EXPECT_EQ(resumed.lamps, whole.lamps) << "saved at frame " << inWave[i];
    }
}

TEST(LampDemoResume, ARestoredGameEndsAsTheUninterruptedOne) {
    KV_NEEDS_GAME_DATA(DemoPackage);
    registerLampTestTypes();
    // A while after the scripted game is over.
    constexpr Qd::s32 End = 11414;
    const Outcome whole = playDemo(End, {}, nullptr, nullptr);
    ASSERT_FALSE(whole.reports.empty()) << "the demo game never ends";
    // Early in the game, with lamps lit and switched off by their
    // controllers, and after the game is over.
    for (Qd::s32 at : {1, 100, 2000, 5000, 9000, 10691, 11114}) {
        std::vector<std::vector<Qd::u8>> image;
        const Outcome saver = playDemo(End, {at}, &image, nullptr);
        EXPECT_EQ(saver.hash, whole.hash) << "saving at frame " << at << " changed the run";
        const Outcome resumed = playDemo(End, {}, nullptr, &image[0]);
        EXPECT_EQ(resumed.hash, whole.hash) << "saved at frame " << at;
        EXPECT_EQ(resumed.lamps, whole.lamps) << "saved at frame " << at;
        std::vector<std::string> later;
        for (const std::string& r : whole.reports)
            if (std::atoi(r.c_str() + std::string("game over at frame ").size()) >= at)
                later.push_back(r);
        EXPECT_EQ(resumed.reports, later) << "saved at frame " << at;
    }
}
