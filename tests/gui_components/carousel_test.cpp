// The table carousel over a catalogue of five tables: blanks at both ends,
// keys scroll it to the last table and back to the first, the target clamp
// holding the motion on the end tables.
#include "gui/components/carousel.h"
#include "gui/components/carousel_wiiu.h"

#include "engine/scene/transformable.h"
#include "gui/framework/movie_nodes.h"
#include "table/catalogue/table_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The fixed extent of 1 keeps the item layout independent of movie nodes, as the fixture passes no
// movie.
struct Carousel : cTableSwitchComponent {
    using cTableSwitchComponent::cTableSwitchComponent;
    float ItemExtent() override { return 1.0f; }
};

struct Reports {
    std::vector<Qd::s32> kinds;
    // Static, with the target as an untyped pointer, to fit the plain callback that SetEventTarget
    // takes. The kinds are kept in the order they arrive and the last argument is dropped.
    static void take(void* self, Qd::s32 kind, Qd::s32) { static_cast<Reports*>(self)->kinds.push_back(kind); }
};

class TableCarousel : public ::testing::Test {
protected:
    // The catalogue is global, so it is emptied before filling as well as in TearDown. The five
    // entries get the ids 200 to 204, and i == 2 makes 202 the coming-soon one, which leaves 200,
    // 201, 203 and 204 for the carousel.
    void SetUp() override
    {
        tableCatalogClear();
        for (int i = 0; i < 5; ++i) {
            auto* t = new cTableInfoBase();
            t->tableId = 200 + i;
            t->kind = i == 2 ? tableKindComingSoon : tableKindInstalled;
            tableCatalog().entries.push_back(t);
        }
        rect.width = 3.0f;
        rect.length = 1.0f;
        areaNode.rectangle = &rect;
        group.SetEventTarget(&reports, &Reports::take);
    }
    void TearDown() override { tableCatalogClear(); }
    // Builds and activates a carousel on the fixture's group. The default of -1 matches no id in
    // the catalogue, so the selection falls to the first table, 200.
    Carousel& start(Qd::s32 wanted = -1)
    {
        auto* c = new Carousel(&group, nullptr, Qd::PureString(), 3, cDialSwitchBaseComponent::Horizontal,
                               cTableSwitchComponent::CatalogueTables, nullptr, nullptr);
        c->SetWantedTable(wanted);
        group.Start();
        // Without a movie there is no path to find the area by, so the node is bound by hand,
        // after Start and before Activate.
        c->area.Bind(nullptr, &areaNode);
        group.Activate();
        return *c;
    }
    // Sends one key and runs the group at 60 frames a second until the scroll has settled, for 120
    // frames (two seconds) at most. A refused key leaves the state idle, so the loop ends at once.
    void key(Carousel& c, Qd::s32 k)
    {
        GUI::sGUIKeyEvent e;
        e.key = k;
        c.HandleKey(e);
        for (int i = 0; i < 120 && c.state != cDialSwitchBaseComponent::Idle; ++i)
            group.Update(1.0f / 60.0f);
    }

    GUI::cGUIComponentGroup group;
    Reports reports;
    Qd::Fp::Transformable_MaxRectangle rect;
    cGUIQDRectangleAreaNode areaNode;
};

TEST_F(TableCarousel, BlanksAtBothEndsAndTheLastIndexLiesOnePastTheLastTable)
{
    Carousel& c = start();
    // Coming-soon tables are left out: four tables.
    ASSERT_EQ(c.tableCount, 4);
    const Qd::s32 n = c.GetBlankCount(c.pitch);
    EXPECT_EQ(n, 2); // floor(3 / 2.2 + 0.5) + 1
    EXPECT_EQ(c.GetItemCount(), 4 + 2 * n);
    EXPECT_EQ(c.firstIndex, n);
    // With two blanks the entries are 0 and 1 blank, 2 to 5 tables, 6 and 7 blank. lastIndex is
    // therefore 6, a blank with the id -1, while the target clamp sits on entry 5, the last real
    // table.
    EXPECT_EQ(c.lastIndex, n + 4);
    EXPECT_EQ(c.entries[size_t(c.lastIndex)].tableId, -1);
    EXPECT_EQ(c.GetSelectedTable(), 200);
    EXPECT_FLOAT_EQ(c.targetMax, c.entries[size_t(n + 3)].centre);
}

TEST_F(TableCarousel, KeysScrollToBothEndsAndStopThere)
{
    Carousel& c = start();
    std::vector<Qd::s32> seen;
    for (int i = 0; i < 6; ++i) {
        key(c, GUI::kGUIKeyRight);
        seen.push_back(c.GetSelectedTable());
    }
    // The start on 200 is not recorded. Three presses reach 204, passing over 202, and the other
    // three change nothing because the target is already at its maximum.
    EXPECT_EQ(seen, (std::vector<Qd::s32>{201, 203, 204, 204, 204, 204}));
    EXPECT_FLOAT_EQ(c.position, c.targetMax);
    seen.clear();
    for (int i = 0; i < 6; ++i) {
        key(c, GUI::kGUIKeyLeft);
        seen.push_back(c.GetSelectedTable());
    }
    EXPECT_EQ(seen, (std::vector<Qd::s32>{203, 201, 200, 200, 200, 200}));
    EXPECT_FLOAT_EQ(c.position, c.targetMin);
    // Vertical keys do nothing on a horizontal carousel.
    GUI::sGUIKeyEvent up;
    up.key = GUI::kGUIKeyUp;
    EXPECT_FALSE(c.HandleKey(up));
}

TEST_F(TableCarousel, AWantedTableAndAnEmptyCatalogue)
{
    Carousel& c = start(203);
    EXPECT_EQ(c.GetSelectedTable(), 203);
    // Setting the wanted table is followed by MeasureItems, which builds the entries from the
    // catalogue again and chooses the selection anew.
    c.SetWantedTable(999);
    c.MeasureItems();
    EXPECT_EQ(c.GetSelectedTable(), 200); // not listed: the first table
    tableCatalogClear();
    c.MeasureItems();
    EXPECT_EQ(c.tableCount, 0);
    EXPECT_EQ(c.GetSelectedTable(), -1);
    GUI::sGUIKeyEvent right;
    right.key = GUI::kGUIKeyRight;
    // With no tables a key is refused, and direct calls of Next and Prev must not start a motion
    // either.
    EXPECT_FALSE(c.HandleKey(right));
    c.Next();
    c.Prev();
    EXPECT_EQ(c.state, cDialSwitchBaseComponent::Idle);
}

struct PlaceholderCarousel : cWIIUTableSwitchComponent {
    float ItemExtent() override { return 1.0f; }
};

// The placeholder variant: its blank count follows its pool, and the pool's
// visuals cover the entries around the one under the position.
TEST_F(TableCarousel, ThePlaceholderVariantGivesItsPoolToTheEntriesAroundTheCurrentOne)
{
    auto* c = new PlaceholderCarousel();
    // This variant is built without arguments, so what the other constructor is handed, the group
    // above all, is set here by hand before Start.
    group.Add(c);
    c->group = &group;
    group.Start();
    c->area.Bind(nullptr, &areaNode);
    group.Activate();
    // Three visuals without nodes (and no placeholders: they stay hidden).
    for (int i = 0; i < 3; ++i)
        c->visuals.push_back(new cTableSwitchComponent::Visual());
    c->MeasureItems();
    EXPECT_EQ(c->GetBlankCount(c->pitch), 2); // 3 / 2 + 1
    ASSERT_EQ(c->tableCount, 4);
    c->ApplyPosition();
    // Entries 0 and 1 are the leading blanks, so entry 2 is the first table.
    EXPECT_EQ(c->CurrentEntry(), 2);
    EXPECT_EQ(c->GetSelectedTable(), 200);
    auto entriesInUse = [&] {
        std::vector<Qd::s32> e;
        for (auto* v : c->visuals)
            if (v->inUse)
                e.push_back(v->entry);
        // Sorted, so that the checks do not depend on which visual of the pool holds which entry.
        std::sort(e.begin(), e.end());
        return e;
    };
    // Three visuals centred on entry 2 cover one neighbour on each side; after the move to entry 3
    // the window becomes 2, 3, 4.
    EXPECT_EQ(entriesInUse(), (std::vector<Qd::s32>{1, 2, 3}));
    GUI::sGUIKeyEvent right;
    right.key = GUI::kGUIKeyRight;
    ASSERT_TRUE(c->HandleKey(right));
    for (int i = 0; i < 120 && c->state != cDialSwitchBaseComponent::Idle; ++i)
        group.Update(1.0f / 60.0f);
    EXPECT_EQ(c->GetSelectedTable(), 201);
    EXPECT_EQ(c->CurrentEntry(), 3);
    EXPECT_EQ(entriesInUse(), (std::vector<Qd::s32>{2, 3, 4}));
    EXPECT_NE(std::find(reports.kinds.begin(), reports.kinds.end(), 4), reports.kinds.end());
    // At the strip's end the range is clamped to it.
    c->position = c->entries.back().centre;
    c->ApplyPosition();
    // Centred on the last entry, the window would reach one past the end, so it shifts back and
    // the pool still covers three real entries.
    EXPECT_EQ(entriesInUse(), (std::vector<Qd::s32>{Qd::s32(c->entries.size()) - 3, Qd::s32(c->entries.size()) - 2,
                                                    Qd::s32(c->entries.size()) - 1}));
}

} // namespace
