// The GUI's opaque draws sorted after blended ones and moved into the
// leading front-to-back run, in the game's OpenGL window: over a road
// through the title and the collection with its carousel moving, every
// frame's scene drawn with the moves is the scene drawn in the sorted order,
// byte for byte.
#include "menu_road.h"
#include "window_events.h"

#include "app/render_gl.h"
#include "gui/framework/gui.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/render_pass.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

using namespace Qd;

namespace {

struct OrderGame : kvtest::WindowGame {
    kvtest::MenuRoad road{&kvtest::pushSdlKey};
    int compared = 0, differing = 0;
    // Draws the moved order moved, over all frames compared (none moved: the
    // comparison tested nothing); and any the sorted order moved.
    int moved = 0, movedUnsorted = 0;
    std::string first;

    // The GUI scene of this frame drawn again over the cleared back buffer,
    // the game not stepped, every draw sent (no kept picture).
    GpuImage sceneDrawn(bool hoist)
    {
        GUI::guiEnableSceneCache(false);
        GUI::guiEnableOpaqueHoist(hoist);
        GUI::guiBeginRenderPass(0);
        EXPECT_TRUE(GUI::guiClearTarget());
        GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
        GUI::cGUISceneContext* scene = h ? h->GetGUIScene() : nullptr;
        EXPECT_TRUE(scene && GUI::guiDrawScene(*scene, 0));
        GUI::guiApplyPostProcess();
        GpuImage image;
        EXPECT_TRUE(renderer.device() && renderer.device()->readBackBuffer(image));
        GUI::guiEnableOpaqueHoist(true);
        GUI::guiEnableSceneCache(true);
        return image;
    }
    void compare()
    {
        const int before = GUI::guiRenderStats().hoistedDraws;
        const GpuImage withMoves = sceneDrawn(true);
        const int between = GUI::guiRenderStats().hoistedDraws;
        const GpuImage sorted = sceneDrawn(false);
        moved += between - before;
        movedUnsorted += GUI::guiRenderStats().hoistedDraws - between;
        ++compared;
        if (withMoves.width == sorted.width && withMoves.height == sorted.height && withMoves.pixels == sorted.pixels)
            return;
        if (differing++ == 0)
            first = "frame " + std::to_string(compared) + " on " + kvtest::MenuRoad::current();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            road.frame();
            compare();
        }
    }
    void key(int code)
    {
        kvtest::pushSdlKey(code, true);
        frames(1);
        kvtest::pushSdlKey(code, false);
        frames(1);
    }
};

} // namespace

TEST(DrawOrder, TheMovedOpaqueDrawsGiveTheSortedOrdersPictureEveryFrame)
{
    OrderGame g;
    if (!g.haveData)
        KV_NO_GAME_DATA();
    if (!g.started)
        KV_GL_FAILED() << g.why;
    ASSERT_TRUE(g.road.titleWaiting());
    g.frames(20);
    g.key(KeyEnter);
    // The transition to the collection, compared on every frame.
    for (int i = 0; i < 600 && !kvtest::MenuRoad::active("CollectionScreen"); ++i)
        g.frames(1);
    ASSERT_TRUE(kvtest::MenuRoad::active("CollectionScreen"));
    g.frames(30);
    // Its start messages answered, then the carousel stepped both ways.
    ASSERT_TRUE(g.road.focusDemo());
    g.frames(20);
    for (int i = 0; i < 2; ++i) {
        g.key(KeyRight);
        g.frames(30);
        g.key(KeyLeft);
        g.frames(30);
    }
    EXPECT_GT(g.compared, 150);
    EXPECT_GT(g.moved, 0) << "no draw was moved: the pictures compared are one order";
    EXPECT_EQ(g.movedUnsorted, 0);
    EXPECT_EQ(g.differing, 0) << "of " << g.compared << " frames; the first: " << g.first;
}
