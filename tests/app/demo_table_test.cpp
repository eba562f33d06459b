// The demo table played headless through the table game's flow object with
// the demo's scripted input: a message box open at the start holds the
// table, a 3-2-1 countdown of 192 steps follows its closing, the game runs
// to its end and the result goes to the results interface with the score
// the table reported.
#include "app/demo_table_play.h"
#include "app/load_list.h"
#include "app/resource_set.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "os/audio/audio_memory.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Qd;

namespace {

struct Boxes : TableMessageBoxes {
    bool open = true;
    bool isOpen() const override { return open; }
};

struct Countdown : TableCountdownView {
    std::vector<s32> digits; // each change of digit, -1 hidden
    s32 shows = 0;
    void showCountdown(s32 digit, float fraction) override
    {
        ++shows;
        EXPECT_GE(fraction, 0.0f);
        EXPECT_LE(fraction, 1.0f);
        if (digits.empty() || digits.back() != digit)
            digits.push_back(digit);
    }
};

struct Results : TableResults {
    std::vector<s64> scores;
    void showResult(s64 score) override { scores.push_back(score); }
};

bool noChange() { return false; }

TEST(DemoTable, AStartMessageThenACountdownThenTheGameToItsResult)
{
    qdAttachModelTypes();
    Fp::qdAttachEffectTypes(); // the ball model's sparks
    qdRegisterEffectMaterialType();
    qdSceneEngineStart();
    if (!qdEngineClock().started())
        qdClockStart();
    qdDefaultFileSystem->setStreamSlots(8);
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    GLStringPool::instance();
    auto memory = std::make_unique<OsMemoryAudioEngine>(2);
    OsMemoryAudioEngine* engine = memory.get();
    sndInit(std::move(memory));

    std::ifstream f(KV_SOURCE_DIR "/data/tables/demo/input.txt");
    ASSERT_TRUE(f);
    std::stringstream text;
    text << f.rdbuf();
    Boxes boxes;
    Countdown countdown;
    Results results;
    DemoTablePlay::Options o;
    o.table = "data_steam/tables/demo.qdp";
    o.models = "data_steam/tables/demo/models/";
    o.scripted = true;
    o.memorySound = engine;
    o.messageBoxes = &boxes;
    o.countdownView = &countdown;
    o.results = &results;
    std::string error;
    ASSERT_TRUE(glParseTableRunScript(text.str(), o.script, error)) << error;
    DemoTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.messageBoxes = &boxes;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_TRUE(flow.setUp(kGameModeSingle));
        LoadList list;
        ResourceSet set;
        flow.load(list);
        ASSERT_EQ(flow.loadError(), "");
        flow.finishLoad(set);
        flow.createDeviceObjects();
        flow.start();
        auto* play = static_cast<DemoTablePlay*>(flow.table(0));
        ASSERT_NE(play->run(), nullptr) << play->openError();

        const float dt = 1.0f / 60.0f;
        for (int i = 0; i < 30; ++i)
            flow.update(dt);
        EXPECT_EQ(play->frame(), 0); // held by the message box
        EXPECT_TRUE(countdown.digits.empty());
        boxes.open = false;
        int steps = 0;
        while (play->countdown() >= 0 || steps == 0) {
            flow.update(dt);
            ++steps;
            ASSERT_LT(steps, 1000);
        }
        EXPECT_EQ(play->frame(), 0); // the countdown holds the table too
        EXPECT_EQ(steps, DemoTablePlay::CountdownSteps);
        EXPECT_EQ(countdown.digits, (std::vector<s32>{3, 2, 1, -1}));
        for (int i = 0; i < 6000 && results.scores.empty(); ++i)
            flow.update(dt);
        ASSERT_EQ(results.scores.size(), 1u);
        ASSERT_FALSE(play->run()->reports().empty());
        EXPECT_NE(play->run()->reports()[0].find(": score " + std::to_string(results.scores[0])), std::string::npos)
            << play->run()->reports()[0];
        EXPECT_GT(results.scores[0], 0);
        // The game ended at the script's frame, four table frames a step.
        EXPECT_GE(play->frame(), 17585);
        flow.unload();
    }
    sndShutdown();
}

} // namespace
