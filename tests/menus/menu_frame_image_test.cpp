// The main menu as the game draws it, on Mesa's GL over SDL's offscreen
// driver: the game's renderer, the GUI started by the application's GUI
// service, a main menu whose screen layer holds the game's backdrop and a
// fixture title screen, a message box over it; one frame through the flow
// object's pre-render and render (the menu's render pass, the GUI scene,
// the layers' passes, the box pass), read back and compared with the
// committed image; then snapped, the snap layer clearing the menu away.
//
// Tolerance: channels within 12 steps, at most 2 % of the pixels beyond
// (edges where another Mesa release rounds otherwise).
// KV_UPDATE_SCREENSHOT=1 writes the image instead.
#include "app/application.h"
#include "app/startup_flow.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "engine/io/config_parser.h"
#include "game/menus/main_menu.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/message_box.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/snap_layer.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "tests/app/frame_compare.h"
#include "tests/gui/gui_test_classes.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr Qd::s32 kWidth = 480, kHeight = 270;

const char* kFrameLayers = R"(
MainMenu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "main_menu.movie"
    TitleScreen = { Handler = "FixtureSlideScreen" Movie = "fixture_first.movie" MovieP = "fixture_first.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

struct FrameOnline {
    FrameOnline() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~FrameOnline() { Qd::osOnlineInstall(nullptr); }
};

// One frame as the main loop runs it: the update, then the drawing.
void frameStep(Qd::GlRenderer& renderer, Qd::GameFlowObject& flow)
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.TakeInPending();
    pm.StepProcesses(1.0f / 60.0f);
    flow.update(1.0f / 60.0f);
    renderer.beginScene();
    renderer.unbindAll();
    flow.preRender();
    flow.render();
    renderer.endScene();
}

TEST(MenuFrameImage, TheMainMenuWithAScreenAndABoxAsTheGameDrawsIt)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    guitest::useDefaultFiles();
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    FrameOnline online;
    Qd::GlRenderer renderer;
    if (!renderer.create(kWidth, kHeight, 0) || !renderer.hasGl())
        KV_GL_FAILED() << renderer.failureReason();
    ASSERT_EQ(GUI::guiRenderDisplay(), &renderer.displayManager()) << "the renderer gives the GUI its display";
    Qd::AppServices services;
    services.renderer = &renderer;
    Qd::appSetServices(services);
    Qd::appResetGlobals();
    Qd::appGlobals().mainMenuStart = true;
    Qd::GpuImage image;
    {
        Qd::appStartGui();
        GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->GetDisplayWidth(), kWidth);
        EXPECT_EQ(holder->GetDisplayHeight(), kHeight);

        auto* menu = new cGUIMainMenuObject(true);
        cGUIConfigReader reader;
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        ASSERT_TRUE(parser.parseText(tree, kFrameLayers, static_cast<Qd::s32>(std::strlen(kFrameLayers))));
        reader.ReadTree(tree);
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            GUI::guiPushLayerRef(menu->layers, static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object));
        cGUIMainMenuGameFlowObject flow(menu, nullptr, true);
        ASSERT_EQ(menu->Load(nullptr), 0);
        menu->FinishLoad(nullptr);
        flow.start();
        ASSERT_STREQ(menu->FirstScreen(), "TitleScreen");
        auto* layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
        ASSERT_NE(layer->GUICamera(), nullptr);
        EXPECT_EQ(layer->scene, holder->GetGUIScene()) << "the screen layer draws in the menu's GUI scene";
        GUI::cGUILayer* boxLayer = menu->FindLayer(Qd::qdStringFromText("Boxes"));
        ASSERT_NE(boxLayer, nullptr);
        EXPECT_EQ(menu->FindLayer(Qd::qdStringFromText("NoSuchLayer")), nullptr);
        auto* boxes = static_cast<cGUIMsgBoxLayer*>(boxLayer);
        boxLayer->Release();
        GUI::cGUIScreen* title = layer->CurrentScreen();
        ASSERT_NE(title, nullptr);
        for (int i = 0; i < 120 && !title->IsActivePhase(); ++i)
            frameStep(renderer, flow);
        EXPECT_TRUE(title->IsActivePhase());
        PlatformLib::RCOReference<cGUIMsgBoxInstance> box{new cGUIMsgBoxInstance()};
        boxes->Enqueue(box.Get());
        for (int i = 0; i < 30; ++i)
            frameStep(renderer, flow);
        EXPECT_TRUE(cGUIMsgBoxLayer::BoxShown());

        GUI::guiResetRenderStats();
        layer->ResetRenderCount();
        frameStep(renderer, flow);
        EXPECT_EQ(GUI::guiRenderStats().passes, 1);
        EXPECT_EQ(GUI::guiRenderStats().lastFlags, kTEVRenderMainMenu);
        EXPECT_GT(GUI::guiRenderStats().drawnEntries + GUI::guiRenderStats().sceneCopies, 0);
        // The layer pass and the box pass both carry the primary flags.
        EXPECT_EQ(layer->RenderCount(), 2);
        ASSERT_TRUE(renderer.device()->readBackBuffer(image));

        // Snapped: the snap layer clears the menu away and shows its movie,
        // the box still over it.
        const auto pixel = [](const Qd::GpuImage& im, Qd::u32 x, Qd::u32 y) { return im.pixels[y * im.width + x] & 0xFFFFFFu; };
        menu->ShowSnapLayer(true);
        frameStep(renderer, flow);
        Qd::GpuImage snapped;
        ASSERT_TRUE(renderer.device()->readBackBuffer(snapped));
        // The GUI's own "SnapLayer" (the start-up file's).
        GUI::cGUILayer* snapLayer = GUI::guiInstance().FindLayer(Qd::qdStringFromText("SnapLayer"));
        ASSERT_NE(snapLayer, nullptr);
        EXPECT_TRUE(snapLayer->IsActive());
        snapLayer->Release();
        EXPECT_NE(pixel(snapped, 40, 72), pixel(image, 40, 72)) << "the backdrop's band is gone";
        EXPECT_EQ(pixel(snapped, 40, 72), 0u) << "cleared to the clear colour";
        EXPECT_EQ(pixel(snapped, 240, 135), pixel(image, 240, 135)) << "the box shows over the snap layer";
        menu->ShowSnapLayer(false);
        boxes->Remove(box.Get());
        flow.unload();
    }
    GUI::guiInstance().Shutdown();
    // The GUI's input reads the window that goes with the renderer.
    GUI::guiInstance().Input().EngineSource().display = nullptr;
    renderer.destroy();
    Qd::appSetServices(Qd::AppServices());
    Qd::appResetGlobals();
    ASSERT_EQ(image.width, Qd::u32(kWidth));
    ASSERT_EQ(image.height, Qd::u32(kHeight));
    kvtest::compareWithExpectedFrame(image, KV_SOURCE_DIR "/tests/menus/expected/main_menu_frame.ppm",
                                     "main_menu_frame_actual.ppm");
}

} // namespace
