// The leaderboard and trophy screens as the game draws them, on Mesa's GL
// over SDL's offscreen driver: the game's renderer, the GUI started by the
// application's GUI service, the main menu's screen layer with the game's
// backdrop and both screens over the built demo table and the local store
// (a posted score on the demo's board and one on the arcade board, its
// first trophy earned); one frame of each through the flow object's
// pre-render and render, read back and compared with the committed image.
// The leaderboard rests on the arcade board with the table's and the
// wizard's boards half out at the sides. Left for the title screen, the
// leaderboard leaves nothing behind: the title frame is the one drawn before
// it.
//
// Tolerance: channels within 12 steps, at most 2 % of the pixels beyond
// (edges where another Mesa release rounds otherwise).
// KV_UPDATE_SCREENSHOT=1 writes the images instead.
#include "app/application.h"
#include "app/startup_flow.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "engine/io/config_parser.h"
#include "game/menus/leaderboard_screen.h"
#include "game/menus/main_menu.h"
#include "game/menus/skin.h"
#include "game/menus/trophy_screen.h"
#include "gui/framework/config_reader.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "tests/app/frame_compare.h"
#include "tests/gui/gui_test_classes.h"
#include "tests/menus/board_fixture.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

namespace {

constexpr Qd::s32 kBoardWidth = 480, kBoardHeight = 270;

const char* kBoardFrameLayers = R"(
MainMenu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "main_menu.movie"
    TitleScreen = { Handler = "FixtureSlideScreen" Movie = "fixture_first.movie" MovieP = "fixture_first.movie" }
    LBScreen = { Handler = { Class = "cLBScreen" HasFilters = 1 } Movie = "leaderboard.movie" MovieP = "leaderboard.movie" }
    TrophyScreen = { Handler = "cTrophyScreen" Movie = "trophies.movie" MovieP = "trophies.movie" }
}
)";

// Entries of the list (a removed entry leaves a free slot behind).
Qd::s32 usedEntries(const Qd::Fp::RenderList& list)
{
    Qd::s32 n = 0;
    for (Qd::s32 i = 0; i < list.entries.count(); ++i)
        n += list.entries[i] != nullptr;
    return n;
}

void boardFrameStep(Qd::GlRenderer& renderer, Qd::GameFlowObject& flow)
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

TEST(BoardFrameImage, TheLeaderboardAndTrophyScreensAsTheGameDrawsThem)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    guitest::useDefaultFiles();
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    menutest::LocalOnline online;
    ASSERT_TRUE(online.signedIn);
    ASSERT_TRUE(online.startAchievements());
    Qd::GlRenderer renderer;
    if (!renderer.create(kBoardWidth, kBoardHeight, 0) || !renderer.hasGl())
        KV_GL_FAILED() << renderer.failureReason();
    Qd::AppServices services;
    services.renderer = &renderer;
    Qd::appSetServices(services);
    Qd::appResetGlobals();
    Qd::appGlobals().mainMenuStart = true;
    Qd::GpuImage board, trophies, titleBefore, titleAfter;
    // The GUI and the renderer go down also when an assertion ends the test.
    struct Down {
        Qd::GlRenderer& renderer;
        ~Down()
        {
            if (GUI::guiInstance().ParamHolder())
                GUI::guiInstance().Shutdown();
            renderer.destroy();
            Qd::appSetServices(Qd::AppServices());
            Qd::appResetGlobals();
            guiCurrentTableId = -1;
        }
    } down{renderer};
    {
        menutest::InstalledTables tables;
        Qd::appStartGui();
        menutest::EnglishTexts texts;
        ASSERT_GT(tableCatalogCount(), 0);
        cTableInfoBase* demo = tableCatalogGetAt(0);
        const Qd::s32 demoId = demo->tableId;
        const Qd::s32 demoBoard = demo->record.allTimeLeaderboardId;
        const Qd::s32 firstTrophy = demo->record.achievements[0];
        tableInfoRelease(demo);
        PlatformLib::RCOReference<PlatformLib::SetScoreProcessDefaultImpl> set(
            new PlatformLib::SetScoreProcessDefaultImpl(demoBoard, 0, 0, 987654, {}, ""));
        ASSERT_TRUE(online.until([&] { return set->GetState() == PlatformLib::Process::StateFinished; }));
        PlatformLib::RCOReference<PlatformLib::SetScoreProcessDefaultImpl> arcadeSet(
            new PlatformLib::SetScoreProcessDefaultImpl(1, 0, 0, 2500000000ull, {}, ""));
        ASSERT_TRUE(online.until([&] { return arcadeSet->GetState() == PlatformLib::Process::StateFinished; }));
        cDevezezAchievementHandler::Instance()->Unlock(firstTrophy);
        ASSERT_TRUE(online.until([&] { return cDevezezAchievementHandler::Instance()->IsUnlocked(firstTrophy); }));
        guiCurrentTableId = demoId;

        auto* menu = new cGUIMainMenuObject(true);
        cGUIConfigReader reader;
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        ASSERT_TRUE(parser.parseText(tree, kBoardFrameLayers, static_cast<Qd::s32>(std::strlen(kBoardFrameLayers))));
        reader.ReadTree(tree);
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            GUI::guiPushLayerRef(menu->layers, static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object));
        cGUIMainMenuGameFlowObject flow(menu, nullptr, true);
        ASSERT_EQ(menu->Load(nullptr), 0);
        menu->FinishLoad(nullptr);
        flow.start();
        auto* layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
        GUI::cGUIScreen* title = layer->CurrentScreen();
        ASSERT_NE(title, nullptr);
        for (int i = 0; i < 120 && !title->IsActivePhase(); ++i)
            boardFrameStep(renderer, flow);
        ASSERT_TRUE(title->IsActivePhase());
        ASSERT_NE(layer->scene->renderList, nullptr);
        const Qd::s32 titleEntries = usedEntries(*layer->scene->renderList);
        ASSERT_TRUE(renderer.device()->readBackBuffer(titleBefore));

        // The leaderboard: the overall list of the demo's board.
        layer->ShowScreen(Qd::qdStringFromText("LBScreen"), 0, 0);
        GUI::cGUIScreen* lb = layer->ScreenNamed(Qd::qdStringFromText("LBScreen"));
        ASSERT_NE(lb, nullptr);
        for (int i = 0; i < 240 && !lb->IsActivePhase(); ++i)
            boardFrameStep(renderer, flow);
        ASSERT_TRUE(lb->IsActivePhase());
        auto* lbHandler = static_cast<cLBScreen*>(lb->handler);
        lbHandler->OnEvent(0, cLBScreen::kOverall);
        cOnlineHighscoreData* single = lbHandler->Data(cLBScreen::Single);
        ASSERT_TRUE(online.until([&] {
            boardFrameStep(renderer, flow);
            return !single->viewer->IsBusy() && single->GetItemCount() == 1;
        }));
        // On the arcade board, between the table's and the wizard's.
        GUI::sGUIKeyEvent next;
        next.key = 29;
        lbHandler->HandleKey(next);
        cOnlineHighscoreData* arcade = lbHandler->Data(cLBScreen::Arcade);
        ASSERT_TRUE(online.until([&] {
            boardFrameStep(renderer, flow);
            return !lbHandler->dialMoving && !arcade->viewer->IsBusy() && arcade->GetItemCount() == 1;
        }));
        ASSERT_EQ(lbHandler->current, cLBScreen::Arcade);
        for (int i = 0; i < 30; ++i)
            boardFrameStep(renderer, flow);
        ASSERT_TRUE(renderer.device()->readBackBuffer(board));

        // Left for the title, nothing of it stays: no entry in the GUI scene's
        // list and no pixel of the frame (its texts, the online state, the
        // captions its clips slid in).
        layer->ShowScreen(Qd::qdStringFromText("TitleScreen"), 0, 0);
        for (int i = 0; i < 240 && (!title->IsActivePhase() || lb->phase != GUI::cGUIScreen::PhaseNone); ++i)
            boardFrameStep(renderer, flow);
        ASSERT_EQ(lb->phase, GUI::cGUIScreen::PhaseNone);
        boardFrameStep(renderer, flow);
        EXPECT_EQ(usedEntries(*layer->scene->renderList), titleEntries);
        ASSERT_TRUE(renderer.device()->readBackBuffer(titleAfter));

        // The trophies: the first earned, the second not.
        layer->ShowScreen(Qd::qdStringFromText("TrophyScreen"), 0, 0);
        GUI::cGUIScreen* tr = layer->ScreenNamed(Qd::qdStringFromText("TrophyScreen"));
        ASSERT_NE(tr, nullptr);
        for (int i = 0; i < 240 && !tr->IsActivePhase(); ++i)
            boardFrameStep(renderer, flow);
        ASSERT_TRUE(tr->IsActivePhase());
        auto* trHandler = static_cast<cTrophyScreen*>(tr->handler);
        GUI::sGUIKeyEvent select;
        select.key = GUI::kGUIKeyAccept;
        trHandler->HandleKey(select);
        for (int i = 0; i < 40; ++i)
            boardFrameStep(renderer, flow);
        EXPECT_TRUE(trHandler->Icon(0)->unlocked);
        auto* plane = dynamic_cast<cGUIQDPlaneNode*>(trHandler->Icon(0)->picture.node);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kGivenTexture);
        EXPECT_TRUE(trHandler->Icon(0)->trophyTexture.IsReady());
        ASSERT_TRUE(renderer.device()->readBackBuffer(trophies));
        flow.unload();
    }
    ASSERT_EQ(titleAfter.width, titleBefore.width);
    ASSERT_EQ(titleAfter.pixels.size(), titleBefore.pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < titleBefore.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(titleAfter.pixels[i] >> shift & 0xFF) - int(titleBefore.pixels[i] >> shift & 0xFF)) > 12) {
                ++changed;
                break;
            }
    EXPECT_EQ(changed, 0u) << "pixels of the left leaderboard still drawn on the title";
    ASSERT_EQ(board.width, Qd::u32(kBoardWidth));
    kvtest::compareWithExpectedFrame(board, KV_SOURCE_DIR "/tests/menus/expected/leaderboard_frame.ppm",
                                     "leaderboard_frame_actual.ppm");
    kvtest::compareWithExpectedFrame(trophies, KV_SOURCE_DIR "/tests/menus/expected/trophies_frame.ppm",
                                     "trophies_frame_actual.ppm");
    // Only the focused trophy stands in the gold frame: the frame's pixels
    // in the icons' row (the upper half, right of the table carousel, whose
    // shown table has a gold frame of its own) span one icon, not both.
    Qd::u32 left = trophies.width, right = 0;
    for (Qd::u32 y = 0; y < trophies.height / 2; ++y)
        for (Qd::u32 x = trophies.width * 7 / 25; x < trophies.width; ++x) {
            const Qd::u32 p = trophies.pixels[size_t(y) * trophies.width + x];
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (r > 230 && g > 160 && g < 215 && b < 90) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    ASSERT_LE(left, right) << "the focused trophy's frame";
    EXPECT_LT(right - left, trophies.width / 8) << "a frame around a trophy without the focus";
}

} // namespace
