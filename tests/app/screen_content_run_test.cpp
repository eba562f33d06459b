// What the menus' screens show, through the game's own frame in its own
// window (SDL's offscreen driver without a display), keys pushed as the
// window's events: the collection's tiles carry their tables' pictures and
// the installed table's name, the focused tile its frame; the table screen
// names its table.
#include "menu_road.h"
#include "window_events.h"

#include "engine/material/effect_material.h"
#include "game/menus/collection_screen.h"
#include "game/menus/table_screen.h"
#include "gui/components/collection_grid.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/catalogue/table_catalogue.h"

#include <gtest/gtest.h>


using namespace Qd;

namespace {

std::string narrow(const std::vector<u16>& t) { return std::string(t.begin(), t.end()); }

struct ContentRun : kvtest::WindowGame {
    kvtest::MenuRoad road{&kvtest::pushSdlKey};
    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    bool toCollection()
    {
        if (!road.titleWaiting())
            return false;
        road.key(KeyEnter);
        return road.frames([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600) && road.focusDemo();
    }
};

// The texture the plane's material draws with (null without one).
Texture* drawnTexture(const cGUIQDMovieNodeOwner& owner)
{
    auto* plane = owner.node && owner.node->kind == cGUIQDMovieNode::kPlaneKind
                      ? static_cast<cGUIQDPlaneNode*>(owner.node)
                      : nullptr;
    EffectMaterial* m = plane ? plane->Material() : nullptr;
    if (!m)
        return nullptr;
    for (EffectMaterial::Parameter& p : m->parameters)
        if (p.type == 8)
            return p.texture;
    return nullptr;
}

// The focus frames' gold (the buttons and tiles are blue and grey).
struct GoldArea {
    size_t count = 0;
    float centreX = 0;
};
GoldArea goldArea(const GpuImage& image)
{
    GoldArea g;
    double sum = 0;
    for (u32 y = 0; y < image.height; ++y)
        for (u32 x = 0; x < image.width; ++x) {
            const u32 p = image.pixels[size_t(y) * image.width + x];
            const int r = p >> 16 & 0xFF, gr = p >> 8 & 0xFF, b = p & 0xFF;
            if (r > 200 && gr > 150 && b < 110 && r - b > 120) {
                ++g.count;
                sum += x;
            }
        }
    g.centreX = g.count ? float(sum / double(g.count)) : 0.0f;
    return g;
}

std::string shownText(const cGUIQDMovieNodeOwner& owner)
{
    auto* t = dynamic_cast<cGUIQDTextNode*>(owner.node);
    return t && t->textObject ? narrow(t->textObject->rememberedText) : std::string("(no text object)");
}

} // namespace

TEST(ScreenContent, TheCollectionsTilesShowTheirTablesAndTheFocusedTileItsFrame)
{
    ContentRun run;
    if (!run.started)
        GTEST_SKIP() << run.why;
    ASSERT_TRUE(run.toCollection()) << run.road.current();
    run.settle(30);
    auto* screen = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    cTableCollectionComponent* grid = screen ? screen->Collection() : nullptr;
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->visibleCount, 5) << "the demo, three announced tables and an empty cell";

    int installed = 0, announced = 0, empty = 0;
    for (s32 i = 0; i < grid->visibleCount; ++i) {
        cCollectionIconComponent* icon = grid->Icon(i);
        ASSERT_NE(icon, nullptr);
        SCOPED_TRACE("cell " + std::to_string(i) + ", table " + std::to_string(icon->tableId));
        ASSERT_TRUE(icon->icon.IsBound());
        Texture* drawn = drawnTexture(icon->icon);
        ASSERT_NE(drawn, nullptr);
        cTableInfoBase* t = icon->tableId >= 0 ? tableCatalogFindById(icon->tableId) : nullptr;
        if (!t) {
            ++empty;
            EXPECT_EQ(drawn, grid->emptyTexture ? grid->emptyTexture->engineTexture : nullptr);
            EXPECT_FALSE(icon->name.node && icon->name.node->IsShown());
            continue;
        }
        // Each tile its own table's picture: one material per tile.
        EXPECT_EQ(drawn, t->icon.engineTexture);
        if (t->IsInstalled()) {
            ++installed;
            EXPECT_TRUE(icon->name.node && icon->name.node->IsShown());
            EXPECT_EQ(shownText(icon->name), "Demo Table");
        } else {
            ++announced;
            EXPECT_FALSE(icon->name.node && icon->name.node->IsShown()) << "its picture carries its name";
        }
        tableInfoRelease(t);
    }
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(announced, 3);
    EXPECT_GE(empty, 1);

    // The focus frame follows the keys, as drawn: the frame's gold stands
    // around the demo's tile, then moves right with the key.
    GpuImage first, second;
    ASSERT_TRUE(run.renderer.device()->readBackBuffer(first));
    const GoldArea onDemo = goldArea(first);
    EXPECT_GT(onDemo.count, 500u) << "a frame around the focused tile";
    const s32 before = grid->currentIconId;
    run.road.key(KeyRight);
    run.settle(40);
    EXPECT_NE(grid->currentIconId, before);
    ASSERT_TRUE(run.renderer.device()->readBackBuffer(second));
    const GoldArea moved = goldArea(second);
    EXPECT_GT(moved.count, 500u) << "a frame around the focused pack";
    EXPECT_GT(moved.centreX, onDemo.centreX + float(first.width) / 10.0f);
}

TEST(ScreenContent, TheTableScreenNamesItsTableAboveItsPreview)
{
    ContentRun run;
    if (!run.started)
        GTEST_SKIP() << run.why;
    ASSERT_TRUE(run.toCollection()) << run.road.current();
    run.road.key(KeyEnter);
    ASSERT_TRUE(run.road.frames([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << run.road.current();
    run.settle(30);
    auto* screen = kvtest::MenuRoad::handler<cTableScreen>("TableScreen");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->name.IsBound());
    EXPECT_EQ(shownText(screen->name), "Demo Table");
    EXPECT_TRUE(screen->name.node->IsShown());
}
