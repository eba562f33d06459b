// The pause menu and the settings screens as the game draws them, on Mesa's
// GL over SDL's offscreen driver, with the game's own layer files: the pause
// menu of "pause_menu.cfg" showing the pause screen of a single game with
// the info panes opened over it (their first pane expanded), drawn as table
// play draws it when the screen covers the table; the main menu of
// "main_menu.cfg" showing the help-and-options, controls, settings and
// statistics screens in turn. Each frame is read back and compared with the
// committed image.
//
// Tolerance: channels within 12 steps, at most 2 % of the pixels beyond
// (edges where another Mesa release rounds otherwise).
// KV_UPDATE_SCREENSHOT=1 writes the images instead.
#include "app/application.h"
#include "app/render_gl.h"
#include "app/startup_flow.h"
#include "app/services.h"
#include "app/table_flow.h"
#include "game/menus/main_menu.h"
#include "game/menus/pause_menu.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "engine/io/file_system.h"
#include "table/util/text_list.h"
#include "tests/app/frame_compare.h"
#include "tests/gui/gui_test_classes.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace screensframe {

constexpr Qd::s32 kWidth = 480, kHeight = 270;

struct FrameOnline {
    FrameOnline() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~FrameOnline() { Qd::osOnlineInstall(nullptr); }
};

// The game's English texts, as the start-up loads them.
struct Texts {
    Texts()
    {
        saved = Qd::guiTextList;
        Qd::guiTextList = nullptr;
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
    }
    ~Texts()
    {
        Qd::textListsUnload();
        Qd::guiTextList = saved;
    }
    Qd::TextList* saved = nullptr;
};

void steps()
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.TakeInPending();
    pm.StepProcesses(1.0f / 60.0f);
}

bool haveData() { return std::ifstream("data_steam/gui_cfg.qdp").good() && std::ifstream("data_steam/gui.qdp").good(); }

// The renderer and the GUI of the application's GUI service.
struct Frame {
    Frame()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        guitest::useDefaultFiles();
        texts = std::make_unique<Texts>();
        if (!cClassRTIBase::AllRegistered())
            cClassRTIBase::RegisterAll();
        ready = renderer.create(kWidth, kHeight, 0) && renderer.hasGl();
        if (!ready)
            return;
        Qd::AppServices services;
        services.renderer = &renderer;
        Qd::appSetServices(services);
        Qd::appResetGlobals();
        Qd::appGlobals().mainMenuStart = true;
        Qd::appStartGui();
    }
    ~Frame()
    {
        if (ready) {
            GUI::guiInstance().Shutdown();
            GUI::guiInstance().Input().EngineSource().display = nullptr;
        }
        renderer.destroy();
        Qd::appSetServices(Qd::AppServices());
        Qd::appResetGlobals();
        texts.reset();
    }
    FrameOnline online;
    std::unique_ptr<Texts> texts;
    Qd::GlRenderer renderer;
    bool ready = false;
};

} // namespace screensframe

using namespace screensframe;

TEST(PauseMenuFrameImage, ThePauseScreenOfASingleGameAsTablePlayDrawsIt)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    Frame frame;
    if (!frame.ready)
        KV_GL_FAILED() << frame.renderer.failureReason();
    Qd::GpuImage image;
    {
        cGUIPauseMenuObject pause;
        pause.setMode(Qd::kGameModeSingle);
        pause.load();
        pause.finishLoad();
        pause.activate();
        ASSERT_NE(pause.screenLayer, nullptr) << "pause_menu.cfg has the pause screen layer";
        pause.ShowPauseScreen();
        ASSERT_TRUE(pause.showsScreen());
        GUI::cGUIScreen* screen = pause.screenLayer->ScreenNamed(Qd::qdStringFromText("PauseScreen"));
        ASSERT_NE(screen, nullptr);
        // Table play's frame when the pause screen covers the table: the
        // pause menu alone, with the flags the table flow gives it.
        auto draw = [&] {
            steps();
            pause.update(1.0f / 60.0f);
            frame.renderer.beginScene();
            frame.renderer.unbindAll();
            pause.preRender();
            pause.render(0x1005u);
            frame.renderer.endScene();
        };
        for (int i = 0; i < 240 && !screen->IsActivePhase(); ++i)
            draw();
        ASSERT_TRUE(screen->IsActivePhase());
        for (int i = 0; i < 60; ++i)
            draw();
        GUI::guiResetRenderStats();
        draw();
        EXPECT_GE(GUI::guiRenderStats().passes, 1);
        EXPECT_GT(GUI::guiRenderStats().drawnEntries + GUI::guiRenderStats().sceneCopies, 0);
        ASSERT_TRUE(frame.renderer.device()->readBackBuffer(image));
        pause.unload();
    }
    ASSERT_EQ(image.width, Qd::u32(kWidth));
    kvtest::compareWithExpectedFrame(image, KV_SOURCE_DIR "/tests/menus/expected/pause_menu_frame.ppm",
                                     "pause_menu_frame_actual.ppm");
}

TEST(SettingsFrameImage, TheHelpControlsSettingsAndStatisticsScreensAsTheGameDrawsThem)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    Frame frame;
    if (!frame.ready)
        KV_GL_FAILED() << frame.renderer.failureReason();
    const char* const names[] = {"OptionsScreen", "ControlsScreen", "SettingsScreen", "StatisticsScreen"};
    const char* const files[] = {"help_options_frame", "controls_frame", "settings_frame", "statistics_frame"};
    Qd::GpuImage images[4];
    {
        auto* menu = new cGUIMainMenuObject(true);
        menu->LoadLayers(Qd::qdStringFromText("main_menu.cfg"));
        cGUIMainMenuGameFlowObject flow(menu, nullptr, true);
        ASSERT_EQ(menu->Load(nullptr), 0);
        menu->FinishLoad(nullptr);
        flow.start();
        auto* layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
        ASSERT_NE(layer, nullptr);
        auto draw = [&] {
            steps();
            flow.update(1.0f / 60.0f);
            frame.renderer.beginScene();
            frame.renderer.unbindAll();
            flow.preRender();
            flow.render();
            frame.renderer.endScene();
        };
        for (int n = 0; n < 4; ++n) {
            const Qd::PureString name = Qd::qdStringFromText(names[n]);
            GUI::cGUIScreen* screen = layer->ScreenNamed(name);
            ASSERT_NE(screen, nullptr) << names[n];
            layer->ShowScreenReset(name, 0);
            for (int i = 0; i < 240 && !screen->IsActivePhase(); ++i)
                draw();
            ASSERT_TRUE(screen->IsActivePhase()) << names[n];
            // The panels fly in and the entries appear.
            for (int i = 0; i < 90; ++i)
                draw();
            ASSERT_TRUE(frame.renderer.device()->readBackBuffer(images[n]));
        }
        flow.unload();
    }
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(names[n]);
        kvtest::compareWithExpectedFrame(images[n],
                                         std::string(KV_SOURCE_DIR "/tests/menus/expected/") + files[n] + ".ppm",
                                         std::string(files[n]) + "_actual.ppm");
    }
}
