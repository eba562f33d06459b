// The start-up's catalogue step fills the profile's empty top tens from the
// installed tables' default lists, and leaves a played top ten alone.
#include "app/services.h"
#include "platform/tss_data.h"
#include "table_play_fixture.h"
#include "game/meta/user_profile.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qd;

namespace {

TEST(CatalogueScores, EmptyTopTensTakeTheInstalledTablesLists)
{
    KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp");
    kvtest::startTableEngine();
    userProfileRegisterSections();
    UserProfileTablesSection& tables = userProfileSections().tables;
    // Another table's record already holds a played score.
    UserProfileTablesSection::AddHighScore(*tables.AccessRecord(1), u"ZED", 77);

    PlatformLib::SteamTSSData::Instance();
    appPrepareCatalogue();
    const s32 demo = tableListIndexOfRoot("data_steam/tables/demo.qdp|");
    ASSERT_GE(demo, 0);
    const s32 id = installedTables[size_t(demo)].tableId;
    ASSERT_EQ(id, 0);

    const auto& top = tables.Record(id).topTen;
    ASSERT_EQ(top.count(), 2) << "the demo's two default entries";
    EXPECT_EQ(top[0].initials, u"KVL");
    EXPECT_EQ(top[0].score, 5000);
    EXPECT_EQ(top[1].initials, u"ANN");
    EXPECT_EQ(top[1].score, 2500);
    ASSERT_EQ(tables.Record(1).topTen.count(), 1) << "a table the catalogue does not list keeps its own";
    EXPECT_EQ(tables.Record(1).topTen[0].score, 77);
    appReleaseCatalogue();
    userProfileRegisterSections();
}

} // namespace
