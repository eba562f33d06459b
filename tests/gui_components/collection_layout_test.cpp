/*
 * Checks how the layout creator picks a columns x rows matrix for a number of tables and assigns
 * item indices to its cells. A test sets the creator's public fields, calls ComputeLayout with an
 * item array and its count, then reads the outcome through GetColumns, GetRows and GetCell, which
 * describe the latest call. The last test fills the same fields from configuration text instead.
 */
#include "gui/components/collection_layout.h"

#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/config_objects/config_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Matrix = cCollectionLayoutCreator::Matrix;

// Relies on a default item belonging to no group: eight items sharing one group could not fit a
// row of four or five cells.
std::vector<cCollectionItem> ungrouped(int n) { return std::vector<cCollectionItem>(size_t(n)); }

std::vector<cCollectionItem> groups(std::initializer_list<int> bytes)
{
    std::vector<cCollectionItem> items;
    for (int g : bytes) {
        cCollectionItem i;
        // The group is a signed byte, so -1 can mark an item without a group.
        i.group = static_cast<Qd::s8>(g);
        items.push_back(i);
    }
    return items;
}

// Lists the item indices of a row from left to right. Negative cells are skipped, so a gap between
// items does not show in the result.
std::vector<int> row(const cCollectionLayoutCreator& c, int r)
{
    std::vector<int> out;
    for (int k = 0; k < c.GetColumns(); ++k)
        if (c.GetCell(r, k) >= 0)
            out.push_back(c.GetCell(r, k));
    return out;
}

TEST(CollectionLayout, TakesTheFirstMatrixThatLeavesAFreeCell)
{
    cCollectionLayoutCreator c;
    c.landscape = {{4, 2}, {4, 3}, {5, 3}};
    struct Case {
        int tables;
        int columns, rows;
        bool fits;
    } cases[] = {{8, 4, 3, true}, {12, 5, 3, true}, {7, 4, 2, true}, {20, 5, 3, false}};
    // One creator serves all cases, so a result must not leak into the next: 7 tables after 12 go
    // back to 4 x 2. Eight tables would fill 4 x 2 exactly, leaving no free cell, hence 4 x 3.
    for (const Case& k : cases) {
        auto items = ungrouped(k.tables);
        EXPECT_EQ(c.ComputeLayout(items.data(), k.tables, 1.6f, 0, 0), k.fits) << k.tables;
        EXPECT_EQ(c.GetColumns(), k.columns) << k.tables;
        EXPECT_EQ(c.GetRows(), k.rows) << k.tables;
    }
    // 20 tables in the last 5 x 3: the 15 cells that exist are filled.
    EXPECT_EQ(c.GetCell(2, 4), 14);
    // Row 3 and column 5 lie just outside the 5 x 3 matrix and read as -1.
    EXPECT_EQ(c.GetCell(3, 0), -1);
    EXPECT_EQ(c.GetCell(0, 5), -1);
}

TEST(CollectionLayout, KeepsAGroupInOneRowAndFillsEarlierRowsLater)
{
    cCollectionLayoutCreator c;
    c.landscape = {{4, 3}};
    auto items = groups({-1, -1, 2, 2, 2, -1});
    ASSERT_TRUE(c.ComputeLayout(items.data(), 6, 1.6f, 0, 0));
    // Items 0 and 1 leave two cells in row 0, too few for the group of three, which moves to row
    // 1. Item 5 then takes the cell left over in row 0.
    EXPECT_EQ(row(c, 0), (std::vector<int>{0, 1, 5}));
    EXPECT_EQ(row(c, 1), (std::vector<int>{2, 3, 4}));

    // A group wider than a row never fits; without keeping groups the rows fill in order.
    auto wide = groups({3, 3, 3, 3, 3});
    EXPECT_FALSE(c.ComputeLayout(wide.data(), 5, 1.6f, 0, 0));
    c.KeepGroupsInLine = false;
    ASSERT_TRUE(c.ComputeLayout(wide.data(), 5, 1.6f, 0, 0));
    EXPECT_EQ(row(c, 0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(row(c, 1), (std::vector<int>{4}));
}

TEST(CollectionLayout, OrientationParityChoosesTheList)
{
    cCollectionLayoutCreator c;
    c.landscape = {{5, 3}};
    c.portrait = {{3, 6}};
    auto items = ungrouped(4);
    // The last two arguments add up to 2, which is even, so the landscape list is used; 0 and 1
    // below give an odd sum and the portrait list.
    c.ComputeLayout(items.data(), 4, 1.0f, 1, 1);
    EXPECT_EQ(c.GetColumns(), 5);
    c.ComputeLayout(items.data(), 4, 1.0f, 0, 1);
    EXPECT_EQ(c.GetColumns(), 3);
    // 3 x 6 gives 18 cells, against 15 for the landscape matrix.
    EXPECT_EQ(c.GetMaxSize(), 18);
    c.UseDynamicMatrix = true;
    EXPECT_EQ(c.GetMaxSize(), 64);
    cCollectionLayoutCreator empty;
    EXPECT_EQ(empty.GetMaxSize(), 0);
    EXPECT_FALSE(empty.ComputeLayout(items.data(), 4, 1.0f, 0, 0));
    EXPECT_EQ(empty.GetColumns() * empty.GetRows(), 0);
}

TEST(CollectionLayout, DynamicModeScoresShapeAndFreeCells)
{
    cCollectionLayoutCreator c;
    c.UseDynamicMatrix = true;
    auto items = ungrouped(10);
    // 4 x 3 holds the ten tables with two cells free.
    ASSERT_TRUE(c.ComputeLayout(items.data(), 10, 1.6f, 0, 0));
    EXPECT_EQ(c.GetColumns(), 4);
    EXPECT_EQ(c.GetRows(), 3);
    // No candidate at all (too many tables): the default 3 x 3, which cannot hold them.
    auto many = ungrouped(90);
    EXPECT_FALSE(c.ComputeLayout(many.data(), 90, 1.6f, 0, 0));
    EXPECT_EQ(c.GetColumns(), 3);
    EXPECT_EQ(c.GetRows(), 3);
}

TEST(CollectionLayout, ConfigurationReadsPropertiesAndMatrices)
{
    cClassRTIBase::RegisterAll();
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    const char* text = "CLC = { Class = cCollectionLayoutCreator MaxSize = 20\n"
                       "  Landscape = [ { X = 4 Y = 3 } { X = 11 Y = 2 } { X = 5 } \"x\" { X = 5 Y = 3 } ]\n"
                       "  Portrait = { X = 3 Y = 6 } }\n"
                       "Plain = { Class = cCollectionLayoutCreator }\n";
    ASSERT_TRUE(parser.parseText(tree, text, static_cast<Qd::s32>(std::strlen(text))));
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    ASSERT_EQ(reader.ObjectCount(), 2);
    auto* c = static_cast<cCollectionLayoutCreator*>(reader.ObjectAt(0).object);
    // The 4 x 3 and 5 x 3 entries remain. The bare "x" is passed over without counting as a
    // refusal.
    ASSERT_EQ(c->landscape.size(), 2u);
    EXPECT_EQ(c->landscape[1].columns, 5);
    // A single structure in place of an array is read as a list of one.
    ASSERT_EQ(c->portrait.size(), 1u);
    EXPECT_EQ(c->portrait[0].rows, 6);
    EXPECT_EQ(c->MaxSize, 20);
    EXPECT_EQ(reader.RefusalCount(), 2); // 11 columns, and a matrix without "Y"
    auto* d = static_cast<cCollectionLayoutCreator*>(reader.ObjectAt(1).object);
    EXPECT_FALSE(d->UseDynamicMatrix);
    EXPECT_TRUE(d->KeepGroupsInLine);
    EXPECT_EQ(d->MaxSize, 64);
    for (int i = 0; i < 2; ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        // The test destroys the objects itself, after the last use of c and d, which point into
        // them.
        ref.Destroy();
    }
}

} // namespace
