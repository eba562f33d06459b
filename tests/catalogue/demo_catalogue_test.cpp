// The demo's catalogue as the build makes it: the demo table's record from
// its package, the built-in preview list of layout fillers, and the built-in
// copy of the downloaded data with its tournament.
#include "tests/catalogue/catalogue_support.h"

#include "engine/config_objects/game_config.h"
#include "table/util/text_list.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

using namespace cattest;

namespace {

// The string is built from data and length, so no terminator is needed; the cast only lets gtest
// compare it with u"" literals.
std::u16string u16(const Qd::Ucs2& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.data), size_t(s.length)); }

// Every test here runs with the build folder as the working folder, because table roots and the
// built-in package are named by relative paths under data_steam.
class DemoCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_NEEDS_GAME_DATA(std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp");
        registerClasses();
        resetAll();
        previous = std::filesystem::current_path();
        // This must come before the config and the scan, which would otherwise look for data_steam
        // under the folder the test was started from.
        std::filesystem::current_path(KV_BINARY_DIR);
        guiLoadGameConfig();
        // The start-up's order: scan, commit, build, then the downloaded data.
        tableCatalogStartupScan();
        // The scan gathers records in a list of its own; the commit turns them into
        // installedTables, which the build then reads.
        installedTablesCommit();
        tableCatalogBuild();
        // Null stands for no delivery, so the reader falls back to data_steam/PTSData.qdp.
        ptsLoadData(nullptr);
    }
    void TearDown() override
    {
        // previous is still empty if SetUp ended before saving it; there is then no state to undo
        // and no folder to return to.
        if (previous.empty())
            return;
        // Catalogue entries point at the config's preview records, so the catalogue is emptied
        // before those records are released.
        resetAll();
        guiGameConfig().ReleasePreviewTables();
        std::filesystem::current_path(previous);
    }
    std::filesystem::path previous;
};

TEST_F(DemoCatalogue, TheDemoTableIsInstalledWithItsAchievementsBoardsAndTexts)
{
    // A package's root ends in "|", so a path inside it is appended directly: this root plus
    // "game" gives the game path checked below.
    const Qd::s32 i = tableListIndexOfRoot("data_steam/tables/demo.qdp|");
    ASSERT_GE(i, 0);
    EXPECT_EQ(tableListIndexOf(0), i);
    const TableRecord& demo = installedTables[size_t(i)];
    EXPECT_EQ(demo.shortName, "DEMO");
    EXPECT_EQ(demo.achievements[0], 5);
    EXPECT_EQ(demo.achievements[1], 6);
    // Slots without a key in the record hold -1.
    EXPECT_EQ(demo.achievements[2], -1);
    EXPECT_EQ(demo.allTimeLeaderboardId, 12);
    EXPECT_EQ(u16(demo.name), u"Demo Table");
    EXPECT_TRUE(demo.iconsLoaded);
    EXPECT_EQ(demo.hideForMirror, std::vector<std::string>{"Trophies"});
    EXPECT_EQ(tableGamePath(demo), "data_steam/tables/demo.qdp|game");
}

TEST_F(DemoCatalogue, TheCollectionListsTheDemoFirstThenTheLayoutFillersEachWithItsOwnIcon)
{
    std::vector<Qd::s32> ids;
    // tableCatalogGetAt hands out a reference with the entry, so each pass releases its own.
    for (Qd::s32 k = 0; k < tableCatalogCount(); ++k) {
        cTableInfoBase* e = tableCatalogGetAt(k);
        ids.push_back(e->tableId);
        EXPECT_TRUE(e->icon.engineTexture != nullptr) << "entry " << e->tableId << " shows an icon";
        tableInfoRelease(e);
    }
    EXPECT_EQ(ids, (std::vector<Qd::s32>{0, 1, 2, 3}));
    cTableInfoBase* demo = tableCatalogFindById(0);
    cTableInfoBase* a = tableCatalogFindById(1);
    cTableInfoBase* b = tableCatalogFindById(2);
    cTableInfoBase* c = tableCatalogFindById(3);
    ASSERT_TRUE(demo && a && b && c);
    EXPECT_EQ(demo->kind, tableKindInstalled);
    EXPECT_EQ(u16(demo->GetName()), u"Demo Table");
    EXPECT_EQ(a->kind, tableKindComingSoon);
    EXPECT_EQ(b->kind, tableKindPreview);
    EXPECT_EQ(c->kind, tableKindComingSoon);
    // The fillers' names come from the downloaded texts.
    EXPECT_EQ(u16(a->GetName()), u"Lighthouse");
    EXPECT_EQ(u16(c->GetName()), u"Night Owl");
    // Each filler shows a picture of its own (its name and state), never a
    // copy of the demo table's icon.
    EXPECT_NE(a->icon.engineTexture, demo->icon.engineTexture);
    EXPECT_NE(b->icon.engineTexture, demo->icon.engineTexture);
    EXPECT_NE(c->icon.engineTexture, demo->icon.engineTexture);
    EXPECT_NE(a->icon.engineTexture, c->icon.engineTexture);
    ASSERT_NE(b->preview, nullptr);
    ASSERT_NE(b->preview->New, nullptr);
    EXPECT_EQ(b->preview->New->Year, 2026);
    // Each tableCatalogFindById above took a reference that has to be given back.
    for (cTableInfoBase* e : {demo, a, b, c})
        tableInfoRelease(e);
}

TEST_F(DemoCatalogue, TheBuiltInDataHoldsTheDemosTournamentAndStartTip)
{
    EXPECT_EQ(pts().loadedVersion, 1);
    ASSERT_EQ(pts().tournaments.size(), 1u);
    // Table id 0 is the demo's, and the fixed date keeps the result independent of the day the
    // test runs.
    const cTournamentInfo* t =
        ptsFindTournamentOn(pts().tournaments, 0, PlatformLib::SteamDateTime::FromDate(2026, 6, 1));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->LargeLBID, 40);
    EXPECT_EQ(u16(t->GetTableName()), u"Demo Table");
    EXPECT_EQ(pts().startTipKey, "PTS_START_TIP");
    EXPECT_EQ(pts().startTipQuanty, 3);
}

} // namespace
