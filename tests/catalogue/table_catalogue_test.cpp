// The installed tables and the catalogue: the reader of "table.cfg", the
// scan of packages, folders and containers, and the catalogue's kinds,
// order and change events over installed and preview records.
#include "tests/catalogue/catalogue_support.h"

#include "engine/io/config_parser.h"
#include "engine/io/file_system_general.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/config_objects/game_config.h"
#include "logic/table/table_parts.h"

#include <gtest/gtest.h>

using namespace cattest;

namespace {

// Parsing into a fresh record means a field that no line sets shows its default.
TableRecord parsed(const std::string& text)
{
    TableRecord r;
    tableRecordParseConfig(text, r);
    return r;
}

// One text mixes valid keys, ignored keys and malformed values, so a bad line is also shown not to
// disturb the lines after it.
TEST(TableConfig, KeysSetTheirFieldsAndEverythingElseIsLeftAlone)
{
    // The text opens with a UTF-8 byte order mark and its first line ends in CR LF; shortName is
    // still found and its value carries no CR.
    TableRecord r = parsed("\xEF\xBB\xBF"
                           "shortName=RAMPS\r\n"
                           "name=ignored\n"
                           "description_en=ignored\n"
                           "packName=Pack \xC3\xA9t\xC3\xA9\n"
                           "contextId=0x11\n"
                           "groupId=0x1FF\n"
                           "guiIndex=3\n"
                           "leaderboardId_allTime=77\n"
                           "leaderboardId_weekly=99\n"
                           "\n"
                           "achievementNFriends03=7\n"
                           "achievement14=21\n"
                           "achievement15=22\n"
                           "achievementXY=23\n"
                           "appVersion=2\n"
                           "version=010\n"
                           "rededAvevize=4\n"
                           "gfxVersion=5\n"
                           "skinColor1=0xFF8000\n"
                           "hideForMirror=Glass\n"
                           "hideForMirror=Rails\n"
                           "highScore=AB:1000000\n"
                           "highScore=TOOLONG:5\n"
                           "highScore=nocolon\n"
                           "plunger=soft:1.5:2:0.25:10\n"
                           "plunger=short:1:2\n"
                           "unknownKey=1\n");
    EXPECT_EQ(r.shortName, "RAMPS");
    // The length counts 16-bit units, not bytes: "Pack " is five and the three letters after it
    // bring it to eight, though the UTF-8 text takes ten bytes.
    ASSERT_EQ(r.packName.length, 8);
    EXPECT_EQ(r.packName.data[5], 0xE9);
    EXPECT_EQ(r.tableId, 17);
    // The record keeps the whole value; a catalogue entry later takes only its low byte.
    EXPECT_EQ(r.groupId, 0x1FF);
    EXPECT_EQ(r.guiIndex, 3);
    EXPECT_EQ(r.allTimeLeaderboardId, 77);
    EXPECT_EQ(r.friendAchievements[3], 7);
    // The friends key has an array of its own, so number 03 there leaves the plain achievement 3
    // unset.
    EXPECT_EQ(r.achievements[3], -1);
    EXPECT_EQ(r.achievements[14], 21);
    // achievement15 and achievementXY name no slot, and neither spills into a lower one.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(r.achievements[size_t(i)], -1) << i;
    EXPECT_EQ(r.appVersion, 2);
    // A leading zero means octal, so "010" is 8, just as "0x11" above is 17.
    EXPECT_EQ(r.version, 8);
    EXPECT_EQ(r.rededAvevize, 4u);
    EXPECT_EQ(r.gfxVersion, 5u);
    EXPECT_FLOAT_EQ(r.skinColor1[0], 1.0f);
    // The middle byte is 0x80, so 128 / 255 gives about 0.502.
    EXPECT_NEAR(r.skinColor1[1], 0.502f, 0.001f);
    EXPECT_FLOAT_EQ(r.skinColor1[2], 0.0f);
    EXPECT_FLOAT_EQ(r.skinColor2[0], 1.0f); // no key: white
    EXPECT_EQ(r.hideForMirror, (std::vector<std::string>{"Glass", "Rails"}));
    // Of the three highScore lines, the one without a colon is dropped.
    ASSERT_EQ(r.defaultHighScoreCount, 2);
    EXPECT_EQ(r.defaultHighScores[0].initialsLength, 2u);
    EXPECT_EQ(std::string(r.defaultHighScores[0].initials, 2), "AB");
    EXPECT_EQ(r.defaultHighScores[0].score, 1000000);
    // Initials that are too long are shortened rather than refused: "TOOLONG" keeps "TOOL".
    EXPECT_EQ(r.defaultHighScores[1].initialsLength, 4u); // cut to the field
    // The second plunger line gives two numbers where four are needed, so it adds nothing.
    ASSERT_EQ(r.plungerCount, 1);
    EXPECT_EQ(std::string(r.plungers[0].name, r.plungers[0].nameLength), "soft");
    // These values are exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(r.plungers[0].values[0], 1.5f);
    EXPECT_EQ(r.plungers[0].values[1], 2.0f);
    EXPECT_EQ(r.plungers[0].values[2], 0.25f);
    EXPECT_EQ(r.plungers[0].values[3], 10.0f);
}

// A number must be whole and complete to be taken, and lists of fixed size keep their first ten
// entries.
TEST(TableConfig, BadNumbersKeepTheDefaultsAndFixedStorageStopsAtTen)
{
    std::string text = "contextId=twelve\nguiIndex=\nskinColor2=red\nversion=1.5\n";
    // Twelve lines of each kind go in, two more than the storage holds.
    for (int i = 0; i < 12; ++i)
        text += "highScore=A:" + std::to_string(i) + "\nplunger=p:1:2:3:4\n";
    // The plunger list is already full here, so this line with its 300-letter name must leave the
    // count at ten.
    text += "plunger=" + std::string(300, 'n') + ":1:2:3:4\n";
    text += "shortName=" + std::string(5000, 'x') + "\n"; // cut at 1024 characters
    TableRecord r = parsed(text);
    EXPECT_EQ(r.tableId, -1);
    EXPECT_EQ(r.guiIndex, -1);
    EXPECT_EQ(r.version, 0);
    EXPECT_FLOAT_EQ(r.skinColor2[1], 1.0f);
    EXPECT_EQ(r.defaultHighScoreCount, 10);
    // The first ten scores, 0 to 9, are kept in order and the later 10 and 11 are dropped.
    EXPECT_EQ(r.defaultHighScores[9].score, 9);
    EXPECT_EQ(r.plungerCount, 10);
    // The limit applies to the whole line, so the ten characters of "shortName=" come out of the
    // 1024 and 1014 are left for the value.
    EXPECT_EQ(r.shortName.size(), 1024u - 10u);
    TableRecord none = parsed("");
    EXPECT_EQ(none.shortName, "TABLE");
}

// Tables in a temporary data folder: a package, a plain folder, a container
// package holding a table in its "package" folder, a second package with an
// id already taken, and entries that are not tables.
class Scan : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerClasses();
        resetAll();
        auto meta = [](const std::string& cfg) { return cfg + "\n"; };
        // The sort index 9 differs from the id 4, so a later test can tell which of the two orders
        // the catalogue. The display name comes from the text list, not from table.cfg.
        folder.write("data/a.qdp", package({{"meta/table.cfg", meta("shortName=A\ncontextId=4\nguiIndex=9")},
                                             {"HTP_en-us.lst", "<UTF-8>\n[TABLE_NAME_A]{Table A}\n"}}));
        folder.write("data/b/meta/table.cfg", meta("shortName=B\ncontextId=2"));
        folder.write("data/c.qdp", package({{"marker.cfg", ""},
                                             {"package/inner/meta/table.cfg", meta("shortName=C\ncontextId=6")}}));
        // This package claims the id of a.qdp, so it is used only once a.qdp is gone.
        folder.write("data/d.qdp", package({{"meta/table.cfg", meta("shortName=D\ncontextId=4")}}));
        folder.write("data/e.qdp", package({{"readme.txt", "not a table"}}));
        folder.write("data/f/readme.txt", "not a table");
        // The name has the package extension but the content is plain text, so the extension alone
        // must not make it a table.
        folder.write("data/g.qdp", "not a package at all");
        root = folder.path + "/data";
    }
    // TearDown runs before the fixture's members are destroyed, so the program-wide state is
    // cleared while the temporary folder still exists.
    void TearDown() override { resetAll(); }

    // The names are sorted in a copy, which keeps the check independent of the order of
    // installedTables and leaves the indexes into it valid.
    std::vector<std::string> shortNames() const
    {
        std::vector<std::string> out;
        for (const TableRecord& r : installedTables)
            out.push_back(r.shortName);
        std::sort(out.begin(), out.end());
        return out;
    }

    TempFolder folder;
    std::string root;
};

TEST_F(Scan, PackagesFoldersAndContainersBecomeRecordsAndTheFirstOfAnIdWins)
{
    tableCatalogScanFolder(root);
    installedTablesCommit();
    EXPECT_EQ(shortNames(), (std::vector<std::string>{"A", "B", "C"}));
    // The result is a position in installedTables, not an id, and it is -1 when no record has the
    // id; it is checked before it is used as an index.
    const Qd::s32 a = tableListIndexOf(4);
    ASSERT_GE(a, 0);
    const TableRecord& ra = installedTables[size_t(a)];
    EXPECT_EQ(ra.rootPath, root + "/a.qdp|");
    EXPECT_EQ(ra.soundPath, root + "/a.qdp|sfx/");
    EXPECT_EQ(ra.graphicsPath, root + "/a.qdp|gfx/");
    EXPECT_EQ(ra.skinPath, root + "/a.qdp|meta/skin/");
    EXPECT_EQ(tableGamePath(ra), root + "/a.qdp|game");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(ra.name.data), size_t(ra.name.length)), u"Table A");
    EXPECT_EQ(ra.voTableName, -1);
    EXPECT_FALSE(ra.iconsLoaded); // no icon in the package: none shown
    const TableRecord& rb = installedTables[size_t(tableListIndexOf(2))];
    // A plain folder's root ends in "/" where a package's ends in "|", so both take a relative
    // path without a separator being added.
    EXPECT_EQ(rb.rootPath, root + "/b/");
    EXPECT_EQ(rb.skinPath, root + "/b/meta/skin/");
    const TableRecord& rc = installedTables[size_t(tableListIndexOf(6))];
    // The root of a contained table runs through the container's package folder down to the folder
    // that holds meta.
    EXPECT_EQ(rc.rootPath, root + "/c.qdp|package/inner/");
    EXPECT_EQ(tableListIndexOf(5), -1);
    EXPECT_EQ(tableListIndexOfRoot(root + "/b/"), tableListIndexOf(2));

    // The logic root's record of a table.
    const GLTableRecord logic = tableLogicRecord(rc);
    // The logic record takes the root as its path prefix, and its profile index equals the table
    // id.
    EXPECT_EQ(logic.pathPrefix, root + "/c.qdp|package/inner/");
    EXPECT_EQ(logic.tableId, 6);
    EXPECT_EQ(logic.profileIndex, 6);

    // A second scan of the same folder adds no package twice.
    tableCatalogScanFolder(root);
    installedTablesCommit();
    EXPECT_EQ(installedTables.size(), 3u);
    // The commit leaves the vector with no spare capacity, so size and capacity agree.
    EXPECT_EQ(installedTables.capacity(), 3u);
}

TEST_F(Scan, AContainerInMemoryIsSearchedToItsNestedContainers)
{
    // A container whose package folder holds a table and another container
    // (a member named like a package), read through an in-memory file system.
    const std::vector<Qd::u8> outer =
        package({{"marker.cfg", ""},
                 {"package/t1/meta/table.cfg", "shortName=T1\ncontextId=11\n"},
                 {"package/inner.qdp|marker.cfg", ""},
                 {"package/inner.qdp|package/t2/meta/table.cfg", "shortName=T2\ncontextId=12\n"}});
    // outer is declared before the file system and so outlives it, which keeps the package bytes
    // valid for as long as files can be read.
    Qd::SimpleMemoryFileSystem files;
    // Streams need slots before a file can be opened, as registerClasses arranges for the default
    // file system.
    files.setStreamSlots(4);
    files.addFile(Qd::qdStringFromText("m.qdp"), outer.data(), static_cast<Qd::s32>(outer.size()));
    tableCatalogSetFileSystem(&files);
    // The scan may start inside a package: the part after "|" is the folder to search.
    tableCatalogScanFolder("m.qdp|package");
    // files is a local, so the catalogue must stop using it before the test ends; the commit below
    // works on the records already scanned.
    tableCatalogSetFileSystem(nullptr);
    installedTablesCommit();
    ASSERT_GE(tableListIndexOf(11), 0);
    EXPECT_EQ(installedTables[size_t(tableListIndexOf(11))].rootPath, "m.qdp|package/t1/");
    ASSERT_GE(tableListIndexOf(12), 0);
    // Each container adds another "|" to the path, so a nested table's root spells out the whole
    // way down to it.
    EXPECT_EQ(installedTables[size_t(tableListIndexOf(12))].rootPath, "m.qdp|package/inner.qdp|package/t2/");
    EXPECT_EQ(installedTables.size(), 2u);
}

// Entries outlive the tables they were made from: after a rescan an entry is matched again by id,
// and its kind tells what is left for it.
TEST_F(Scan, AnEntryWhoseTableIsGoneStaysInTheCatalogueAsItsPreviewOrHidden)
{
    tableCatalogScanFolder(root);
    installedTablesCommit();
    tableCatalogBuild();
    ASSERT_EQ(tableCatalogCount(), 3);
    cTableInfoBase* first = tableCatalogGetAt(0);
    EXPECT_EQ(first->tableId, 2); // sort index 2, then 6, then 9
    tableInfoRelease(first);
    // Outside the catalogue: null, never a read past the list.
    EXPECT_EQ(tableCatalogGetAt(-1), nullptr);
    EXPECT_EQ(tableCatalogGetAt(3), nullptr);
    Qd::s32 heard = 0;
    // The address of heard is both the callback's argument and the key that Unsubscribe needs to
    // find it again.
    tableCatalog().changed.Subscribe(&heard, [](void* c) { ++*static_cast<Qd::s32*>(c); });

    std::filesystem::remove(root + "/a.qdp");
    std::filesystem::remove_all(root + "/b");
    static_cast<Qd::FileSystem_General*>(Qd::qdDefaultFileSystem)->closeIdlePackages();
    // Scans add to this list, so without clearing it the records of the removed a.qdp and b would
    // be committed again.
    installedTableScan.clear();
    tableCatalogScanFolder(root);
    installedTablesCommit();
    // The refresh compares this count with the one it last saw, so records changed by hand must
    // move it.
    ++installedTablesChangeCount;
    tableCatalogRefresh();
    EXPECT_EQ(heard, 1);
    // Now d.qdp's table 4 is the installed one of its id.
    ASSERT_EQ(tableCatalogCount(), 4 - 1);
    cTableInfoBase* b = tableCatalogFindById(2);
    ASSERT_NE(b, nullptr);
    // Table 2 has neither an installed record nor a preview, so it is hidden instead of being
    // removed.
    EXPECT_EQ(b->kind, tableKindHidden);
    tableInfoRelease(b);
    cTableInfoBase* d = tableCatalogFindById(4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, tableKindInstalled);
    // The entry for id 4 was built from a.qdp and now reads its data from d.qdp.
    EXPECT_EQ(d->GetShortName(), "D");
    tableInfoRelease(d);
    // Without a change count that moved, a refresh does nothing.
    tableCatalogRefresh();
    EXPECT_EQ(heard, 1);
    // heard is a local, so the subscription must end before it goes out of scope.
    tableCatalog().changed.Unsubscribe(&heard);
}

// Catalogue entries over records given directly.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerClasses();
        resetAll();
    }
    void TearDown() override { resetAll(); }

    // The fields derive from the arguments so that the checks can predict them: id 5 gets
    // leaderboard 105, and "FIVE" gets the root "FIVE.qdp|".
    static TableRecord installed(Qd::s32 id, Qd::s32 guiIndex, const std::string& shortName)
    {
        TableRecord r;
        r.tableId = id;
        r.guiIndex = guiIndex;
        r.groupId = 0x102;
        r.shortName = shortName;
        r.rootPath = shortName + ".qdp|";
        r.allTimeLeaderboardId = 100 + id;
        return r;
    }
    // A downloaded preview list read through the reader.
    static void downloadPreviews(const std::string& cfg)
    {
        Members m = ptsMembers();
        m["PreviewTables.cfg"] = cfg;
        // The icon travels in the same package as the list, so IconTexture = icon.qdt resolves
        // there.
        m["icon.qdt"] = iconFile();
        const std::vector<Qd::u8> p = package(m);
        // The temporary buffer handle lives until the whole expression ends, so the raw pointer
        // stays valid during the load. A failed ASSERT leaves only this helper, not the calling
        // test.
        ASSERT_TRUE(ptsLoadData(buffer(p).get()));
    }
    // The demo's icon, as the build made it.
    static std::string iconFile()
    {
        // The path starts at the build folder, so it does not depend on the working folder. A file
        // that cannot be opened yields an empty string.
        std::ifstream in(std::string(KV_BINARY_DIR) + "/data_steam/catalogue/icon.qdt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<Qd::s32> order() const
    {
        std::vector<Qd::s32> ids;
        // The entries are read in place, so unlike with tableCatalogGetAt no references are taken
        // or released.
        for (const cTableInfoBase* e : tableCatalog().entries)
            ids.push_back(e->tableId);
        return ids;
    }
    Qd::s8 kindOf(Qd::s32 id) const
    {
        cTableInfoBase* e = tableCatalogFindById(id);
        // An id without an entry gives -2, which keeps a missing entry apart from a hidden one.
        const Qd::s8 k = e ? e->kind : Qd::s8(-2);
        tableInfoRelease(e);
        return k;
    }
};

TEST_F(Catalogue, KindsAndOrderJoinInstalledAndPreviewRecords)
{
    // Table 0 has no sort index of its own (-1) and falls back to its id, so it comes before table
    // 5 with index 1.
    installedTables = {installed(0, -1, "ZERO"), installed(5, 1, "FIVE")};
    ++installedTablesChangeCount;
    tableCatalogBuild();
    EXPECT_EQ(order(), (std::vector<Qd::s32>{0, 5}));
    cTableInfoBase* five = tableCatalogFindById(5);
    ASSERT_NE(five, nullptr);
    // installed() sets 0x102, whose low byte is 2.
    EXPECT_EQ(five->groupId, 2); // the low byte
    EXPECT_EQ(five->allTimeLeaderboardId, 105);
    EXPECT_EQ(five->GetRootPath(), "FIVE.qdp|");
    // One reference belongs to the catalogue and one to this caller.
    EXPECT_EQ(five->referenceCount, 2);
    tableInfoRelease(five);

    downloadPreviews("Five = { Class = \"cPreviewTableInfo\" ContextID = 5 GUIIndex = 40 NameKey = X IconTexture = icon.qdt }\n"
                     "Soon = { Class = \"cPreviewTableInfo\" ContextID = 9 GUIIndex = 0 ComingSoon = 1 IconTexture = icon.qdt"
                     " MultiLBID = 33 SkinColor1 = 0x808080 }\n"
                     "Ann = { Class = \"cPreviewTableInfo\" ContextID = 8 GUIIndex = 1 IconTexture = icon.qdt }\n"
                     "NoIcon = { Class = \"cPreviewTableInfo\" ContextID = 7 ComingSoon = 1 }\n");
    // The load merged the previews: installed first by sort index (the
    // previewed installed table by its "GUIIndex"), then the others + 128.
    EXPECT_EQ(order(), (std::vector<Qd::s32>{0, 5, 9, 8, 7}));
    EXPECT_EQ(kindOf(5), tableKindInstalled);
    EXPECT_EQ(kindOf(9), tableKindComingSoon);
    EXPECT_EQ(kindOf(8), tableKindPreview);
    // Without an icon a preview is not shown, even when it is marked ComingSoon.
    EXPECT_EQ(kindOf(7), tableKindHidden);
    cTableInfoBase* soon = tableCatalogFindById(9);
    EXPECT_EQ(soon->multiLeaderboardId, 33);
    EXPECT_NEAR(soon->GetSkinColor1()[0], 0.502f, 0.001f);
    EXPECT_TRUE(soon->icon.engineTexture != nullptr);
    // With no installed record behind it, an entry answers with an empty name, no sound and the
    // data folder as its skin path.
    EXPECT_EQ(soon->GetShortName(), "");
    EXPECT_EQ(soon->GetTableNameSound(), -1);
    EXPECT_EQ(soon->GetSkinPath(), "data_steam/");
    tableInfoRelease(soon);
    cTableInfoBase* fiveAgain = tableCatalogFindById(5);
    // The preview's GUIIndex replaces the record's own index 1, but names and colours still come
    // from the installed record.
    EXPECT_EQ(fiveAgain->sortIndex, 40);
    EXPECT_EQ(fiveAgain->GetShortName(), "FIVE"); // keeps its own record
    EXPECT_FLOAT_EQ(fiveAgain->GetSkinColor1()[0], 1.0f);
    tableInfoRelease(fiveAgain);
    EXPECT_EQ(tableInfoListIndexOf(tableCatalog().entries, 8), 3);
    EXPECT_EQ(tableInfoListIndexOf(tableCatalog().entries, 99), -1);

    // A later load replaces the previews; entries stay, previews that are
    // gone leave their entries hidden.
    downloadPreviews("Ann = { Class = \"cPreviewTableInfo\" ContextID = 8 GUIIndex = 1 IconTexture = icon.qdt }\n");
    EXPECT_EQ(kindOf(9), tableKindHidden);
    EXPECT_EQ(kindOf(8), tableKindPreview);
    EXPECT_EQ(kindOf(5), tableKindInstalled);
    // Only one preview is left in the new list, yet no entry was removed.
    EXPECT_EQ(tableCatalogCount(), 5);
}

// Both lists describe table 9 with different sort indexes, so the index shows which record the
// entry ended up with.
TEST_F(Catalogue, ADownloadedPreviewOfABuiltInIdIsAttachedLastAndWins)
{
    const char builtIn[] = "Old = { Class = \"cPreviewTableInfo\" ContextID = 9 GUIIndex = 3 IconTexture = none.qdt }\n"
                           "Kept = { Class = \"cPreviewTableInfo\" ContextID = 8 GUIIndex = 2 }\n";
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    // The size of the array includes the closing zero, which is not part of the text.
    ASSERT_TRUE(parser.parseText(tree, builtIn, static_cast<Qd::s32>(sizeof builtIn - 1)));
    // Previews left from an earlier read are dropped first, so the count below covers this text
    // alone.
    guiGameConfig().ReleasePreviewTables();
    guiGameConfig().Read(nullptr, &tree);
    ASSERT_EQ(tableCatalogBuiltInPreviews().size(), 2u);
    tableCatalogBuild();
    EXPECT_EQ(kindOf(9), tableKindHidden); // the built-in record has no icon
    downloadPreviews("New = { Class = \"cPreviewTableInfo\" ContextID = 9 GUIIndex = 1 IconTexture = icon.qdt }\n");
    cTableInfoBase* e = tableCatalogFindById(9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, tableKindPreview);
    // The index is the downloaded 1, not the built-in 3, and it is stored without the 128 that
    // only the ordering adds for tables not installed.
    EXPECT_EQ(e->sortIndex, 1);
    EXPECT_EQ(e->preview, pts().previewTables[0]);
    tableInfoRelease(e);
    EXPECT_EQ(order(), (std::vector<Qd::s32>{9, 8}));
    guiGameConfig().ReleasePreviewTables();
    // Entry 8 still points at a built-in record that was just released; merging again attaches the
    // entries to the records that remain.
    tableCatalogMergePreviews();
}

// 17 and 40 share no factor, so (i * 17) % 40 gives each key from 0 to 39 exactly once (1 gives
// 17, 3 gives 11) and the order has no ties.
TEST_F(Catalogue, TheSortOrdersManyEntriesByTheirKeys)
{
    // More than seven entries: the quicksort's partition, then selection.
    for (Qd::s32 i = 0; i < 40; ++i)
        installedTables.push_back(installed(i, (i * 17) % 40, "T" + std::to_string(i)));
    tableCatalogBuild();
    // Starting below the smallest key lets the first entry, with key 0, pass the strict
    // comparison.
    Qd::s32 last = -1;
    for (const cTableInfoBase* e : tableCatalog().entries) {
        EXPECT_GT(e->sortIndex, last);
        last = e->sortIndex;
    }
}

TEST_F(Catalogue, AContentChangeDuringALoadWaitsForTheLoadToEnd)
{
    // The lambda below has no capture, so it can read this flag only because it is static.
    static bool busy = true;
    tableCatalogSetLoaderBusy([] { return busy; });
    tableCatalogBuild();
    const Qd::s32 before = installedTablesChangeCount;
    // While the loader is busy the change is only noted; the installed tables and their count stay
    // as they are.
    tableCatalogOnContentChanged();
    EXPECT_TRUE(tableCatalogRescanPending);
    EXPECT_EQ(installedTablesChangeCount, before);
    tableCatalogPendingRescan();
    // A retry while the loader is still busy keeps the request instead of losing it.
    EXPECT_TRUE(tableCatalogRescanPending);
    busy = false;
    tableCatalogPendingRescan();
    EXPECT_FALSE(tableCatalogRescanPending);
    // The delayed rescan moves the count exactly once, however often it was tried before.
    EXPECT_EQ(installedTablesChangeCount, before + 1);
    // The callback is program-wide, so it is removed to keep it from deciding for later tests.
    tableCatalogSetLoaderBusy(nullptr);
}

} // namespace
