// The trophy screen over its own movie, the built demo table and the game's
// achievement handler on the local store: the demo's two trophies in a
// ring, their text ids and picture names, the locked and earned texts, an
// unlock while the screen is up switching its icon, and a table without
// trophies showing the no-trophy text.
#include "game/menus/skin.h"
#include "game/menus/trophy_screen.h"
#include "gui/components/chooser.h"
#include "gui/components/label.h"
#include "gui/framework/movie_nodes.h"
#include "tests/menus/board_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

const char* kTrophyLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    TrophyScreen = { Handler = "cTrophyScreen" Movie = "trophies.movie" MovieP = "trophies.movie" }
}
)";

std::string textOf(const cDynamicTextComponent* t)
{
    std::string out;
    for (Qd::u16 c : t->ownText)
        out += static_cast<char>(c);
    return out;
}

struct TrophyRun : MenuScreens {
    TrophyRun() : MenuScreens(kTrophyLayers) {}
    cTrophyScreen* trophies() { return handlerOf<cTrophyScreen>("TrophyScreen"); }
    void open(Qd::s32 tableId)
    {
        guiCurrentTableId = tableId;
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        ASSERT_TRUE(activate("Plain"));
        menu->ShowScreen(qdStringFromText("TrophyScreen"), 0, 0);
        ASSERT_TRUE(activate("TrophyScreen"));
    }
    menutest::EnglishTexts texts;
    menutest::InstalledTables tables;
};

struct TrophyScreen : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(online.signedIn);
        ASSERT_TRUE(online.startAchievements());
    }
    void TearDown() override { guiCurrentTableId = -1; }
    menutest::LocalOnline online;
};

} // namespace

TEST_F(TrophyScreen, TheDemosTrophiesFormARingAndFollowAnUnlock)
{
    TrophyRun run;
    ASSERT_GT(tableCatalogCount(), 0);
    cTableInfoBase* demo = tableCatalogGetAt(0);
    ASSERT_TRUE(demo && demo->IsInstalled());
    const Qd::s32 demoId = demo->tableId;
    const Qd::s32 first = demo->record.achievements[0];
    tableInfoRelease(demo);
    run.open(demoId);
    cTrophyScreen* s = run.trophies();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->shownTrophies, 2);
    cTrophyIconComponent* a = s->Icon(0);
    cTrophyIconComponent* b = s->Icon(1);
    EXPECT_TRUE(a->IsActive());
    EXPECT_TRUE(b->IsActive());
    EXPECT_FALSE(s->Icon(2)->IsActive());
    EXPECT_FALSE(s->noTrophyText.node->IsShown());
    // Two icons: a ring both ways.
    EXPECT_EQ(a->navigation.right, &b->navigation);
    EXPECT_EQ(b->navigation.right, &a->navigation);
    EXPECT_EQ(a->navigation.left, &b->navigation);
    // Text ids count from 1, picture names from 0.
    EXPECT_EQ(std::string(b->nameId.View().data, static_cast<size_t>(b->nameId.length)), "TRP_DEMO_02_NAME");
    EXPECT_EQ(b->textureName, "data_steam/tables/demo.qdp|meta/achievement_01.qdt");

    // Focus starts on the first trophy (shown with the first pad key):
    // locked, so its description shows.
    GUI::sGUIKeyEvent select;
    select.key = GUI::kGUIKeyAccept;
    s->HandleKey(select);
    run.steps(2);
    EXPECT_EQ(s->selected, a);
    EXPECT_FALSE(a->unlocked);
    EXPECT_EQ(textOf(s->nameText), "Game over");
    EXPECT_EQ(textOf(s->descText), "Play a game to its end.");

    // Unlocking it while the screen is up switches the icon and the text.
    cDevezezAchievementHandler::Instance()->Unlock(first);
    ASSERT_TRUE(run.stepUntil([&] { return a->unlocked != 0; }, 600) > 0);
    run.steps(2);
    EXPECT_EQ(textOf(s->descText), "You played a game to its end.");
    EXPECT_TRUE(a->trophyTexture.IsReady());
    auto* plane = dynamic_cast<cGUIQDPlaneNode*>(a->picture.node);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kGivenTexture);

    // Right moves to the second (locked) trophy and its description.
    GUI::sGUIKeyEvent right;
    right.key = 29;
    s->HandleKey(right);
    run.steps(2);
    EXPECT_EQ(s->selected, b);
    EXPECT_EQ(textOf(s->descText), "Earn the table's second trophy.");
}

TEST_F(TrophyScreen, ATableWithoutTrophiesShowsTheNoTrophyText)
{
    TrophyRun run;
    auto* bare = new cTableInfoBase();
    bare->tableId = 60;
    bare->kind = tableKindInstalled;
    tableCatalog().entries.push_back(bare);
    run.open(60);
    cTrophyScreen* s = run.trophies();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->shownTrophies, 0);
    ASSERT_NE(s->noTrophyText.node, nullptr) << "the trophy screen's movie did not load";
    EXPECT_TRUE(s->noTrophyText.node->IsShown());
    for (Qd::s32 i = 0; i < cTrophyScreen::kIcons; ++i)
        EXPECT_FALSE(s->Icon(i)->IsActive());
    EXPECT_EQ(s->selected, nullptr);
}
