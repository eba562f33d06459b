// Split screen through the program's own start-up, menus and frame, in its
// window, with two scripted pads and the keyboard: the keyboard plays the
// first table only and the second pad the second; each table has its HUD
// and its match labels ("MetaGameLayer1", "MetaGameLayer2"), which come
// back after a pause; each table fills its half of the window; both games
// are played to their ends.
#include "tests/support/needs.h"
#include "game_run.h"

#include "app/render_gl.h"
#include "app/table_hud.h"
#include "app/table_game_host.h"
#include "engine/scene/space.h"
#include "game/menus/pause_menu.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/hud_meta_layer.h"
#include "gui/framework/text_object.h"
#include "logic/table/gl_table.h"
#include "table/scene/play_table.h"
#include "table/render/table_renderer.h"
#include "table/session/table_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace split_play {

TablePlayer* player(s32 i)
{
    GameFlowObject_Table* t = kvtest::MenuRoad::table();
    return t ? dynamic_cast<TablePlayer*>(t->table(i)) : nullptr;
}

// How far the table's left flipper is turned from where it was.
float leftBat(s32 i)
{
    TablePlayer* p = player(i);
    PlayTable* t = p ? p->playTable() : nullptr;
    Fp::Space* bat = t && t->tableModel() ? t->tableModel()->findNode(PureString("LeftFlipper.flipper.bat", 23)) : nullptr;
    return bat ? bat->getWorldMatrix().m[0][0] : 0.0f;
}

bool gameRunning(s32 i)
{
    TablePlayer* p = player(i);
    GLTable* g = p ? p->logicTable() : nullptr;
    return g && tableGameRunning(*g);
}

u32 gamesOver(s32 i)
{
    TablePlayer* p = player(i);
    GLTable* g = p ? p->logicTable() : nullptr;
    return g ? g->gamesOverCount() : 0;
}

cMetaGameInfoLayer* labels(const char* name)
{
    GUI::cGUILayer* l = GUI::guiInstance().FindLayer(qdStringFromText(name));
    auto* meta = dynamic_cast<cMetaGameInfoLayer*>(l);
    if (l)
        l->Release();
    return meta;
}

// The goal label laid out in its movie: its text object holds glyphs.
bool goalShown(cMetaGameInfoLayer* meta)
{
    if (!meta || !meta->shown || !meta->labelNodes[1].IsBound() || !meta->labelNodes[1].node->IsShown())
        return false;
    auto* t = static_cast<cRenderableTextObject*>(meta->labelNodes[1].GetTextObject());
    return t && !t->MeshVertices().empty();
}

// The vertical share of table i's half its table model's nodes span, as
// its scene pass projects them (2 = the half's whole height).
float tableSpan(s32 i)
{
    GameFlowObject_Table* flow = kvtest::MenuRoad::table();
    TablePlayer* p = player(i);
    TableRenderer* r = flow ? flow->renderer(i) : nullptr;
    PlayTable* t = p ? p->playTable() : nullptr;
    if (!r || !t || !t->tableModel())
        return 0.0f;
    Matrix_float view;
    TableRenderer::rolledCamera(p->scene().cameraView()).invert(view);
    const Matrix_float& proj = r->lastProjection();
    auto apply = [](const Matrix_float& m, const float in[4], float out[4]) {
        for (int c = 0; c < 4; ++c)
            out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
    };
    float low = 1.0f, high = -1.0f;
    const Fp::Model& model = *t->tableModel();
    for (s32 n = 0; n < model.nodes.count(); ++n) {
        const Matrix_float& w = model.nodes[n]->getWorldMatrix();
        const float world[4] = {w.m[3][0], w.m[3][1], w.m[3][2], 1.0f};
        float eye[4], clip[4];
        apply(view, world, eye);
        apply(proj, eye, clip);
        if (!(clip[3] > 0.01f))
            continue;
        const float x = clip[0] / clip[3], y = clip[1] / clip[3];
        if (std::fabs(x) > 1.0f)
            continue;
        low = std::min(low, std::max(y, -1.0f));
        high = std::max(high, std::min(y, 1.0f));
    }
    return high > low ? high - low : 0.0f;
}

using kvtest::pauseMenu;

TEST(SplitPlayRun, TwoPlayersPlaySideBySideEachOnTheirOwnInputWithTheirOwnHudToBothGamesEnds)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_split_play_");
    kvtest::GameRun run(home);
    ASSERT_TRUE(run.started);
    qdPadsSetBackend(&run.pads);
    run.pads.connect(0, OsPadState{});
    run.pads.connect(1, OsPadState{});
    kvtest::MenuRoad& road = run.road;
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToTableScreen(road));
    ASSERT_NO_FATAL_FAILURE(kvtest::tableScreenEntry(run, 4));
    ASSERT_EQ(appCurrentGameMode(), kGameModeSplitScreen);
    ASSERT_NE(player(1), nullptr);
    run.settle(30);

    // Each player starts a game: Return on the keyboard, A on the second pad.
    road.key(KeyEnter);
    run.pads.connect(1, OsPadState{OsPadA});
    run.settle(2);
    run.pads.connect(1, OsPadState{});
    ASSERT_TRUE(road.untilWork([] { return gameRunning(0) && gameRunning(1); }, 600));
    run.settle(30);

    // The keyboard's Left raises the first table's left flipper alone.
    const float rest0 = leftBat(0), rest1 = leftBat(1);
    kvtest::pushSdlKey(KeyLeft, true);
    run.settle(20);
    EXPECT_GT(std::fabs(leftBat(0) - rest0), 0.02f) << "the keyboard plays the first table";
    EXPECT_LT(std::fabs(leftBat(1) - rest1), 1e-5f) << "and not the second";
    kvtest::pushSdlKey(KeyLeft, false);
    run.settle(20);
    // The second pad's left trigger raises the second table's alone.
    OsPadState trigger;
    trigger.leftTrigger = 255;
    run.pads.connect(1, trigger);
    run.settle(20);
    EXPECT_GT(std::fabs(leftBat(1) - rest1), 0.02f) << "the second pad plays the second table";
    EXPECT_LT(std::fabs(leftBat(0) - rest0), 1e-5f) << "and not the first";
    run.pads.connect(1, OsPadState{});
    run.settle(20);

    // Both HUDs: each table has its movie over its half, and its labels.
    for (s32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(player(i), nullptr);
        EXPECT_NE(appTableHost(*player(i)).hud().Movie(), nullptr) << "the table's HUD is loaded";
        EXPECT_TRUE(kvtest::MenuRoad::table()->renderer(i) != nullptr);
    }
    cMetaGameInfoLayer* first = labels("MetaGameLayer1");
    cMetaGameInfoLayer* second = labels("MetaGameLayer2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr) << "the second table's labels";
    EXPECT_TRUE(goalShown(first));
    EXPECT_TRUE(goalShown(second));
    // The match keeps no penalty: no penalty label is shown.
    for (cMetaGameInfoLayer* m : {first, second})
        EXPECT_TRUE(m->labels[0].empty() && m->labelNodes[0].IsBound() && !m->labelNodes[0].node->IsShown());

    // A pause hides the labels; back in play they show again.
    cGUIPauseMenuObject* pause = pauseMenu();
    ASSERT_NE(pause, nullptr);
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return pause->IsShowingScreen(); }, 300));
    EXPECT_FALSE(first->shown);
    EXPECT_FALSE(second->shown);
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] { return !pause->IsShowingScreen(); }, 300));
    run.settle(10);
    EXPECT_TRUE(goalShown(first)) << "the first table's goal is back";
    EXPECT_TRUE(goalShown(second)) << "the second table's goal is back";

    // Each table takes (nearly) the whole height of its half, as its
    // scene pass projects it.
    run.playFrames(2);
    EXPECT_GT(tableSpan(0), 1.3f) << "the first table fills its half";
    EXPECT_GT(tableSpan(1), 1.3f) << "the second table fills its half";

    // Both games played to their ends: Space launches the first table's
    // balls, the second pad's A the second's, and nobody flips.
    // A table whose game is over stays in play (the other player plays on)
    // and takes no more presses.
    bool over[2] = {false, false};
    auto frame = [&] {
        run.playFrames(1);
        over[0] = over[0] || gamesOver(0) > 0;
        over[1] = over[1] || gamesOver(1) > 0;
    };
    // The second table steps on a thread of its own: 80 rounds at least,
    // and more until the clock's deadline.
    kvtest::stepUntilAtLeast(
        [&] { return over[0] && over[1]; },
        [&] {
            if (!over[0])
                kvtest::pushSdlKey(KeySpace, true);
            if (!over[1])
                run.pads.connect(1, OsPadState{OsPadA});
            for (int i = 0; i < 12; ++i)
                frame();
            kvtest::pushSdlKey(KeySpace, false);
            run.pads.connect(1, OsPadState{});
            for (int i = 0; i < 100 && !(over[0] && over[1]); ++i)
                frame();
        },
        80);
    EXPECT_TRUE(over[0]) << "the first table's game ended";
    EXPECT_TRUE(over[1]) << "the second table's game ended";
    // Neither end took the window from the other player: no result screen.
    EXPECT_FALSE(pause->IsShowingScreen());
    for (s32 i = 0; i < 2; ++i)
        EXPECT_NE(appTableHost(*player(i)).hud().Movie(), nullptr) << i;
    EXPECT_NE(labels("MetaGameLayer1"), nullptr);
    EXPECT_NE(labels("MetaGameLayer2"), nullptr);
    run.end();
    qdPadsSetBackend(nullptr);
    fs::remove_all(home);
}

} // namespace split_play
