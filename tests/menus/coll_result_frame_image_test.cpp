// The collection screen and the single result screen as the game draws
// them, on Mesa's GL over SDL's offscreen driver: the game's renderer, the
// GUI started by the application's GUI service, a main menu whose screen
// layer holds the game's backdrop and the screen; the screen entered and
// settled, one frame read back and compared with the committed image.
//
// Tolerance: channels within 12 steps, at most 2 % of the pixels beyond
// (edges where another Mesa release rounds otherwise).
// KV_UPDATE_SCREENSHOT=1 writes the images instead.
#include "app/application.h"
#include "app/startup_flow.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "engine/io/config_parser.h"
#include "game/menus/collection_screen.h"
#include "game/menus/main_menu.h"
#include "game/menus/result_screen.h"
#include "game/menus/skin.h"
#include "game/meta/end_of_game.h"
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
#include <functional>
#include <vector>

namespace collframe {

// The frame is read back at this size and compared with the committed images, so a change here
// needs new images too.
constexpr Qd::s32 kWidth = 480, kHeight = 270;

// The shots are found by the screen names used here. Both screens share one layer and one
// backdrop, so a single GUI session can draw them one after the other.
const char* kFrameLayers = R"(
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
    ResultScreen = { Handler = { Class = "cSingleResultScreen" } Movie = "result.movie" MovieP = "result.movie" }
}
)";

// Holds the scripted online service for one drawing session. As the first local of this kind in
// drawScreens it is destroyed after the renderer and on every way out, the early return included.
struct FrameOnline {
    FrameOnline() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~FrameOnline() { Qd::osOnlineInstall(nullptr); }
};

// One frame in a fixed order: take in new processes, step them, update the flow, then draw between
// beginScene and endScene. The fixed step of 1/60 s makes the picture depend on the number of
// frames and not on the machine's speed.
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

// "before" runs once ahead of showing the screen, "settled" after each frame until it is true.
// "settled" may also act on the screen, as the result shot does to end its counting.
struct Shot {
    const char* name;
    Qd::s32 parameter;
    std::function<void(GUI::cGUIScreenHandler*)> before;
    std::function<bool(GUI::cGUIScreenHandler*)> settled;
    Qd::GpuImage image;
    bool drawn = false;
};

// Draws each named screen, in one GUI session, once it is active and its
// `settled` says so; false (with why) without an OpenGL device.
bool drawScreens(std::vector<Shot>& shots, std::string& why)
{
    // Must be set before the renderer is created, because SDL picks its video driver when video
    // starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    guitest::useDefaultFiles();
    // Registration belongs to the process, so it is skipped when another test has already done it.
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    FrameOnline online;
    Qd::GlRenderer renderer;
    if (!renderer.create(kWidth, kHeight, 0) || !renderer.hasGl()) {
        why = "no OpenGL device here: " + renderer.failureReason();
        return false;
    }
    Qd::AppServices services;
    services.renderer = &renderer;
    Qd::appSetServices(services);
    Qd::appResetGlobals();
    // Set after the reset, which would clear it, and before the GUI starts.
    Qd::appGlobals().mainMenuStart = true;
    {
        Qd::appStartGui();
        // The GUI's English texts.
        if (Qd::guiTextList)
            Qd::textListsUnload();
        // The language is fixed, so that the texts in the image do not depend on the machine's
        // settings.
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
        auto* menu = new cGUIMainMenuObject(true);
        cGUIConfigReader reader;
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        parser.parseText(tree, kFrameLayers, static_cast<Qd::s32>(std::strlen(kFrameLayers)));
        reader.ReadTree(tree);
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            GUI::guiPushLayerRef(menu->layers, static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object));
        cGUIMainMenuGameFlowObject flow(menu, nullptr, true);
        menu->Load(nullptr);
        menu->FinishLoad(nullptr);
        flow.start();
        auto* layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
        for (Shot& shot : shots) {
            // A screen that is not found is skipped with drawn still false, and the test then
            // fails on that shot.
            GUI::cGUIScreen* screen = layer ? layer->ScreenNamed(Qd::qdStringFromText(shot.name)) : nullptr;
            if (!screen)
                continue;
            shot.before(screen->handler);
            layer->ShowScreenReset(Qd::qdStringFromText(shot.name), shot.parameter);
            // At most 2000 frames, about 33 s of game time. Reaching the limit is no error here;
            // the activity check at the end catches a screen that never became active.
            for (int i = 0; i < 2000 && !(screen->IsActivePhase() && shot.settled(screen->handler)); ++i)
                frameStep(renderer, flow);
            for (int i = 0; i < 5; ++i)
                frameStep(renderer, flow);
            // Counters are cleared right before the last frame, so they tell whether that frame
            // itself drew something.
            GUI::guiResetRenderStats();
            frameStep(renderer, flow);
            // All three are needed before an image counts: something was drawn, the screen is
            // still active, and the back buffer could be read.
            shot.drawn = (GUI::guiRenderStats().drawnEntries > 0 || GUI::guiRenderStats().sceneCopies > 0) && screen->IsActivePhase() &&
                         renderer.device()->readBackBuffer(shot.image);
        }
        flow.unload();
        Qd::textListsUnload();
    }
    GUI::guiInstance().Shutdown();
    // The GUI's input reads the window that goes with the renderer.
    GUI::guiInstance().Input().EngineSource().display = nullptr;
    // The renderer goes after the GUI and after the input has let go of its window; the reset
    // services below then drop their pointer to this local object.
    renderer.destroy();
    Qd::appSetServices(Qd::AppServices());
    Qd::appResetGlobals();
    return true;
}

} // namespace collframe

using namespace collframe;

TEST(CollResultFrameImage, TheCollectionAndResultScreensAsTheGameDrawsThem)
{
    tableCatalogClear();
    // Five installed tables with ids 100 to 104; the current one, 101, is the second icon and not
    // the default first.
    for (Qd::s32 i = 0; i < 5; ++i) {
        auto* t = new cTableInfoBase();
        t->tableId = 100 + i;
        t->kind = tableKindInstalled;
        tableCatalog().entries.push_back(t);
    }
    guiCurrentTableId = 101;
    // Static because the screen is handed its address and must not be left with a pointer to a
    // dead local.
    static TableRecord record;
    static const Qd::u16 demo[4] = {'D', 'e', 'm', 'o'};
    record.name = Qd::Ucs2(Qd::PureUcs2(demo, 4));
    record.tableId = 5;
    record.allTimeLeaderboardId = 30;
    PlatformLib::RCOReference<cDevezezFinishSingleGameProcess> game;
    std::vector<Shot> shots;
    shots.push_back(Shot{"CollectionScreen", 0, [](GUI::cGUIScreenHandler*) {},
                         [](GUI::cGUIScreenHandler* h) { return static_cast<cCollectionScreen*>(h)->Collection() != nullptr; },
                         {}, false});
    shots.push_back(Shot{"ResultScreen", cSingleResultScreen::kFreshGameOver,
                         [&](GUI::cGUIScreenHandler* h) {
                             // The profile's best equals the finished game's score, 12500 on table
                             // 5, so the two agree when the screen builds its lines.
                             userProfileSections().tables.AccessRecord(5)->bestScore = 12500;
                             game = cDevezezFinishSingleGameProcess::Create(5, 12500, 0);
                             static_cast<cSingleResultScreen*>(h)->SetGame(game.Get(), &record);
                         },
                         [](GUI::cGUIScreenHandler* h) {
                             // Called after each frame: as soon as the lines exist, the counting
                             // is cut short, so the image shows final figures and not a moment of
                             // the count.
                             auto* s = static_cast<cSingleResultScreen*>(h);
                             if (s->stepsBuilt && s->StepRunning())
                                 s->FinishSteps();
                             return s->stepsBuilt && !s->StepRunning();
                         },
                         {}, false});
    std::string why;
    const bool started = drawScreens(shots, why);
    // Cleared before the first check, so that a failing assertion cannot leave these tables to
    // later tests.
    tableCatalogClear();
    if (!started)
        KV_GL_FAILED() << why;
    ASSERT_TRUE(shots[0].drawn) << "the collection screen did not settle";
    ASSERT_TRUE(shots[1].drawn) << "the result screen did not settle";
    kvtest::compareWithExpectedFrame(shots[0].image, KV_SOURCE_DIR "/tests/menus/expected/collection_frame.ppm",
                                     "collection_frame_actual.ppm");
    kvtest::compareWithExpectedFrame(shots[1].image, KV_SOURCE_DIR "/tests/menus/expected/result_frame.ppm",
                                     "result_frame_actual.ppm");
}
