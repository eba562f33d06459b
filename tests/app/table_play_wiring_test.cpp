// What a player hears and sees of the demo table as the table game's flow
// object plays it: the table's text lists are there while the table is
// loaded and gone after it; every lamp lights its own insert of the table
// model (its private copy of the insert material, whose "additiveAmount"
// the lamp raises); and the ball is heard: rolling on the floor and striking
// the metal guides and rubber posts (the physics plays the samples the
// material descriptors name through their sample objects, in the physics'
// category).
#include "app/table_game_host.h"
#include "app/table_flow.h"
#include "table_play_fixture.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/model.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"
#include "table/util/text_list.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>

using namespace Qd;

namespace {

bool noChange() { return false; }

const char* const kInserts[] = {"lamp_bumper_left", "lamp_bumper_right", "lamp_bumper_bottom", "lamp_popup",
                                "lamp_target",      "lamp_ramp",         "lamp_inlane_left",   "lamp_inlane_right"};

EffectMaterial* insertMaterial(PlayTable& play, const char* node)
{
    Fp::Model* model = play.tableModel();
    Fp::Space* space = model ? model->findNode(qdStringFromText(node)) : nullptr;
    Fp::Renderable* r = space ? space->renderable() : nullptr;
    return r && r->getSurfaceCount() == 1 ? dynamic_cast<EffectMaterial*>(r->getSurface(0)->getMaterial()) : nullptr;
}

float amountOf(const EffectMaterial& m)
{
    const s32 i = m.findParameter(qdStringFromText("additiveAmount"));
    return i >= 0 ? m.parameters[static_cast<size_t>(i)].valueFloat(0) : -1.0f;
}

std::string ucs2Text(const Ucs2& text)
{
    std::string out;
    for (s32 i = 0; i < text.length; ++i)
        out += static_cast<char>(text.data[i]);
    return out;
}

TEST(DemoTableWiring, TheTextListsLiveWithTheTableAndEveryLampLightsItsOwnInsert)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    // No game: the attract wave goes over every insert.
    o.script.clear();
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.flowChangePending = &noChange;
    s.tablePackage = "data_steam/tables/demo.qdp|";
    tableTextListsUnload();
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        EXPECT_GT(tableTextList.count(), 0);
        EXPECT_GT(tableEnglishTextList.count(), 0);
        const Ucs2* over = tableTextFind(qdStringFromText("GAME_OVER"), false);
        ASSERT_NE(over, nullptr);
        EXPECT_EQ(ucs2Text(*over), "GAME OVER");

        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->playTable(), nullptr) << play->openError();
        std::array<EffectMaterial*, 8> materials{};
        std::set<EffectMaterial*> distinct;
        for (size_t i = 0; i < materials.size(); ++i) {
            materials[i] = insertMaterial(*play->playTable(), kInserts[i]);
            ASSERT_NE(materials[i], nullptr) << kInserts[i];
            distinct.insert(materials[i]);
        }
        // Three bumpers share one colour, yet each lamp has its own copy.
        EXPECT_EQ(distinct.size(), materials.size());
        std::array<float, 8> highest{};
        bool differ = false;
        for (int i = 0; i < 300; ++i) {
            flow.update(1.0f / 60.0f);
            for (size_t k = 0; k < materials.size(); ++k)
                highest[k] = std::max(highest[k], amountOf(*materials[k]));
            differ = differ || amountOf(*materials[0]) != amountOf(*materials[1]);
        }
        for (size_t k = 0; k < materials.size(); ++k)
            EXPECT_GT(highest[k], 0.5f) << kInserts[k] << " is lit by its lamp";
        EXPECT_TRUE(differ) << "the bumpers' inserts follow their own lamps";
        flow.unload();
        EXPECT_EQ(tableTextList.count(), 0);
        EXPECT_EQ(tableEnglishTextList.count(), 0);
    }
    sndShutdown();
}

TEST(DemoTableWiring, TheBallIsHeardRollingAndStrikingAndTheSpinnerTicks)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->playTable(), nullptr) << play->openError();
        const s32 rolling = sndFindOrLoadSample(true, -1, "demo_rolling_LOOP.xma");
        const s32 metalA = sndFindOrLoadSample(true, -1, "demo_hit_metal_a.xma");
        const s32 metalB = sndFindOrLoadSample(true, -1, "demo_hit_metal_b.xma");
        const s32 rubber = sndFindOrLoadSample(true, -1, "demo_hit_rubber.xma");
        const s32 spinner = sndFindOrLoadSample(true, -1, "demo_spinner.xma");
        for (s32 sample : {rolling, metalA, metalB, rubber, spinner})
            ASSERT_GE(sample, 0);
        // Voice starts: a pool record that begins to play a sample, by
        // sample and category.
        std::map<std::pair<s32, s32>, s32> starts;
        s32 playing[kSoundPoolSize];
        std::fill(std::begin(playing), std::end(playing), -1);
        for (int i = 0; i < 12000 && play->scriptFrame() < 11031; ++i) {
            flow.update(1.0f / 60.0f);
            sndUpdate(1.0f / 60.0f);
            for (s32 k = 0; k < kSoundPoolSize; ++k) {
                const SoundInstance* r = sndInstanceAt(k);
                const s32 now = r && !r->stopped ? r->sampleId : -1;
                if (now >= 0 && now != playing[k])
                    ++starts[{now, r->category}];
                playing[k] = now;
            }
        }
        EXPECT_GT(starts[std::make_pair(rolling, 1)], 0) << "the ball rolls on the floor and is heard";
        EXPECT_GT(starts[std::make_pair(metalA, 1)] + starts[std::make_pair(metalB, 1)], 0) << "the ball strikes metal";
        EXPECT_GT(starts[std::make_pair(rubber, 1)], 0) << "the ball strikes rubber";
        s32 ticks = 0;
        for (const auto& [key, n] : starts)
            ticks += key.first == spinner ? n : 0;
        // The scripted game turns the spinner in the course of the game.
        EXPECT_GT(ticks, 1) << "each turn of the spinner's flag ticks";
        // Every sound of the table follows the table's volume (category 1),
        // none the menus' effects volume (category 0).
        for (const auto& [key, n] : starts)
            EXPECT_NE(key.second, 0) << "sample " << key.first << " started " << n << " times in the effects' category";
        flow.unload();
    }
    sndShutdown();
}

} // namespace
