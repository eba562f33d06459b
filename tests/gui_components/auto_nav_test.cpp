// The geometric focus search over members with real rectangle elements,
// and the group member's inner moves.
#include "engine/scene/transformable.h"
#include "gui/components/auto_nav.h"
#include "gui/framework/navigation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks which neighbour a directional focus move picks, using bare rectangles at chosen centres
// so that the expected winner can be worked out by hand. Items and grids expose a node and a
// rectangle to their navigation member; the tests put such members in a list and ask another
// member to search it. A grid adds a second level: a move into it returns the grid's own node,
// while the chosen icon is recorded inside the grid. Lists are filled with pointers to members, so
// the items must outlive them and stay at one address.
struct Node : GUI::cGUINavigationNode {
    bool IsFocusable() override { return true; }
    bool IsFocused() override { return false; }
    bool HandleKey(const GUI::sGUIKeyEvent&) override { return false; }
    void OnFocusGained() override {}
    void OnFocusLost() override {}
};

struct Item {
    Item(float x, float y, float w = 1.0f, float h = 0.5f)
    {
        Qd::Matrix_float m;
        // Row 3 of the matrix holds the translation, so x and y place the rectangle's centre;
        // width then runs along x and length along y.
        m.m[3][0] = x;
        m.m[3][1] = y;
        rect.setLocalMatrix(m);
        rect.width = w;
        rect.length = h;
    }
    GUI::cGUINavigationNode* AutoNavNode() { return &node; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() { return &rect; }

    Node node;
    Qd::Fp::Transformable_MaxRectangle rect;
    tTEVAutoNavInterface<Item> member{this};
};

// A grid of items whose inner focus is one of them.
struct Grid {
    // Icons sit 1.2 by 0.8 apart, centred on (x, y): 3 columns and 2 rows give an area of 3.6 by
    // 1.6. Rows run downwards, so the icon at row r, column c has index r * columns + c.
    Grid(float x, float y, Qd::s32 columns, Qd::s32 rows) : area(x, y, columns * 1.2f, rows * 0.8f)
    {
        for (Qd::s32 r = 0; r < rows; ++r)
            for (Qd::s32 c = 0; c < columns; ++c)
                icons.push_back(std::make_unique<Item>(x + (c - (columns - 1) * 0.5f) * 1.2f,
                                                       y - (r - (rows - 1) * 0.5f) * 0.8f));
    }
    GUI::cGUINavigationNode* AutoNavNode() { return &area.node; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() { return &area.rect; }
    // With includeFocused false the focused icon is left out, so a search starting from it cannot
    // pick it again.
    void CollectIconMembers(sTEVAutoNavList& list, bool includeFocused)
    {
        for (auto& icon : icons)
            if (includeFocused || icon.get() != focused)
                list.Add(&icon->member);
    }
    // The icon is found by its node's address; a node that belongs to none of the icons leaves the
    // inner focus as it was.
    void SetFocusedIcon(GUI::cGUINavigationNode* n)
    {
        for (auto& icon : icons)
            if (&icon->node == n)
                focused = icon.get();
    }
    // The position asked about is ignored: the answer is the focused icon, or null while there is
    // none.
    cTEVAutoNavInterfaceBase* GetEdgeIconMember(float, float) { return focused ? &focused->member : nullptr; }

    Item area;
    std::vector<std::unique_ptr<Item>> icons;
    Item* focused = nullptr;
    tTEVAutoNavGroupInterface<Grid> member{this};
};

sTEVAutoNavList listOf(std::initializer_list<Item*> items)
{
    sTEVAutoNavList list;
    for (Item* i : items)
        list.Add(&i->member);
    return list;
}

TEST(AutoNav, FindBestCases)
{
    struct Case {
        const char* what;
        std::vector<Item*> candidates;
        float dx, dy;
        bool strict;
        Qd::s32 expected; // index into candidates, -1 none
    };
    Item origin(0, 0);
    Item right1(1.5f, 0), right2(3.0f, 0), upRight(1.5f, 1.5f), left1(-1.5f, 0), left2(-3.0f, 0);
    Item inside(0.3f, 0); // centre within the origin's own half width
    // Scores 8 - 1.45 = 6.55 (0.02 across) and 8 - 1.5 = 6.5 (in line): a
    // tie that the one in line wins though it scores lower.
    Item tieAcross(1.45f, 0.02f), tieInLine(1.5f, 0.0f);
    const std::vector<Case> cases = {
        {"the nearer of two in the row", {&right2, &right1}, 1, 0, true, 1},
        {"off the row: refused by a strict search", {&upRight}, 1, 0, true, -1},
        {"off the row: found by a loose search", {&upRight}, 1, 0, false, 0},
        {"nothing ahead: wraps to the farthest behind", {&left1, &left2}, 1, 0, true, 1},
        {"a centre inside the origin's span is never taken", {&inside}, 1, 0, false, -1},
        {"a tie goes to the nearer across", {&tieAcross, &tieInLine}, 1, 0, true, 1},
        {"diagonal moves along y", {&right1, &upRight}, 0.6f, 0.6f, false, 1},
    };
    for (const Case& c : cases) {
        sTEVAutoNavList list;
        for (Item* i : c.candidates)
            list.Add(&i->member);
        cTEVAutoNavInterfaceBase* best = origin.member.FindBest(list, c.dx, c.dy, c.strict, true);
        // The index becomes the member's address, so the check is on identity, and -1 becomes
        // null.
        cTEVAutoNavInterfaceBase* want = c.expected < 0 ? nullptr : &c.candidates[c.expected]->member;
        EXPECT_EQ(best, want) << c.what;
    }
}

TEST(AutoNav, NavigateTriesStrictThenLooseAndHonoursNoWrap)
{
    Item origin(0, 0), upRight(1.5f, 1.5f), left(-2.0f, 0);
    // upRight spans y 1.25 to 1.75 and the origin -0.25 to 0.25. They share no row, so the strict
    // search finds nothing and the loose one supplies the answer.
    sTEVAutoNavList list = listOf({&upRight});
    EXPECT_EQ(origin.member.Navigate(list, 1, 0), &upRight.node);

    sTEVAutoNavList behind = listOf({&left});
    EXPECT_EQ(origin.member.Navigate(behind, 1, 0), &left.node);
    origin.member.noWrapHorizontal = true;
    EXPECT_EQ(origin.member.Navigate(behind, 1, 0), nullptr);
    // A diagonal reads the horizontal flag (|x| > 0.5) though it moves along y.
    Item below(0, -2.0f);
    // A (0.6, 0.6) move searches upwards, so an item at y -2 is reached only by wrapping: null
    // with the flag set, below once it is cleared.
    sTEVAutoNavList down = listOf({&below});
    EXPECT_EQ(origin.member.Navigate(down, 0.6f, 0.6f), nullptr);
    origin.member.noWrapHorizontal = false;
    EXPECT_EQ(origin.member.Navigate(down, 0.6f, 0.6f), &below.node);
}

TEST(AutoNav, MovingIntoAGridFocusesTheNearestIcon)
{
    Grid grid(0, 0, 3, 2); // icons at x -1.2, 0, 1.2; y 0.4, -0.4
    Item button(-4.0f, -0.4f);
    sTEVAutoNavList list;
    list.Add(&grid.member);
    EXPECT_EQ(button.member.Navigate(list, 1, 0), &grid.area.node);
    ASSERT_NE(grid.focused, nullptr);
    // From (-4, -0.4) the closest icon is the one at (-1.2, -0.4), index 1 * 3 + 0 = 3.
    EXPECT_EQ(grid.focused, grid.icons[3].get()); // left column, lower row
}

TEST(AutoNav, LeavingAGridSideways)
{
    Grid grid(0, 0, 3, 2);
    grid.focused = grid.icons[2].get(); // right column, upper row
    // Its y of 0.4 is that of the focused icon, so it lies in the same row, beyond the last
    // column.
    Item outsideInRow(3.0f, 0.4f);
    sTEVAutoNavList list = listOf({&outsideInRow});
    EXPECT_EQ(grid.member.Navigate(list, 1, 0), &outsideInRow.node);
    EXPECT_EQ(grid.focused, grid.icons[2].get());

    // Nothing outside overlaps the row: the inner focus wraps to the row's
    // first icon and the screen focus stays on the grid.
    Item outsideAbove(3.0f, 3.0f);
    sTEVAutoNavList above = listOf({&outsideAbove});
    EXPECT_EQ(grid.member.Navigate(above, 1, 0), &grid.area.node);
    EXPECT_EQ(grid.focused, grid.icons[0].get());

    // Inside the grid a move to the next column stays inside.
    sTEVAutoNavList none;
    // This continues from icons[0], where the wrap above left the focus; with an empty outside
    // list, only the grid's own icons can answer.
    EXPECT_EQ(grid.member.Navigate(none, 1, 0), &grid.area.node);
    EXPECT_EQ(grid.focused, grid.icons[1].get());
}

TEST(AutoNav, TheListHoldsAtMost256Members)
{
    // The vector reallocates as it grows, but the items behind unique_ptr stay put, so the
    // pointers already in the list remain valid.
    std::vector<std::unique_ptr<Item>> items;
    sTEVAutoNavList list;
    Qd::s32 added = 0;
    for (Qd::s32 i = 0; i < 300; ++i) {
        items.push_back(std::make_unique<Item>(static_cast<float>(i + 2), 0.0f));
        // Add reports whether the member was taken: of 300 offers the last 44 are refused, and
        // count stops at the capacity.
        added += list.Add(&items.back()->member) ? 1 : 0;
    }
    EXPECT_EQ(added, sTEVAutoNavList::kCapacity);
    EXPECT_EQ(list.count, sTEVAutoNavList::kCapacity);
}

} // namespace
