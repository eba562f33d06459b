// The collection grid over a catalogue of 12 tables in groups: the layout
// creator's matrix, the cell geometry, group selection, picking by the
// confirm key and by a tap, and key moves through auto-navigation.
#include "gui/components/collection_grid.h"

#include "engine/scene/transformable.h"
#include "gui/framework/movie_nodes.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

extern Qd::s32 guiCurrentTableId;

namespace {

// A rectangle area node over a rectangle the test owns.
struct Area {
    Area(float x, float y, float w, float h)
    {
        Qd::Matrix_float m;
        m.m[3][0] = x;
        m.m[3][1] = y;
        rect.setLocalMatrix(m);
        rect.width = w;
        rect.length = h;
        node.rectangle = &rect;
    }
    Qd::Fp::Transformable_MaxRectangle rect;
    cGUIQDRectangleAreaNode node;
};

struct Badges : cCollectionBadgeSource {
    std::vector<Qd::s32> unlocked;
    Qd::s32 tournamentTable = -1;
    bool IsUnlocked(Qd::s32 id) override { return std::find(unlocked.begin(), unlocked.end(), id) != unlocked.end(); }
    Qd::u32 AchievementChangeCount() override { return static_cast<Qd::u32>(unlocked.size()); }
    bool HasTournament(Qd::s32 tableId) override { return tableId == tournamentTable; }
    // Board 12 has data: the player leads it; 13 has none yet.
    FirstPlace FirstPlaceOn(Qd::s32 board, float& time) override
    {
        time = 1;
        return board == 12 ? First : (board == 14 ? NotFirst : NoData);
    }
    std::vector<Qd::s32> firstKept;
    std::vector<Qd::s32> knownFirst;
    bool WasFirst(Qd::s32 tableId) override
    {
        return std::find(knownFirst.begin(), knownFirst.end(), tableId) != knownFirst.end();
    }
    void KeepFirst(Qd::s32 tableId, bool first) override
    {
        if (first)
            firstKept.push_back(tableId);
    }
};

struct Events {
    std::vector<std::pair<Qd::s32, Qd::s32>> seen;
    static void take(void* self, Qd::s32 kind, Qd::s32 id) { static_cast<Events*>(self)->seen.push_back({kind, id}); }
    bool has(Qd::s32 kind, Qd::s32 id) const
    {
        return std::find(seen.begin(), seen.end(), std::make_pair(kind, id)) != seen.end();
    }
};

class CollectionGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        tableCatalogClear();
        // Tables 100..111: four installed, then a pack of three previews
        // (group 2), two installed, a pack of three previews (group 5).
        const Qd::s8 kinds[12] = {4, 4, 4, 4, 2, 2, 2, 4, 4, 1, 1, 1};
        const Qd::u8 groups[12] = {255, 255, 255, 255, 2, 2, 2, 255, 255, 5, 5, 5};
        for (int i = 0; i < 12; ++i) {
            auto* t = new cTableInfoBase();
            t->tableId = 100 + i;
            t->kind = kinds[i];
            t->groupId = groups[i];
            tableCatalog().entries.push_back(t);
        }
        // Table 100 has two achievements, 101 one.
        tableCatalog().entries[0]->record.achievements[0] = 7;
        tableCatalog().entries[0]->record.achievements[1] = 8;
        tableCatalog().entries[1]->record.achievements[0] = 9;
        creator.landscape = {{4, 2}, {4, 3}, {5, 3}};
        guiSetCollectionBadgeSource(&badges);
        guiCurrentTableId = -1;
        group.SetEventTarget(&events, &Events::take);
    }
    void TearDown() override
    {
        guiSetCollectionBadgeSource(nullptr);
        tableCatalogClear();
    }
    // The grid over a 16 x 9 area with 15 bare icons, each icon's area a
    // rectangle placed at its cell once laid out.
    cTableCollectionComponent& build()
    {
        grid = new cTableCollectionComponent(&group, nullptr, Qd::PureString(), &creator);
        grid->id = 7;
        grid->BuildIcons(nullptr, creator.GetMaxSize());
        grid->Init();
        grid->iconArea.Bind(nullptr, &iconArea.node);
        for (Qd::s32 i = 0; i < grid->IconCount(); ++i) {
            icons.push_back(std::make_unique<Area>(0, 0, 2.5f, 2.5f));
            grid->Icon(i)->area.Bind(nullptr, &icons.back()->node);
        }
        group.Activate();
        for (Qd::s32 i = 0; i < grid->cellCount; ++i) {
            Qd::Matrix_float m;
            m.m[3][0] = grid->cellCentre[i][0];
            m.m[3][1] = grid->cellCentre[i][1];
            icons[size_t(i)]->rect.setLocalMatrix(m);
        }
        return *grid;
    }
    void pressConfirm()
    {
        GUI::sGUIKeyEvent e;
        e.key = GUI::kGUIKeyAccept;
        grid->HandleKey(e);
    }

    cCollectionLayoutCreator creator;
    Badges badges;
    Events events;
    GUI::cGUIComponentGroup group;
    cTableCollectionComponent* grid = nullptr; // the group owns it
    Area iconArea{0, 0, 16, 9};
    std::vector<std::unique_ptr<Area>> icons;
};

TEST_F(CollectionGrid, TwelveTablesTakeTheFirstMatrixWithAFreeCellAndItsGeometry)
{
    cTableCollectionComponent& g = build();
    EXPECT_EQ(g.IconCount(), 15);
    ASSERT_EQ(g.columns, 5);
    ASSERT_EQ(g.rows, 3);
    EXPECT_FLOAT_EQ(g.cellSide, 2.93f);
    EXPECT_NEAR(g.cellCentre[0][0], -6.06f, 1e-4f);
    EXPECT_NEAR(g.cellCentre[0][1], 3.03f, 1e-4f);
    EXPECT_NEAR(g.cellCentre[14][0], 6.06f, 1e-4f);
    EXPECT_NEAR(g.cellCentre[14][1], -3.03f, 1e-4f);
    // Packs stay in one row: the pack 104..106 does not fit beside 100..103
    // and opens row 1; 107 takes row 0's free cell, 108 follows the pack.
    std::vector<Qd::s32> shown;
    for (Qd::s32 i = 0; i < 15; ++i)
        shown.push_back(g.Icon(i)->tableId);
    EXPECT_EQ(shown, (std::vector<Qd::s32>{100, 101, 102, 103, 107, 104, 105, 106, 108, -1, 109, 110, 111, -1, -1}));
    for (Qd::s32 i = 0; i < 15; ++i)
        EXPECT_TRUE(g.Icon(i)->IsActive()) << i;
}

TEST_F(CollectionGrid, FocusSelectsAnIconOrItsPackAndConfirmPicksTheCell)
{
    cTableCollectionComponent& g = build();
    g.navigation.OnFocusGained();
    // An installed table: its icon alone.
    g.inner.SetFocus(&g.Icon(2)->navigation);
    EXPECT_EQ(g.selectionCount, 1);
    EXPECT_TRUE(events.has(1, 7));
    EXPECT_TRUE(events.has(3, 7));
    EXPECT_EQ(g.GetIconTableId(), 102);
    // A preview of pack 2: the three icons of the pack, staggered by 6 updates.
    events.seen.clear();
    g.inner.SetFocus(&g.Icon(6)->navigation);
    ASSERT_EQ(g.selectionCount, 3);
    EXPECT_EQ(g.selection[0], 5);
    EXPECT_EQ(g.selection[2], 7);
    EXPECT_EQ(g.Icon(5)->stepCounter, -1 + 1); // 0 x 6, after its one update
    EXPECT_EQ(g.Icon(7)->stepCounter, 2 * 6 - 1);
    EXPECT_EQ(g.GetIconTableId(), 105);
    // Focusing an icon already selected changes nothing.
    events.seen.clear();
    g.SelectGroup(2, 5);
    EXPECT_TRUE(events.seen.empty());
    // The confirm key reports the cell index, the screen reads the table.
    pressConfirm();
    EXPECT_TRUE(events.has(cTableCollectionComponent::IconClicked, 6));
    EXPECT_EQ(g.GetIconTableId(), 105);
    // Leaving the grid clears the selection.
    events.seen.clear();
    g.navigation.OnFocusLost();
    EXPECT_EQ(g.selectionCount, 0);
    EXPECT_TRUE(events.has(2, 7));
}

TEST_F(CollectionGrid, KeysMoveTheInnerFocusByGeometryAndATapPicks)
{
    cTableCollectionComponent& g = build();
    GUI::cGUINavigationController screen;
    g.navigation.controller = &screen;
    screen.SetFocus(&g.navigation);
    g.inner.SetFocus(&g.Icon(0)->navigation);
    // The screen's other members: none here.
    sTEVAutoNavList list;
    // Right twice, then down: cell 0 -> 1 -> 2 -> 7.
    g.autoNav.Navigate(list, 1, 0);
    EXPECT_EQ(g.currentIconId, 1);
    g.autoNav.Navigate(list, 1, 0);
    EXPECT_EQ(g.currentIconId, 2);
    g.autoNav.Navigate(list, 0, -1);
    EXPECT_EQ(g.currentIconId, 7);
    EXPECT_EQ(g.GetIconTableId(), 106);
    EXPECT_EQ(g.selectionCount, 3); // the pack of 106
    // A mouse tap on the icon of table 108 (cell 8) focuses and picks it.
    cCollectionIconComponent& icon = *g.Icon(8);
    GUI::sGUITouchEvent press;
    press.touchId = 0;
    press.kind = GUI::sGUITouchEvent::Press;
    press.flags = GUI::sGUITouchEvent::RayFilled;
    press.origin[0] = g.cellCentre[8][0];
    press.origin[1] = g.cellCentre[8][1];
    press.origin[2] = 1;
    press.direction[2] = -2;
    GUI::cGUITouchHandlerList handlers;
    g.CollectTouchHandlers(handlers);
    ASSERT_TRUE(GUI::guiDispatchTouchEvent(handlers, press));
    EXPECT_EQ(g.GetIconTableId(), 108);
    GUI::sGUIDragEvent tap;
    tap.touchId = 0;
    tap.kind = GUI::sGUIDragEvent::Tap;
    GUI::guiDispatchDragEvent(handlers, tap);
    EXPECT_TRUE(events.has(cTableCollectionComponent::IconClicked, 8));
    EXPECT_TRUE(icon.IsFocused());
}

TEST_F(CollectionGrid, BadgesFollowTheMetagame)
{
    badges.unlocked = {7, 8, 9};
    badges.tournamentTable = 103;
    // 100 leads its board, 101 has no data but led last time, 102 does not lead.
    tableCatalog().entries[0]->allTimeLeaderboardId = 12;
    tableCatalog().entries[1]->allTimeLeaderboardId = 13;
    tableCatalog().entries[2]->allTimeLeaderboardId = 14;
    badges.knownFirst = {101, 102};
    cTableCollectionComponent& g = build();
    EXPECT_TRUE(g.Icon(0)->firstPlace);
    EXPECT_TRUE(g.Icon(1)->firstPlace);
    EXPECT_FALSE(g.Icon(2)->firstPlace);
    EXPECT_EQ(badges.firstKept, (std::vector<Qd::s32>{100, 101}));
    // Two achievements show marks 1 and 3 of five, one shows mark 2.
    EXPECT_TRUE(g.Icon(0)->shownTrophies[1]);
    EXPECT_TRUE(g.Icon(0)->shownTrophies[3]);
    EXPECT_FALSE(g.Icon(0)->shownTrophies[0]);
    EXPECT_TRUE(g.Icon(1)->shownTrophies[2]);
    EXPECT_TRUE(g.Icon(3)->tournament);
    EXPECT_FALSE(g.Icon(2)->tournament);
    struct Case {
        Qd::s32 k, c, n, node;
    } cases[] = {{0, 1, 5, 2}, {0, 2, 5, 1}, {1, 2, 5, 3}, {2, 3, 5, 2}, {4, 6, 5, 4}, {0, 1, 1, 0}};
    for (const Case& k : cases)
        EXPECT_EQ(guiCollectionTrophyNode(k.k, k.c, k.n), k.node) << k.k << " of " << k.c;
}

TEST_F(CollectionGrid, NewAndUpdateBadgesFollowThePreviewRecords)
{
    // Preview 104 is new until 2100, preview 105 was new until a year before
    // the server's today, 106 has no date; installed 100 is announced at
    // version 3 over its 2, 101 at its own version 2, 102 has no preview
    // record.
    std::vector<std::unique_ptr<cPreviewTableInfo>> previews;
    auto preview = [&](Qd::s32 entry, Qd::s32 version, cDate* date) {
        previews.push_back(std::make_unique<cPreviewTableInfo>());
        previews.back()->Version = version;
        previews.back()->SetNew(date);
        tableCatalog().entries[size_t(entry)]->preview = previews.back().get();
    };
    preview(4, 1, new cDate(2100, 1, 1));
    const PlatformLib::DateFields today = ptsServerToday().Fields();
    preview(5, 1, new cDate(Qd::s16(today.year - 1), Qd::s8(today.month), Qd::s8(today.day)));
    preview(6, 1, nullptr);
    preview(0, 3, new cDate(2100, 1, 1));
    preview(1, 2, nullptr);
    tableCatalog().entries[0]->record.version = 2;
    tableCatalog().entries[1]->record.version = 2;
    tableCatalog().entries[2]->record.version = 2;
    cTableCollectionComponent& g = build();
    // The icon that shows a table (the layout places packs in cells of their own).
    auto iconOf = [&](Qd::s32 tableId) -> cCollectionIconComponent* {
        for (Qd::s32 i = 0; i < g.IconCount(); ++i)
            if (g.Icon(i)->tableId == tableId)
                return g.Icon(i);
        return nullptr;
    };
    struct Case {
        Qd::s32 table;
        bool isNew, update;
    } cases[] = {{104, true, false}, {105, false, false}, {106, false, false},
                 {100, false, true}, {101, false, false}, {102, false, false}};
    for (const Case& c : cases) {
        cCollectionIconComponent* icon = iconOf(c.table);
        ASSERT_NE(icon, nullptr) << "table " << c.table;
        EXPECT_EQ(icon->isNew, c.isNew) << "table " << c.table;
        EXPECT_EQ(icon->hasUpdate, c.update) << "table " << c.table;
    }
    // Dates are calendar days: a preview new until today is still new.
    previews[1]->SetNew(new cDate(Qd::s16(today.year), Qd::s8(today.month), Qd::s8(today.day)));
    cCollectionIconComponent* old = iconOf(105);
    old->SetTable(105, nullptr, nullptr);
    EXPECT_TRUE(old->isNew);
    for (cTableInfoBase* e : tableCatalog().entries)
        e->preview = nullptr;
}

TEST_F(CollectionGrid, TheTooltipNamesTheCurrentTableWithinItsArray)
{
    // No parameter holder: an installed table's tooltip is its name, cut at 128.
    Qd::Ucs2 name;
    name.data = new Qd::u16[140];
    name.length = 140;
    for (int i = 0; i < 140; ++i)
        name.data[i] = 'k';
    tableCatalog().entries[2]->record.name = std::move(name);
    cTableCollectionComponent& g = build();
    EXPECT_EQ(g.GetTooltipText().length, 0); // no current icon
    g.navigation.OnFocusGained();
    g.inner.SetFocus(&g.Icon(2)->navigation);
    const Qd::Ucs2& tip = g.GetTooltipText();
    ASSERT_EQ(tip.length, cTableCollectionComponent::kTooltipCapacity);
    EXPECT_EQ(tip.data[127], 'k');
}

TEST_F(CollectionGrid, SeventyTablesListTheFirstSixtyFour)
{
    for (int i = 12; i < 70; ++i) {
        auto* t = new cTableInfoBase();
        t->tableId = 100 + i;
        t->kind = 4;
        tableCatalog().entries.push_back(t);
    }
    creator.landscape = {{8, 8}};
    cTableCollectionComponent& g = build();
    // 64 listed; an 8 x 8 matrix that fits exactly is passed over but stays in force.
    EXPECT_EQ(g.itemCount, 64);
    EXPECT_EQ(g.IconCount(), 64);
    EXPECT_EQ(g.Icon(63)->tableId, 163);
}

} // namespace
