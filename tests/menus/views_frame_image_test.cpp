// The quick settings screen of "main_menu.cfg" as the game draws it, on
// Mesa's GL over SDL's offscreen driver: the rows its menu set laid out on
// the movie's places (three volume sliders, two choosers, three buttons),
// read back and compared with the committed image.
//
// Tolerance: channels within 12 steps, at most 2 % of the pixels beyond.
// KV_UPDATE_SCREENSHOT=1 writes the image instead.
#include "app/render_gl.h"
#include "app/services.h"
#include "app/startup_flow.h"
#include "engine/io/file_system.h"
#include "game/menus/main_menu.h"
#include "game/meta/user_profile.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/screen_layer.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "table/util/text_list.h"
#include "tests/app/frame_compare.h"
#include "tests/gui/gui_test_classes.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace menuviewframe {

// The rendered frame, the image read back and the committed image share this size, so changing
// either number also needs a new committed image.
constexpr Qd::s32 kWidth = 480, kHeight = 270;

// The renderer, the game's English texts and the application's GUI.
struct Frame {
    // The order matters: the video driver and the scripted online service come first, then the
    // texts and class registration, then the renderer, and the GUI starts last, once its services
    // are set.
    Frame()
    {
        // SDL reads this variable when its video starts, so it is set before the renderer is
        // created; the 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Qd::osOnlineInstall(Qd::osCreateScriptedOnline({}));
        guitest::useDefaultFiles();
        savedTexts = Qd::guiTextList;
        Qd::guiTextList = nullptr;
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
        // Class registration lasts for the whole process, so another test in the same run may
        // already have done it.
        if (!cClassRTIBase::AllRegistered())
            cClassRTIBase::RegisterAll();
        // On failure the constructor stops here with the GUI not started; the destructor looks at
        // the same flag.
        ready = renderer.create(kWidth, kHeight, 0) && renderer.hasGl();
        if (!ready)
            return;
        Qd::AppServices services;
        services.renderer = &renderer;
        Qd::appSetServices(services);
        Qd::appResetGlobals();
        // Set after the reset, which would otherwise come later and could undo it, and before the
        // GUI starts.
        Qd::appGlobals().mainMenuStart = true;
        Qd::appStartGui();
    }
    ~Frame()
    {
        if (ready) {
            GUI::guiInstance().Shutdown();
            // The GUI instance outlives this struct, so its display pointer is cleared before the
            // renderer is destroyed.
            GUI::guiInstance().Input().EngineSource().display = nullptr;
        }
        renderer.destroy();
        Qd::appSetServices(Qd::AppServices());
        Qd::appResetGlobals();
        // The lists loaded here are unloaded before the earlier pointer goes back into the global.
        Qd::textListsUnload();
        Qd::guiTextList = savedTexts;
        Qd::osOnlineInstall(nullptr);
    }
    Qd::TextList* savedTexts = nullptr;
    Qd::GlRenderer renderer;
    bool ready = false;
};

void stepProcesses()
{
    // Pending processes are taken in first, so that one queued since the last frame already gets
    // this frame's step.
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.TakeInPending();
    pm.StepProcesses(1.0f / 60.0f);
}

bool haveData() { return std::ifstream("data_steam/gui_cfg.qdp").good() && std::ifstream("data_steam/gui.qdp").good(); }

TEST(MenuViewFrameImage, TheQuickSettingsRowsAsTheGameDrawsThem)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    Frame frame;
    if (!frame.ready)
        KV_GL_FAILED() << frame.renderer.failureReason();
    userProfileRegisterSections();
    userProfileSections().sfx.values().musicVolume = 0.8f;
    // Declared outside the block, because the comparison runs after the flow has been unloaded.
    Qd::GpuImage image;
    {
        auto* menu = new cGUIMainMenuObject(true);
        menu->LoadLayers(Qd::qdStringFromText("main_menu.cfg"));
        cGUIMainMenuGameFlowObject flow(menu, nullptr, true);
        ASSERT_EQ(menu->Load(nullptr), 0);
        menu->FinishLoad(nullptr);
        flow.start();
        auto* layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
        ASSERT_NE(layer, nullptr);
        // One frame of 1/60 s: processes and flow advance by the same time before anything is
        // drawn, and both render passes lie between beginScene and endScene.
        auto draw = [&] {
            stepProcesses();
            flow.update(1.0f / 60.0f);
            frame.renderer.beginScene();
            frame.renderer.unbindAll();
            flow.preRender();
            flow.render();
            frame.renderer.endScene();
        };
        const Qd::PureString name = Qd::qdStringFromText("QuickSettingsScreen");
        GUI::cGUIScreen* screen = layer->ScreenNamed(name);
        ASSERT_NE(screen, nullptr);
        layer->ShowScreenReset(name, 0);
        // At most 240 frames, 4 s of game time; the assertion after the loop tells an activated
        // screen from a timeout.
        for (int i = 0; i < 240 && !screen->IsActivePhase(); ++i)
            draw();
        ASSERT_TRUE(screen->IsActivePhase());
        // The rows appear one after another.
        for (int i = 0; i < 90; ++i)
            draw();
        // Read after the last endScene and before the unload, while the finished frame is still
        // there.
        ASSERT_TRUE(frame.renderer.device()->readBackBuffer(image));
        flow.unload();
    }
    userProfileRegisterSections();
    ASSERT_EQ(image.width, Qd::u32(kWidth));
    kvtest::compareWithExpectedFrame(image, KV_SOURCE_DIR "/tests/menus/expected/quick_settings_frame.ppm",
                                     "quick_settings_frame_actual.ppm");
}

} // namespace menuviewframe
