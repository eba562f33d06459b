// Starting a table and leaving one through the menus' screens: the version
// check, the pads, the table play flow handed to the "LoadingScreen" and
// from it to a flow loader, the exit to the main menu by play mode, and the
// quit question answered through the message-box layer into the
// application's own quit request.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "game/flow/flow_object.h"
#include "app/menu_wiring.h"
#include "game/menus/exit_prompt.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_start.h"
#include "tests/menus/menu_screen_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

// An empty flow the tests can recognise by its type: a dynamic_cast to StartFlow on the loader's
// current object shows that the flow made by createTableFlow arrived.
struct StartFlow : Qd::GameFlowObject {
    void update(float) override {}
    void render() override {}
};

// The loading screen's stand-in: it takes the flow and hands it to the
// test's flow loader once it is active.
class FixtureLoadingScreen : public cDelayedActivationScreen, public cMenuFlowReceiver {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // Takes ownership of the flow. One still waiting from an earlier hand-over is deleted first,
    // and handed counts the calls, whether or not the screen ever becomes active.
    void SetPendingFlow(Qd::FlowObject* flow) override
    {
        delete pending;
        pending = flow;
        ++handed;
    }
    // Passes the waiting flow on to the loader. Clearing pending gives up ownership, as the
    // destructor would otherwise delete a flow the loader is using. With no loader set, the flow
    // stays here.
    void OnActivated() override
    {
        if (pending && s_loader) {
            s_loader->start(pending);
            pending = nullptr;
        }
    }
    ~FixtureLoadingScreen() override { delete pending; }
    Qd::FlowObject* pending = nullptr;
    int handed = 0;
    // Static because the screen is created by class name from the layer text, so a test has no
    // constructor call to pass its loader through. StartRun sets and clears it.
    static Qd::FlowLoader* s_loader;
};
Qd::FlowLoader* FixtureLoadingScreen::s_loader = nullptr;

void registerLoading(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
// The name must match the Handler of LoadingScreen in kStartLayers, which is how the layer text
// gets this class.
tClassRTI g_loadingRti("MenuTestLoadingScreen", registerLoading, rtiCreate<FixtureLoadingScreen>,
                       rtiDestroy<FixtureLoadingScreen>);
cClassRTIBase* FixtureLoadingScreen::GetClassRTI() const { return &g_loadingRti; }
cClassRTIBase* FixtureLoadingScreen::GetStaticClassRTI() { return &g_loadingRti; }

const char* kStartLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    TableScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    LoadingScreen = { Handler = "MenuTestLoadingScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

// What the flow services were asked.
struct Asked {
    // Id and index differ on purpose, so passing one for the other shows: index 0 must arrive in
    // setCurrentTable as 40.
    static Qd::s32 tableIdAt(Qd::s32 index) { return 40 + index; }
    // Against program version 5, only the table at index 1 is too new (99); the others need 3 and
    // may start.
    static Qd::s32 requiredVersion(Qd::s32 index) { return index == 1 ? 99 : 3; }
    static Qd::s32 programVersion() { return 5; }
    static void setCurrentTable(Qd::s32 id) { currentTable = id; }
    // One bit per pad, counted from bit 0: with connected at 0x4, only pad 2 answers true.
    static bool padConnected(Qd::s32 pad) { return (connected >> pad) & 1; }
    static void setGuiPad(Qd::s32 pad) { guiPad = pad; }
    static void setActivePad(Qd::s32 pad) { activePad = pad; }
    // Logs one entry per flow made, as index, players, table movie, score movie. The caller owns
    // the returned flow.
    static Qd::FlowObject* createTableFlow(Qd::s32 index, Qd::s32 players, const char* table, const char* score)
    {
        log += std::to_string(index) + "," + std::to_string(players) + "," + table + "," + score + ";";
        return new StartFlow();
    }
    static Qd::FlowObject* createMainMenu()
    {
        log += "menu;";
        return new StartFlow();
    }
    static void destroyFlow(Qd::FlowObject* f)
    {
        log += "destroy;";
        delete f;
    }
    static Qd::s32 playMode() { return mode; }
    static void saveAndExit() { log += "save;"; }
    static void sound(Qd::s32 entry) { sounds += std::to_string(entry) + ";"; }
    // Empties the records and installs the recording services. The value -9 marks a setter that
    // was not called, distinct from the -1 that tests pass for "no pad".
    static void reset()
    {
        log.clear();
        sounds.clear();
        currentTable = guiPad = activePad = -9;
        connected = 0;
        mode = kMenuNoTableFlow;
        cMenuFlowServices& f = menuFlowServices();
        // Starting from default services drops any hook an earlier test added, such as
        // endRunningGames.
        f = cMenuFlowServices();
        f.tableIdAt = &tableIdAt;
        f.requiredVersion = &requiredVersion;
        f.programVersion = &programVersion;
        f.setCurrentTable = &setCurrentTable;
        f.padConnected = &padConnected;
        f.setGuiPad = &setGuiPad;
        f.setActivePad = &setActivePad;
        f.createTableFlow = &createTableFlow;
        f.createMainMenuFlow = &createMainMenu;
        f.destroyFlow = &destroyFlow;
        f.playMode = &playMode;
        f.saveAndExit = &saveAndExit;
        menuScreenServices().soundPlayed = &sound;
    }
    // Static, since the services are plain function pointers with no object to carry the results.
    static std::string log, sounds;
    static Qd::s32 currentTable, guiPad, activePad, mode;
    static Qd::u32 connected;
};
std::string Asked::log, Asked::sounds;
Qd::s32 Asked::currentTable, Asked::guiPad, Asked::activePad, Asked::mode;
Qd::u32 Asked::connected;

// Brings up the screens with TableScreen active and the recording services in place. The
// constructor resets Asked, so a test sets connected or mode after building its run.
struct StartRun : MenuScreens {
    StartRun() : MenuScreens(kStartLayers)
    {
        Asked::reset();
        FixtureLoadingScreen::s_loader = &loader;
        menu->ShowScreenReset(qdStringFromText("TableScreen"), 0);
        EXPECT_TRUE(activate("TableScreen"));
        table = handlerOf<cDelayedActivationScreen>("TableScreen");
        loading = handlerOf<FixtureLoadingScreen>("LoadingScreen");
    }
    ~StartRun()
    {
        loader.stop();
        // The loader is a member and dies right after this body, so the static pointer must not
        // outlive it.
        FixtureLoadingScreen::s_loader = nullptr;
        menuFlowServices() = cMenuFlowServices();
    }
    std::string boxText() const { return boxes ? menutest::narrow(boxes->ShownText()) : std::string(); }
    // Requires the open state as well as the text, so a box that is still opening or asks
    // something else does not count. Gives up after 120 steps.
    bool boxOpen(const char* text)
    {
        return stepUntil([&] { return boxes->state == cGUIMsgBoxLayer::StateOpen && boxText() == text; }, 120) > 0;
    }
    // Polls the loader until it has a result. Idle counts as unfinished while a load is still
    // running; idle with nothing loading is returned. The bound turns a hang into -1.
    Qd::s32 settle()
    {
        for (int i = 0; i < 1000000; ++i) {
            Qd::s32 r = loader.poll();
            if (r != Qd::FlowLoader::PollBusy && !(r == Qd::FlowLoader::PollIdle && loader.isLoading()))
                return r;
        }
        return -1;
    }

    Qd::FlowLoader loader;
    cDelayedActivationScreen* table = nullptr;
    FixtureLoadingScreen* loading = nullptr;
};

} // namespace

TEST(MenuTableStart, ATableStartGoesThroughTheLoadingScreenToTheFlowLoader)
{
    StartRun run;
    // Table index -1 is refused before any flow is made, hence the empty log.
    EXPECT_FALSE(menuStartTable(-1, -1, run.table, 0));
    EXPECT_EQ(Asked::log, "");

    Asked::connected = 0x4; // pad 2 only
    ASSERT_TRUE(menuStartTable(-1, 0, run.table, 0));
    EXPECT_EQ(Asked::log, "0,0,table.qdm,score.qdm;") << "the table movie, then the score movie";
    EXPECT_EQ(Asked::currentTable, 40);
    EXPECT_EQ(Asked::activePad, 2);
    EXPECT_EQ(Asked::guiPad, -9) << "no pad was given";
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("LoadingScreen"));
    // The flow has been handed over but only waits in pending; activating the screen below is what
    // starts it on the loader.
    EXPECT_EQ(run.loading->handed, 1);
    ASSERT_TRUE(run.activate("LoadingScreen"));
    EXPECT_EQ(run.settle(), Qd::FlowLoader::PollSwitched);
    EXPECT_NE(dynamic_cast<StartFlow*>(run.loader.current()), nullptr);
}

TEST(MenuTableStart, PadsPlayerCountsAndVersions)
{
    // Each row gives the requested pad, the connected bits and the player count, then the expected
    // pads. In the third row 0x5 means pads 0 and 2, so requested pad 3 is passed over: pad 0
    // becomes active and the GUI pad stays at -9.
    const struct {
        Qd::s32 pad;
        Qd::u32 connected;
        Qd::s32 players;
        Qd::s32 guiPad, activePad;
    } cases[] = {
        {-1, 0x0, 0, -9, 0}, // no pad connected: pad 0
        {1, 0x2, 2, 1, 1},   // the given pad, connected
        {3, 0x5, 4, -9, 0},  // the given pad is not connected: the first that is
        {7, 0x8, 3, -9, 3},  // not one of the four pads
    };
    for (const auto& c : cases) {
        StartRun run;
        Asked::connected = c.connected;
        ASSERT_TRUE(menuStartTable(c.pad, 2, run.table, c.players));
        EXPECT_EQ(Asked::guiPad, c.guiPad) << c.pad;
        EXPECT_EQ(Asked::activePad, c.activePad) << c.pad;
        EXPECT_EQ(Asked::log, "2," + std::to_string(c.players) + ",table.qdm,score.qdm;");
    }
    // A table that needs a newer program is refused with a notice.
    StartRun run;
    // Table 1 needs version 99 and the program is 5. The refusal comes before the current table is
    // set, so that stays at -9.
    EXPECT_FALSE(menuStartTable(0, 1, run.table, 0));
    EXPECT_EQ(Asked::log, "");
    EXPECT_EQ(Asked::currentTable, -9);
    EXPECT_TRUE(run.boxOpen("PATCH_REQUIRED"));
}

TEST(MenuTableStart, WithoutALoadingScreenTheFlowIsDroppedAndLogged)
{
    StartRun run;
    cDelayedActivationScreen lonely;
    // This screen was never placed in a layer, so it has no LoadingScreen to reach. The function
    // owns the flow even when it fails and must release it through destroyFlow.
    EXPECT_FALSE(menuHandToLoadingScreen(&lonely, new StartFlow()));
    EXPECT_EQ(Asked::log, "destroy;");
}

TEST(MenuExitPrompt, SinglePlaySavesAtOnceOtherModesAskUnlessSkipped)
{
    {
        // The inner block ends this run before the next is built, because both use the same static
        // services and loader pointer.
        StartRun run;
        Asked::mode = kMenuPlaySingle;
        cDelayedActivationScreen::AskExitToMainMenu(run.table, false);
        EXPECT_EQ(Asked::log, "save;");
        EXPECT_EQ(Asked::sounds, std::to_string(cGUISoundSet::Home) + ";");

        Asked::reset();
        Asked::mode = 2; // hot seat
        // With the skip flag set, the main menu flow is made within the call, without a box to
        // answer.
        cDelayedActivationScreen::AskExitToMainMenu(run.table, true);
        EXPECT_EQ(Asked::log, "menu;");
        EXPECT_EQ(run.menu->CurrentScreen(), run.screen("LoadingScreen"));
    }

    StartRun asked;
    Asked::mode = kMenuPlaySplitScreen;
    cDelayedActivationScreen::AskExitToMainMenu(asked.table, false);
    ASSERT_TRUE(asked.boxOpen("REALLYWANTEXITTOMAINMENU"));
    // Opening the question makes no flow; the menu entry appears only after the answer.
    EXPECT_EQ(Asked::log, "");
    asked.pressPad(0x1); // "CONTINUE"
    asked.steps(30);
    EXPECT_EQ(Asked::log, "menu;");
    EXPECT_EQ(asked.menu->CurrentScreen(), asked.screen("LoadingScreen"));
}

TEST(MenuExitPrompt, QuittingThroughTheQuestionIsTheApplicationsQuitRequest)
{
    StartRun run;
    // Must follow StartRun, whose constructor replaces the flow services and would wipe what the
    // wiring puts there.
    Qd::appInstallMenuWiring();
    Qd::appGlobals().quitRequested = false;
    menuAskQuit("AYS_EXIT");
    ASSERT_TRUE(run.boxOpen("AYS_EXIT"));
    run.pressPad(0x2); // "GUI_CANCEL"
    run.steps(30);
    EXPECT_FALSE(Qd::appGlobals().quitRequested);
    // Holding a reference keeps the process alive after its box has closed, so the pressed button
    // can still be read. Button 0 is the one pad bit 0x1 chose.
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box(menuAskQuit("AYS_EXIT"));
    ASSERT_TRUE(run.boxOpen("AYS_EXIT"));
    run.pressPad(0x1); // "EXIT"
    run.steps(30);
    EXPECT_EQ(box->GetPressedButton(), 0);
    EXPECT_TRUE(Qd::appGlobals().quitRequested);
    // The flag is global and outlives this test, so it is put back for the tests that follow.
    Qd::appGlobals().quitRequested = false;
}

namespace {
int g_ended = 0;
void endGames() { ++g_ended; }
} // namespace

TEST(MenuTableStart, EndingTheRunningGamesCanCloseTheScreen)
{
    StartRun run;
    // Set after StartRun is built, as its reset empties this hook; the destructor removes it
    // again.
    menuFlowServices().endRunningGames = &endGames;
    g_ended = 0;
    menuEndRunningGames(run.table, false);
    EXPECT_EQ(g_ended, 1);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("TableScreen"));
    // The games are ended with either flag value; true also closes the screen. TableScreen was
    // shown by a reset with nothing beneath it, so no screen is left current.
    menuEndRunningGames(run.table, true);
    EXPECT_EQ(g_ended, 2);
    EXPECT_EQ(run.menu->CurrentScreen(), nullptr) << "no screen is current";
}
