// The table's operator menu in the game's own window, by keys: the pause
// screen's entry opens it under the operator-menu overlay (the GUI's
// "OpMenuLayer" on the table's own icons), Backspace asks whether to leave
// and Return says yes, also when a long frame runs two table steps on one
// window pump; the HUD hides under the pause screen and comes back with
// play.
#include "menu_road.h"
#include "window_events.h"

#include "app/table_game_host.h"
#include "app/engine_start.h"
#include "app/render_gl.h"
#include "os/window/window.h"
#include "app/table_hud.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "gui/components/plane_button.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/message_box.h"
#include "gui/framework/overlay_opmenu.h"
#include "engine/scene/model/model.h"
#include "table/scene/play_table.h"
#include "table/service/menu.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

void opMenuPushMouse(int x, int y, bool down)
{
    kvtest::pushSdlMotion(x, y);
    kvtest::pushSdlButton(x, y, down);
}

// The game in its window with an OpenGL context (the played table's HUD
// and overlay come with the display's device), started on its menus.
struct OpMenuGame : kvtest::WindowGame {
    kvtest::MenuRoad road{&kvtest::pushSdlKey};
    void settle(int n, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < n; ++i)
            appFrame(dt);
    }
    // A key tapped in one frame of dt (above 0.025 s: two table steps).
    void key(int code, float dt)
    {
        kvtest::pushSdlKey(code, true);
        appFrame(dt);
        kvtest::pushSdlKey(code, false);
        appFrame(dt);
    }
};

cOpMenuModeLayer* overlayLayer()
{
    GUI::cGUILayer* l = GUI::guiInstance().FindLayer(qdStringFromText("OpMenuLayer"));
    if (!l)
        return nullptr;
    l->Release();
    return l->GetClassRTI()->IsA(cOpMenuModeLayer::GetStaticClassRTI()) ? static_cast<cOpMenuModeLayer*>(l) : nullptr;
}

} // namespace

TEST(OperatorMenuRoad, KeysLeaveTheOperatorMenuAgainAndTheHudHidesUnderThePauseScreen)
{
    OpMenuGame run;
    if (!run.haveData)
        KV_NO_GAME_DATA();
    if (!run.started)
        KV_GL_FAILED() << run.why;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(road.playDemoByKeys()) << "current screen: " << road.current();
    cGUIPauseMenuObject* pause = dynamic_cast<cGUIPauseMenuObject*>(road.table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    auto* play = dynamic_cast<TablePlayer*>(road.table()->table(0));
    ASSERT_NE(play, nullptr);
    GLTable* logic = play->logicTable();
    ASSERT_NE(logic, nullptr);
    auto* menu = dynamic_cast<OperatorMenu*>(logic->operatorMenu);
    ASSERT_NE(menu, nullptr) << "the demo table has an operator menu";
    cOpMenuModeLayer* overlay = overlayLayer();
    ASSERT_NE(overlay, nullptr) << "the GUI's start-up file makes the overlay";
    EXPECT_NE(overlay->GetProgram(), nullptr) << "the played table drives the overlay";
    EXPECT_FALSE(overlay->IsActive());
    GUI::cInGameGUILayer& hud = appTableHost(*play).hud();
    run.settle(30);
    EXPECT_NE(hud.shown, -1) << "the HUD shows over play";

    auto pauseScreen = [&]() -> cPauseScreen* {
        GUI::cGUIScreen* s = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return s && s->IsActivePhase() && pause->IsShowingScreen() ? dynamic_cast<cPauseScreen*>(s->handler) : nullptr;
    };
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return pauseScreen() != nullptr; }, 300));
    EXPECT_EQ(hud.shown, -1) << "the pause screen hides the HUD";
    run.settle(60);
    // Resume, Statistics, OpMenu going down; its warning starts on
    // "MBCANCEL", Left reaches "CONTINUE".
    road.key(KeyDown);
    run.settle(10);
    road.key(KeyDown);
    run.settle(10);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << "the warning is up";
    run.settle(30);
    road.key(KeyLeft);
    run.settle(10);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([&] { return !pause->IsShowingScreen(); }, 300)) << "play resumes under the menu";
    run.settle(5);
    EXPECT_NE(hud.shown, -1) << "the HUD is back with play";
    ASSERT_TRUE(logic->inMenuInputMode());
    ASSERT_TRUE(menu->hasOpenPage());
    EXPECT_TRUE(overlay->IsActive()) << "the menu's input mode shows the overlay";
    for (GUI::cGUIComponent* c : overlay->components) {
        auto* b = dynamic_cast<cGUIQDPlaneButton*>(c);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->IsActive());
        ASSERT_NE(b->plane, nullptr) << "bound to the table model's icon";
        EXPECT_TRUE(b->plane->visible);
    }
    run.settle(20);

    // A click on the table's ok icon enters, one on its cancel icon goes back.
    auto click = [&](const char* nodeName) {
        Fp::Space* node = play->playTable()->tableModel()->findNode(qdStringFromText(nodeName));
        ASSERT_NE(node, nullptr) << nodeName;
        const CameraView view = play->scene().cameraView();
        const s32 w = run.renderer.displayManager().width, h = run.renderer.displayManager().height;
        const float aspect = float(w) / float(h);
        Fp::PerspectiveCamera camera;
        camera.setLocalMatrix(view.matrix);
        camera.setProjection(2.0f * std::atan(std::tan(view.fov * 0.5f) * aspect), aspect, view.zNear, view.zFar);
        const Matrix_float& at = node->getWorldMatrix();
        const Point3_float ndc = camera.projectWorldPoint(at.m[3][0], at.m[3][1], at.m[3][2]);
        const int x = int(0.5f * (ndc.x + 1.0f) * float(w)), y = int(0.5f * (1.0f - ndc.y) * float(h));
        ASSERT_TRUE(x > 0 && x < w && y > 0 && y < h) << nodeName << " is on the screen";
        opMenuPushMouse(x, y, true);
        run.settle(2);
        opMenuPushMouse(x, y, false);
        run.settle(10);
    };
    GUIParent* top = menu->focused;
    ASSERT_NE(top, nullptr);
    // The overlay takes the GUI's keyboard through the holder's dispatcher
    // root and follows the pause menu's input kind.
    GUI::cGUIKeyboardEventDispatcher* root = GUI::guiInstance().ParamHolder()->GetKeyboardRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FindHandler(cOpMenuModeLayer::kKeyboardHandlerId), &overlay->keyboard);
    EXPECT_TRUE(overlay->Subscribed());
    EXPECT_EQ(overlay->inputKind, pause->CurrentInputKind());
    pause->SetInputKind(1);
    EXPECT_EQ(overlay->inputKind, 1);
    click("rectangle_icon_ok");
    EXPECT_EQ(menu->focused, top) << "input kind 1: the icons stay in sight and ignore taps";
    pause->SetInputKind(0);
    click("rectangle_icon_ok");
    ASSERT_NE(menu->focused, nullptr);
    EXPECT_EQ(std::string(menu->focused->name.text, size_t(menu->focused->name.length)), "OpAudits")
        << "the ok icon enters the main page's first entry";
    click("rectangle_icon_cancel");
    EXPECT_EQ(menu->focused, top) << "the cancel icon goes back";

    // Return on the main page opens its first entry (the audits) and no
    // more: the overlay's poll of the plunger key adds no second press.
    GUIParent* mainPage = menu->focused;
    ASSERT_NE(mainPage, nullptr);
    road.key(KeyEnter);
    run.settle(10);
    ASSERT_NE(menu->focused, nullptr);
    EXPECT_EQ(std::string(menu->focused->name.text, size_t(menu->focused->name.length)), "OpAudits")
        << "one press enters one page";
    road.key(KeyBackspace);
    run.settle(10);
    EXPECT_EQ(menu->focused, mainPage) << "one press goes back one page";

    // Long frames: each runs two table steps.
    const float longFrame = 0.04f;
    run.key(KeyBackspace, longFrame);
    run.settle(10, longFrame);
    ASSERT_TRUE(menu->hasOpenPage());
    EXPECT_NE(dynamic_cast<GUIQuestion*>(menu->focused), nullptr) << "back from the main page asks whether to leave";
    run.key(KeyEnter, longFrame);
    run.settle(10, longFrame);
    EXPECT_FALSE(menu->hasOpenPage()) << "yes leaves the operator menu";
    EXPECT_FALSE(logic->inMenuInputMode());
    run.settle(5);
    EXPECT_FALSE(overlay->IsActive()) << "the overlay goes with the menu's input mode";
    EXPECT_EQ(root->FindHandler(cOpMenuModeLayer::kKeyboardHandlerId), nullptr) << "and gives the keyboard back";
    EXPECT_FALSE(overlay->Subscribed());
    for (GUI::cGUIComponent* c : overlay->components) {
        auto* b = static_cast<cGUIQDPlaneButton*>(c);
        EXPECT_FALSE(b->plane && b->plane->visible);
    }
}
