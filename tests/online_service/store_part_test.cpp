// A stored file read a part at a time, on every store: the parts are the
// file's bytes, none past its end, and a rewrite shows in the version.
#include "tests/online_service/store_param.h"
#include <sqlite3.h>

#include <tuple>

using namespace Kv2Online;

namespace store_part_test {

// Writes one large file through the store, then reads ranges of it back and compares them with the
// same ranges of the string in memory. The fixture opens a fresh store for each kind, so the one
// player added is the only one there. A second test needs no fixture: it builds an old SQLite file
// by hand, closes it, and lets openSqliteStore convert it before reading through the same
// interface.
class FilePartTest : public StoreParamTest {};

TEST_P(FilePartTest, PartsAreTheFilesBytesAndARewriteChangesTheVersion)
{
    PlayerRow ann;
    ASSERT_EQ(store->addPlayer("Ann", std::string(64, 'a'), 100, ann), OsOnlineStatus::Ok);
    std::string bytes(1000000, 0);
    // i * 31 alone repeats every 256 bytes; i / 997 shifts the pattern along, so a part read from
    // the wrong place shows. Byte 0 is 0, while byte 1024 is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + i / 997);
    ASSERT_EQ(store->writeFile(ann.id, "save", bytes, {}), OsOnlineStatus::Ok);
    // Reads that run over the end are clipped: 4096 bytes asked at 999000 give 1000. A start at or
    // past the end is still Ok, with no bytes.
    struct Case {
        u64 at;
        std::size_t n;
        std::size_t expect;
    } cases[] = {{0, 65536, 65536}, {123457, 1000, 1000}, {262000, 1000, 1000}, {100000, 800000, 800000},
                 {999000, 4096, 1000}, {0, 2000000, 1000000}, {1000000, 10, 0}, {5000000, 10, 0}};
    FilePart first;
    // One byte is enough to learn the version that every later read must repeat.
    ASSERT_EQ(store->readFilePart(ann.id, "save", 0, 1, first), OsOnlineStatus::Ok);
    for (const Case& c : cases) {
        FilePart p;
        ASSERT_EQ(store->readFilePart(ann.id, "save", c.at, c.n, p), OsOnlineStatus::Ok) << c.at;
        EXPECT_EQ(p.total, bytes.size());
        EXPECT_EQ(p.version, first.version);
        // substr throws when its start is past the size, so 5000000 is lowered to 1000000, which
        // gives an empty string. Comparing inside EXPECT_TRUE keeps a failure from printing up to
        // a megabyte.
        EXPECT_TRUE(p.bytes == bytes.substr(std::min<u64>(c.at, bytes.size()), c.expect))
            << c.at << ": " << p.bytes.size() << " bytes";
    }
    FilePart none;
    EXPECT_EQ(store->readFilePart(ann.id, "other", 0, 10, none), OsOnlineStatus::NotFound);
    EXPECT_EQ(store->readFilePart(ann.id + 1, "save", 0, 10, none), OsOnlineStatus::NotFound);
    // Rewritten with other bytes of another length: the version moves on.
    ASSERT_EQ(store->writeFile(ann.id, "save", bytes.substr(1), {}), OsOnlineStatus::Ok);
    FilePart after;
    ASSERT_EQ(store->readFilePart(ann.id, "save", 0, 10, after), OsOnlineStatus::Ok);
    EXPECT_NE(after.version, first.version);
    // The rewrite dropped the first byte, so offset 0 now holds what was byte 1.
    EXPECT_EQ(after.bytes, bytes.substr(1, 10));
}

INSTANTIATE_TEST_SUITE_P(Stores, FilePartTest, ::testing::ValuesIn(storeKinds()), storeKindName);

// A store from before files were kept in parts, each whole in one row: its
// files read back byte for byte after opening, parts and all, an empty one
// too, and the old table is gone.
TEST(SqliteStore, FilesKeptWholeMoveToPartsOnOpening)
{
    StoreFolder folder;
    const std::string path = folder.path + "/old.db";
    std::string big(600000, 0);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 1000);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE files(owner INTEGER NOT NULL, name TEXT NOT NULL, data BLOB NOT NULL, "
                                   "updated INTEGER NOT NULL, PRIMARY KEY(owner, name))",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO files VALUES(?, ?, ?, 5)", -1, &s, nullptr), SQLITE_OK);
        // Two owners each have a file called big, so a move that went by name alone would mix them
        // up.
        for (auto [owner, name, bytes] : {std::tuple<int, const char*, std::string>{7, "big", big},
                                          {7, "empty", std::string()}, {8, "big", "other"}}) {
            sqlite3_bind_int(s, 1, owner);
            sqlite3_bind_text(s, 2, name, -1, SQLITE_TRANSIENT);
            // An empty std::string still has a non-null data pointer, so this binds a blob of no
            // bytes. A null pointer would bind NULL, which the column refuses.
            sqlite3_bind_blob(s, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    std::string error;
    auto store = openSqliteStore(path, error);
    ASSERT_TRUE(store) << error;
    std::vector<u8> whole;
    ASSERT_EQ(store->readFile(7, "big", whole), OsOnlineStatus::Ok);
    EXPECT_TRUE(std::string(whole.begin(), whole.end()) == big) << whole.size();
    FilePart p;
    ASSERT_EQ(store->readFilePart(7, "big", 262100, 1000, p), OsOnlineStatus::Ok);
    EXPECT_EQ(p.total, big.size());
    EXPECT_EQ(p.bytes, big.substr(262100, 1000));
    // Starts at 1 so that the 0 expected below has to come from the store.
    u64 size = 1;
    EXPECT_EQ(store->fileSize(7, "empty", size), OsOnlineStatus::Ok);
    EXPECT_EQ(size, 0u);
    // The vector still holds the 600000 bytes read before, so readFile must replace its contents,
    // not add to them.
    ASSERT_EQ(store->readFile(8, "big", whole), OsOnlineStatus::Ok);
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "other");
    // The limits count the moved files.
    EXPECT_EQ(store->writeFile(7, "more", std::string(10, 'x'), {.files = 64, .bytes = big.size() + 9}),
              OsOnlineStatus::Full);
    // Closes the store first, so the check below reads the database file with no other connection
    // on it.
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'files'", -1, &s, nullptr),
              SQLITE_OK);
    // COUNT gives a row even when nothing matches, so a dropped table shows as 0 and not as a
    // missing row.
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

} // namespace store_part_test
