// The Windows 8 style buttons and the online indicator on the fixture
// screen: the grey disabled tint that still clicks by key, the pointer's
// navigation sound, the focus events, the back button's icon, and the
// connection button and the indicator following the online layer's
// sign-in (a scripted online backend under the platform's services).
#include "game/meta/component_sources.h"
#include "gui/components/button_metro.h"
#include "gui/components/indicator.h"
#include "gui/framework/movie_nodes.h"
#include "os/online/online.h"
#include "os/window/key_codes.h"
#include "platform/online_players.h"
#include "platform/scripted/online_script.h"
#include "platform/platform.h"
#include "platform/system_service.h"
#include "tests/gui_components/kit/kit.h"

#include <gtest/gtest.h>

namespace {

using Qd::qdStringFromText;
using kit::kPadA;

std::string buttonPath(int i) { return "Root.Screen.Button" + std::to_string(i); }

template <class B> kit::ComponentScreen::Builder metroColumn(std::vector<B*>& out, int n = 4)
{
    return [&out, n](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        for (int i = 0; i < n; ++i)
            out.push_back(new B(group, movie, qdStringFromText(buttonPath(i).c_str()), 30 + i));
    };
}

cGUIQDPlaneNode* planeNode(const cGUIQDMovieNodeOwner& o) { return static_cast<cGUIQDPlaneNode*>(o.node); }

TEST(MetroButton, DisabledItGreysAndLeavesTheFocusYetTheConfirmKeyStillClicks)
{
    std::vector<cMETROButtonComponent*> b;
    kit::Run run(metroColumn(b));
    ASSERT_TRUE(run.ok()) << run.why();
    kit::ComponentScreen& s = run.screen();
    EXPECT_EQ(b[0]->tint, cMETROButtonComponent::kTintNormal);
    EXPECT_TRUE(b[0]->selection.node->IsShown());
    EXPECT_FALSE(b[1]->selection.node->IsShown());
    b[0]->Hook1(); // the group's disable hook
    EXPECT_EQ(b[0]->tint, cMETROButtonComponent::kTintDisabled);
    EXPECT_FALSE(b[0]->navigation.IsFocusable());
    s.events.clear();
    run.pressPad(kPadA);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{0, 30}})) << "the focused, disabled button";
    EXPECT_EQ(run.sounds.Count("gomb_megnyomas"), 1);
    // Focus moves past it and does not come back to it.
    run.pressKey(Qd::KeyDown);
    EXPECT_EQ(s.FocusedIndex(), 1);
    run.pressKey(Qd::KeyUp);
    EXPECT_EQ(s.FocusedIndex(), 1);
    b[0]->Hook2();
    EXPECT_EQ(b[0]->tint, cMETROButtonComponent::kTintNormal);
    run.pressKey(Qd::KeyUp);
    EXPECT_EQ(s.FocusedIndex(), 0);
}

TEST(MetroButton, ThePointerPlaysTheNavigationSoundOnceAndOnlyLosingTheFocusIsSilent)
{
    std::vector<cMETROButtonComponent*> b;
    kit::Run run(metroColumn(b));
    ASSERT_TRUE(run.ok()) << run.why();
    kit::ComponentScreen& s = run.screen();
    s.events.clear();
    float x = 0, y = 0;
    ASSERT_TRUE(run.NodePixel((buttonPath(2) + ".Area").c_str(), x, y));
    run.mouseTo(static_cast<Qd::s32>(x), static_cast<Qd::s32>(y));
    run.steps(3);
    EXPECT_EQ(run.sounds.Count("gomb_navigalas"), 1);
    EXPECT_EQ(s.FocusedIndex(), 2);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{1, 32}})) << "focus lost reports nothing";
    // Off and back onto the focused button: no sound.
    run.mouseTo(5, 5);
    run.steps(2);
    run.mouseTo(static_cast<Qd::s32>(x), static_cast<Qd::s32>(y));
    run.steps(2);
    EXPECT_EQ(run.sounds.Count("gomb_navigalas"), 1);
    // A tap clicks with the press sound.
    run.tap(x / 640, y / 360);
    EXPECT_EQ(s.events.back(), (kit::Event{0, 32}));
    EXPECT_EQ(run.sounds.Count("gomb_megnyomas"), 1);
}

TEST(MetroBackButton, TheIconShowsItsDefaultTextureWhileFocused)
{
    std::vector<cMETROBackButton*> b;
    kit::Run run(metroColumn(b, 2));
    ASSERT_TRUE(run.ok()) << run.why();
    EXPECT_EQ(planeNode(b[0]->backIcon)->mode, cGUIQDPlaneNode::kDefaultTexture);
    EXPECT_EQ(planeNode(b[1]->backIcon)->mode, cGUIQDPlaneNode::kOwnTexture);
    EXPECT_FALSE(b[0]->selection.IsBound()) << "the base's nodes stay empty";
    run.pressKey(Qd::KeyDown);
    EXPECT_EQ(planeNode(b[0]->backIcon)->mode, cGUIQDPlaneNode::kOwnTexture);
    EXPECT_EQ(planeNode(b[1]->backIcon)->mode, cGUIQDPlaneNode::kDefaultTexture);
    // Disable only changes the focusable flag here: nothing to grey.
    b[1]->Hook1();
    EXPECT_FALSE(b[1]->navigation.IsFocusable());
    EXPECT_FALSE(b[1]->icon.IsBound());
    EXPECT_FALSE(b[1]->caption.IsBound());
}

// The platform's services over a scripted backend, ended after the test.
struct Online {
    explicit Online(const char* plan)
    {
        Qd::OsScriptedConfig c;
        std::string error;
        EXPECT_TRUE(PlatformLib::ParseOnlineScript(plan, c, error)) << error;
        Qd::osOnlineInstall(Qd::osCreateScriptedOnline(c));
        PlatformLib::SteamSystem::Instance();
        PlatformLib::PlayerManager::Instance();
    }
    ~Online()
    {
        end<PlatformLib::PlayerManager>();
        end<PlatformLib::SteamSystem>();
        Qd::osOnlineInstall(nullptr);
    }
    template <class T> static void end()
    {
        T* s = T::Existing();
        if (!s)
            return;
        PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
        s->Terminate();
        for (int i = 0; i < 100 && pm.IndexOfRunning(s) >= 0; ++i) {
            pm.TakeInPending();
            pm.StepProcesses(0.0);
        }
        s->Shutdown();
    }
};

Qd::s32 activeLoginState()
{
    PlatformLib::PlayerBase* p = PlatformLib::PlayerManager::Instance()->GetActivePlayer();
    return p ? p->LoginState() : -1;
}

TEST(OnlineIndicators, TheyFollowTheOnlineLayersSignIn)
{
    Online online("PersonaName = \"Ann\"\nLogonToggles = [40]\n");
    // The picture comes from the avatar cache, as the program installs it.
    metaInstallComponentSources();
    std::vector<cMETROConnectionIndicatorButton*> b;
    cMETROOnlineStateIndicator* indicator = nullptr;
    kit::Run run([&](kit::ComponentScreen& s, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        metroColumn(b, 1)(s, movie, group);
        indicator = new cMETROOnlineStateIndicator(group, movie, qdStringFromText("Root.Screen.Indicator"), 40);
    });
    ASSERT_TRUE(run.ok()) << run.why();
    cGUIQDPlaneNode* icon = planeNode(b[0]->icon);
    // Not signed in yet when the screen comes up.
    if (activeLoginState() != PlatformLib::SignedIn) {
        EXPECT_EQ(icon->givenTexture, &b[0]->off);
        EXPECT_NE(indicator->state, cMETROOnlineStateIndicator::SignedIn);
        EXPECT_NE(kit::TextOf(indicator->text), "Ann");
    }
    // The first step out of "not signed in" shows "signing in".
    ASSERT_GT(run.stepUntil([&] { return activeLoginState() == PlatformLib::SigningIn; }), -1);
    run.step();
    EXPECT_EQ(indicator->state, cMETROOnlineStateIndicator::SigningIn);
    EXPECT_EQ(kit::TextOf(indicator->text), "Signing in...");
    // Signed in: within one update the icon and the name follow.
    ASSERT_GT(run.stepUntil([&] { return activeLoginState() == PlatformLib::SignedIn; }), 0);
    run.step();
    EXPECT_EQ(icon->givenTexture, &b[0]->on);
    EXPECT_EQ(indicator->state, cMETROOnlineStateIndicator::SignedIn);
    EXPECT_EQ(kit::TextOf(indicator->text), "Ann");
    EXPECT_TRUE(indicator->avatar.sharedData != nullptr) << "the avatar asked of the cache";
    // The backend logs the user off: back to signing in.
    ASSERT_GT(run.stepUntil([&] { return activeLoginState() == PlatformLib::SigningIn; }), 0);
    run.step();
    EXPECT_EQ(icon->givenTexture, &b[0]->off);
    EXPECT_EQ(indicator->state, cMETROOnlineStateIndicator::SigningIn);
    EXPECT_EQ(indicator->avatar.sharedData, nullptr);
}

TEST(OnlineIndicators, OnlyATapOnThePictureAreaAsksForTheSignIn)
{
    cMETROOnlineStateIndicator* indicator = nullptr;
    kit::Run run([&](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        indicator = new cMETROOnlineStateIndicator(group, movie, qdStringFromText("Root.Screen.Indicator"), 40);
    });
    ASSERT_TRUE(run.ok()) << run.why();
    EXPECT_EQ(kit::TextOf(indicator->text), "Not signed in") << "no online layer: not signed in";
    float x = 0, y = 0;
    ASSERT_TRUE(run.NodePixel("Root.Screen.Indicator.TextArea", x, y));
    run.touchDown(x / 640, y / 360);
    EXPECT_NE(indicator->touch.capturedTouch, -1) << "the name's area takes the touch";
    run.touchUp();
    EXPECT_EQ(indicator->signInRequests, 0);
    ASSERT_TRUE(run.NodePixel("Root.Screen.Indicator.Area", x, y));
    run.tap(x / 640, y / 360);
    EXPECT_EQ(indicator->signInRequests, 1);
    run.pressPad(kPadA);
    EXPECT_EQ(indicator->signInRequests, 2);
    EXPECT_TRUE(run.screen().events.empty() || run.screen().events.back().kind != 0) << "no click is reported";
}

} // namespace
