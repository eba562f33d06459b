// The operator-menu overlay's pad bits from taps, GUI keys and the flipper
// and plunger bindings; the snap layer's show and hide; the default
// splash's lifecycle.
#include "gui/framework/overlay_opmenu.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/resources.h"
#include "tests/gui/input_fixture.h"
#include "gui/framework/gui.h"
#include "gui/framework/snap_layer.h"
#include "gui/framework/splash_layer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Holds the input kind and announces changes. Change stores the kind before raising the event, so
// a listener that asks CurrentInputKind during the event gets the same value as the argument. A
// test that writes kind directly raises nothing, which leaves it to Show to read the value.
struct FakeKinds : GUI::cGUIInputKindSource {
    Qd::s32 kind = 0;
    PlatformLib::Event<int> event;
    Qd::s32 CurrentInputKind() override { return kind; }
    PlatformLib::Event<int>& InputKindEvent() override { return event; }
    void Change(Qd::s32 k)
    {
        kind = k;
        event.Raise(k);
    }
};

// Stands in for the table program. The overlay writes its bits through the reference from
// ButtonWord, so tests clear word between steps to keep an old bit from passing for a new one.
// Nodes exist unless they are listed in missing, and binding indexes outside 0 to 8 give 0.
struct FakeProgram : cOpMenuModeLayer::Program {
    FakeKinds kinds;
    GUI::cGUIInputKindSource* InputKinds() override { return &kinds; }
    Qd::u32 word = 0;
    Qd::s32 bindings[9] = {16, 17, 18, 0, 0, 0, 0, 0, 20}; // the ninth: Escape
    std::set<Qd::s32> down;
    bool menuOpen = false;
    bool swapped = false;
    std::set<std::string> missing;
    Qd::u32& ButtonWord() override { return word; }
    Qd::s32 Binding(Qd::s32 i) override { return i >= 0 && i < 9 ? bindings[i] : 0; }
    // Asking does not clear the code: it counts as gone down in each update until the test changes
    // the set.
    bool BindingWentDown(Qd::s32 code) override { return down.count(code) != 0; }
    bool HasTableNode(Qd::PureString n) override
    {
        // The name comes as a pointer and a length, so the string is built from both and needs no
        // terminator.
        return missing.count(std::string(n.data, static_cast<size_t>(n.length))) == 0;
    }
    void SetOperatorMenuOpen(bool open) override { menuOpen = open; }
    bool ConfirmSwapped() override { return swapped; }
};

// The program is declared before the overlay, so it is destroyed after it and the overlay's
// pointer to it stays valid throughout.
struct OverlayFixture : ::testing::Test {
    FakeProgram program;
    cOpMenuModeLayer overlay;
    void SetUp() override
    {
        overlay.SetProgram(&program);
        overlay.Start();
    }
};

TEST_F(OverlayFixture, TheMenuModeShowsAndHidesIt)
{
    overlay.ApplyMenuInputMode(1);
    EXPECT_TRUE(overlay.IsActive());
    EXPECT_TRUE(program.menuOpen);
    // 1 to 2: it stays shown and nothing is rebound.
    overlay.buttons[0].bound = false;
    overlay.ApplyMenuInputMode(2);
    // The flag was cleared by hand above, so a second binding pass would show up as true here.
    EXPECT_FALSE(overlay.buttons[0].bound);
    overlay.ApplyMenuInputMode(0);
    EXPECT_FALSE(overlay.IsActive());
    EXPECT_FALSE(program.menuOpen);
    EXPECT_FALSE(overlay.Subscribed());
}

TEST_F(OverlayFixture, TapsGiveTheButtonsBitsUnlessThePauseMenusInputKindTurnsTouchOff)
{
    overlay.Show();
    EXPECT_TRUE(overlay.Subscribed());
    // One bit for each button in index order. Buttons 2 and 3 carry the OK and cancel icons, so
    // 0x1 confirms and 0x2 goes back.
    const Qd::u32 want[4] = {0x40, 0x20, 0x1, 0x2};
    for (Qd::s32 i = 0; i < 4; ++i) {
        program.word = 0;
        overlay.Tap(i);
        EXPECT_EQ(program.word, want[i]) << i;
    }
    // The pause menu's notification reaches the shown overlay.
    program.kinds.Change(1);
    EXPECT_EQ(overlay.inputKind, 1);
    program.word = 0;
    for (Qd::s32 i = 0; i < 4; ++i)
        overlay.Tap(i);
    EXPECT_EQ(program.word, 0u);
    // The keys still work while the taps do nothing.
    overlay.HandleKeyCode(0, false);
    EXPECT_EQ(program.word, 0x40u);
    // Only clicks count.
    program.word = 0;
    overlay.ButtonEvent(1, 0);
    EXPECT_EQ(program.word, 0u);
}

TEST_F(OverlayFixture, TheSwapSettingExchangesTheIconsButNotTheBits)
{
    program.swapped = true;
    program.kinds.kind = 2;
    overlay.Show();
    // Only the pictures change places: button 2 shows the cancel icon and still gives 0x1 when
    // tapped. Buttons 0 and 1 are not part of the exchange, and button 0 has no texture name at
    // all.
    EXPECT_EQ(overlay.buttons[2].texture, "gui_icon_cancel.qdt");
    EXPECT_EQ(overlay.buttons[3].texture, "gui_icon_ok.qdt");
    EXPECT_TRUE(overlay.buttons[0].texture.empty());
    overlay.Tap(2);
    EXPECT_EQ(program.word, 0x1u);
}

TEST_F(OverlayFixture, KeysAreAllConsumedAndBackIsTheKeyTheTableStepDoesNotTake)
{
    overlay.Show();
    // The ninth binding decides which of codes 6 and 7 means back. With 20 (Escape) code 7 gives
    // 0x2 and code 6 gives nothing; with 51 the two change roles. A repeat of code 5 and the
    // unknown code 9 give no bit either, yet both are consumed.
    struct Case {
        Qd::s32 stepBinding, code;
        bool repeat;
        Qd::u32 bit;
    } cases[] = {
        {20, 0, false, 0x40}, {20, 1, false, 0x20}, {20, 5, false, 0x1}, {20, 7, false, 0x2}, {20, 6, false, 0},
        {51, 6, false, 0x2},  {51, 7, false, 0},    {20, 5, true, 0},     {20, 9, false, 0},
    };
    for (const Case& c : cases) {
        program.word = 0;
        // The binding changes after Show, so the overlay has to read it when the key arrives and
        // cannot keep a copy from the time it was shown.
        program.bindings[8] = c.stepBinding;
        EXPECT_TRUE(overlay.HandleKeyCode(c.code, c.repeat));
        EXPECT_EQ(program.word, c.bit) << c.stepBinding << " " << c.code;
    }
}

TEST_F(OverlayFixture, TheFirstBindingThatWentDownWins)
{
    overlay.Show();
    // Both codes are down, 16 for binding 0 and 17 for binding 1. The result is 0x40 and not 0x60,
    // so polling ends at the first hit.
    program.down = {16, 17};
    overlay.Update(1.0f / 60.0f);
    EXPECT_EQ(program.word, 0x40u);
    // Codes outside the binding key table are not polled.
    program.word = 0;
    program.bindings[0] = 55;
    // Binding 0 now holds 55, which is reported down but skipped. Binding 1 (17) is not down, so
    // the poll goes on to binding 2 (18) and gives 0x1.
    program.down = {55, 18};
    overlay.Update(1.0f / 60.0f);
    EXPECT_EQ(program.word, 0x1u);
    // Hidden, nothing is polled.
    overlay.Hide();
    program.word = 0;
    overlay.Update(1.0f / 60.0f);
    EXPECT_EQ(program.word, 0u);
}

// Shutdown on a shown overlay has to undo what Show did: the input kind subscription, the keyboard
// handler and the program's menu flag.
TEST_F(OverlayFixture, AShownOverlayShutsDownWithoutItsSubscription)
{
    overlay.Show();
    overlay.Shutdown();
    EXPECT_FALSE(overlay.Subscribed());
    EXPECT_FALSE(overlay.KeyboardHandlerAdded());
    EXPECT_FALSE(program.menuOpen);
}

// A holder whose keyboard root holds its focusable dispatcher at priority
// 0, as the game's holder does.
struct RootHolder : inputtest::InputHolder {
    GUI::cGUIKeyboardEventDispatcher root;
    RootHolder()
    {
        keyboard.priority = 0;
        keyboard.handlerId = 1;
        root.AddHandler(&keyboard);
    }
    GUI::cGUIKeyboardEventDispatcher* GetKeyboardRoot() override { return &root; }
};

// A screen's focused handler that takes Enter only.
struct EnterTaker : GUI::cGUIFocusableKeyboardEventHandler {
    int enters = 0;
    bool HandleKey(const GUI::sGUIKeyEvent& e) override
    {
        if (e.key != GUI::kGUIKeyboardEnter)
            return false;
        ++enters;
        return true;
    }
    void OnFocusGained() override {}
    void OnFocusLost() override {}
};

TEST(OverlayKeys, TheGuisKeyboardReachesTheShownOverlayAfterTheFocusedScreen)
{
    GUI::cGUI& gui = GUI::guiInstance();
    auto* holder = new RootHolder();
    gui.Init(holder);
    inputtest::ScriptedSource source;
    gui.Input().SetSource(&source);
    EnterTaker screen;
    holder->keyboard.AddHandler(&screen);
    FakeProgram program;
    cOpMenuModeLayer overlay;
    overlay.Priority = 50;
    overlay.SetProgram(&program);
    overlay.Start();
    // One complete key stroke: the first Translate sees the key down and the second sees it up.
    // Without the second, the next call with the same key would look like a held key and not like
    // a new press.
    auto key = [&](Qd::s32 engineKey) {
        source.keys[engineKey] = true;
        gui.Input().Translate(1.0f / 60.0f, {}, GUI::cGUIOrientation{});
        source.keys[engineKey] = false;
        gui.Input().Translate(1.0f / 60.0f, {}, GUI::cGUIOrientation{});
    };
    constexpr Qd::s32 kLeft = 39, kEnter = 13, kBackspace = 8;
    key(kLeft);
    EXPECT_EQ(program.word, 0u) << "hidden: not in the dispatcher";

    overlay.Show();
    // The root calls handlers in rising priority: the focusable dispatcher at 0 comes first and
    // the overlay's handler, which takes its 50 from the layer's Priority, second. This order
    // gives the focused screen its chance before the overlay consumes everything.
    ASSERT_EQ(holder->root.handlers.size(), 2u);
    EXPECT_EQ(holder->root.handlers[1], &overlay.keyboard) << "after the focusable dispatcher (priority 0)";
    EXPECT_EQ(overlay.keyboard.priority, 50);
    EXPECT_TRUE(overlay.KeyboardHandlerAdded());
    key(kLeft);
    EXPECT_EQ(program.word, 0x40u);
    program.word = 0;
    key(kEnter);
    EXPECT_EQ(screen.enters, 1);
    EXPECT_EQ(program.word, 0u) << "the focused screen took Enter first";
    key(kBackspace);
    EXPECT_EQ(program.word, 0x2u) << "the table step's key is Escape: Backspace is back";
    // The pad's own keys are not the overlay's.
    GUI::sGUIKeyEvent pad;
    pad.source = 0;
    EXPECT_FALSE(overlay.HandleKey(pad));

    overlay.Hide();
    EXPECT_EQ(holder->root.handlers.size(), 1u);
    program.word = 0;
    key(kLeft);
    EXPECT_EQ(program.word, 0u);
    // Shown again so that Shutdown runs with the handler still in the dispatcher.
    overlay.Show();
    overlay.Shutdown();
    EXPECT_EQ(holder->root.handlers.size(), 1u) << "a shown overlay's shutdown leaves the dispatcher";
    // The screen and the scripted source are locals, so both are unhooked before they go out of
    // scope; the dispatcher and the input translator hold only their addresses.
    holder->keyboard.RemoveHandler(&screen);
    gui.Input().SetSource(nullptr);
    gui.Shutdown();
}

// The overlay's four buttons as the program makes them: a component of
// the overlay's group that records what the group and the overlay do.
struct FakeButton : GUI::cGUIComponent {
    FakeButton(GUI::cGUIComponentGroup* g, Qd::s32 i) : GUI::cGUIComponent(g, i) {}
    void Activate() override { flags |= Active; }
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override
    {
        flags &= ~static_cast<Qd::u32>(Active);
        ++stops;
    }
    void Hook1() override { enabled = false; }
    void Hook2() override { enabled = true; }
    bool enabled = true;
    int stops = 0;
    std::string area;
    std::string texture;
};

// Makes the buttons and records what the overlay asks for them. The casts to FakeButton hold
// because the components it is handed come from a CreateButton that makes this type.
struct ButtonProgram : FakeProgram {
    GUI::cGUIComponent* CreateButton(GUI::cGUIComponentGroup& group, Qd::s32 id, GUI::cGUITouchHandlerList&) override
    {
        ++made;
        return new FakeButton(&group, id);
    }
    void BindButton(GUI::cGUIComponent* b, const char* area, const char*, const char*) override
    {
        // A null area means the button is let go of, and is recorded as an empty name.
        static_cast<FakeButton*>(b)->area = area ? area : "";
        ++binds;
    }
    void SetButtonTexture(GUI::cGUIComponent* b, const cGUIQDTexture& t) override
    {
        // An icon is recognised by its address: the one in ok is recorded as ok, whatever else
        // arrives as cancel. So ok has to be set before the overlay assigns textures.
        static_cast<FakeButton*>(b)->texture = &t == ok ? "ok" : "cancel";
    }
    const cGUIQDTexture* ok = nullptr;
    int made = 0;
    int binds = 0;
};

TEST(Overlay, ItsPlaneButtonsFollowTheTableAndTheInputKindAndClickIntoTheWord)
{
    ButtonProgram program;
    cOpMenuModeLayer overlay;
    overlay.Start();
    program.ok = &overlay.okIcon;
    overlay.SetProgram(&program);
    // The buttons are made when the first program is set, not by Start, which ran before there was
    // a program to make them.
    ASSERT_EQ(program.made, 4);
    EXPECT_EQ(program.binds, 4) << "bound (their planes hidden) as soon as a table gives its program";
    auto button = [&](int i) { return static_cast<FakeButton*>(overlay.components[i]); };
    // Ids are not array positions: button 0 has id 6, and the click from id 5 further down gives
    // button 1's bit, 0x20.
    EXPECT_EQ(button(0)->id, 6);
    EXPECT_EQ(button(3)->area, "rectangle_icon_cancel");
    EXPECT_FALSE(button(0)->IsActive());

    // Written without raising the event, since the hidden overlay is not subscribed; Show has to
    // read the current kind itself.
    program.kinds.kind = 1;
    overlay.Show();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(button(i)->IsActive()) << i;
        EXPECT_FALSE(button(i)->enabled) << "input kind 1: in sight, no taps";
    }
    EXPECT_EQ(button(2)->texture, "ok");
    EXPECT_EQ(button(3)->texture, "cancel");
    EXPECT_TRUE(button(0)->texture.empty()) << "the arrows keep the model's own";
    program.kinds.Change(2);
    EXPECT_TRUE(button(1)->enabled);
    // A click reported by a button through the group.
    overlay.group.Notify(0, 5);
    EXPECT_EQ(program.word, 0x20u);
    overlay.group.Notify(1, 6);
    EXPECT_EQ(program.word, 0x20u) << "only clicks count";

    overlay.Hide();
    EXPECT_FALSE(button(0)->IsActive());
    EXPECT_EQ(button(0)->stops, 1);
    // Hidden, the notification no longer reaches it.
    program.kinds.Change(1);
    // Kind 1 would have disabled the button, so it is still enabled only because Hide dropped the
    // subscription.
    EXPECT_TRUE(button(1)->enabled);
    // Another table: the same buttons let go of the old nodes and take the new.
    ButtonProgram next;
    overlay.SetProgram(&next);
    // The four buttons are made once and rebound for each new program, so the new one makes none
    // and sees four bindings.
    EXPECT_EQ(next.made, 0);
    EXPECT_EQ(next.binds, 4);
    EXPECT_EQ(button(0)->area, "rectangle_icon_left");
    // The second program was declared after the overlay and is destroyed first, so the overlay is
    // taken off it while it still exists.
    overlay.SetProgram(nullptr);
    EXPECT_EQ(button(0)->area, "") << "no table: bound to nothing";
    overlay.Shutdown();
}

TEST(OverlayDeath, ATableModelWithoutTheNodesAndABadInputKindStopTheProgram)
{
    FakeProgram program;
    program.missing = {"icon_cancel_select"};
    cOpMenuModeLayer overlay;
    overlay.SetProgram(&program);
    // A missing node passes SetProgram and stops the program only when the overlay is shown. The
    // call runs in a child process, so this test goes on afterwards.
    EXPECT_DEATH(overlay.Show(), "");
    cOpMenuModeLayer other;
    // Kind 3 lies outside the kinds 0 to 2 that the overlay accepts.
    EXPECT_DEATH(other.ApplyInputKind(3), "");
}

TEST(SnapLayer, AMovieLessLayerStaysInactiveAndSwallowsInput)
{
    cWIN8SnapLayer snap;
    snap.SetMovie(Qd::PureString("none.cfg", 8));
    EXPECT_FALSE(snap.IsActive());
    EXPECT_TRUE(snap.HandleKeyCode(5, false));
    // The handler is added even though there is no movie to show, and Hide has to take it out
    // again.
    snap.Show();
    EXPECT_TRUE(snap.keyboardHandlerAdded);
    snap.Hide();
    EXPECT_FALSE(snap.keyboardHandlerAdded);
    snap.Shutdown();
    EXPECT_EQ(snap.Movie(), nullptr);
}

// Only the queued file names and the taking of the pads are recorded. Model and Animation return
// null, so the layer runs its lifecycle with nothing loaded.
struct FakeSplashScene : cDefaultSplashLayer::Scene {
    std::string queued;
    bool pads = false;
    void Queue(const std::string& m, const std::string& a) override { queued = m + " " + a; }
    Qd::Fp::Model* Model() override { return nullptr; }
    const Qd::Fp::Animation* Animation() override { return nullptr; }
    void AddToRenderList(Qd::Fp::Model&) override {}
    void RemoveFromRenderList(Qd::Fp::Model&) override {}
    void CreateDeviceObjects(Qd::Fp::Model&) override {}
    void ReleaseDeviceObjects(Qd::Fp::Model&) override {}
    void UpdateModel(Qd::Fp::Model&, float) override {}
    void TakeAllPads() override { pads = true; }
};

TEST(SplashLayer, BeginActivatesFinishRequestsAndShutdownEnds)
{
    FakeSplashScene scene;
    // The second argument is the folder that Load puts in front of both file names, so it must end
    // in a slash.
    cDefaultSplashLayer splash(scene, Qd::PureString("gui/", 4));
    EXPECT_EQ(std::string(splash.LayerName, static_cast<size_t>(splash.LayerNameLength)), "SplashLayer");
    EXPECT_EQ(splash.Priority, 100);
    EXPECT_FALSE(splash.IsActive());
    cGUIResourceSet resources;
    splash.Load(nullptr, resources);
    EXPECT_EQ(scene.queued, "gui/gui_splash_screen.qdm gui/gui_splash_screen.qda");
    // The return value is false although the layer is active afterwards, so it must not be read as
    // a failure to start.
    EXPECT_FALSE(splash.Begin(0));
    EXPECT_TRUE(scene.pads);
    EXPECT_TRUE(splash.IsActive());
    // Finish raises a flag; in this test it is Shutdown that makes the layer inactive.
    splash.Finish();
    EXPECT_TRUE(splash.finishRequested);
    splash.Shutdown();
    EXPECT_FALSE(splash.IsActive());
    EXPECT_DEATH(splash.FourthOperation(), "");
}

} // namespace
