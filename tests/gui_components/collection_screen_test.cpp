// The collection fixture (tests/fixtures/gui/screens/collection_fixture/) on the
// kit's screen: twelve tables in packs laid out by the layout creator in
// the grid's "IconArea", the icons copies of table_icon.cfg; the arrow keys
// move the inner focus through the screen's auto-navigation, a tap picks a
// table, and the confirm key picks the focused one.
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "gui/components/collection_grid.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "os/window/key_codes.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/gui_components/kit/kit.h"

#include <gtest/gtest.h>

#include <algorithm>

extern Qd::s32 guiCurrentTableId;

namespace {

using Qd::qdStringFromText;

// Loaded and its resources ready; the screen movie's tree prepared (an
// icon movie's tree is prepared by its icon).
cGUIQDMovie* loadMovie(const char* name, bool prepare)
{
    auto* m = new cGUIQDMovie();
    m->LoadNamed(&static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder())->RenderList(),
                 qdStringFromText(name), &GUI::guiInstance().Resources());
    GUI::guiInstance().Resources().LoadPending();
    GUI::guiInstance().Resources().Prepare();
    if (prepare && m->Root())
        m->Root()->Prepare();
    return m;
}

struct Collection {
    cCollectionLayoutCreator creator;
    cGUIQDMovie* screenMovie = nullptr;
    cTableCollectionComponent* grid = nullptr;
    ~Collection()
    {
        if (screenMovie)
            screenMovie->ReleaseReference();
    }
};

class CollectionScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        tableCatalogClear();
        // 100..103 installed, a pack of three previews (group 2), 107 and
        // 108 installed, a pack of three coming-soon tables (group 5).
        const Qd::s8 kinds[12] = {4, 4, 4, 4, 2, 2, 2, 4, 4, 1, 1, 1};
        const Qd::u8 groups[12] = {255, 255, 255, 255, 2, 2, 2, 255, 255, 5, 5, 5};
        for (int i = 0; i < 12; ++i) {
            auto* t = new cTableInfoBase();
            t->tableId = 100 + i;
            t->kind = kinds[i];
            t->groupId = groups[i];
            tableCatalog().entries.push_back(t);
        }
        guiCurrentTableId = 101;
        c.creator.landscape = {{4, 2}, {4, 3}, {5, 3}};
    }
    void TearDown() override { tableCatalogClear(); }

    kit::ComponentScreen::Builder builder()
    {
        return [this](kit::ComponentScreen& screen, cGUIQDMovie*, GUI::cGUIComponentGroup* group) {
            c.screenMovie = loadMovie("collection_fixture.movie", true);
            c.screenMovie->AddReference();
            c.screenMovie->Activate();
            c.grid = new cTableCollectionComponent(group, c.screenMovie, qdStringFromText("Root.Tables.Matrix"),
                                                   &c.creator);
            c.grid->id = 40;
            c.grid->BuildIcons(loadMovie("table_icon.cfg", false), c.creator.GetMaxSize());
            autoNavInstall(screen.nav, *group);
        };
    }
    // The pixel of an icon's touch area centre.
    bool iconPixel(kit::Run& run, Qd::s32 icon, float& x, float& y)
    {
        Qd::Fp::Transformable_MaxRectangle* r = c.grid->Icon(icon)->AutoNavRectangle();
        if (!r || !run.layer()->ownScene.camera)
            return false;
        const Qd::Point3_float p = r->getWorldMatrix().getTranslation();
        const Qd::Point3_float ndc = run.layer()->ownScene.camera->projectWorldPoint(p.x, p.y, p.z);
        x = (ndc.x + 1.0f) * 0.5f;
        y = (1.0f - ndc.y) * 0.5f;
        return true;
    }

    Collection c;
};

TEST_F(CollectionScreen, TwelveTablesAreLaidOutNavigatedByKeysAndMouseAndPicked)
{
    kit::Run run(builder());
    ASSERT_TRUE(run.ok()) << run.why();
    cTableCollectionComponent& g = *c.grid;
    ASSERT_TRUE(g.iconArea.IsBound());
    ASSERT_TRUE(g.Icon(0)->area.IsBound());
    ASSERT_EQ(g.Icon(0)->trophyCount, 5);
    // 5 x 3 cells in the 5.2 x 3 area: min(4.8 / 5, 2.8 / 3) cut to 0.93.
    EXPECT_EQ(g.columns, 5);
    EXPECT_EQ(g.rows, 3);
    EXPECT_FLOAT_EQ(g.cellSide, 0.93f);
    // The current table's icon holds the inner focus.
    EXPECT_EQ(g.GetIconTableId(), 101);
    EXPECT_TRUE(run.screen().events.end() != std::find(run.screen().events.begin(), run.screen().events.end(),
                                                       kit::Event{1, 40}));

    // Right, right, down, left: 101 -> 102 -> 103 -> 108 below it -> 106 of pack 2.
    run.pressKey(Qd::KeyRight);
    EXPECT_EQ(g.GetIconTableId(), 102);
    run.pressKey(Qd::KeyRight);
    EXPECT_EQ(g.GetIconTableId(), 103);
    run.pressKey(Qd::KeyDown);
    EXPECT_EQ(g.currentIconId, 8);
    EXPECT_EQ(g.GetIconTableId(), 108);
    run.pressKey(Qd::KeyLeft);
    EXPECT_EQ(g.GetIconTableId(), 106);
    EXPECT_EQ(g.selectionCount, 3); // the pack of three
    run.steps(30);

    // The confirm key picks the focused cell: the screen reads its table.
    run.screen().events.clear();
    run.pressKey(Qd::KeyEnter);
    EXPECT_TRUE(std::find(run.screen().events.begin(), run.screen().events.end(),
                          kit::Event{cTableCollectionComponent::IconClicked, 7}) != run.screen().events.end());
    EXPECT_EQ(g.GetIconTableId(), 106);

    // A tap on table 100's icon focuses and picks it.
    float x = 0, y = 0;
    ASSERT_TRUE(iconPixel(run, 0, x, y));
    run.screen().events.clear();
    run.tap(x, y);
    run.steps(2);
    EXPECT_EQ(g.GetIconTableId(), 100);
    EXPECT_TRUE(std::find(run.screen().events.begin(), run.screen().events.end(),
                          kit::Event{cTableCollectionComponent::IconClicked, 0}) != run.screen().events.end());
    EXPECT_GT(run.sounds.Count(GUI::kSoundNavigateWord), 0);
    // The grid keeps the screen movie until the screen goes, with the GUI still up.
    c.screenMovie->ReleaseReference();
    c.screenMovie = nullptr;
}

} // namespace
