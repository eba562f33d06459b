// The road of play with the mouse, in the game's own window (SDL's offscreen
// driver unless a display is set): mouse events pushed into SDL's queue, as
// a player's mouse makes them, click the title, the demo table's icon in the
// collection, the table screen's single game and the pause screen's resume; a game played to its game over; the result
// screen's main-menu button leads back to the collection. A point to click
// is the node's centre projected with the camera the layer draws with.
#include "menu_road.h"
#include "window_events.h"

#include "app/engine_start.h"
#include "app/render_gl.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "game/menus/collection_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/result_screen.h"
#include "game/menus/table_screen.h"
#include "gui/components/button_metro.h"
#include "gui/components/collection_grid.h"
#include "gui/components/menu_button.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/touch_handlers.h"
#include "logic/table/gl_table.h"
#include "os/window/window.h"
#include "tests/support/needs.h"
#include "tests/support/needs_gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

// The game in an OpenGL window, started on its menus.
struct MouseGame : kvtest::WindowGame {
};

struct MousePixel {
    int x = -1;
    int y = -1;
    bool onScreen() const { return x >= 0 && y >= 0; }
};

// The window pixel of a movie node's centre as the camera draws it; off the
// screen (-1) when the node has no rectangle or falls outside.
MousePixel mousePixelOf(cGUIQDMovieNode* node, Fp::Camera* camera)
{
    MousePixel p;
    Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(node);
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!r || !camera || !h)
        return p;
    const Point3_float w = r->getWorldMatrix().transformPoint(Point3_float(0.0f, 0.0f, 0.0f));
    const Point3_float ndc = camera->projectWorldPoint(w.x, w.y, w.z);
    if (!(ndc.x > -1.0f && ndc.x < 1.0f && ndc.y > -1.0f && ndc.y < 1.0f))
        return p;
    p.x = static_cast<int>((ndc.x + 1.0f) * 0.5f * static_cast<float>(h->GetDisplayWidth()));
    p.y = static_cast<int>((1.0f - ndc.y) * 0.5f * static_cast<float>(h->GetDisplayHeight()));
    return p;
}

struct MouseRoad : kvtest::MenuRoad {
    MouseRoad() : kvtest::MenuRoad(&kvtest::pushSdlKey) {}
    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Moves there, rests, presses and lets go a frame later.
    void click(MousePixel p)
    {
        kvtest::pushSdlMotion(p.x, p.y);
        settle(3);
        kvtest::pushSdlButton(p.x, p.y, true);
        frame();
        kvtest::pushSdlButton(p.x, p.y, false);
        settle(2);
    }
    // A press and release that both land within one frame.
    void tap(MousePixel p)
    {
        kvtest::pushSdlMotion(p.x, p.y);
        kvtest::pushSdlButton(p.x, p.y, true);
        kvtest::pushSdlButton(p.x, p.y, false);
        settle(2);
    }
    static Fp::Camera* menuCamera()
    {
        cTEVScreenLayer* l = layer();
        return l ? l->GUICamera() : nullptr;
    }
};

template <class H> H* mouseActiveHandler(cTEVScreenLayer* layer)
{
    GUI::cGUIScreen* s = layer ? layer->CurrentScreen() : nullptr;
    return s && s->IsActivePhase() ? dynamic_cast<H*>(s->handler) : nullptr;
}

bool mouseRoadData() { return fs::exists("data_steam/tables/demo.qdp") && fs::exists("data_steam/game_cfg.qdp"); }

} // namespace

TEST(MouseRoad, TheMouseLeadsFromTheTitleThroughPlayPauseAndTheResultBackToTheCollection)
{
    if (!mouseRoadData())
        KV_NO_GAME_DATA();
    MouseGame game;
    if (!game.haveData)
        KV_NO_GAME_DATA();
    if (!game.started)
        KV_GL_FAILED() << game.why;
    MouseRoad road;
    int w = 0, h = 0;
    ASSERT_TRUE(road.titleWaiting()) << road.current();
    ASSERT_NE(game.renderer.display(), nullptr);
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(game.renderer.display()->clientWidth() > 0);
    w = holder->GetDisplayWidth();
    h = holder->GetDisplayHeight();
    EXPECT_EQ(w, game.renderer.display()->clientWidth()) << "touch rays use the window's size";
    EXPECT_EQ(h, game.renderer.display()->clientHeight());

    // The title: a click tapped within one frame goes on.
    road.tap(MousePixel{w / 2, h / 2});
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) << road.current();

    // The collection's start messages are answered as focusDemo does; then
    // the demo table's icon is clicked.
    for (int i = 0; i < 4 && road.framesWithin([] { return cGUIMsgBoxLayer::BoxShown(); }, 30); ++i) {
        road.settle(30);
        road.key(KeyEscape);
        if (!road.framesWithin([] { return !cGUIMsgBoxLayer::BoxShown(); }, 30))
            road.key(KeyEnter);
        road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 60);
    }
    auto* collection = road.handler<cCollectionScreen>("CollectionScreen");
    ASSERT_NE(collection, nullptr);
    ASSERT_NE(collection->grid, nullptr);
    cCollectionIconComponent* demo = nullptr;
    for (Qd::s32 i = 0; i < collection->grid->visibleCount && i < collection->grid->IconCount(); ++i) {
        cCollectionIconComponent* icon = collection->grid->Icon(i);
        cTableInfoBase* t = icon ? tableCatalogFindById(icon->tableId) : nullptr;
        const bool installed = t && t->IsInstalled();
        if (t)
            tableInfoRelease(t);
        if (installed) {
            demo = icon;
            break;
        }
    }
    ASSERT_NE(demo, nullptr) << "the collection shows the demo table";
    road.settle(30);
    const MousePixel demoPixel = mousePixelOf(demo->area.node, MouseRoad::menuCamera());
    ASSERT_TRUE(demoPixel.onScreen());
    road.click(demoPixel);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << road.current();

    // The table screen: the pointer over the second entry focuses it; the
    // first one clicked plays the table.
    auto* tableScreen = road.handler<cTableScreen>("TableScreen");
    ASSERT_NE(tableScreen, nullptr);
    road.settle(60);
    for (Qd::s32 i = 0; i < cTableScreen::kButtons; ++i) {
        ASSERT_NE(tableScreen->icons[i].engineTexture, nullptr) << "icon " << i << " is loaded";
        EXPECT_EQ(tableScreen->buttons[i]->iconTexture.engineTexture, tableScreen->icons[i].engineTexture)
            << "entry " << i << " shows its own icon";
    }
    const MousePixel second = mousePixelOf(tableScreen->buttons[1]->area.node, MouseRoad::menuCamera());
    ASSERT_TRUE(second.onScreen());
    kvtest::pushSdlMotion(second.x, second.y);
    road.settle(3);
    EXPECT_EQ(tableScreen->navigation.focusedNode, &tableScreen->buttons[1]->navigation) << "hover focuses";
    const MousePixel single = mousePixelOf(tableScreen->buttons[0]->area.node, MouseRoad::menuCamera());
    ASSERT_TRUE(single.onScreen());
    road.click(single);
    ASSERT_TRUE(road.untilWork([] { return kvtest::MenuRoad::table() != nullptr; }, 1200)) << road.current();
    auto* pause = dynamic_cast<cGUIPauseMenuObject*>(kvtest::MenuRoad::table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    road.settle(60);

    // The pause key pauses (the HUD's pause icon takes presses only with
    // the profile's touch controls on); the pause screen's resume entry,
    // clicked, resumes.
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return mouseActiveHandler<cPauseScreen>(pause->screenLayer) != nullptr; }, 300));
    cPauseScreen* pauseScreen = mouseActiveHandler<cPauseScreen>(pause->screenLayer);
    road.settle(60);
    const MousePixel resume = mousePixelOf(pauseScreen->menu[cPauseScreen::IdResume]->area.node, pause->screenLayer->GUICamera());
    ASSERT_TRUE(resume.onScreen());
    const Qd::s32 resumes = pauseScreen->resumes;
    road.click(resume);
    EXPECT_TRUE(road.within([&] { return !pause->IsShowingScreen(); }, 120));
    EXPECT_EQ(pauseScreen->resumes, resumes + 1);

    // A game to its game over: Return starts it, a full plunger pull
    // launches each ball, nobody flips.
    road.settle(30);
    road.key(KeyEnter);
    cSingleResultScreen* result = nullptr;
    auto resultShown = [&] {
        return (result = mouseActiveHandler<cSingleResultScreen>(pause->screenLayer)) != nullptr;
    };
    // 40 balls at least, and more until the clock's deadline: the result
    // waits on the game's saves and uploads.
    kvtest::stepUntilAtLeast(
        resultShown,
        [&] {
            kvtest::pushSdlKey(KeySpace, true);
            road.settle(30);
            kvtest::pushSdlKey(KeySpace, false);
            road.framesWithin(resultShown, 300);
        },
        40);
    ASSERT_NE(result, nullptr) << "no result screen after the game";
    ASSERT_TRUE(road.untilWork([&] { return result->stepsBuilt; }, 600));
    ASSERT_NE(result->Board(), nullptr) << "the result screen shows the board";
    road.settle(60);

    // The result screen's main-menu button leaves for the collection.
    cMETROButtonComponent* mainMenu = nullptr;
    for (GUI::cGUIComponent* c : result->group->children)
        if (auto* b = dynamic_cast<cMETROButtonComponent*>(c); b && b->id == cSingleResultScreen::MainMenuButton)
            mainMenu = b;
    ASSERT_NE(mainMenu, nullptr);
    const MousePixel leave = mousePixelOf(mainMenu->area.node, pause->screenLayer->GUICamera());
    ASSERT_TRUE(leave.onScreen());
    road.click(leave);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 1800)) << road.current();
    pause->exitsStarted = 0;
}
