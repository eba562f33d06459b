// The controls, settings, statistics and help-and-options screens in a
// screen layer of the menus' fixture, driven by pad keys through the GUI:
// a changed key binding moves the flipper at once, the display-mode change
// goes to full screen and back with its confirmation and its timed revert,
// the music slider changes the mixer's level, the statistics list shows
// the running table's counters, and the help entries open their screens.
#include "tests/support/needs.h"
#include "app/menu_wiring.h"
#include "app/services.h"
#include "engine/io/file_system.h"
#include "game/menus/controls_screen.h"
#include "game/menus/display_mode.h"
#include "game/menus/help_options.h"
#include "game/menus/panel_screen.h"
#include "game/menus/settings_screen.h"
#include "game/menus/sound_set.h"
#include "game/menus/statistics_screen.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/components/menu_button.h"
#include "gui/components/slider.h"
#include "os/audio/audio_memory.h"
#include "table/input/input_state.h"
#include "table/sound/sound_player.h"
#include "tests/menus/menu_screen_fixture.h"
#include "tests/service/service_support.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

// Each key is one bit, so the same constant serves pressPad for a press and input.buttons for a
// key that stays held.
constexpr Qd::u32 kPadA = 0x1, kPadB = 0x2, kPadDown = 0x10, kPadRight = 0x20, kPadLeft = 0x40;
// The settings rows use left and right for their own values, so stepping from panel to panel there
// needs a key of its own.
constexpr Qd::u32 kPadNextPanel = 0x4000;

// "Plain" is the neutral screen that SettingsRun::open shows first, so backing out of a screen
// under test leads there. "CollectionScreen" has to exist because the help screen puts it in the
// history when it is opened with 128. The message boxes sit in a layer of their own with priority
// 100, against 10 for the screens.
const char* kSettingsLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    CollectionScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    OptionsScreen = { Handler = "cHelpAndOptionsScreen" Movie = "help_screen.movie" MovieP = "help_screen.movie" }
    KeyboardControls = { Handler = "cKeyboardControlsScreen" Movie = "keyboard_controls.movie" MovieP = "keyboard_controls.movie" }
    ControlsScreen = { Handler = { Class = "cControlsScreen" PanelGroup = "Root.MainMenu.Panels" } Movie = "controls_screen.movie" MovieP = "controls_screen.movie" }
    SettingsScreen = { Handler = { Class = "cSettingsScreen" PanelGroup = "Root.MainMenu.Panels" } Movie = "settings_screen.movie" MovieP = "settings_screen.movie" }
    StatisticsScreen = { Handler = { Class = "cStatisticsScreen" PanelGroup = "Root.MainMenu.Panels" } Movie = "statistics_screen.movie" MovieP = "statistics_screen.movie" }
    BookScreen = { Handler = { Class = "cMETROPanelScreen" NodeName = "Root.Card" DummyName = "dummy_panel_start" } Movie = "screens_panel.movie" MovieP = "screens_panel.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

// The display manager's target with the display's mode and multisample
// lists of the test; installed before the screens are built.
struct FixtureDisplay : cDisplayModeTarget {
    // Everything but the two lists below is passed on to the real target, so a size or multisample
    // change reaches the fixture's display manager and can be read back there. These calls need
    // real to be set.
    void BackBufferSize(Qd::s32& w, Qd::s32& h) override { real->BackBufferSize(w, h); }
    void DesktopSize(Qd::s32& w, Qd::s32& h) override { real->DesktopSize(w, h); }
    Qd::s32 Multisample() override { return real->Multisample(); }
    bool SetMultisample(Qd::s32 kind) override { return real->SetMultisample(kind); }
    bool SetSize(Qd::s32 w, Qd::s32 h) override { return real->SetSize(w, h); }
    bool Fullscreen() override { return real->Fullscreen(); }
    bool WindowActive() override { return real->WindowActive(); }
    void DisplayModes(std::vector<std::pair<Qd::s32, Qd::s32>>& out) override
    {
        // The list holds one mode that is too small (800 x 600) and one size twice, so the
        // filtering of the settings screen has something to remove.
        out = {{800, 600}, {1280, 720}, {1280, 720}, {1600, 900}, {1920, 1080}};
    }
    // Two kinds give the anti-aliasing row exactly two entries, so one step from 0 lands on 4.
    void MultisampleModes(std::vector<Qd::s32>& out) override { out = {0, 4}; }
    // Stays null until the body of the SettingsRun constructor, because it needs the display
    // manager that MenuScreens brings along.
    std::unique_ptr<cDisplayManagerModeTarget> real;
};
// A base class of its own, for the order of construction: bases are built in the order they are
// listed, so the target is installed before the MenuScreens constructor builds the screens. A
// member of SettingsRun would come too late. The lists can be asked for from then on, the
// forwarded calls only once real is set.
struct TargetFirst {
    TargetFirst() { menuSetDisplayTarget(&target); }
    FixtureDisplay target;
};

// The fixture of the tests below. It couples the menu screens to the profile, the input layer and
// the display manager through the same wiring the application installs, so a pad press on a screen
// can be followed to its effect in each of them. Much of that state is global, which is why the
// destructor puts it back.
struct SettingsRun : TargetFirst, MenuScreens {
    SettingsRun() : MenuScreens(kSettingsLayers)
    {
        target.real = std::make_unique<cDisplayManagerModeTarget>(dm);
        userProfileRegisterSections();
        // A fixed desktop size makes the result independent of the machine: choosing 1920 x 1080
        // equals the desktop and gives full screen, while 1280 x 720 gives a window.
        dm.hooks.desktopSize = [](Qd::s32& w, Qd::s32& h) {
            w = 1920;
            h = 1080;
            return true;
        };
        // The GUI's models give their device objects up around a resize.
        dm.addOwner(&resources().Managed());
        Qd::appInstallMenuWiring();
        // The input settings are global and outlive a fixture, and the key binding test changes
        // them. They start from their defaults here and are put back to them in the destructor.
        inputSettings = InputSettings();
        Qd::appApplyInputSettings();
    }
    // The body runs before the base classes are destroyed, so the display manager and the
    // resources still exist while they are taken apart.
    ~SettingsRun()
    {
        // The installed target is a member of this object, so the global pointer must be cleared
        // before the member goes away.
        menuSetDisplayTarget(nullptr);
        dm.removeOwner(&resources().Managed());
        menuSettingsServices() = cMenuSettingsServices();
        // The statistics test installs a function that reads its own local table; the reset keeps
        // it from being called by a later test.
        menuStatisticsServices() = cStatisticsServices();
        // flipperWithKey leaves a raw pointer to the fixture's display here.
        inputDisplay = nullptr;
        userProfileRegisterSections();
        inputSettings = InputSettings();
    }
    // Goes by way of "Plain", so the history has a screen to go back to, then waits until the
    // screen is active and 20 steps longer, so that pad presses meet a screen at rest. A failed
    // ASSERT returns from this function only; the calling test goes on.
    void open(const char* name, Qd::s32 parameter = 0)
    {
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        ASSERT_TRUE(activate("Plain"));
        menu->ShowScreen(qdStringFromText(name), parameter, 0);
        ASSERT_TRUE(activate(name));
        steps(20);
    }
    // The cast holds because the fixture's display runs on the headless window; keys can be
    // injected only there.
    Qd::OsHeadlessWindow& window() { return *static_cast<Qd::OsHeadlessWindow*>(display->window()); }
    // Steps the menu while it waits, for at most 120 steps, so time that the box counts down is
    // already passing when this returns.
    bool boxOpen() { return stepUntil([&] { return boxes->state == cGUIMsgBoxLayer::StateOpen; }, 120) > 0; }
    std::string boxText() { return menutest::narrow(boxes->ShownText()); }
    // Waits only until the screen is the current one. It may still be flying in, so tests that go
    // on to press keys call activate and step further first.
    bool backAt(const char* name) { return stepUntil([&] { return menu->CurrentScreen() == screen(name); }, 240) > 0; }
    // The flipper the input layer reads with the engine key of a binding held.
    bool flipperWithKey(Qd::s32 binding)
    {
        Qd::s32 first = 0, second = 0;
        // A binding can stand for two keys; pressing the first is enough for the check.
        EXPECT_TRUE(inputKeyCodeKeys(binding, first, second));
        inputDisplay = display.get();
        window().injectKey(first, true);
        // The injected key becomes visible to the input layer only after the display has pumped
        // its events, and the record changes only with the next inputUpdate, so both must come
        // before the flipper is read.
        display->pump(true);
        inputUpdate(menutest::kStep);
        const bool down = inputCurrentRecord->leftFlipper;
        // The key is released and the input updated once more, so the next call does not find the
        // flipper still held by this one.
        window().injectKey(first, false);
        display->pump(true);
        inputUpdate(menutest::kStep);
        return down;
    }
};

} // namespace

// Follows one step of the left flipper's key from 16 to 24 through the chooser, the profile, the
// input settings and the flipper itself, then checks the picture of the keyboard and the save on
// leaving.
TEST(MenuControlsScreen, ASteppedKeyBindingSkipsTheTakenKeyAndMovesTheFlipperAtOnce)
{
    SettingsRun run;
    run.open("ControlsScreen");
    auto* c = run.handlerOf<cControlsScreen>("ControlsScreen");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->PanelCount(), 2);
    EXPECT_EQ(c->currentPanel, 0);
    cGUIChooserBase* left = c->KeyboardChooser(0);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->CurrentValue(), 16) << "the stored binding is selected on entry";
    EXPECT_TRUE(run.flipperWithKey(16));
    // Left control (21) is the nudge-left key: the step goes on to the left arrow.
    run.pressPad(kPadRight);
    run.steps(2);
    EXPECT_EQ(left->CurrentValue(), 24);
    EXPECT_EQ(userProfileSections().kbControl.values().keys[0], 24);
    EXPECT_EQ(inputSettings.leftFlipperKey, 24) << "the input layer takes the binding at once";
    EXPECT_TRUE(run.flipperWithKey(24));
    EXPECT_FALSE(run.flipperWithKey(16)) << "the old key no longer moves the flipper";
    // The row's key is lit on the keyboard picture.
    ASSERT_EQ(c->keyHighlightNodes.size(), 31u);
    // Of the 31 keys only the one at index 7 may be lit. A key without a node counts as unlit.
    for (size_t i = 0; i < 31; ++i)
        EXPECT_EQ(c->keyHighlightNodes[i] && c->keyHighlightNodes[i]->visible != 0, i == 7) << i;
    // Leaving (not as a cover) saves the profile (a save puts the debounce
    // 30 s further off).
    const float countdown = userProfileState().saveCountdown;
    run.pressPad(kPadB);
    EXPECT_TRUE(run.backAt("Plain"));
    run.steps(60);
    // The difference has to be the 30 s alone, so the 60 steps in between must not have counted
    // the value down.
    EXPECT_NEAR(userProfileState().saveCountdown - countdown, 30.0f, 0.01f);
}

TEST(MenuControlsScreen, PadStepsSkipWhatTheOtherActionsUseAndRumbleNeverConflicts)
{
    SettingsRun run;
    run.open("ControlsScreen");
    auto* c = run.handlerOf<cControlsScreen>("ControlsScreen");
    ASSERT_TRUE(c);
    // A reference to the live profile values: the bindings written below are what the step
    // function checks against, without entering the screen again.
    ControlValues& pad = userProfileSections().control.values();
    pad.bindings = {8, 11, 12, 0, 2, 15, 15, 0}; // flippers LT - RT
    // from and expected are option values, not indices.
    struct Case {
        Qd::s32 row, from, step, expected;
        const char* why;
    } cases[] = {
        {4, 11, -1, 9, "nudge skips LT - RT (taken by the flippers)"},
        {5, 15, +1, 1, "slow motion wraps from off past A (the digital launch's) to B"},
        {5, 3, +1, 6, "slow motion skips LT and RT"},
        {6, 1, +1, 0, "rumble always steps"},
    };
    for (const Case& k : cases) {
        cGUIChooserBase* ch = c->ControllerChooser(k.row);
        ASSERT_TRUE(ch);
        // StepControllerOption takes and returns indices into the row's options, so the starting
        // value is looked up first and the result is turned back into a value. For row 5, starting
        // at 3 and stepping up passes the options of LT and RT and ends at value 6.
        const Qd::s32 from = ch->FindValue(k.from);
        const Qd::s32 to = cControlsScreen::StepControllerOption(c, from, k.step, ch);
        EXPECT_EQ(ch->options[static_cast<size_t>(to)].value, k.expected) << k.why;
    }
    // Every other flipper option conflicts: the row stays.
    pad.bindings = {8, 9, 12, 0, 2, 6, 15, 0};
    pad.bindings[1] = 9;
    cGUIChooserBase* flippers = c->ControllerChooser(0);
    // Getting back the index that was passed in means no free option was found; the search has to
    // end after one round.
    EXPECT_EQ(cControlsScreen::StepControllerOption(c, 0, +1, flippers), 0) << "LB - RB and all four are taken";
    // An option made of two keys sets two bits: 0x2002 is bit 13 and bit 1. Two actions conflict
    // when their masks share a bit.
    EXPECT_EQ(controlUsageMask(58), 0x2002u);
    // Off (15) uses no key, so its mask is empty and several actions can be off together, as two
    // entries of the first set of bindings are.
    EXPECT_EQ(controlUsageMask(15), 0u);
}

TEST(MenuControlsScreen, BackingOutWithASlowMotionKeyAsksFirst)
{
    SettingsRun run;
    // The key is stored before the screen opens, because the rows take their values from the
    // profile on entry.
    userProfileSections().kbControl.values().keys[7] = 26;
    run.open("ControlsScreen");
    run.pressPad(kPadB);
    ASSERT_TRUE(run.boxOpen());
    EXPECT_EQ(run.boxText(), "GUI_SLOW_BUTTON_WARNING");
    run.pressPad(kPadB); // "MBCANCEL"
    // Gives the box time to close, so the check would also notice a screen that left late.
    run.steps(30);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("ControlsScreen"));
    // The question is not asked just once: after a cancel, backing out brings it up again.
    run.pressPad(kPadB);
    ASSERT_TRUE(run.boxOpen());
    run.pressPad(kPadA); // "CONTINUE"
    EXPECT_TRUE(run.backAt("Plain"));
}

TEST(MenuKeyboardControlsScreen, TheFixedRowsRingAndTheDefaultButtonDoesNothing)
{
    SettingsRun run;
    run.open("KeyboardControls");
    auto* k = run.handlerOf<cKeyboardControlsScreen>("KeyboardControls");
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->clipArea.node);
    // One value for each fixed row, in the order of the component ids 0 to 6; the button follows
    // as id 7.
    const Qd::s32 values[7] = {8, 0, 2, 15, 15, 0, 15};
    for (Qd::s32 i = 0; i < 7; ++i) {
        auto* c = dynamic_cast<cGUIChooserBase*>(k->group->FindComponent(i));
        ASSERT_TRUE(c) << i;
        ASSERT_EQ(c->Count(), 1) << i;
        EXPECT_EQ(c->options[0].value, values[i]) << i;
    }
    // The ring: from the first row up to the button, and down back again.
    GUI::cGUINavigationNode* first = menuNavigationNodeOf(k->group->FindComponent(0));
    GUI::cGUINavigationNode* button = menuNavigationNodeOf(k->group->FindComponent(7));
    EXPECT_EQ(first->up, button);
    EXPECT_EQ(button->down, first);
    // A copy, not a reference, since a reference would change along with the profile and the
    // comparison would hold whatever the event did.
    const KBControlValues before = userProfileSections().kbControl.values();
    k->OnEvent(0, 7);
    EXPECT_EQ(userProfileSections().kbControl.values(), before);
}

namespace {

// The panels at rest after a step: the switch slides them over some frames.
bool panelsAtRest(SettingsRun& run, cMETROMultiPanelScreen* s)
{
    // A screen may have no panel switch, in which case only its own movement counts. With a
    // switch, both have to have stopped.
    return run.stepUntil([&] {
        return !s->moving && (!s->panelSwitch || s->panelSwitch->state == cDialSwitchBaseComponent::Idle);
    }, 120) > 0;
}

// Steps the panels round to the graphics panel (eight steps at the most).
void toGraphicsPanel(SettingsRun& run, cSettingsScreen* s)
{
    // No press is made if the graphics panel is already showing. Each press waits for the panels
    // to come to rest, so currentPanel is compared after a finished step.
    for (int i = 0; i < 8 && s->currentPanel != s->PanelGraphicsID; ++i) {
        run.pressPad(kPadNextPanel);
        ASSERT_TRUE(panelsAtRest(run, s));
    }
    ASSERT_EQ(s->currentPanel, s->PanelGraphicsID) << "no graphics panel among the settings' panels";
}

// Selects the Resolution row of the graphics panel and steps it to the size.
void chooseSize(SettingsRun& run, cSettingsScreen* s, Qd::s32 w, Qd::s32 h)
{
    // A failed ASSERT in a helper only ends the helper. This check passes the failure on, so no
    // row is stepped on the wrong panel.
    ASSERT_NO_FATAL_FAILURE(toGraphicsPanel(run, s));
    cGUIChooserBase* r = s->Chooser(cSettingsScreen::Resolution);
    ASSERT_TRUE(r);
    // From the panel's first entry (Reflection) down to Resolution.
    s->PanelAt(s->currentPanel)->navigation.SetFocus(s->PanelAt(s->currentPanel)->navigation.defaultNode);
    // Focus was put on the panel's default entry first, so a single press reaches the row wherever
    // an earlier visit left the focus.
    run.pressPad(kPadDown);
    ASSERT_EQ(s->PanelAt(s->currentPanel)->navigation.focusedNode, menuNavigationNodeOf(r));
    // The row's value is an index into displayModes, not a size: with the four modes offered here,
    // 2 stands for 1920 x 1080. Eight presses are more than enough to pass all four, and the check
    // after the loop catches a size that is not in the list.
    for (int i = 0; i < 8 && s->displayModes[static_cast<size_t>(r->CurrentValue())] != std::pair(w, h); ++i)
        run.pressPad(kPadLeft);
    ASSERT_EQ(s->displayModes[static_cast<size_t>(r->CurrentValue())], std::pair(w, h));
}

} // namespace

// Runs through three changes on one fixture: to full screen and kept, to a window and left to time
// out, to a window and kept. Each starts from the state the one before it left, so their order
// matters.
TEST(MenuSettingsScreen, FullScreenAndBackWithTheConfirmationAndTheTimedRevert)
{
    KV_NEEDS_GAME_DATA("data_steam/gui_cfg.qdp", "data_steam/gui.qdp");
    SettingsRun run;
    run.open("SettingsScreen");
    auto* s = run.handlerOf<cSettingsScreen>("SettingsScreen");
    ASSERT_TRUE(s);
    // Modes below 1024 x 768 are not offered, each size once, the running
    // 640 x 360 appended.
    const std::vector<std::pair<Qd::s32, Qd::s32>> offered = {{1280, 720}, {1600, 900}, {1920, 1080}, {640, 360}};
    // 800 x 600 is dropped and the second 1280 x 720 is merged with the first. 1280 x 720 stays
    // although it is less than 768 high, so height alone does not rule a mode out.
    EXPECT_EQ(s->displayModes, offered);
    // Full screen: the desktop's size, kept.
    chooseSize(run, s, 1920, 1080);
    // Stepping the row only selects a size. Leaving the screen applies it and then asks, which is
    // why the window is already full screen while the box is open.
    run.pressPad(kPadB);
    ASSERT_TRUE(run.boxOpen());
    EXPECT_EQ(run.boxText(), "RESOLUTION_AYS");
    EXPECT_TRUE(run.window().isFullscreen());
    EXPECT_EQ(run.dm.width, 1920);
    EXPECT_EQ(run.dm.height, 1080);
    run.pressPad(kPadA); // "RESOLUTION_KEEP_CHANGES"
    EXPECT_TRUE(run.backAt("Plain"));
    EXPECT_EQ(userProfileSections().graphics.values().width, 1920);
    EXPECT_TRUE(run.window().isFullscreen());

    // A window of 1280 x 720, left unanswered: after 15 s the full screen
    // comes back.
    run.menu->ShowScreen(qdStringFromText("SettingsScreen"), 0, 0);
    // The handler lives on while its screen is hidden, so s is used again here without a new
    // lookup.
    ASSERT_TRUE(run.activate("SettingsScreen"));
    run.steps(20);
    chooseSize(run, s, 1280, 720);
    run.pressPad(kPadB);
    ASSERT_TRUE(run.boxOpen());
    EXPECT_FALSE(run.window().isFullscreen());
    EXPECT_EQ(run.dm.width, 1280);
    // The window is asked for its size as well, since the display manager's width alone would not
    // show that the window followed.
    int w = 0, h = 0;
    run.window().clientSize(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    ASSERT_TRUE(s->modeChange);
    // The tests step 60 times a second: 300 steps are 5 s, which takes the box from 15 to 10. The
    // 660 steps after that bring the total to 16 s, just past the limit.
    run.steps(60 * 5);
    EXPECT_EQ(s->modeChange->shownSeconds, 10) << "the box counts the seconds down";
    run.steps(60 * 11);
    EXPECT_TRUE(run.window().isFullscreen()) << "reverted";
    EXPECT_EQ(run.dm.width, 1920);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("SettingsScreen")) << "a revert keeps the player on the screen";
    // The row has to return as well, or it would show 1280 x 720 while 1920 x 1080 is in force.
    EXPECT_EQ(s->displayModes[static_cast<size_t>(s->Chooser(cSettingsScreen::Resolution)->CurrentValue())],
              std::pair(1920, 1080));

    // Back to the window, confirmed.
    chooseSize(run, s, 1280, 720);
    run.pressPad(kPadB);
    ASSERT_TRUE(run.boxOpen());
    run.pressPad(kPadA);
    EXPECT_TRUE(run.backAt("Plain"));
    EXPECT_FALSE(run.window().isFullscreen());
    EXPECT_EQ(userProfileSections().graphics.values().width, 1280);
    EXPECT_EQ(userProfileSections().graphics.values().height, 720);
}

TEST(MenuSettingsScreen, AnUnchangedModeLeavesAtOnceAndARefusedOneSaysSo)
{
    KV_NEEDS_GAME_DATA("data_steam/gui_cfg.qdp", "data_steam/gui.qdp");
    SettingsRun run;
    run.open("SettingsScreen");
    auto* s = run.handlerOf<cSettingsScreen>("SettingsScreen");
    run.pressPad(kPadB);
    EXPECT_TRUE(run.backAt("Plain"));
    EXPECT_FALSE(s->modeChange);
    // The window refuses its size: "RES_CHANGE_ERROR", "BACK" keeps the screen.
    run.menu->ShowScreen(qdStringFromText("SettingsScreen"), 0, 0);
    ASSERT_TRUE(run.activate("SettingsScreen"));
    run.steps(20);
    chooseSize(run, s, 1600, 900);
    // Differs from the fixture's target in one call only: it offers the same modes but turns down
    // every size.
    struct Refusing : FixtureDisplay {
        bool SetSize(Qd::s32, Qd::s32) override { return false; }
    } refusing;
    refusing.real = std::make_unique<cDisplayManagerModeTarget>(run.dm);
    // Installed after the row has been stepped, so the refusal is met only when leaving the screen
    // applies the size.
    menuSetDisplayTarget(&refusing);
    run.pressPad(kPadB);
    ASSERT_TRUE(run.boxOpen());
    EXPECT_EQ(run.boxText(), "RES_CHANGE_ERROR");
    run.pressPad(kPadB); // "BACK"
    run.steps(30);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("SettingsScreen"));
    EXPECT_EQ(run.dm.width, 640);
    // The refusing target is a local that is destroyed before the fixture, so the fixture's own
    // target goes back in.
    menuSetDisplayTarget(&run.target);
}

TEST(MenuSettingsScreen, OnlyTheAntiAliasingChangedIsAppliedWithoutAConfirmation)
{
    KV_NEEDS_GAME_DATA("data_steam/gui_cfg.qdp", "data_steam/gui.qdp");
    SettingsRun run;
    run.open("SettingsScreen");
    auto* s = run.handlerOf<cSettingsScreen>("SettingsScreen");
    ASSERT_TRUE(s);
    ASSERT_NO_FATAL_FAILURE(toGraphicsPanel(run, s));
    cGUIChooserBase* aa = s->Chooser(cSettingsScreen::AA);
    ASSERT_EQ(aa->Count(), 2);
    // From the panel's first entry, one press reaches Resolution and the second the anti-aliasing
    // row.
    run.pressPad(kPadDown);
    run.pressPad(kPadDown);
    run.pressPad(kPadRight);
    EXPECT_EQ(aa->CurrentValue(), 4);
    run.pressPad(kPadB);
    EXPECT_TRUE(run.backAt("Plain"));
    // Checked once the screen has been left: a change of anti-aliasing alone must not bring up the
    // box that a change of size does.
    EXPECT_NE(run.boxes->state, cGUIMsgBoxLayer::StateOpen);
    EXPECT_EQ(run.dm.multisampleKind, 4);
    EXPECT_EQ(run.dm.width, 640) << "the size stays";
    run.steps(60);
    EXPECT_EQ(userProfileSections().graphics.values().antialiasing, 4);
}

TEST(MenuSettingsScreen, TheMusicSliderChangesTheMixersLevel)
{
    KV_NEEDS_GAME_DATA("data_steam/gui_cfg.qdp", "data_steam/gui.qdp");
    // A static initialiser runs once per process, so repeating the test does not set the stream
    // slots again.
    static bool slots = (Qd::qdDefaultFileSystem->setStreamSlots(8), true);
    (void)slots;
    auto e = std::make_unique<Qd::OsMemoryAudioEngine>(2);
    // Ownership moves into sndInit; the raw pointer is kept to look at the voices and is valid
    // until sndShutdown.
    Qd::OsMemoryAudioEngine* engine = e.get();
    sndInit(std::move(e));
    sndRegisterPackage(KV_BINARY_DIR "/data_steam/gui_sfx.qdp|");
    guiSoundSet().Load();
    {
        // The fixture lives in an inner block so that its screens are gone before the sound system
        // is shut down.
        SettingsRun run;
        // A known starting level, which the ratio below divides by.
        sndSetCategoryVolume(2, 0.5f);
        // Played in category 2, the one the music slider controls, so the change can be heard on a
        // voice that is already running.
        SoundInstanceRef music = sndPlay(guiSoundSet().SampleId(12), 1.0f, 2, false);
        ASSERT_TRUE(music && music->voice.voice);
        // A reference to the engine's view of the voice, so later reads give the current volume,
        // while before keeps the old one as a copy.
        const Qd::OsMemoryVoiceView& voice = engine->voice(engine->indexOf(music->voice.voice));
        const float before = voice.volume;
        run.open("SettingsScreen");
        auto* s = run.handlerOf<cSettingsScreen>("SettingsScreen");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->currentPanel, s->PanelAudioID);
        run.pressPad(kPadDown);
        run.pressPad(kPadDown); // MusicVol
        run.input.buttons = kPadRight; // held: the slider steps while the key is down
        run.steps(30);
        run.input.buttons = 0;
        run.steps(30);
        const float level = userProfileSections().sfx.values().musicVolume;
        // More than a tenth above the starting 0.5, which is what makes the voice at least 1.1
        // times as loud below.
        EXPECT_GT(level, 0.55f);
        EXPECT_FLOAT_EQ(sndCategoryVolume(2), level);
        EXPECT_GT(voice.volume, before * 1.1f) << "the playing music is louder";
        // The voice has to follow the level in proportion: a level of 0.6 would make it 0.6 / 0.5
        // = 1.2 times as loud.
        EXPECT_NEAR(voice.volume / before, level / 0.5f, 1e-4f);
        sndStopInstance(music);
        guiSoundSet().StopAll();
    }
    sndShutdown();
}

TEST(MenuSettingsScreen, FloatingScoresAndTheDotMatrixLayout)
{
    KV_NEEDS_GAME_DATA("data_steam/gui_cfg.qdp", "data_steam/gui.qdp");
    SettingsRun run;
    TableHUDValues& hud = userProfileSections().tableHUD.values();
    // The position is in the lowest three bits and the size starts at bit 3, so 0x10 is size 2.
    // The value is set before the screen opens because the rows are filled on entry.
    hud.dmdLayout = 0x6010 | 0x01E0; // size 2, position 0, bits 5 to 8 set
    run.open("SettingsScreen");
    auto* s = run.handlerOf<cSettingsScreen>("SettingsScreen");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Chooser(cSettingsScreen::DMSize)->CurrentValue(), 2);
    run.pressPad(kPadNextPanel);
    ASSERT_TRUE(panelsAtRest(run, s));
    ASSERT_EQ(s->currentPanel, s->PanelVisualID);
    cGUIChooserBase* minor = s->Chooser(cSettingsScreen::PopupScore);
    cGUIChooserBase* major = s->Chooser(cSettingsScreen::PopupScoreMajor);
    // The minor value never steps above the major one.
    major->SelectValue(50000);
    minor->SelectValue(20000);
    // Equal values are allowed: from 20000 the minor score may step up to the major one's 50000,
    // but no further.
    EXPECT_EQ(minor->options[static_cast<size_t>(cSettingsScreen::StepPopupScore(s, minor->current, +1, minor))].value,
              50000);
    // The index passed in is where the step starts, so the row itself need not stand on 50000.
    EXPECT_EQ(minor->options[static_cast<size_t>(cSettingsScreen::StepPopupScore(s, minor->FindValue(50000), +1, minor))].value, 0)
        << "past 50000 only OFF (0) fits";
    // OFF forces the major value off.
    minor->SelectValue(1);
    // A real key press this time, so that the change goes through the row into the profile and on
    // to the major score.
    run.pressPad(kPadLeft);
    run.steps(2);
    EXPECT_EQ(userProfileSections().arcadeFX.values().popupScore, 0);
    EXPECT_EQ(userProfileSections().arcadeFX.values().popupScoreMajor, 0);
    // The row's off entry holds the largest 32-bit value while the profile stores 0 for it, so the
    // two must not be compared directly.
    EXPECT_EQ(major->CurrentValue(), 2147483647);
    EXPECT_EQ(cSettingsScreen::StepPopupScoreMajor(s, major->current, +1, major), 0);
    // Size large, position bottom right; bits 5 to 8 stay.
    s->Chooser(cSettingsScreen::DMSize)->SelectValue(3);
    s->Chooser(cSettingsScreen::DMPos)->SelectValue(4);
    run.pressPad(kPadB);
    EXPECT_TRUE(run.backAt("Plain"));
    run.steps(60);
    // Size 3 gives 0x18 and position 4 gives 4, so 0x61F0 becomes 0x61FC. The bits outside the two
    // fields must come through the rewrite.
    EXPECT_EQ(hud.dmdLayout, 0x6000 | 0x01E0 | (3 << 3) | 4);
}

namespace {

// The first argument of create is an index into the class list the test hands to serviceLogic: 2
// is BookingINT, 7 is BookingInterface_INT, 11 is Font. Changing the order of that list means
// changing these numbers too.
const char* kAudits = R"(    font = create(11, "font")
    games = create(2, "games")
    balls = create(2, "balls")
    gamesI = create(7, "gamesI")
    handler = create(1, "handler")
    menu = create(0, "menu")
    menu.font = font
    games.EntryName = "GAMES"
    balls.EntryName = "BALLS"
    gamesI.Booking = games
)";

// The statistics service takes a plain function pointer, which cannot carry the test's table, so
// the table is passed through this variable. While it is null, fixtureTable reports that no table
// is running.
ServiceTable* g_table = nullptr;
GLTable* fixtureTable() { return g_table ? &g_table->table() : nullptr; }

} // namespace

TEST(MenuStatisticsScreen, BothPanelsListTheRunningTablesCountersWithTheirOwnValues)
{
    // Declared before the fixture, so the table is destroyed after the screens that read its
    // counters.
    ServiceTable table(serviceLogic({"OperatorMenu", "SettingsHandler", "BookingINT", "BookingString", "BookingTIME",
                                     "BookingAverage", "BookingPercent", "BookingInterface_INT", "BookingInterface_String",
                                     "BookingInterface_Time", "IntNumber", "Font"},
                                    kAudits));
    ASSERT_TRUE(table.loaded()) << table.table().loadError();
    table.start();
    // 7 are counted before the reset and 2 after it, so the panel since the last reset has to show
    // 2 and the all-time panel 7 + 2 = 9.
    table.callInt("gamesI", "add", 7);
    table.call("handler", "resetBookings");
    table.callInt("gamesI", "add", 2);
    SettingsRun run;
    g_table = &table;
    menuStatisticsServices().runningTable = &fixtureTable;
    run.open("StatisticsScreen");
    auto* s = run.handlerOf<cStatisticsScreen>("StatisticsScreen");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lastResetData->GetItemCount(), 2);
    // There are always more rows than counters here: eight rows for two items. Rows from index 2
    // on get the fallback texts.
    ASSERT_EQ(s->lastResetData->rows.size(), 8u);
    Qd::Ucs2 name, value;
    ASSERT_TRUE(s->lastResetData->ItemTexts(0, name, value));
    EXPECT_EQ(menutest::narrow(name), "GAMES") << "the counter's own name, not its operator-menu number";
    EXPECT_EQ(menutest::narrow(value), "2");
    ASSERT_TRUE(s->allTimeData->ItemTexts(0, name, value));
    EXPECT_EQ(menutest::narrow(value), "9");
    EXPECT_FALSE(s->allTimeData->ItemTexts(2, name, value)) << "past the counters: the fallback texts";
    // The panels step with the chooser keys; re-entering as a cover keeps the panel.
    run.pressPad(kPadRight);
    ASSERT_TRUE(panelsAtRest(run, s));
    EXPECT_EQ(s->currentPanel, 1);
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 255);
    ASSERT_TRUE(run.activate("Plain"));
    // The second argument is the value the screen is entered with. Without 255 the check would not
    // tell a kept panel from a fresh entry.
    run.menu->ShowScreen(qdStringFromText("StatisticsScreen"), 255, 0);
    run.step();
    EXPECT_EQ(s->currentPanel, 1) << "entered with 255 the panel stays";
    // The table is a local of this test, so the pointer must not outlive it.
    g_table = nullptr;
}

namespace {
// What the help screen asked of the book screen.
struct BookAsked {
    // Stands in for the real opening of a book and only records the request; it is static so that
    // it fits the service's function pointer.
    static void open(GUI::cGUIScreenHandler*, const cBookRequest& r)
    {
        // The prefix comes as data and length, so it is copied by its length and does not rely on
        // a terminator.
        prefix = std::string(r.keyPrefix.data, static_cast<size_t>(r.keyPrefix.length));
        withVersion = r.formatWithVersion;
    }
    static inline std::string prefix;
    static inline bool withVersion = false;
};
} // namespace

TEST(MenuHelpOptionsScreen, EntriesOpenTheirScreensAndTheWayBackLightsTheEntry)
{
    SettingsRun run;
    run.open("OptionsScreen", 128);
    auto* h = run.handlerOf<cHelpAndOptionsScreen>("OptionsScreen");
    ASSERT_TRUE(h);
    ASSERT_GE(run.menu->HistoryDepth(), 3);
    // The last entry of the history is the help screen itself, so the one before it is where going
    // back leads. Only "Plain" was shown before, so the help screen must have added the
    // collection: Plain, CollectionScreen, OptionsScreen.
    EXPECT_EQ(run.menu->History()[run.menu->History().size() - 2], run.screen("CollectionScreen"))
        << "opened straight from the main menu: the way back leads to the collection";
    // Down to the controls entry, then select.
    run.steps(30);
    run.pressPad(kPadDown);
    run.pressPad(kPadA);
    EXPECT_TRUE(run.backAt("ControlsScreen"));
    EXPECT_EQ(run.handlerOf<cControlsScreen>("ControlsScreen")->enterParameter, 66);
    ASSERT_TRUE(run.activate("ControlsScreen"));
    run.steps(20);
    run.pressPad(kPadB);
    ASSERT_TRUE(run.backAt("OptionsScreen"));
    EXPECT_EQ(h->enterParameter, 0) << "the controls screen goes back with 0";
    // The about book: its panel flies from the entry's scene node.
    menuHelpServices().openBook = &BookAsked::open;
    ASSERT_TRUE(run.activate("OptionsScreen"));
    // The event is sent straight to the handler, so the test does not depend on where the entry
    // stands in the list.
    h->OnEvent(0, cHelpAndOptionsScreen::About);
    EXPECT_TRUE(run.backAt("BookScreen"));
    EXPECT_EQ(BookAsked::prefix, "ABOUT");
    EXPECT_TRUE(BookAsked::withVersion);
    auto* book = run.handlerOf<cMETROPanelScreen>("BookScreen");
    // The layer's configuration names "dummy_panel_start" here; the help screen replaces it with
    // the entry's own name before the book is shown.
    EXPECT_EQ(std::string(book->dummyName.text, static_cast<size_t>(book->dummyName.length)), "About");
    EXPECT_EQ(book->SubMenuID, 5);
    // The book hands back the entry that opened it: the way back lights it at once.
    ASSERT_TRUE(run.activate("BookScreen"));
    run.pressPad(kPadB);
    ASSERT_TRUE(run.backAt("OptionsScreen"));
    ASSERT_TRUE(run.activate("OptionsScreen"));
    EXPECT_EQ(h->enterParameter, cHelpAndOptionsScreen::About);
    EXPECT_NE(h->ButtonOf(cHelpAndOptionsScreen::About)->phase, cMETROMenuButtonComponent::PhaseDelay)
        << "the entry that opened the book skips its appear delay";
    EXPECT_EQ(h->ButtonOf(cHelpAndOptionsScreen::Credits)->phase, cMETROMenuButtonComponent::PhaseDelay);
    // The fixture's destructor resets the settings and statistics services but not this one, so
    // the recording function is taken out here.
    menuHelpServices() = cHelpServices();
}
