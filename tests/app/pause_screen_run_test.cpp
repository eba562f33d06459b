// The pause screen over the demo table in the game's window: the paused
// table shows through its shade (no panel of the backdrop beside the
// entries), and its options and achievements open their screens over it
// and come back to it.
#include "tests/support/needs_gl.h"
#include "menu_road.h"
#include "window_events.h"

#include "app/table_flow.h"
#include "engine/render/display_manager.h"
#include "game/menus/pause_menu.h"
#include "game/menus/multi_panel_screen.h"
#include "game/menus/pause_screen.h"
#include "gui/components/button_metro.h"
#include "gui/components/menu_button.h"
#include "gui/framework/render_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Qd;

namespace {

std::string nameOf(PureString s) { return s.data ? std::string(s.data, size_t(s.length)) : std::string(); }

struct PausedDemo {
    kvtest::WindowGame game;
    kvtest::MenuRoad road{&kvtest::pushSdlKey};
    cGUIPauseMenuObject* pause = nullptr;
    GpuImage playing;

    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    bool frame(GpuImage& out) { return game.renderer.device() && game.renderer.device()->readBackBuffer(out); }
    GUI::cGUIScreen* shown() const { return pause && pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr; }
    bool active(const char* name) const
    {
        GUI::cGUIScreen* c = shown();
        return c && c->IsActivePhase() && nameOf(c->Name()) == name;
    }
    cPauseScreen* entries() const
    {
        GUI::cGUIScreen* c = shown();
        return c ? dynamic_cast<cPauseScreen*>(c->handler) : nullptr;
    }
    // Plays the demo, keeps its last frame in play and pauses.
    bool pauseDemo()
    {
        if (!road.playDemoByKeys())
            return false;
        pause = dynamic_cast<cGUIPauseMenuObject*>(kvtest::MenuRoad::table()->pauseMenu());
        if (!pause)
            return false;
        settle(30);
        if (!frame(playing))
            return false;
        road.key(KeyEscape);
        if (!road.within([&] { return active("PauseScreen"); }, 300))
            return false;
        settle(45);
        return true;
    }
    // Down until the entry has the focus, then Enter (false when it never
    // comes).
    bool choose(GUI::cGUIComponent* entry, int rightSteps = 0)
    {
        auto focused = [&](GUI::cGUIComponent* c) { return c && (c->flags & cBasicGUIComponent::Focused); };
        cPauseScreen* e = entries();
        if (!e)
            return false;
        GUI::cGUIComponent* target = rightSteps ? e->lower[0] : entry;
        for (int i = 0; i < 8 && !focused(target); ++i) {
            road.key(KeyDown);
            settle(10);
        }
        for (int i = 0; i < rightSteps; ++i) {
            road.key(KeyRight);
            settle(10);
        }
        if (!focused(entry))
            return false;
        road.key(KeyEnter);
        return true;
    }
};

} // namespace

// The pause screen's shade over the paused table: each pixel of the window's
// right part (beside the entries, above the lower buttons) is the last frame
// in play under the shade's colour at its opacity; the kept picture of the
// paused table is that frame exactly, and goes when it may no longer be. It runs in a process of
// its own (app_pause_over_table): the table's look depends on nothing an
// earlier test left.
TEST(PauseScreenRun, ThePausedTableShowsThroughTheShade)
{
    PausedDemo d;
    if (!d.game.started)
        KV_GL_FAILED() << d.game.why;
    ASSERT_TRUE(d.pauseDemo()) << d.road.current();
    EXPECT_TRUE(d.pause->showsTable());
    GpuImage paused;
    ASSERT_TRUE(d.frame(paused));
    ASSERT_EQ(paused.width, d.playing.width);
    ASSERT_EQ(paused.height, d.playing.height);
    constexpr float kShade[3] = {0.02f, 0.03f, 0.1f};
    constexpr float kAlpha = 0.55f;
    constexpr int kTolerance = 12;
    size_t differ = 0, looked = 0;
    const u32 w = paused.width, h = paused.height;
    for (u32 y = h / 10; y < h * 8 / 10; y += 2)
        for (u32 x = w / 2 + w / 20; x < w * 95 / 100; x += 2) {
            const u32 a = d.playing.pixels[size_t(y) * w + x], b = paused.pixels[size_t(y) * w + x];
            ++looked;
            for (int c = 0; c < 3; ++c) {
                const float under = float(a >> (16 - 8 * c) & 0xFF);
                const float want = under * (1.0f - kAlpha) + kShade[c] * 255.0f * kAlpha;
                if (std::fabs(want - float(b >> (16 - 8 * c) & 0xFF)) > kTolerance) {
                    ++differ;
                    break;
                }
            }
        }
    EXPECT_LE(differ, looked / 50) << "of " << looked << " pixels, " << differ << " are not the shaded table";

    // The paused frames put the table's kept picture under the pause GUI,
    // or copy the GUI's own picture kept over it at rest: the same bytes as
    // the table and the GUI drawn, until a resize, a device reset or the
    // resume.
    GameFlowObject_Table* table = kvtest::MenuRoad::table();
    ASSERT_NE(table, nullptr);
    const TablePicture& picture = table->pausedPicture();
    auto copiedIsDrawn = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(picture.held());
        GpuImage whole, under, drawn;
        const s32 sceneCopies = GUI::guiRenderStats().sceneCopies;
        s32 copies = picture.copies();
        d.settle(1);
        EXPECT_EQ(GUI::guiRenderStats().sceneCopies, sceneCopies + 1);
        EXPECT_EQ(picture.copies(), copies) << "the GUI's picture covers the table's: it is not put";
        ASSERT_TRUE(d.frame(whole));
        GUI::guiEnableSceneCache(false);
        copies = picture.copies();
        d.settle(1);
        EXPECT_EQ(picture.copies(), copies + 1);
        ASSERT_TRUE(d.frame(under));
        table->keepPausedPicture(false);
        d.settle(1);
        ASSERT_TRUE(d.frame(drawn));
        EXPECT_EQ(picture.copies(), copies + 1);
        table->keepPausedPicture(true);
        GUI::guiEnableSceneCache(true);
        ASSERT_EQ(whole.width, drawn.width);
        EXPECT_TRUE(whole.pixels == drawn.pixels);
        EXPECT_TRUE(under.pixels == drawn.pixels);
        d.settle(8);
    };
    copiedIsDrawn("at rest");
    DisplayManager& dm = d.game.renderer.displayManager();
    const s32 w0 = dm.width, h0 = dm.height;
    ASSERT_TRUE(dm.setSize(w0 / 2, h0 / 2));
    EXPECT_FALSE(picture.held());
    d.settle(8);
    copiedIsDrawn("a smaller window");
    ASSERT_TRUE(d.frame(paused));
    EXPECT_EQ(paused.width, u32(w0 / 2));
    ASSERT_TRUE(dm.resizeBackBuffer(w0 / 2, h0 / 2));
    EXPECT_FALSE(picture.held());
    d.settle(8);
    copiedIsDrawn("after a device reset");
    ASSERT_TRUE(dm.setSize(w0, h0));
    d.settle(5);
    ASSERT_TRUE(picture.held());
    d.road.key(KeyEscape);
    ASSERT_TRUE(d.road.within([&] { return !d.pause->showsScreen(); }, 300));
    d.settle(1);
    EXPECT_FALSE(picture.held());
}

// Options, Achievements and Leaderboards open their screens on the pause
// menu's layer, over no backdrop panel of its own; Back comes to the pause
// screen again.
TEST(PauseScreenRun, OptionsAchievementsAndBoardsOpenOverThePauseAndComeBack)
{
    PausedDemo d;
    if (!d.game.started)
        KV_GL_FAILED() << d.game.why;
    ASSERT_TRUE(d.pauseDemo()) << d.road.current();
    struct Case {
        const char* screen;
        int rightSteps; // from Options along the lower row
    } cases[] = {{"OptionsScreen", 0}, {"TrophyScreen", 1}, {"LBScreen", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        cPauseScreen* e = d.entries();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(d.choose(c.rightSteps ? e->lower[c.rightSteps] : e->lower[0], c.rightSteps));
        ASSERT_TRUE(d.road.within([&] { return d.active(c.screen); }, 300)) << "shown: " << nameOf(d.shown() ? d.shown()->Name() : PureString());
        d.settle(30);
        EXPECT_FALSE(d.pause->showsTable()) << "the screen covers the table";
        // Nothing of a backdrop panel under it: no pixel of its gold band.
        GpuImage shown;
        ASSERT_TRUE(d.frame(shown));
        size_t band = 0;
        for (u32 p : shown.pixels)
            band += std::abs(int(p >> 16 & 0xFF) - 140) <= 6 && std::abs(int(p >> 8 & 0xFF) - 107) <= 6 &&
                    std::abs(int(p & 0xFF) - 31) <= 6;
        EXPECT_LT(band, 200u) << "pixels of a backdrop's band beside the screen";
        d.road.key(KeyBackspace);
        ASSERT_TRUE(d.road.within([&] { return d.active("PauseScreen"); }, 300)) << "back to the pause screen";
        d.settle(30);
    }
}

// The questions the pause screen asks start on the answer that keeps the
// game, and take Escape as their cancel: Enter on the operator-menu
// question's first focus and Escape on the restart question both leave the
// pause screen up and the game as it was.
TEST(PauseScreenRun, ItsQuestionsStartOnTheSafeAnswerAndTakeEscapeAsCancel)
{
    PausedDemo d;
    if (!d.game.started)
        KV_GL_FAILED() << d.game.why;
    ASSERT_TRUE(d.pauseDemo()) << d.road.current();
    struct Case {
        s32 entry;
        int key;
    } cases[] = {{cPauseScreen::IdOpMenu, KeyEnter}, {cPauseScreen::IdRestart, KeyEscape}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        cPauseScreen* e = d.entries();
        ASSERT_NE(e, nullptr);
        const s32 resumes = e->resumes;
        ASSERT_TRUE(d.choose(e->menu[c.entry]));
        ASSERT_TRUE(d.road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << "the question shows";
        d.settle(30);
        d.road.key(c.key);
        ASSERT_TRUE(d.road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300)) << "the key answers";
        d.settle(30);
        EXPECT_TRUE(d.active("PauseScreen")) << "the pause screen stays";
        EXPECT_EQ(e->resumes, resumes) << "play did not resume";
    }
}

// A question over the table in play takes Escape: it closes, and no pause
// screen opens under it.
TEST(PauseScreenRun, EscapeOnAQuestionInPlayClosesItAndOpensNoPause)
{
    PausedDemo d;
    if (!d.game.started)
        KV_GL_FAILED() << d.game.why;
    ASSERT_TRUE(d.road.playDemoByKeys()) << d.road.current();
    d.pause = dynamic_cast<cGUIPauseMenuObject*>(kvtest::MenuRoad::table()->pauseMenu());
    ASSERT_NE(d.pause, nullptr);
    d.settle(30);
    auto* box = new cGUIMsgBoxProcess(qdStringFromText("RESTARTGAME_REALLY"), 0, 1);
    box->AddButton(qdStringFromText("YES"), 0, nullptr, [](void*, cGUIMsgBoxProcess*) {});
    box->AddButton(qdStringFromText("GUI_NO"), 1, nullptr, [](void*, cGUIMsgBoxProcess*) {});
    ASSERT_TRUE(d.road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120));
    d.settle(30);
    d.road.key(KeyEscape);
    ASSERT_TRUE(d.road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300)) << "Escape answers";
    d.settle(30);
    EXPECT_EQ(d.shown(), nullptr) << "no pause screen under the question";
}

// From the pause screen's options, the settings and the controls open on the
// pause menu's layer (the settings without their graphics panel there) and
// Back leads to the options and to the pause screen again.
TEST(PauseScreenRun, TheOptionsOpenTheSettingsAndControlsOverThePause)
{
    PausedDemo d;
    if (!d.game.started)
        KV_GL_FAILED() << d.game.why;
    ASSERT_TRUE(d.pauseDemo()) << d.road.current();
    // The options list keeps its focus between visits: How to play, then
    // Controls, then Settings, one row down each time.
    for (const char* name : {"ControlsScreen", "SettingsScreen"}) {
        SCOPED_TRACE(name);
        cPauseScreen* e = d.entries();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(d.choose(e->lower[0]));
        ASSERT_TRUE(d.road.within([&] { return d.active("OptionsScreen"); }, 300));
        d.settle(30);
        d.road.key(KeyDown);
        d.settle(10);
        d.road.key(KeyEnter);
        ASSERT_TRUE(d.road.within([&] { return d.active(name); }, 600))
            << "shown: " << nameOf(d.shown() ? d.shown()->Name() : PureString());
        d.settle(30);
        if (auto* panels = dynamic_cast<cMETROMultiPanelScreen*>(d.shown()->handler); panels && name[0] == 'S') {
            const s32 graphics = 2;
            ASSERT_NE(panels->PanelAt(graphics), nullptr);
            EXPECT_TRUE(panels->PanelAt(graphics)->hidden) << "no graphics panel in the pause menu";
            for (int i = 0; i < 3; ++i) {
                d.road.key(KeyTab);
                d.settle(30);
                EXPECT_NE(panels->currentPanel, graphics);
            }
        }
        d.road.key(KeyBackspace);
        ASSERT_TRUE(d.road.within([&] { return d.active("OptionsScreen"); }, 600)) << "Back to the options";
        d.settle(20);
        d.road.key(KeyBackspace);
        ASSERT_TRUE(d.road.within([&] { return d.active("PauseScreen"); }, 600)) << "Back to the pause screen";
        d.settle(20);
    }
}
