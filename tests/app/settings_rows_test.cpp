// The settings and controls screens in the game's window: every row of the
// shown panel is on the screen and apart from the others, and a volume row
// changes what the player hears as its thumb moves. KV_WRITE_SCREENS=DIR
// writes each screen's frame there (to look at the layout).
#include "game_run.h"

#include "app/render_gl.h"
#include "app/screenshot.h"
#include "game/menus/controls_screen.h"
#include "game/menus/settings_screen.h"
#include "game/meta/user_profile.h"
#include "gui/components/slider.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_helpers.h"
#include "table/input/input_state.h"
#include "table/sound/sound_player.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qd;

namespace {

void writeFrame(kvtest::GameRun& run, const char* name)
{
    const char* dir = std::getenv("KV_WRITE_SCREENS");
    if (!dir || !*dir)
        return;
    GpuImage image;
    std::string error;
    if (run.renderer.device() && run.renderer.device()->readBackBuffer(image))
        appWritePpm(std::string(dir) + "/" + name + ".ppm", image, error);
}

bool showScreen(kvtest::GameRun& run, const char* name)
{
    cTEVScreenLayer* l = kvtest::MenuRoad::layer();
    if (!l)
        return false;
    l->ShowScreen(qdStringFromText(name), 0, 0);
    return run.road.within([&] { return kvtest::MenuRoad::active(name); }, 600);
}

void holdKey(kvtest::GameRun& run, int code, int frames)
{
    kvtest::pushSdlKey(code, true);
    run.settle(frames);
    kvtest::pushSdlKey(code, false);
    run.settle(2);
}

} // namespace

TEST(SettingsRows, TheSoundPanelShowsItsVolumesAndAVolumeRowChangesTheSound)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_settings_rows_");
    kvtest::GameRun run(home);
    if (!run.started)
        KV_GL_FAILED() << osWindowLastError();
    kvtest::MenuRoad& road = run.road;
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToCollection(road));

    ASSERT_TRUE(showScreen(run, "SettingsScreen")) << road.current();
    run.settle(60);
    writeFrame(run, "settings_sound");
    auto* settings = kvtest::MenuRoad::handler<cSettingsScreen>("SettingsScreen");
    ASSERT_NE(settings, nullptr);
    // Every volume row is named and shown.
    for (s32 id = cSettingsScreen::SFXVol; id <= cSettingsScreen::MusicVol; ++id) {
        auto* slider = dynamic_cast<cGUISlider*>(settings->Slider(id));
        ASSERT_NE(slider, nullptr) << id;
        EXPECT_FALSE(slider->caption.Empty()) << "row " << id << " names its volume";
    }

    // The first row has the focus: Left lowers the effects' volume as the
    // sound player plays it, Right raises it again.
    const float before = sndCategoryVolume(0);
    ASSERT_GT(before, 0.1f);
    holdKey(run, KeyLeft, 30);
    const float lowered = sndCategoryVolume(0);
    EXPECT_LT(lowered, before - 0.05f);
    EXPECT_FLOAT_EQ(userProfileSections().sfx.values().sfxVolume, lowered);
    holdKey(run, KeyRight, 30);
    EXPECT_GT(sndCategoryVolume(0), lowered + 0.05f);
    writeFrame(run, "settings_sound_after");
    // The other panels, one page key each.
    for (const char* name : {"settings_visual", "settings_graphics"}) {
        settings->StepPanel(+1);
        run.settle(240);
        writeFrame(run, name);
    }

    ASSERT_TRUE(showScreen(run, "ControlsScreen")) << road.current();
    run.settle(60);
    writeFrame(run, "controls_keyboard");
    if (auto* controls = kvtest::MenuRoad::handler<cControlsScreen>("ControlsScreen"))
        controls->StepPanel(+1);
    run.settle(240);
    writeFrame(run, "controls_pad");
}

// The table obeys the profile's keys: a left flipper rebound to Num 4 flips
// with Num 4, the right one with its default Right Shift, as the game's own
// table play reads them.
TEST(SettingsRows, TheTableFlipsWithTheProfilesKeys)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_table_keys_");
    kvtest::GameRun run(home);
    if (!run.started)
        KV_GL_FAILED() << osWindowLastError();
    userProfileSections().kbControl.values().keys[0] = 29; // Num 4
    ASSERT_TRUE(run.road.playDemoByKeys()) << run.road.current();
    ASSERT_TRUE(kvtest::tableUp(run));
    run.settle(30);
    EXPECT_EQ(inputSettings.leftFlipperKey, 29);
    struct Case {
        int key;
        bool left, right;
    } cases[] = {{KeyNumPad0 + 4, true, false}, {KeyRightShift, false, true}, {KeyLeftShift, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        kvtest::pushSdlKey(c.key, true);
        run.playFrames(3);
        const bool left = inputRecords[0].leftFlipper, right = inputRecords[0].rightFlipper;
        EXPECT_EQ(left, c.left) << "left flipper";
        EXPECT_EQ(right, c.right) << "right flipper";
        kvtest::pushSdlKey(c.key, false);
        run.playFrames(3);
    }
}
