// The collection screen with its info panes as the game draws them, on
// Mesa's GL over SDL's offscreen driver: the game's renderer, the GUI
// started by the application's GUI service, a main menu whose layers are
// the collection's screen layer and the info-pane layer; the local
// high-scores pane opened on the focused table's profile top ten, one
// frame read back and compared with the committed image.
//
// Tolerance: channels within 12 steps, at most 2 % of the pixels beyond
// (edges where another Mesa release rounds otherwise).
// KV_UPDATE_SCREENSHOT=1 writes the image instead.
#include "app/application.h"
#include "app/render_gl.h"
#include "app/startup_flow.h"
#include "app/services.h"
#include "engine/io/config_parser.h"
#include "game/menus/collection_screen.h"
#include "game/menus/info_pane.h"
#include "game/menus/leaderboard_pane.h"
#include "game/menus/main_menu.h"
#include "game/menus/skin.h"
#include "game/meta/user_profile.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_list.h"
#include "engine/io/file_system.h"
#include "tests/app/frame_compare.h"
#include "tests/gui/gui_test_classes.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace panesframe {

// The frame read back has this size, so changing it calls for a newly written committed image.
constexpr Qd::s32 kWidth = 480, kHeight = 270;

// The order of Screens matters: drawPanes takes the pane at index 2 and casts it to cLBPane, so
// the local pane has to stay third.
const char* kLayers = R"(
MainMenu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    UseDefaultCamera = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "main_menu.movie"
    CollectionScreen = {
        Handler = {
            Class = "cCollectionScreen"
            HasExit = 1
            CLC = { Class = "cCollectionLayoutCreator" Landscape = [ { X = 3 Y = 2 } { X = 4 Y = 2 } ] }
        }
        Movie = "collection.movie"
        MovieP = "collection.movie"
    }
}
InfoPane = {
    Class = "cMETROInfoPaneLayer"
    Priority = 20
    Movie = "info_panes.movie"
    Screens = [
        { Handler = "cDescriptionPane" Movie = "description_pane.movie" }
        { Handler = { Class = "cLBPane" Type = 0 } Movie = "lb_pane.movie" }
        { Handler = { Class = "cLBPane" Type = 3 } Movie = "local_pane.movie" }
        { Handler = "cChallengePane" Movie = "challenge_pane.movie" }
        { Handler = "cDevezezKingPane" Movie = "king_pane.movie" }
    ]
}
)";

// Keeps the scripted online service installed for as long as the object lives; the destructor
// removes it on each way out of drawPanes, the early return without OpenGL included.
struct FrameOnline {
    FrameOnline() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~FrameOnline() { Qd::osOnlineInstall(nullptr); }
};

// Advances the game by a fixed 1/60 s and draws it, so what a frame shows depends on the number of
// steps and not on the machine's speed. Processes still pending are taken in first so that this
// step already runs them, and the flow is updated before it is drawn.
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

// Draws the collection once its panes have opened the local pane; false
// (with why) without an OpenGL device.
bool drawPanes(Qd::GpuImage& image, bool& drawn, std::string& why)
{
    // SDL reads this variable when its video starts, so it has to be set before the renderer is
    // created.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    guitest::useDefaultFiles();
    // The class registry is shared by the whole process, and an earlier case may have filled it
    // already.
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    FrameOnline online;
    Qd::GlRenderer renderer;
    // Leaving here needs no teardown by hand, as the services, the globals and the GUI have not
    // been touched yet.
    if (!renderer.create(kWidth, kHeight, 0) || !renderer.hasGl()) {
        why = "no OpenGL device here: " + renderer.failureReason();
        return false;
    }
    Qd::AppServices services;
    services.renderer = &renderer;
    Qd::appSetServices(services);
    Qd::appResetGlobals();
    Qd::appGlobals().mainMenuStart = true;
    {
        Qd::appStartGui();
        // Lists left by an earlier case are dropped first, and the language is set before loading,
        // so the texts in the image are the English ones whatever ran before.
        if (Qd::guiTextList)
            Qd::textListsUnload();
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
        auto* menu = new cGUIMainMenuObject(true);
        cGUIConfigReader reader;
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        parser.parseText(tree, kLayers, static_cast<Qd::s32>(std::strlen(kLayers)));
        reader.ReadTree(tree);
        cMETROInfoPaneLayer* panes = nullptr;
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
            auto* l = static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object);
            // Both layers are in the menu before it is loaded and the flow started below. The
            // info-pane layer is also remembered, since its panes are driven directly.
            GUI::guiPushLayerRef(menu->layers, l);
            if (reader.ObjectAt(i).IsA(cMETROInfoPaneLayer::GetStaticClassRTI()))
                panes = static_cast<cMETROInfoPaneLayer*>(l);
        }
        cGUIMainMenuGameFlowObject flow(menu, nullptr, true);
        menu->Load(nullptr);
        menu->FinishLoad(nullptr);
        flow.start();
        auto* layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
        GUI::cGUIScreen* screen = layer ? layer->ScreenNamed(Qd::qdStringFromText("CollectionScreen")) : nullptr;
        // If a layer or the screen is missing, drawn keeps the caller's false and the teardown
        // below still runs.
        if (screen && panes) {
            layer->ShowScreenReset(Qd::qdStringFromText("CollectionScreen"), 0);
            auto ready = [&] {
                return screen->IsActivePhase() && panes->state == cMETROInfoPaneLayer::IsOpenState;
            };
            // The limit, 2000 steps or about 33 s of game time, keeps a screen that never gets
            // ready from hanging the run.
            for (int i = 0; i < 2000 && !ready(); ++i)
                frameStep(renderer, flow);
            cMETROInfoPane* local = panes->PaneAt(2);
            panes->SelectPane(local);
            // Being open is not enough: the pane must also have finished animating, or the image
            // would catch it on its way. The limit is 600 steps, 10 s of game time.
            for (int i = 0; i < 600 && !(local->IsOpen() && local->animState == cMETROInfoPane::Idle); ++i)
                frameStep(renderer, flow);
            for (int i = 0; i < 5; ++i)
                frameStep(renderer, flow);
            // Reset right before the last frame, so that the counts checked below belong to that
            // frame alone.
            GUI::guiResetRenderStats();
            frameStep(renderer, flow);
            // The read-back stands last in the chain, so the image is taken only if the frame drew
            // something, the pane is open and it lists the two scores the test added.
            drawn = (GUI::guiRenderStats().drawnEntries > 0 || GUI::guiRenderStats().sceneCopies > 0) && local->IsOpen() &&
                    static_cast<cLBPane*>(local)->data->GetItemCount() == 2 && renderer.device()->readBackBuffer(image);
        }
        flow.unload();
        Qd::textListsUnload();
    }
    // The GUI goes down while the renderer still exists. The services are then replaced because
    // they hold a pointer to the local renderer, which ends with this function.
    GUI::guiInstance().Shutdown();
    GUI::guiInstance().Input().EngineSource().display = nullptr;
    renderer.destroy();
    Qd::appSetServices(Qd::AppServices());
    Qd::appResetGlobals();
    // True only says that a device was there; whether the panes were drawn is told by drawn.
    return true;
}

TEST(PanesFrameImage, TheCollectionWithItsInfoPanesAndTheLocalScoresOpen)
{
    tableCatalogClear();
    // The tables get ids 10 to 14, so the focused table, 11, is the second entry.
    for (Qd::s32 i = 0; i < 5; ++i) {
        auto* t = new cTableInfoBase();
        t->tableId = 10 + i;
        t->kind = tableKindInstalled;
        tableCatalog().entries.push_back(t);
    }
    guiCurrentTableId = 11;
    UserProfileTableRecord* record = userProfileSections().tables.AccessRecord(11);
    ASSERT_TRUE(record);
    record->topTen.clear();
    UserProfileTablesSection::AddHighScore(*record, u"ABC", 125000);
    UserProfileTablesSection::AddHighScore(*record, u"KEV", 42000);
    Qd::GpuImage image;
    bool drawn = false;
    std::string why;
    // The result is kept rather than tested at once, so that the profile record, the catalogue and
    // the current table are put back before a check can end the case.
    const bool started = drawPanes(image, drawn, why);
    record->topTen.clear();
    tableCatalogClear();
    guiCurrentTableId = -1;
    if (!started)
        KV_GL_FAILED() << why;
    ASSERT_TRUE(drawn) << "the panes did not open";
    kvtest::compareWithExpectedFrame(image, KV_SOURCE_DIR "/tests/menus/expected/panes_frame.ppm", "panes_frame_actual.ppm");
}

} // namespace panesframe
