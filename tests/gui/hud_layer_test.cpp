// The in-game HUD layer's notifications, window slide, mouse cursor and
// on-screen button component, counted in updates of 1/60 s.
#include "gui/framework/hud_layer.h"
#include "gui/framework/hud_meta_layer.h"
#include "gui/framework/input_events.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// At this step 0.25 s is 15 updates and 3.0 s is 180, which the counts below build on.
constexpr float kFrame = 1.0f / 60.0f;

// A table whose answers are plain fields, so a test changes what the HUD sees by writing a field
// and running an update.
struct FakeTable : GUI::cInGameTableState {
    Qd::s32 mode = 0;
    bool secondFlag = false;
    // In hex this is 0x6010, so bit 0x4000, the one that allows notifications, is set.
    Qd::u16 settings = 24592; // level 2, notifications allowed
    GUI::cInGameNotifySource source;
    Qd::s32 MenuInputMode() override { return mode; }
    bool SecondDisplayFlag() override { return secondFlag; }
    Qd::u16 DisplaySettings() override { return settings; }
    GUI::cInGameNotifySource& NotifySource() override { return source; }
    // The version is the caller's to choose: the HUD lays the text out again when the number
    // changes, so a new text needs a new one.
    void SetText(const std::string& s, Qd::s32 version)
    {
        source.hasText = true;
        source.version = version;
        source.text.assign(s.begin(), s.end());
    }
};

// Widens byte by byte, which is right for the ASCII texts used here.
std::vector<Qd::u16> ucs2(const std::string& s) { return std::vector<Qd::u16>(s.begin(), s.end()); }

// The count marks the end of the text; the buffer is not searched for a terminator.
std::string bufferText(const GUI::cInGameGUILayer& l) { return std::string(l.notifyText, l.notifyText + l.notifyCount); }

struct HudFixture : ::testing::Test {
    FakeTable table;
    GUI::cInGameGUILayer hud;
    void SetUp() override
    {
        hud.SetTable(&table);
        hud.Start();
        hud.ShowHUD(0);
        // One update lets the start settle: the hints, for example, go from state 1 to 2 in it.
        Run(1);
    }
    void Push(const std::string& s)
    {
        // PureUcs2 is a view, so the vector needs a name to stay alive through the call.
        const auto u = ucs2(s);
        hud.ShowNotifyText(Qd::PureUcs2(u.data(), static_cast<Qd::s32>(u.size())));
    }
    // The mouse over the table, as the GUI's touch input hands it on.
    void MouseAt(Qd::s32 x, Qd::s32 y)
    {
        GUI::sGUITouchEvent e;
        e.touchId = GUI::sGUITouchEvent::kMouseId;
        e.kind = GUI::sGUITouchEvent::Hover;
        e.x = x;
        e.y = y;
        // The HUD reacts to the hover but does not claim it, so the event stays free for others.
        EXPECT_FALSE(hud.HandleTouch(e));
    }
    void Run(int updates)
    {
        for (int i = 0; i < updates; ++i)
            hud.Update(kFrame);
    }
};

TEST_F(HudFixture, APushedTextSlidesInStaysThreeSecondsAndSlidesOut)
{
    Push("BONUS");
    EXPECT_EQ(hud.notifyState, 2);
    Run(1);
    // The push leaves the window alone; the first update after it starts the slide in, state 1.
    EXPECT_EQ(hud.windowState, 1);
    // A full slide takes 0.25 s: 15 updates.
    Run(14);
    EXPECT_EQ(hud.windowState, 1);
    Run(1);
    EXPECT_FLOAT_EQ(hud.slide.position, 1.0f);
    EXPECT_EQ(hud.windowState, 2);
    // 3.0 s after the push (180 updates) the text is gone and the window goes out.
    Run(164);
    EXPECT_EQ(hud.notifyState, 2);
    Run(1);
    EXPECT_EQ(hud.notifyState, 0);
    Run(1);
    EXPECT_EQ(hud.windowState, 3);
    Run(16);
    EXPECT_EQ(hud.windowState, 0);
    EXPECT_TRUE(hud.NotifyIdle());
}

TEST_F(HudFixture, ASecondTextWithinThreeSecondsReplacesTheFirstAndRestartsTheCycle)
{
    Push("FIRST");
    // One second in, the window is fully open and about 2.0 s are left on the timer.
    Run(60);
    ASSERT_EQ(hud.windowState, 2);
    Push("SECOND");
    EXPECT_EQ(bufferText(hud), "SECOND");
    // The push itself swaps the text, turns the open window to sliding out and sets the timer back
    // to 3.0, all before any update.
    EXPECT_EQ(hud.windowState, 3);
    EXPECT_FLOAT_EQ(hud.notifyTimer, 3.0f);
    // Counted from the second push, the window is closed after 16 updates, sliding in again at 17
    // and open at 33.
    Run(16);
    EXPECT_EQ(hud.windowState, 0);
    Run(1);
    EXPECT_EQ(hud.windowState, 1);
    Run(16);
    EXPECT_EQ(hud.windowState, 2);
    // The restart keeps it up 3.0 s from the second push.
    Run(130);
    EXPECT_EQ(hud.notifyState, 2);
    Run(20);
    EXPECT_EQ(hud.notifyState, 0);
}

TEST_F(HudFixture, TextsAreCutAtTheBufferAndPushesClearTheTableText)
{
    table.SetText("TABLE", 1);
    // Longer than the buffer, so the count has to stop at the capacity.
    Push(std::string(1500, 'x'));
    EXPECT_EQ(hud.notifyCount, GUI::cInGameGUILayer::kNotifyCapacity);
    EXPECT_FALSE(table.source.hasText);
}

TEST_F(HudFixture, TheTableTextIsLaidOutOncePerVersion)
{
    table.SetText("EXTRA BALL LIT", 7);
    Run(1);
    // State 3 stands for a text taken from the table, as opposed to state 2 for a pushed one.
    EXPECT_EQ(hud.notifyState, 3);
    const Qd::s32 first = hud.notifyTextLayouts;
    Run(30);
    // Thirty updates with the version still at 7 cause no further layout.
    EXPECT_EQ(hud.notifyTextLayouts, first);
    table.SetText("JACKPOT LIT", 8);
    Run(1);
    EXPECT_EQ(hud.notifyTextLayouts, first + 1);
    EXPECT_EQ(bufferText(hud), "JACKPOT LIT");
    // Without a text in the source the state falls to 0 at the next update, with no three-second
    // wait.
    table.source.Clear();
    Run(1);
    EXPECT_EQ(hud.notifyState, 0);
}

TEST_F(HudFixture, TheOperatorMenuClearsTheWindowAndClosingItEnablesNotificationsAgain)
{
    Push("BONUS");
    // More than the 16 updates an opening takes, so the window is open when the menu comes up.
    Run(20);
    ASSERT_EQ(hud.windowState, 2);
    table.mode = 1;
    Run(1);
    EXPECT_TRUE(hud.notificationsDisabled);
    // The window is at 0 after a single update: the menu closes it outright and skips the slide
    // out.
    EXPECT_EQ(hud.windowState, 0);
    EXPECT_EQ(hud.notifyState, 0);
    // While notifications are disabled a push is dropped, not kept for later.
    Push("IGNORED");
    EXPECT_EQ(hud.notifyState, 0);
    EXPECT_FALSE(hud.touchControlsIdle);
    // Mode 2 keeps notifications off just like mode 1; the return to 0 brings them back.
    table.mode = 2;
    Run(1);
    EXPECT_TRUE(hud.notificationsDisabled);
    table.mode = 0;
    Run(1);
    EXPECT_FALSE(hud.notificationsDisabled);
    EXPECT_TRUE(hud.touchControlsIdle);
    Push("AGAIN");
    EXPECT_EQ(hud.notifyState, 2);
}

TEST_F(HudFixture, NotificationsStayOffWithoutTheSettingsBitOrTheOption)
{
    // Clears the one bit and leaves 0x2010. Asking to enable notifications does not override the
    // missing bit.
    table.settings = 24592 & ~0x4000;
    hud.EnableNotifications();
    EXPECT_TRUE(hud.notificationsDisabled);
    table.settings = 24592;
    // The settings bit is back at this point, so it is the option alone that keeps notifications
    // off through the update.
    hud.SetNotificationOption(false);
    Run(1);
    EXPECT_TRUE(hud.notificationsDisabled);
    hud.SetNotificationOption(true);
    Run(1);
    EXPECT_FALSE(hud.notificationsDisabled);
}

TEST_F(HudFixture, TheMouseCursorGoesNinetyUpdatesAfterTheLastMove)
{
    // The request count is global, so the test compares with its value at the start.
    const Qd::s32 before = guiMouseCursorRequests();
    MouseAt(10, 20);
    EXPECT_EQ(guiMouseCursorRequests(), before + 1);
    Run(60);
    // The same position again does not re-arm the countdown.
    MouseAt(10, 20);
    // 89 updates since the move, one short of the end. Had the repeated position counted as a
    // move, the cursor would last until update 150.
    Run(29);
    EXPECT_EQ(guiMouseCursorRequests(), before + 1);
    Run(1);
    EXPECT_EQ(guiMouseCursorRequests(), before);
    // One pixel is enough to count as a move and asks for the cursor again.
    MouseAt(11, 20);
    Run(89);
    EXPECT_EQ(guiMouseCursorRequests(), before + 1);
    // Hiding the HUD gives the request back at once, with the countdown still one update from its
    // end.
    hud.HideHUD();
    EXPECT_EQ(guiMouseCursorRequests(), before);
}

// The menus' screen layer, as the HUD finds it by name.
struct ScreensLayer : GUI::cGUILayer {
    // The HUD looks the layer up under exactly this name.
    ScreensLayer() { SetLayerName(Qd::qdStringFromText("Screens")); }
    void Shutdown() override {}
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float) override {}
    bool IsActive() override { return active; }
    bool AcceptsInput() override { return true; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}
    bool active = false;
};

// The HUD holds one reference to the "Screens" layer from its start to its
// shutdown; touches on the table take none (a reference per touch was
// never given back).
TEST_F(HudFixture, TheScreensLayerIsHeldOnceNotPerTouch)
{
    ScreensLayer screens;
    // The layer lives on the stack, so the test's own reference keeps the count from reaching zero
    // when the others are released.
    screens.AddRef();
    GUI::guiInstance().AddLayer(&screens);
    // A second start, since the one in SetUp ran before this layer was there to be found.
    hud.Start();
    const Qd::u32 held = screens.referenceCount;
    // One each for the test, the GUI's layer list and the HUD.
    EXPECT_EQ(held, 3u);
    GUI::sGUITouchEvent e;
    e.touchId = 0;
    e.kind = GUI::sGUITouchEvent::Press;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(hud.HandleTouch(e));
    screens.active = true;
    MouseAt(5, 5);
    EXPECT_EQ(hud.mouseCountdown, 0) << "not taken while the screens are up";
    EXPECT_EQ(screens.referenceCount, held);
    hud.Shutdown();
    EXPECT_EQ(screens.referenceCount, held - 1);
    // The GUI singleton must let go of the layer before it leaves scope, or its list would point
    // at a dead object.
    GUI::guiInstance().RemoveLayerObject(&screens);
    EXPECT_EQ(screens.referenceCount, 1u);
}

TEST_F(HudFixture, HintsFollowTheInputKind)
{
    // A change passes through a step: 2 is shown, 3 is going, 0 is hidden and 1 is coming. Input
    // kind 1 takes the hints away and kind 2 brings them back, each settled by one update.
    EXPECT_EQ(hud.hintsState, 2);
    hud.InputKindChanged(1);
    EXPECT_EQ(hud.hintsState, 3);
    Run(1);
    EXPECT_EQ(hud.hintsState, 0);
    hud.InputKindChanged(2);
    EXPECT_EQ(hud.hintsState, 1);
    Run(1);
    EXPECT_EQ(hud.hintsState, 2);
    GUI::cInGameGUILayer hidden;
    hidden.ShowHUD(1);
    EXPECT_EQ(hidden.hintsState, 0);
}

TEST(HudPlane, TheQuarterTurnsPlaceThePlaneAroundTheScreenCentre)
{
    Qd::Matrix_float m;
    ASSERT_TRUE(GUI::PlaceHudPlane(m, 6.4f, 3.6f, 100.5f, 50.5f, 2.0f, 3.0f, 0));
    EXPECT_FLOAT_EQ(m.m[0][2], -2.0f);
    EXPECT_FLOAT_EQ(m.m[1][0], -1.0f);
    EXPECT_FLOAT_EQ(m.m[2][1], 3.0f);
    // The offsets 100.5 and 50.5 lose their half and count as hundredths: 50 moves the plane by
    // 0.5 and 100 by 1.0.
    EXPECT_FLOAT_EQ(m.m[3][1], 3.6f - 0.5f);
    EXPECT_FLOAT_EQ(m.m[3][2], 6.4f - 1.0f);
    // With a quarter turn the two sizes change columns: 3.0 moves from m[2][1] to m[0][1], and 2.0
    // from m[0][2] to m[2][2].
    ASSERT_TRUE(GUI::PlaceHudPlane(m, 0, 0, 0, 0, 2.0f, 3.0f, 1));
    EXPECT_FLOAT_EQ(m.m[0][1], -3.0f);
    EXPECT_FLOAT_EQ(m.m[2][2], -2.0f);
    // An offset this far out is refused with false, so callers have to check the result.
    EXPECT_FALSE(GUI::PlaceHudPlane(m, 0, 0, -600000000.0f, 0, 1, 1, 0));
}

TEST(HudOsb, TheLayerIsTheHostsOnScreenButtonComponentWhileItLives)
{
    GLInterface host;
    const GLStr name = GLStr::fromText("OSBInterface");
    {
        struct Osb : OSBInterface {
            using OSBInterface::OSBInterface;
            Qd::s32 sets = 0;
            void setOnScreenButton(Qd::s32, const OSBButtonState&) override { ++sets; }
            void getOnScreenButton(Qd::s32, OSBButtonState& out) override { out = OSBButtonState(); }
        } osb(&host);
        // Constructing the component on the host has already entered it under the name; its
        // destructor takes it out, as the check after the block shows.
        GLComponentInterface* found = host.findComponent(name);
        ASSERT_EQ(found, &osb);
        auto* shower = dynamic_cast<GLTableButtonShower*>(found);
        ASSERT_NE(shower, nullptr);
    }
    EXPECT_EQ(host.findComponent(name), nullptr);
    GLInterface* previous = glHost();
    // The layer joins whichever host is current when it is constructed, so the host is set first.
    // The previous one is restored at the end because this host is a local.
    glSetHost(&host);
    {
        GUI::cInGameGUILayer hud;
        EXPECT_EQ(host.findComponent(name), static_cast<GLComponentInterface*>(&hud));
        OSBButtonState b;
        // Set beforehand so that the 0 below proves the call wrote the state.
        b.enabled = 1;
        hud.getOnScreenButton(0, b);
        EXPECT_EQ(b.enabled, 0);
    }
    EXPECT_EQ(host.findComponent(name), nullptr);
    // Two layers of the name: the first answers; either one going leaves the
    // other in the map.
    {
        auto first = std::make_unique<GUI::cInGameGUILayer>();
        auto second = std::make_unique<GUI::cInGameGUILayer>();
        EXPECT_EQ(host.findComponent(name), static_cast<GLComponentInterface*>(first.get()));
        first.reset();
        EXPECT_EQ(host.findComponent(name), static_cast<GLComponentInterface*>(second.get()));
    }
    EXPECT_EQ(host.findComponent(name), nullptr);
    glSetHost(previous);
}

} // namespace

namespace {

struct FakeMeta : cMetaGameInfoLayer::Source {
    bool running = true;
    // With -1 there is no score limit, and the second label shows the time.
    Qd::s64 limit = -1;
    float remaining = 125.4f;
    bool MetaGameRunning() override { return running; }
    Qd::s64 PenaltyScore() override { return 500; }
    Qd::s64 ScoreLimit() override { return limit; }
    float RemainingSeconds() override { return remaining; }
    Qd::u16 DisplaySettings() override { return 24592; }
    bool DisplayFlag(Qd::s32 which) override { return which == 0; }
    // Returns the id with a %n mark, so a label shows both which text was asked for and the value
    // put in place of the mark.
    std::u16string Text(const char* id) override
    {
        const std::string s = std::string(id) + " %n";
        return std::u16string(s.begin(), s.end());
    }
};

TEST(HudMetaLabels, TimeLimitGamesShowMinutesAndSecondsThenTheScoreLimit)
{
    FakeMeta meta;
    cMetaGameInfoLayer labels;
    labels.SetSource(&meta);
    labels.ShowInfo();
    EXPECT_TRUE(labels.IsActive());
    EXPECT_TRUE(labels.visible);
    EXPECT_EQ(labels.labels[0], u"INGAME_PENALTY 500");
    // ShowInfo leaves the time blank; the first update fills it in.
    EXPECT_EQ(labels.labels[1], u"INGAME_TIMELIMIT ");
    labels.Update(kFrame);
    // 125.4 s loses its fraction: 125 is 2 * 60 + 5, shown as 02:05.
    EXPECT_EQ(labels.labels[1], u"INGAME_TIMELIMIT 02:05");
    // Once the remaining time is negative the label changes to the score limit and prints the -1
    // as it stands.
    meta.remaining = -0.6f;
    labels.Update(kFrame);
    EXPECT_EQ(labels.labels[1], u"INGAME_SCORELIMIT -1");
    // A remaining time that is not a number leads to the same label and does not reach the minutes
    // and seconds.
    meta.remaining = std::numeric_limits<float>::quiet_NaN();
    labels.Update(kFrame);
    EXPECT_EQ(labels.labels[1], u"INGAME_SCORELIMIT -1");
    // A score-limit game shows its limit once; without a running metagame
    // the labels stop.
    meta.limit = 20000;
    labels.ShowInfo();
    // No update is run here: ShowInfo writes a score limit itself.
    EXPECT_EQ(labels.labels[1], u"INGAME_SCORELIMIT 20000");
    meta.running = false;
    // The end of the metagame empties the label at the next update; the layer becomes inactive by
    // HideInfo.
    labels.Update(kFrame);
    EXPECT_TRUE(labels.labels[0].empty());
    labels.HideInfo();
    EXPECT_FALSE(labels.IsActive());
}

} // namespace
