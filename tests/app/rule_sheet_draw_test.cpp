// The rule sheet from the pause screen, in the game's window (the offscreen
// driver, or the X server Xvfb gives): the table guide's window rectangle
// gets the table's scene, drawn inside it and nowhere else.
#include "game_run.h"
#include "menu_road.h"

#include "app/table_flow.h"
#include "game/menus/guide_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "gui/components/menu_button.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;

namespace rule_sheet_draw {

using Run = kvtest::GameRun;

using kvtest::pauseScreenHandler;

bool backBuffer(Run& run, GpuImage& image)
{
    return run.renderer.device() && run.renderer.device()->readBackBuffer(image) && image.width > 0;
}

// The share of pixels inside and outside the rectangle that differ.
void differences(const GpuImage& a, const GpuImage& b, const s32 rect[4], double& inside, double& outside)
{
    long in = 0, inDiff = 0, out = 0, outDiff = 0;
    for (u32 y = 0; y < a.height && y < b.height; ++y)
        for (u32 x = 0; x < a.width && x < b.width; ++x) {
            const bool within = s32(x) >= rect[0] + 1 && s32(x) < rect[0] + rect[2] - 1 && s32(y) >= rect[1] + 1 &&
                                s32(y) < rect[1] + rect[3] - 1;
            const bool edge = !within && s32(x) >= rect[0] - 1 && s32(x) <= rect[0] + rect[2] &&
                              s32(y) >= rect[1] - 1 && s32(y) <= rect[1] + rect[3];
            if (edge)
                continue;
            const bool differs = (a.at(x, y) & 0xFFFFFFu) != (b.at(x, y) & 0xFFFFFFu);
            (within ? in : out) += 1;
            (within ? inDiff : outDiff) += differs ? 1 : 0;
        }
    inside = in ? double(inDiff) / double(in) : 0.0;
    outside = out ? double(outDiff) / double(out) : 0.0;
}

void theTableIsDrawnInTheGuidesWindow()
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_rule_sheet_draw_");
    {
        Run run(home);
        if (!run.started)
            KV_GL_FAILED() << osWindowLastError();
        kvtest::MenuRoad& road = run.road;
        ASSERT_NO_FATAL_FAILURE(kvtest::titleToDemoTable(run));

        road.key(KeyEscape);
        ASSERT_TRUE(road.within([] { return pauseScreenHandler<cPauseScreen>() != nullptr; }, 300));
        run.settle(30);
        // Under the pause screen the still table's picture is kept; the
        // guide draws the table in its window instead, and back on the pause
        // screen the picture is kept again.
        ASSERT_NE(kvtest::MenuRoad::table(), nullptr);
        const TablePicture& picture = kvtest::MenuRoad::table()->pausedPicture();
        EXPECT_TRUE(picture.held());
        cPauseScreen* screen = pauseScreenHandler<cPauseScreen>();
        auto focused = [&] {
            return screen->menu[cPauseScreen::IdRuleSheet] && screen->menu[cPauseScreen::IdRuleSheet]->IsFocused();
        };
        for (int i = 0; i < 8 && !focused(); ++i) {
            road.key(KeyDown);
            run.settle(10);
        }
        ASSERT_TRUE(focused());
        road.key(KeyEnter);
        ASSERT_TRUE(road.within([] { return pauseScreenHandler<cTableGuideScreen>() != nullptr; }, 300)) << road.current();
        run.settle(60);

        cGUIPauseMenuObject* pause = kvtest::pauseMenu();
        s32 rect[4] = {};
        ASSERT_TRUE(pause->tableViewport(rect)) << "the guide's window rectangle reaches the pause menu";
        ASSERT_GT(rect[2], 8);
        ASSERT_GT(rect[3], 8);
        GpuImage withTable;
        ASSERT_TRUE(backBuffer(run, withTable));

        // The same frame without the table behind the guide.
        pause->tableBehindMenu = 0;
        pause->tableViewportAllowed = 0;
        run.settle(2);
        GpuImage without;
        ASSERT_TRUE(backBuffer(run, without));
        pause->tableBehindMenu = 1;
        pause->tableViewportAllowed = 1;
        double inside = 0, outside = 0;
        differences(withTable, without, rect, inside, outside);
        EXPECT_GT(inside, 0.25) << "the table shows inside the window";
        EXPECT_LT(outside, 0.02) << "and nowhere else";
        EXPECT_FALSE(picture.held());
        road.key(KeyBackspace);
        ASSERT_TRUE(road.within([] { return pauseScreenHandler<cPauseScreen>() != nullptr; }, 300)) << road.current();
        run.settle(30);
        EXPECT_TRUE(picture.held());
        run.end();
    }
    osOnlineInstall(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
}

} // namespace rule_sheet_draw

TEST(RuleSheetDraw, TheTableIsDrawnInsideTheGuidesWindowOnly) { rule_sheet_draw::theTableIsDrawnInTheGuidesWindow(); }
