// The main and pause menus over a real screen layer read from
// configuration text (the fixture screens of tests/fixtures/gui/screens/fixture/):
// the first screen by origin, the pause screen by game mode, a pause
// screen replacing the screen that is up with an empty history, and the
// message box of a missing online layer.
#include "app/application.h"
#include "app/menu_wiring.h"
#include "engine/io/config_parser.h"
#include "game/flow/flow_shell.h"
#include "game/menus/main_menu.h"
#include "game/menus/pause_menu.h"
#include "gui/framework/render_pass.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/message_box.h"
#include "gui/framework/screen_layer.h"
#include "os/gpu/gpu_recording.h"
#include "os/online/scripted/online_scripted.h"
#include "os/window/headless_window.h"
#include "platform/platform.h"
#include "tests/gui/movie_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using Qd::qdStringFromText;

namespace {

// Takes the main menu and the pause menu through load, start, frames and stop, and checks which
// screen is up, what the history holds and which flags a GUI pass gets. MainMenuScreens reads the
// text below into the menu object's own layer list, and the menu's Load and Start do the rest. The
// online layer and the application globals live outside that fixture, so the tests that depend on
// them set them up themselves.
const char* kMenuLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "fixture_first.movie"
    TitleScreen = { Handler = "FixtureSlideScreen" Movie = "fixture_first.movie" MovieP = "fixture_first.movie" }
    CollectionScreen = { Handler = "FixtureSlideScreen" Movie = "fixture_second.movie" MovieP = "fixture_second.movie" }
    PauseScreen = { Handler = "FixtureSlideScreen" Movie = "fixture_first.movie" MovieP = "fixture_first.movie" }
    MultiPauseScreen = { Handler = "FixtureSlideScreen" Movie = "fixture_second.movie" MovieP = "fixture_second.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

// Call read once, before the menu's Start. A failed ASSERT inside it ends read, not the test that
// called it.
struct MainMenuScreens : guitest::DemoMovieFixture {
    // Reads the layers into the menu object.
    void read(cTEVMenuObject& menu)
    {
        ASSERT_TRUE(start(system, std::make_unique<Qd::OsHeadlessWindow>(640, 360), 640, 360));
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        ASSERT_TRUE(parser.parseText(tree, kMenuLayers, static_cast<Qd::s32>(std::strlen(kMenuLayers))));
        reader.ReadTree(tree);
        // The layers go to the menu object and not straight to the GUI, so that its own Load,
        // Start and Stop handle them.
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            GUI::guiPushLayerRef(menu.layers, static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object));
        ASSERT_EQ(menu.Load(nullptr), 0);
        menu.FinishLoad(nullptr);
        resources().Prepare();
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i) {
            PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
            pm.TakeInPending();
            pm.StepProcesses(1.0f / 60.0f);
            GUI::guiInstance().Update(1.0f / 60.0f);
        }
    }
    // Gives an empty string both for a null layer and for a layer with no screen up, so a test can
    // compare against "" without a null check.
    static std::string current(const cTEVScreenLayer* layer)
    {
        if (!layer || !layer->CurrentScreen())
            return "";
        Qd::PureString n = layer->CurrentScreen()->Name();
        return std::string(n.data, static_cast<size_t>(n.length));
    }
    Qd::GpuRecordingSystem system;
    cGUIConfigReader reader;
};

// Tied to a scope so that the online layer is taken out again even when an ASSERT leaves the test
// early.
struct OnlineForScreens {
    OnlineForScreens() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~OnlineForScreens() { Qd::osOnlineInstall(nullptr); }
};

} // namespace

TEST(MenuScreens, TheMainMenuOpensOnTheTitleFromStartUpElseOnTheCollection)
{
    OnlineForScreens online;
    for (bool fromStartup : {true, false}) {
        // Fixture and menu are built anew for each pass. The menu is declared second and so
        // destroyed first, while the fixture's reader and device still exist; the online layer
        // spans both passes.
        MainMenuScreens f;
        cGUIMainMenuObject menu(fromStartup);
        f.read(menu);
        menu.Start();
        ASSERT_NE(menu.screenLayer, nullptr) << "the layer's interface says it is a screen layer";
        auto* layer = static_cast<cTEVScreenLayer*>(menu.screenLayer);
        // Checked before any frame is stepped: the first screen must be current as soon as Start
        // returns.
        EXPECT_EQ(MainMenuScreens::current(layer), fromStartup ? "TitleScreen" : "CollectionScreen");
        EXPECT_STREQ(menu.FirstScreen(), fromStartup ? "TitleScreen" : "CollectionScreen");
        f.steps(3);
        menu.Stop();
        // The menu's own layers have left the GUI.
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers()) {
            const std::string name(l->Name().data, size_t(l->Name().length));
            EXPECT_TRUE(name != "Menu" && name != "Boxes") << name;
        }
    }
}

TEST(MenuScreens, WithoutAnOnlineLayerOnlyTheBoxShowsAndItsButtonQuits)
{
    Qd::appResetGlobals();
    Qd::flowSetShell(&Qd::appFlowShell());
    // The installed online layer is global, so its absence is set here and not taken for granted.
    Qd::osOnlineInstall(nullptr);
    MainMenuScreens f;
    cGUIMainMenuObject menu(true);
    f.read(menu);
    menu.Start();
    EXPECT_TRUE(menu.NotAvailable());
    EXPECT_EQ(MainMenuScreens::current(static_cast<cTEVScreenLayer*>(menu.screenLayer)), "");
    EXPECT_FALSE(Qd::appGlobals().quitRequested) << "the box asks first";
    f.steps(30);
    cGUIMsgBoxLayer* boxes = cGUIMsgBoxLayer::Instance();
    ASSERT_NE(boxes, nullptr);
    EXPECT_TRUE(cGUIMsgBoxLayer::BoxShown());
    // The box's only button: MBOK.
    GUI::sGUIKeyEvent press{};
    // The zeroed event goes straight to the box layer, past the input translator, since this
    // fixture sets no input source. Key 0 picks the first button.
    press.key = 0;
    boxes->HandleKey(press);
    // The quit request is looked for after a second of frames, not directly after the key.
    f.steps(60);
    EXPECT_TRUE(Qd::appGlobals().quitRequested);
    menu.Stop();
    // The quit request is now set in globals that outlive this test, so they are reset for the
    // next one.
    Qd::appResetGlobals();
}

TEST(MenuScreens, ThePauseScreenOfTheModeReplacesTheScreenUp)
{
    MainMenuScreens f;
    cGUIPauseMenuObject pause;
    f.read(pause);
    pause.Start();
    ASSERT_NE(pause.screenLayer, nullptr);
    EXPECT_FALSE(pause.IsShowingScreen()) << "play starts with no screen";
    // The mode is set before the screen is asked for: mode 1 leads to MultiPauseScreen, and mode 3
    // further down to PauseScreen.
    pause.setMode(1);
    pause.ShowPauseScreen();
    EXPECT_EQ(MainMenuScreens::current(pause.screenLayer), "MultiPauseScreen");
    EXPECT_TRUE(pause.IsShowingScreen());
    EXPECT_FALSE(pause.showsTable());
    f.steps(30);
    // Puts a second screen over the pause screen, so that the history has entries for the next
    // ShowPauseScreen to clear.
    pause.screenLayer->ShowScreen(qdStringFromText("CollectionScreen"), 0, 0);
    f.steps(30);
    EXPECT_GT(pause.screenLayer->HistoryDepth(), 0);
    pause.setMode(3);
    pause.ShowPauseScreen();
    EXPECT_EQ(MainMenuScreens::current(pause.screenLayer), "PauseScreen");
    // An ASSERT, because the next line reads entry 0 and needs it to exist.
    ASSERT_EQ(pause.screenLayer->HistoryDepth(), 1) << "the history holds the pause screen only";
    EXPECT_EQ(pause.screenLayer->History()[0], pause.screenLayer->CurrentScreen());
    pause.Resume();
    f.steps(30);
    EXPECT_FALSE(pause.IsShowingScreen());
    pause.Stop();
}

TEST(MenuScreens, ThePauseMenusPassKeepsTheViewportOverATableAndTakesTheScreenOtherwise)
{
    MainMenuScreens f;
    cGUIPauseMenuObject pause;
    f.read(pause);
    pause.Start();
    // The table renderer's flags: 0x1005 with a screen up, 0x200 added when
    // the table was drawn full screen before the GUI.
    struct Case {
        bool screen;
        bool tableBehind;
        Qd::u32 flags;
        Qd::u32 pass; // the flags the GUI pass began with; 0: no pass
    };
    // The third row is the one where the flags change: 0x1205 goes in and the pass must begin with
    // 0x1005, the 0x200 bit removed because no table was drawn behind. The second row sends the
    // same 0x1205 with the table behind and keeps it whole.
    const Case cases[] = {
        {false, false, 0x1u | 0x200u, 0x1u | 0x200u},   // the table in sight, no screen
        {true, true, 0x1005u | 0x200u, 0x1005u | 0x200u}, // the table drawn behind the screen
        {true, false, 0x1005u | 0x200u, 0x1005u},         // the screen covers the table: the scene target
        {false, false, 0x0u, 0x0u},                       // no GUI pass asked
    };
    // The rows share one menu and their order matters: nothing here hides the screen again, so the
    // row with the table in sight must come before the first that shows a screen. The last row
    // runs with the screen still up and asks for no pass through its zero flags.
    for (const Case& c : cases) {
        if (c.screen && !pause.IsShowingScreen())
            pause.ShowPauseScreen();
        pause.tableBehindMenu = c.tableBehind ? 1 : 0;
        // Cleared for each row, so that the pass count is 0 or 1 for this render alone and does
        // not add up over the rows.
        GUI::guiResetRenderStats();
        pause.render(c.flags);
        EXPECT_EQ(GUI::guiRenderStats().passes, c.pass ? 1 : 0) << std::hex << c.flags;
        // With no pass there are no flags of this row to compare.
        if (c.pass) {
            EXPECT_EQ(GUI::guiRenderStats().lastFlags, c.pass) << std::hex << c.flags;
        }
    }
    pause.Stop();
}
