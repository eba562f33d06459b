// A stored file read a part at a time, on every store: the parts are the
// file's bytes, none past its end, and a rewrite shows in the version.
#include "tests/online_service/store_param.h"

using namespace Kv2Online;

namespace store_part_test {

class FilePartTest : public StoreParamTest {};

TEST_P(FilePartTest, PartsAreTheFilesBytesAndARewriteChangesTheVersion)
{
    PlayerRow ann;
    ASSERT_EQ(store->addPlayer("Ann", std::string(64, 'a'), 100, ann), OsOnlineStatus::Ok);
    std::string bytes(1000000, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + i / 997);
    ASSERT_EQ(store->writeFile(ann.id, "save", bytes, {}), OsOnlineStatus::Ok);
    struct Case {
        u64 at;
        std::size_t n;
        std::size_t expect;
    } cases[] = {{0, 65536, 65536}, {123457, 1000, 1000}, {999000, 4096, 1000}, {1000000, 10, 0}, {5000000, 10, 0}};
    FilePart first;
    ASSERT_EQ(store->readFilePart(ann.id, "save", 0, 1, first), OsOnlineStatus::Ok);
    for (const Case& c : cases) {
        FilePart p;
        ASSERT_EQ(store->readFilePart(ann.id, "save", c.at, c.n, p), OsOnlineStatus::Ok) << c.at;
        EXPECT_EQ(p.total, bytes.size());
        EXPECT_EQ(p.version, first.version);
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
    EXPECT_EQ(after.bytes, bytes.substr(1, 10));
}

INSTANTIATE_TEST_SUITE_P(Stores, FilePartTest, ::testing::ValuesIn(storeKinds()), storeKindName);

} // namespace store_part_test
