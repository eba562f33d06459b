// The menus' screen bases and layer handler through the GUI's own update and
// input path: delayed activation on the menu spot, titles, the back button
// and key, keyboard codes through the layer's focus ring, shown-screen
// counts, the landscape and portrait movies, the background phase, the busy
// animation and the resume offer.
#include "game/menus/signin_manager.h"
#include "os/window/key_codes.h"
#include "tests/menus/menu_screen_fixture.h"

#include "game/menus/sound_set.h"
#include "engine/config_objects/rti_property.h"
#include "app/menu_wiring.h"
#include "game/menus/table_start.h"
#include "game/meta/saved_game.h"

#include <limits>

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

// A screen that takes a given number of updates to leave, and reports its
// orientation changes; its orientation is the test's.
class BaseProbeScreen : public cDelayedActivationScreen {
public:
    // Both RTI getters are defined after g_baseProbeRti, because that object's initializer needs
    // the complete class for rtiCreate and the getters need the object.
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // Counts down before comparing, so a leave started with 10 answers false nine times and true
    // on the tenth call. A count of 0 or less ends on the first call.
    bool UpdateLeave(float) override { return --leaveUpdates <= 0; }
    // Refills the countdown at the start of each leave, so a screen left twice takes the full time
    // twice, and a test may change LeaveUpdates at any moment before the leave begins.
    void OnLeave(Qd::s32 p) override
    {
        cDelayedActivationScreen::OnLeave(p);
        leaveUpdates = LeaveUpdates;
    }
    // The orientation is static and so shared by each probe on the layer, in whichever test runs.
    // BaseRun's constructor puts it back to the default.
    GUI::cGUIOrientation GetOrientation() override { return s_orientation; }
    void OnOrientationChanged(Qd::s32 o) override
    {
        ++orientationChanges;
        cDelayedActivationScreen::OnOrientationChanged(o);
    }
    // Counts the request before the base acts on it, so backs also rises when the history has
    // nowhere to go back to.
    void GoBack() override
    {
        ++backs;
        cDelayedActivationScreen::GoBack();
    }
    // The configured length of a leave, which can also be set from the layer text. The lower-case
    // leaveUpdates is the countdown of the leave in progress.
    int LeaveUpdates = 10;
    int leaveUpdates = 0;
    int orientationChanges = 0;
    int backs = 0;
    static GUI::cGUIOrientation s_orientation;
};
GUI::cGUIOrientation BaseProbeScreen::s_orientation;

// Lists the ancestors one by one and registers the base's properties again, so the layer text can
// set TitleKey, LockMenuSpot and the like on a probe in the same way as on the base class.
void registerBaseProbe(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    rti.AddProperty(new tSimpleRTIProperty<BaseProbeScreen, int>("LeaveUpdates", &BaseProbeScreen::LeaveUpdates));
}
// The quoted name is what the Class entries of kBaseLayers are matched against, so the two have to
// change together.
tClassRTI g_baseProbeRti("MenuTestProbeScreen", registerBaseProbe, rtiCreate<BaseProbeScreen>, rtiDestroy<BaseProbeScreen>);
cClassRTIBase* BaseProbeScreen::GetClassRTI() const { return &g_baseProbeRti; }
cClassRTIBase* BaseProbeScreen::GetStaticClassRTI() { return &g_baseProbeRti; }

// Eight screen entries, of which six load: NoPortrait has no MovieP, and Unknown names a class
// with no RTI object. Second has both a TitleKey and TableNameToTitle so that their precedence can
// be tested, and Cover and Overlay give up the menu spot that the others lock.
const char* kBaseLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    First = { Handler = { Class = "MenuTestProbeScreen" Name = "First" TitleKey = "GUI_FIRST" } Movie = "screens_plain.movie" MovieP = "screens_plain_p.movie" }
    Second = { Handler = { Class = "MenuTestProbeScreen" Name = "Second" TitleKey = "GUI_SECOND" TableNameToTitle = 1 } Movie = "screens_plain.movie" MovieP = "screens_plain_p.movie" }
    Table = { Handler = { Class = "MenuTestProbeScreen" TableNameToTitle = 1 UseBackButton = 0 } Movie = "screens_plain.movie" MovieP = "screens_plain_p.movie" }
    Cover = { Handler = { Class = "MenuTestProbeScreen" LockMenuSpot = 0 } Movie = "screens_plain.movie" MovieP = "screens_plain_p.movie" }
    Overlay = { Handler = { Class = "MenuTestProbeScreen" LockMenuSpot = 0 } Movie = "screens_plain.movie" MovieP = "screens_plain_p.movie" }
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain_p.movie" }
    NoPortrait = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" }
    Unknown = { Handler = "NoSuchScreenClass" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
}
)";

struct BaseCounts {
    static void shown(const char* name) { names += std::string(name) + ";"; }
    static void sound(Qd::s32 entry) { sounds += std::to_string(entry) + ";"; }
    // A catalogue with a single table: id 7 is called "Demo". For another id it answers false and
    // leaves out untouched.
    static bool title(Qd::s32 id, Qd::Ucs2& out)
    {
        if (id != 7)
            return false;
        Qd::Ucs2::fromUtf8(out, "Demo", 4);
        return true;
    }
    static Qd::s32 table() { return tableId; }
    static std::string names;
    static std::string sounds;
    static Qd::s32 tableId;
};
std::string BaseCounts::names;
std::string BaseCounts::sounds;
Qd::s32 BaseCounts::tableId = -1;

// Loads the layers through the base first, then clears the recorded results, which outlive a run
// because they are static, and installs the services. No screen may be shown before this is done,
// or its count and sounds would be missed.
struct BaseRun : MenuScreens {
    BaseRun() : MenuScreens(kBaseLayers)
    {
        BaseCounts::names.clear();
        BaseCounts::sounds.clear();
        BaseCounts::tableId = -1;
        BaseProbeScreen::s_orientation = GUI::cGUIOrientation();
        cMenuScreenServices& s = menuScreenServices();
        s.countShown = &BaseCounts::shown;
        s.soundPlayed = &BaseCounts::sound;
        s.tableTitle = &BaseCounts::title;
        s.currentTableId = &BaseCounts::table;
    }
    BaseProbeScreen* probe(const char* name) { return handlerOf<BaseProbeScreen>(name); }
};

} // namespace

TEST(MenuScreenBase, ScreensComeFromTheLayersEntriesAndBrokenEntriesAreRefused)
{
    BaseRun run;
    // Eight entries in the text less the two broken ones.
    EXPECT_EQ(run.menu->Screens().size(), 6u);
    EXPECT_EQ(run.menu->FindScreen(qdStringFromText("NoPortrait")), -1);
    EXPECT_EQ(run.menu->FindScreen(qdStringFromText("Unknown")), -1);
    // A lower bound, since one broken entry may be refused for more than one reason.
    EXPECT_GE(run.reader.RefusalCount(), 2);
    auto* first = dynamic_cast<cOrientedScreen*>(run.screen("First"));
    ASSERT_TRUE(first);
    EXPECT_NE(first->LandscapeMovie(), first->PortraitMovie());
    // No screen has been shown yet and the orientation is the default, so the landscape movie is
    // the one bound after loading.
    EXPECT_EQ(first->Movie(), first->LandscapeMovie());
}

TEST(MenuScreenBase, AScreenThatLocksTheMenuSpotWaitsUntilThePreviousOneHasLeft)
{
    BaseRun run;
    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    ASSERT_TRUE(run.activate("First"));
    BaseProbeScreen* first = run.probe("First");
    EXPECT_EQ(run.handler->MenuSpot(), first);
    EXPECT_TRUE(run.handler->TitleShown());
    EXPECT_FALSE(run.handler->Title().isEmpty());
    EXPECT_TRUE(run.handler->BackButtonShown());
    EXPECT_TRUE(run.menu->group.IsComponentActive(cMETROScreenLayerHandler::kTitleId));
    EXPECT_TRUE(run.menu->group.IsComponentActive(cMETROScreenLayerHandler::kBackButtonId));
    EXPECT_FALSE(run.menu->group.IsComponentActive(cMETROScreenLayerHandler::kSubTitleId));
    EXPECT_EQ(run.handler->keyboard.focusedHandler, &first->keyboard);

    run.menu->ShowScreen(qdStringFromText("Second"), 0, 0);
    GUI::cGUIScreen* second = run.screen("Second");
    // While the first leaves (10 updates), the second shows nothing.
    for (int i = 0; i < 8; ++i) {
        // Eight updates stay below the ten the first screen needs to leave, so the wait is still
        // on at each check, even if the leave starts or ends an update away from the exact count.
        run.step();
        EXPECT_EQ(second->phase, GUI::cGUIScreen::PhaseEnterRequested) << i;
        EXPECT_FALSE(run.handler->TitleShown()) << i;
    }
    // The spot belongs to the leaving screen until its leave has ended, which is what holds the
    // second one in its requested phase.
    EXPECT_EQ(run.handler->MenuSpot(), first);
    EXPECT_GT(run.stepUntil([&] { return second->IsActivePhase(); }, 10), 0);
    EXPECT_EQ(run.handler->MenuSpot(), run.probe("Second"));
    EXPECT_EQ(run.handler->keyboard.focusedHandler, &run.probe("Second")->keyboard);
    EXPECT_EQ(run.handler->keyboard.handlers.size(), 1u) << "the left screen left the ring";
    // Each screen is counted once, so the updates spent waiting for the spot did not count the
    // second one again.
    EXPECT_EQ(BaseCounts::names, "First;Second;");
}

TEST(MenuScreenBase, ScreensThatLockNoSpotAreActiveTogether)
{
    BaseRun run;
    run.menu->ShowScreenReset(qdStringFromText("Cover"), 0);
    ASSERT_TRUE(run.activate("Cover"));
    // Has to be set before Overlay is shown, because OnLeave copies it. With the usual 10 updates
    // Cover might be gone before its phase is checked below.
    run.probe("Cover")->LeaveUpdates = 30;
    run.menu->ShowScreen(qdStringFromText("Overlay"), 0, 0);
    // Neither takes the menu spot: "Overlay" is active while "Cover" leaves.
    EXPECT_TRUE(run.activate("Overlay"));
    EXPECT_EQ(run.screen("Cover")->phase, GUI::cGUIScreen::PhaseLeaving);
    EXPECT_EQ(run.handler->MenuSpot(), nullptr);
    // A screen that locks it does not wait for a leaving one that held none.
    run.menu->ShowScreen(qdStringFromText("Table"), 0, 0);
    EXPECT_TRUE(run.activate("Table"));
    EXPECT_EQ(run.handler->MenuSpot(), run.probe("Table"));
}

TEST(MenuScreenBase, TitleKeyWinsOverTheTableNameAndTheTableNameNeedsACataloguedTable)
{
    BaseRun run;
    BaseCounts::tableId = 7;
    run.menu->ShowScreenReset(qdStringFromText("Second"), 0);
    ASSERT_TRUE(run.activate("Second"));
    // Only the difference from the table's name and a non-empty result are checked, so the test
    // does not depend on the translated text.
    std::string keyed = menutest::narrow(run.handler->Title());
    EXPECT_NE(keyed, "Demo");
    EXPECT_FALSE(keyed.empty());

    run.menu->ShowScreenReset(qdStringFromText("Table"), 0);
    ASSERT_TRUE(run.activate("Table"));
    EXPECT_EQ(menutest::narrow(run.handler->Title()), "Demo");
    EXPECT_FALSE(run.handler->BackButtonShown()) << "UseBackButton 0 hides it";
    EXPECT_FALSE(run.menu->group.IsComponentActive(cMETROScreenLayerHandler::kBackButtonId));

    BaseCounts::tableId = 8; // not in the catalogue
    // First has a title of its own, so the final check also proves that Table clears a title left
    // by the screen before it and does not merely fail to set one.
    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    ASSERT_TRUE(run.activate("First"));
    run.menu->ShowScreenReset(qdStringFromText("Table"), 0);
    ASSERT_TRUE(run.activate("Table"));
    EXPECT_FALSE(run.handler->TitleShown());
}

TEST(MenuScreenBase, EnteringWith255CountsNoShownScreen)
{
    BaseRun run;
    run.menu->ShowScreenReset(qdStringFromText("First"), 255);
    ASSERT_TRUE(run.activate("First"));
    EXPECT_EQ(BaseCounts::names, "");
    run.menu->ShowScreenReset(qdStringFromText("Second"), 0);
    ASSERT_TRUE(run.activate("Second"));
    // Values other than 255 are counted and reach the handler unchanged. First appears in the list
    // for this second showing only, after Second.
    run.menu->ShowScreenReset(qdStringFromText("First"), 3);
    ASSERT_TRUE(run.activate("First"));
    EXPECT_EQ(BaseCounts::names, "Second;First;");
    EXPECT_EQ(run.probe("First")->enterParameter, 3);
}

TEST(MenuScreenBase, TheBackKeyAndKeyboardCodesGoBackThroughTheHistory)
{
    BaseRun run;
    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    ASSERT_TRUE(run.activate("First"));
    // One screen in the history: going back does nothing and plays nothing.
    run.pressPad(0x2);
    // The key does reach the screen, and it is the base's back action that finds a single history
    // entry and stops there.
    EXPECT_EQ(run.probe("First")->backs, 1);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("First"));
    EXPECT_EQ(BaseCounts::sounds, "");

    run.menu->ShowScreen(qdStringFromText("Second"), 0, 0);
    ASSERT_TRUE(run.activate("Second"));
    // Escape (keyboard code 6) through the layer's focus ring becomes the
    // back key of the screen collection.
    run.pressKey(Qd::KeyEscape);
    EXPECT_EQ(run.probe("Second")->backs, 1);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("First"));
    // One sound for the one step back that succeeded. The earlier press at the bottom of the
    // history added none, so the string holds exactly one entry.
    EXPECT_EQ(BaseCounts::sounds, std::to_string(cGUISoundSet::Failed) + ";");
    ASSERT_TRUE(run.activate("First"));

    run.menu->ShowScreen(qdStringFromText("Second"), 0, 0);
    ASSERT_TRUE(run.activate("Second"));
    run.pressKey(Qd::KeyBackspace);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("First")) << "code 7 is back too";
}

TEST(MenuScreenBase, KeyHintsStopAtFourAndLongTextsAreCut)
{
    // A bare screen with no layer or collection is enough here, as hints and title key are stored
    // in the screen itself.
    cDelayedActivationScreen screen;
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(screen.AddKeyHint(static_cast<Qd::u8>(i), qdStringFromText("GUI_SELECT"), 0), nullptr);
    EXPECT_EQ(screen.AddKeyHint(1, qdStringFromText("GUI_BACK"), 1), nullptr) << "a fifth hint is refused";
    EXPECT_EQ(screen.keyHintCount, 4);
    // 80 characters are more than kMaxText, so the stored length must come out as exactly the
    // limit.
    std::string longKey(80, 'K');
    screen.SetTitleKey(Qd::PureString(longKey.data(), static_cast<Qd::s32>(longKey.size())));
    EXPECT_EQ(screen.titleKey.length, cDelayedActivationScreen::kMaxText);
}

TEST(MenuScreenBase, TheBackButtonsClickGoesBack)
{
    BaseRun run;
    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    ASSERT_TRUE(run.activate("First"));
    run.menu->ShowScreen(qdStringFromText("Second"), 0, 0);
    ASSERT_TRUE(run.activate("Second"));
    // The button reports a click (kind 0) to the layer's group.
    run.menu->group.Notify(1, cMETROScreenLayerHandler::kBackButtonId);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("Second")) << "only clicks count";
    run.menu->group.Notify(0, cMETROScreenLayerHandler::kBackButtonId);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("First"));
}

TEST(MenuScreenBase, KeyboardCodesTranslateAndPadKeysTakeTheKeyboardFocusBack)
{
    BaseRun run;
    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    ASSERT_TRUE(run.activate("First"));
    BaseProbeScreen* first = run.probe("First");
    GUI::sGUIKeyEvent e;
    // The source decides how key is read: as a keyboard code here, and not as one of the GUI's own
    // keys.
    e.source = GUI::sGUIKeyEvent::kKeyboardSource;
    // The codes are given straight to the screen, past the focus ring. Codes 6 and 7 are left out
    // because they go back, which the history test covers.
    const struct {
        Qd::s32 code;
        bool handled;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {5, true}, {8, false}, {11, false}};
    for (const auto& c : cases) {
        e.key = c.code;
        EXPECT_EQ(first->HandleKeyboardKey(e), c.handled) << c.code;
    }
    // Another handler takes the ring's focus; a pad key gives it back.
    struct Other : GUI::cGUIFocusableKeyboardEventHandler {
        // Refuses each key, so this handler does nothing but hold the focus.
        bool HandleKey(const GUI::sGUIKeyEvent&) override { return false; }
        void OnFocusGained() override {}
        void OnFocusLost() override {}
    } ring;
    run.handler->keyboard.AddHandler(&ring);
    ring.RequestFocus();
    EXPECT_EQ(run.handler->keyboard.focusedHandler, &ring);
    run.pressPad(0x10); // pad down: the navigation controller takes it
    EXPECT_EQ(run.handler->keyboard.focusedHandler, &first->keyboard);
    // ring is declared after run and so destroyed before it. Without this the layer's handler
    // would keep the address of a dead object.
    run.handler->keyboard.RemoveHandler(&ring);
}

TEST(MenuScreenBase, TheOrientationPicksTheMovieAndOnlyAChangeRebinds)
{
    BaseRun run;
    auto* first = dynamic_cast<cOrientedScreen*>(run.screen("First"));
    BaseProbeScreen* probe = run.probe("First");
    // In these rows the portrait movie goes with display and user values that differ, such as 1
    // and 0 or 2 and 1, and equal pairs give landscape. changes is a running total: the third row
    // is still portrait and stays at 1, the fourth turns back and makes it 2.
    const struct {
        Qd::s32 display, user;
        bool portrait;
        int changes;
    } cases[] = {{0, 0, false, 0}, {1, 0, true, 1}, {2, 1, true, 1}, {1, 1, false, 2}, {3, 3, false, 2}};
    for (const auto& c : cases) {
        BaseProbeScreen::s_orientation = GUI::cGUIOrientation{c.display, c.user};
        // Goes by way of Second so that First is entered afresh in each round and reads the new
        // orientation. Second reads it too, but its own counter is not checked.
        run.menu->ShowScreenReset(qdStringFromText("Second"), 0);
        ASSERT_TRUE(run.activate("Second"));
        run.menu->ShowScreenReset(qdStringFromText("First"), 0);
        ASSERT_TRUE(run.activate("First"));
        EXPECT_EQ(first->Movie(), c.portrait ? first->PortraitMovie() : first->LandscapeMovie()) << c.display << c.user;
        EXPECT_EQ(probe->orientationChanges, c.changes) << c.display << c.user;
    }
}

TEST(MenuScreenLayerHandler, TheBackgroundPhaseWrapsAndDrifts)
{
    BaseRun run;
    cMETROScreenLayerHandler& h = *run.handler;
    // Whole turns are dropped and the sign is kept: 2.5 becomes 0.5 and -1.25 becomes -0.25. The
    // current phase jumps to the target at once.
    h.SetBackgroundPhase(2.5f);
    EXPECT_FLOAT_EQ(h.targetPhase, 0.5f);
    EXPECT_FLOAT_EQ(h.currentPhase, 0.5f);
    h.SetBackgroundPhase(-1.25f);
    EXPECT_FLOAT_EQ(h.targetPhase, -0.25f);
    h.Update(0.5f);
    // kPhaseSpeed is a step per sixtieth of a second, so half a second drifts 30 steps. The drift
    // follows the phase's sign: a negative phase falls further, and the positive one below rises.
    EXPECT_NEAR(h.currentPhase, -0.25f - 0.5f * 60.0f * cMETROScreenLayerHandler::kPhaseSpeed, 1e-6f);
    h.SetBackgroundPhase(0.75f);
    h.Update(0.5f);
    EXPECT_NEAR(h.currentPhase, 0.75f + 0.5f * 60.0f * cMETROScreenLayerHandler::kPhaseSpeed, 1e-6f);
    h.HoldBackground(true);
    float held = h.currentPhase;
    h.Update(1.0f);
    EXPECT_FLOAT_EQ(h.currentPhase, held);
    h.SetBackgroundPhase(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(h.currentPhase, held) << "a non-finite phase is refused";
}

TEST(MenuScreenLayerHandler, BusyNotificationsCountAndOnlyFreshBackPressesAreConsumed)
{
    BaseRun run;
    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    ASSERT_TRUE(run.activate("First"));
    SigninManager* m = SigninManager::Instance();
    // first adds one to the busy count and third takes one away, so two raises and one lowering
    // leave 1 and the animation goes on until the second lowering.
    m->first.Raise();
    m->first.Raise();
    m->third.Raise();
    EXPECT_EQ(run.handler->busyCount, 1);
    EXPECT_TRUE(run.handler->IsBusyAnimating());
    m->third.Raise();
    EXPECT_EQ(run.handler->busyCount, 0);
    EXPECT_FALSE(run.handler->IsBusyAnimating());

    GUI::sGUIKeyEvent back;
    back.key = GUI::kGUIKeyBack;
    back.kind = GUI::sGUIKeyEvent::Repeat;
    EXPECT_FALSE(run.handler->HandleKey(back));
    back.kind = GUI::sGUIKeyEvent::Held;
    EXPECT_FALSE(run.handler->HandleKey(back));
    back.kind = GUI::sGUIKeyEvent::Press;
    // With the screen leaving there is nobody to go back from. The press is still swallowed, and
    // backActions, read after the leave, must not move.
    run.menu->LeaveCurrentScreen(0);
    int before = run.handler->backActions;
    EXPECT_TRUE(run.handler->HandleKey(back)) << "consumed with no active screen";
    EXPECT_EQ(run.handler->backActions, before);
}

namespace {
// Counts how often the layer asks for a saved table. savedTable answers -1, meaning none, so
// asking never leads on to a resume and the count is all the test observes.
Qd::s32 g_savedAsked = 0;
Qd::s32 savedTable()
{
    ++g_savedAsked;
    return -1;
}
} // namespace

TEST(MenuScreenLayerHandler, OnlyTheMainMenusLayerOffersToResumeASavedTable)
{
    for (bool pause : {false, true}) {
        BaseRun run;
        // Has to be set before the notification is raised. The layer of a pause menu must not even
        // ask, while the main menu's asks exactly once.
        run.menu->PauseMenu = pause;
        cMETROScreenLayerHandler::services().savedTableId = &savedTable;
        g_savedAsked = 0;
        run.menu->ShowScreenReset(qdStringFromText("First"), 0);
        ASSERT_TRUE(run.activate("First"));
        SigninManager::Instance()->second.Raise();
        EXPECT_EQ(g_savedAsked, pause ? 0 : 1) << pause;
        // The services are shared by all layer handlers and outlive this run, so the counting
        // function is taken out again.
        cMETROScreenLayerHandler::services().savedTableId = nullptr;
    }
}

TEST(MenuScreenLayerHandler, TheProgramsResumeAsksTheSavedGameHandlerAndSkipsATableNotListed)
{
    // Installing the program's wiring overwrites both shared service tables. The copies put them
    // back at the end, so other tests do not run with the real services.
    const cMETROScreenLayerHandler::Services before = cMETROScreenLayerHandler::services();
    const cMenuFlowServices flowsBefore = menuFlowServices();
    Qd::appInstallMenuWiring();
    ASSERT_NE(cMETROScreenLayerHandler::services().savedTableId, nullptr);
    ASSERT_NE(cMETROScreenLayerHandler::services().flowLoading, nullptr);
    Qd::SaveGameHandler& saved = Qd::SaveGameHandler::Instance();
    struct Case {
        bool held;
        Qd::s32 tableId;
        Qd::s32 answered;
    };
    // Nothing held: no table; a state held for a table: its id (a table
    // the catalogue does not list starts nothing).
    const Case cases[] = {{false, 7, -1}, {true, 7, 7}, {true, 123456, 123456}};
    for (const Case& c : cases) {
        // Starts each case with nothing held. The first case therefore answers -1 although its row
        // names table 7.
        saved.ReleaseSavedTableState();
        if (c.held)
            saved.KeepSavedTableState(DataBufferRef(new DataBuffer(16)), c.tableId);
        EXPECT_EQ(cMETROScreenLayerHandler::services().savedTableId(), c.answered) << c.tableId;
    }
    EXPECT_TRUE(saved.Asked());
    {
        // Runs with what the last case left behind: a state held for table 123456, which the
        // catalogue does not list.
        BaseRun run;
        run.menu->ShowScreenReset(qdStringFromText("First"), 0);
        ASSERT_TRUE(run.activate("First"));
        SigninManager::Instance()->second.Raise();
        // Gives a resume two updates in which it could change the screen before the current one is
        // checked.
        run.steps(2);
        ASSERT_NE(run.menu->CurrentScreen(), nullptr);
        // The name is a pointer with a length, so the string is built from both and does not rely
        // on a terminating zero.
        EXPECT_EQ(std::string(run.menu->CurrentScreen()->Name().data, size_t(run.menu->CurrentScreen()->Name().length)),
                  "First")
            << "a table the catalogue does not list is not resumed";
        EXPECT_TRUE(saved.HasSavedTableState()) << "the held state stays for a later resume";
    }
    // The saved-game handler is a single instance for the whole program, so the state is released
    // here and not left to the next test.
    saved.ReleaseSavedTableState();
    EXPECT_FALSE(saved.HasSavedTableState());
    cMETROScreenLayerHandler::services() = before;
    menuFlowServices() = flowsBefore;
}
