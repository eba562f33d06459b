// The road's screens apart from their movies: the title's press by stage
// and state and its prompt language, the sign-in helper started once, the
// loading tips' order and the loading screen's hand-over (with the loader
// busy, the skin late, and a skin that never comes), the hot-seat player
// counts and the pause screen's rule-sheet prefix.
#include "game/menus/hotseat_screen.h"
#include "game/menus/loading_screen.h"
#include "game/menus/pause_screen.h"
#include "game/menus/signin_helper.h"
#include "game/menus/skin.h"
#include "game/menus/title_screen.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using Qd::qdStringFromText;

namespace {

struct FakeLoader {
    static bool& free()
    {
        static bool f = true;
        return f;
    }
    static std::vector<Qd::FlowObject*>& started()
    {
        static std::vector<Qd::FlowObject*> s;
        return s;
    }
    cLoadingHandOver saved = menuLoadingHandOver();
    FakeLoader()
    {
        free() = true;
        started().clear();
        menuLoadingHandOver().loaderFree = [] { return free(); };
        menuLoadingHandOver().start = [](Qd::FlowObject* f) { started().push_back(f); };
    }
    ~FakeLoader() { menuLoadingHandOver() = saved; }
};

} // namespace

TEST(RoadScreens, TheTitlePressCountsOnlyAtTheLoopAndASkippableStageIsCutShort)
{
    menuReleaseSigninHelper();
    cTitleScreen t;
    struct Case {
        Qd::s32 stage, state, stateAfter;
        bool helper;
    } cases[] = {
        {0, cTitleScreen::StatePlaying, cTitleScreen::StatePlaying, false},
        {2, cTitleScreen::StatePlaying, cTitleScreen::StatePlaying, false},
        {3, cTitleScreen::StatePlaying, cTitleScreen::StatePlaying, false},
        // The single frame after the loop started ignores the press.
        {4, cTitleScreen::StateLoopStarted, cTitleScreen::StateLoopStarted, false},
        {4, cTitleScreen::StateWaiting, cTitleScreen::StatePressed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        menuReleaseSigninHelper();
        t.stage = c.stage;
        t.state = c.state;
        t.Press();
        EXPECT_EQ(t.state, c.stateAfter);
        EXPECT_EQ(menuSigninHelper() != nullptr, c.helper);
    }
    menuReleaseSigninHelper();
}

TEST(RoadScreens, ASecondPressWhileTheHelperRunsStartsNoSecondHelper)
{
    menuReleaseSigninHelper();
    ASSERT_TRUE(menuStartSigninHelper());
    SigninHelperProcess* first = menuSigninHelper();
    EXPECT_FALSE(menuStartSigninHelper());
    EXPECT_EQ(menuSigninHelper(), first);
    // Once it has run through, the next press replaces it.
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    for (int i = 0; i < 20 && first->GetState() != PlatformLib::Process::StateFinished; ++i) {
        pm.TakeInPending();
        pm.StepProcesses(1.0 / 60.0);
    }
    ASSERT_EQ(first->GetState(), PlatformLib::Process::StateFinished);
    EXPECT_EQ(first->Name(), "SigninHelper");
    EXPECT_TRUE(menuStartSigninHelper());
    EXPECT_NE(menuSigninHelper(), first);
    menuReleaseSigninHelper();
}

TEST(RoadScreens, ThePromptPlaneFollowsThePlatformLanguageAndEnglishIsTheRest)
{
    const std::pair<const char*, const char*> cases[] = {
        {"fr-fr", "fr"}, {"es-es", "spa"}, {"de-de", "ger"}, {"it-it", "ita"},
        {"ja-jp", "eng"}, {"en-us", "eng"}, {"", "eng"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(cTitleScreen::LanguageSuffix(qdStringFromText(c.first)), c.second) << c.first;
}

TEST(RoadScreens, TheFiveTipsEachShowOnceInAnOrderAndTheRandomIndexStaysInRange)
{
    for (Qd::s32 n : {0, 1, 4, 5, 65535, 70000}) {
        for (int i = 0; i < 200; ++i) {
            Qd::s32 r = cLoadingScreen::RandomIndex(n);
            ASSERT_GE(r, 0);
            ASSERT_LE(r, std::max<Qd::s32>(0, std::min<Qd::s32>(n, 65535)));
        }
    }
    cLoadingScreen screen;
    for (int round = 0; round < 20; ++round) {
        screen.ShuffleTips();
        ASSERT_EQ(screen.tipCount, 5);
        std::set<Qd::s32> seen(screen.tipOrder, screen.tipOrder + 5);
        EXPECT_EQ(seen, (std::set<Qd::s32>{1, 2, 3, 4, 5}));
        EXPECT_EQ(screen.nextTip, 0);
        EXPECT_EQ(screen.tipCountdown, 0);
    }
    EXPECT_EQ(cLoadingScreen::TipId(1), "LOAD_TIP_01");
    EXPECT_EQ(cLoadingScreen::TipId(5), "LOAD_TIP_05");
}

TEST(RoadScreens, TheFlowWaitsForTheLoaderAndTheSkinAndAMissingSkinHoldsItBackOnlySoLong)
{
    FakeLoader loader;
    auto* flow = reinterpret_cast<Qd::FlowObject*>(0x1000);
    cLoadingScreen screen;
    // The skin of the requested table is in place: only the loader holds it.
    guiSetSkinTable(guiSkinState().loaded);
    ASSERT_TRUE(guiIsSkinCurrent());
    screen.SetPendingFlow(flow);
    FakeLoader::free() = false;
    EXPECT_FALSE(screen.TryHandOver(1.0f / 60.0f));
    EXPECT_TRUE(FakeLoader::started().empty());
    FakeLoader::free() = true;
    EXPECT_TRUE(screen.TryHandOver(1.0f / 60.0f));
    ASSERT_EQ(FakeLoader::started().size(), 1u);
    EXPECT_EQ(FakeLoader::started()[0], flow);
    EXPECT_EQ(screen.PendingFlow(), nullptr);
    EXPECT_FALSE(screen.TryHandOver(1.0f / 60.0f)) << "handed over once";

    // A skin that never arrives (a menu flow has no table of its own): the
    // flow waits just under the bound, then starts.
    const Qd::s32 before = guiSkinState().loaded;
    guiSetSkinTable(before + 7);
    ASSERT_FALSE(guiIsSkinCurrent());
    screen.SetPendingFlow(flow);
    int updates = 0;
    while (!screen.TryHandOver(1.0f / 60.0f) && updates < 10000)
        ++updates;
    EXPECT_GE(updates, static_cast<int>(cLoadingScreen::kSkinWaitLimit * 60.0f) - 2);
    EXPECT_LE(updates, static_cast<int>(cLoadingScreen::kSkinWaitLimit * 60.0f) + 2);
    EXPECT_TRUE(screen.skinWaitLogged);
    EXPECT_EQ(FakeLoader::started().size(), 2u);
    guiSetSkinTable(before);
}

TEST(RoadScreens, HotSeatIdsGiveTwoToFourPlayersAndTheRuleSheetPrefixIsUpperCase)
{
    EXPECT_EQ(cHotSeatScreen::PlayersOf(0), 2);
    EXPECT_EQ(cHotSeatScreen::PlayersOf(1), 3);
    EXPECT_EQ(cHotSeatScreen::PlayersOf(2), 4);
    EXPECT_EQ(cHotSeatScreen::PlayersOf(-5), 2);
    EXPECT_EQ(cHotSeatScreen::PlayersOf(9), 2);
    EXPECT_EQ(cPauseScreen::RuleSheetPrefix("demo"), "HTP_DEMO");
    EXPECT_EQ(cPauseScreen::RuleSheetPrefix(""), "HTP_");
}
