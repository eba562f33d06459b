// The table renderer over the demo's play table on a recording device: the
// display manager's reflection target reaches the playfield (also when the
// renderer binds it before the table is attached), the trophy draws with its
// own camera and a floating score text with the score model's glyphs; the
// trophy and score models are prepared but not drawn with the scene.
#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "table/render/play_table_draw_source.h"
#include "table/render/table_renderer.h"
#include "table/scene/play_table.h"
#include "tests/render/demo_play.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Qd;

TEST(PlayTableSource, ReflectionTrophyAndScoreTextsOfTheDemoTable)
{
    KV_NEEDS_GAME_DATA(kvtest::kDemoGame + "/trophy.qdm");
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    DisplayManager dm;
    ASSERT_TRUE(dm.create(system, display, 64, 32, 0));
    dm.setEffectOptions(false, true);
    ASSERT_NE(dm.reflectionTarget(), nullptr);

    kvtest::DemoPlay demo;
    PlayTable& play = demo.play;
    std::string error;
    ASSERT_TRUE(demo.load(error)) << error;

    PlayTableDrawSource source;
    source.setDisplay(&dm);
    EXPECT_TRUE(source.reflectionsOn());
    EXPECT_EQ(source.reflectionTarget(), dm.reflectionTarget());
    {
        TableRenderer renderer(source);
        // Device objects before the table is attached (the game's order).
        ASSERT_TRUE(renderer.createDeviceObjects(*dm.renderDevice()));
        EXPECT_FALSE(play.reflectionBound());
        ASSERT_TRUE(source.attach(&play, nullptr, nullptr, error)) << error;
        EXPECT_TRUE(play.reflectionBound());
        // The table model drawn; the trophy and score models listed for their
        // device data only.
        ASSERT_EQ(source.modelCount(), 3);
        EXPECT_TRUE(source.modelVisible(0));
        EXPECT_FALSE(source.modelVisible(1));
        EXPECT_FALSE(source.modelVisible(2));
        EXPECT_EQ(source.trophyModel(), play.trophyModel());
        EXPECT_EQ(source.trophyCamera(), play.trophyCamera());
        EXPECT_EQ(source.scoreTexts(), &play.scoreTexts());

        const float at[3] = {0.0f, 0.05f, 0.0f};
        ASSERT_TRUE(play.addScoreText("1,250", 5, ScoreTexts::Plain, at));
        play.tableModel()->root->getWorldMatrix();
        RenderContext& context = *dm.renderContext();
        renderer.prepareModels();
        renderer.renderScene(context, 0, 2.0f, 64, 32);
        EXPECT_TRUE(renderer.lastReflectionDrawn());
        EXPECT_EQ(renderer.lastDrawnModels(), 1);
        EXPECT_EQ(renderer.lastDrawnGlyphs(), 5);
        EXPECT_TRUE(renderer.lastTrophyDrawn());
        // The half-size target, sized for the screen it was drawn for.
        EXPECT_EQ(play.reflectionSizeCount(), 1);

        // A half layout draws no reflection; the binding stays.
        renderer.renderScene(context, 1, 2.0f, 64, 32);
        EXPECT_FALSE(renderer.lastReflectionDrawn());
        EXPECT_TRUE(play.reflectionBound());
        renderer.releaseDeviceObjects();
        EXPECT_FALSE(play.reflectionBound());
        renderer.createDeviceObjects(*dm.renderDevice());
        EXPECT_TRUE(play.reflectionBound());
        // The setting switched off at run time: the display's target goes,
        // and with it the binding at the next update.
        dm.setEffectOptions(false, false);
        EXPECT_TRUE(play.reflectionBound());
        source.update();
        EXPECT_FALSE(play.reflectionBound());
        dm.setEffectOptions(false, true);
        renderer.releaseDeviceObjects();
        renderer.createDeviceObjects(*dm.renderDevice());
        EXPECT_TRUE(play.reflectionBound());
        // Detaching takes the binding back from the table; attaching again
        // gives it back.
        source.attach(nullptr, nullptr, nullptr, error);
        EXPECT_FALSE(play.reflectionBound());
        EXPECT_EQ(source.trophyModel(), nullptr);
        EXPECT_EQ(source.scoreTexts(), nullptr);
        ASSERT_TRUE(source.attach(&play, nullptr, nullptr, error)) << error;
        EXPECT_TRUE(play.reflectionBound());
        renderer.releaseDeviceObjects();
        EXPECT_FALSE(play.reflectionBound());
    }
    dm.destroy();
}

} // namespace
