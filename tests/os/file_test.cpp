/*
 * Runs the file calls against real files in a temporary folder made afresh for each test. Paths
 * are passed as pointer and length, results come back through out parameters, and the return value
 * is 0 or an errno value. Tests that care about the cause pass that value to osFileErrorKind,
 * which sorts it into ok, not found or failure.
 */
#include "os/core/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Qd;

namespace {

class OsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array, and
        // the name is copied out only after the call.
        char tmpl[] = "/tmp/kv_os_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // ASSERT macros need a void function and leave only this helper, so the calling test carries
    // on after a failure here.
    void writeFile(const std::string& p, const std::string& content)
    {
        OsFileHandle h;
        ASSERT_EQ(osFileOpenWrite(p.data(), p.size(), OsWriteMode::CreateAlways, &h), 0);
        std::size_t written = 0;
        ASSERT_EQ(osFileWrite(h, content.data(), content.size(), &written), 0);
        ASSERT_EQ(written, content.size());
        ASSERT_EQ(osFileClose(h), 0);
    }

    std::string dir;
};

TEST_F(OsFileTest, WriteReadSeekAndSize)
{
    std::string p = path("a.bin");
    writeFile(p, "hello world");

    OsFileHandle h;
    ASSERT_EQ(osFileOpenRead(p.data(), p.size(), &h), 0);
    std::int64_t size = 0;
    EXPECT_EQ(osFileSize(h, &size), 0);
    EXPECT_EQ(size, 11);
    std::int64_t pos = -1;
    // False seeks from the start and true, used below, from the end, so offset 6 lands on the "w".
    EXPECT_EQ(osFileSeek(h, 6, false, &pos), 0);
    EXPECT_EQ(pos, 6);
    char buf[16] = {};
    std::size_t got = 0;
    // Sixteen bytes are asked for and five remain: a short read is still a success, and got tells
    // how much of buf is valid.
    EXPECT_EQ(osFileRead(h, buf, sizeof(buf), &got), 0);
    EXPECT_EQ(std::string(buf, got), "world");
    EXPECT_EQ(osFileRead(h, buf, sizeof(buf), &got), 0);
    EXPECT_EQ(got, 0u); // end of file
    EXPECT_EQ(osFileSeek(h, 0, true, &pos), 0);
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(osFileClose(h), 0);

    // Open existing keeps the content and starts at 0.
    ASSERT_EQ(osFileOpenWrite(p.data(), p.size(), OsWriteMode::OpenExisting, &h), 0);
    std::size_t written = 0;
    // Only the byte at offset 0 is replaced; the other ten stay, which a truncating open would
    // have lost.
    EXPECT_EQ(osFileWrite(h, "J", 1, &written), 0);
    EXPECT_EQ(osFileClose(h), 0);
    ASSERT_EQ(osFileOpenRead(p.data(), p.size(), &h), 0);
    EXPECT_EQ(osFileRead(h, buf, sizeof(buf), &got), 0);
    EXPECT_EQ(std::string(buf, got), "Jello world");
    osFileClose(h);
}

TEST_F(OsFileTest, ErrorKinds)
{
    struct Case {
        std::string path;
        int kind;
    };
    writeFile(path("file"), "x");
    const Case cases[] = {
        {path("missing"), kOsErrorKindNotFound},
        {path("nodir/missing"), kOsErrorKindNotFound},
        {path("file/below"), kOsErrorKindNotFound}, // a file used as a directory
        {dir, kOsErrorKindFailure},                  // a directory is not a readable file
    };
    for (const Case& c : cases) {
        OsFileHandle h;
        int err = osFileOpenRead(c.path.data(), c.path.size(), &h);
        EXPECT_NE(err, 0) << c.path;
        // A failed open must still set the handle, as h is declared without a value.
        EXPECT_EQ(h, kOsInvalidFile);
        EXPECT_EQ(osFileErrorKind(err), c.kind) << c.path;
    }
    EXPECT_EQ(osFileErrorKind(0), kOsErrorKindOk);
    EXPECT_EQ(osFileErrorKind(EACCES), kOsErrorKindFailure);

    // CreateAlways makes the file but not the folder above it.
    std::string opening = path("nodir/new");
    OsFileHandle h;
    EXPECT_EQ(osFileErrorKind(osFileOpenWrite(opening.data(), opening.size(), OsWriteMode::CreateAlways, &h)),
              kOsErrorKindNotFound);
    std::string existing = path("none");
    EXPECT_EQ(osFileErrorKind(osFileOpenWrite(existing.data(), existing.size(), OsWriteMode::OpenExisting, &h)),
              kOsErrorKindNotFound);
}

TEST_F(OsFileTest, QueryAndBackslashes)
{
    writeFile(path("q.txt"), "12345");
    // The backslash has to act as a separator for this path to reach the q.txt written above.
    std::string withBackslash = dir + "\\q.txt";
    OsFileInfo info;
    ASSERT_EQ(osFileQuery(withBackslash.data(), withBackslash.size(), &info), 0);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_EQ(info.size, 5);
    // Written just now: well after 1601 (at least 370 years of 100 ns units).
    EXPECT_GT(info.lastWriteTime, 370ull * 365 * 24 * 3600 * 10000000ull);

    ASSERT_EQ(osFileQuery(dir.data(), dir.size(), &info), 0);
    EXPECT_TRUE(info.isDirectory);

    // A symbolic-link loop is a failure that is not "not found".
    std::string loop = path("loop");
    // The link names itself, so resolving it can never end.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    int err = osFileQuery(loop.data(), loop.size(), &info);
    EXPECT_EQ(err, ELOOP);
    EXPECT_EQ(osFileErrorKind(err), kOsErrorKindFailure);
}

TEST_F(OsFileTest, DirectoriesRemoveAndMove)
{
    std::string sub = path("sub");
    ASSERT_EQ(osCreateDirectory(sub.data(), sub.size()), 0);
    EXPECT_EQ(osCreateDirectory(sub.data(), sub.size()), EEXIST);
    std::string deep = path("x/y");
    EXPECT_EQ(osFileErrorKind(osCreateDirectory(deep.data(), deep.size())), kOsErrorKindNotFound);

    writeFile(path("sub/one"), "1");
    writeFile(path("sub/two"), "22");
    std::string from = path("sub/two"), to = path("sub/three");
    ASSERT_EQ(osFileMove(from.data(), from.size(), to.data(), to.size()), 0);
    std::string one = path("sub/one");
    ASSERT_EQ(osFileRemove(one.data(), one.size()), 0);
    EXPECT_EQ(osFileErrorKind(osFileRemove(one.data(), one.size())), kOsErrorKindNotFound);
    // The folder must survive this call, since the listing below reads it.
    EXPECT_NE(osFileRemove(sub.data(), sub.size()), 0); // directories are not removed

    OsDirectory* d = nullptr;
    ASSERT_EQ(osDirectoryOpen(sub.data(), sub.size(), &d), 0);
    std::vector<std::string> names;
    OsDirectoryEntry e;
    bool has = false;
    // The loop ends on an error or when has comes back false, so e is read only after a successful
    // step that found an entry.
    while (osDirectoryNext(d, &e, &has) == 0 && has) {
        names.emplace_back(e.name, e.nameLength);
        if (names.back() == "three") {
            EXPECT_EQ(e.info.size, 2);
            EXPECT_FALSE(e.info.isDirectory);
        }
    }
    osDirectoryClose(d);
    // Directory order is not fixed, so the names are sorted before comparing; the listing includes
    // "." and "..".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "three"}));

    std::string missing = path("nothere");
    EXPECT_EQ(osFileErrorKind(osDirectoryOpen(missing.data(), missing.size(), &d)), kOsErrorKindNotFound);
    // d still held the closed directory's pointer, so null here shows that the failed open cleared
    // it.
    EXPECT_EQ(d, nullptr);
}

TEST_F(OsFileTest, LongPathUsesHeapCopy)
{
    // Each name stays below the usual 255-byte limit for one component. The folder's path is 22 +
    // 1 + 200 = 223 bytes, and the file's adds 201 to reach 424.
    std::string longName(200, 'n');
    std::string sub = path(longName);
    ASSERT_EQ(osCreateDirectory(sub.data(), sub.size()), 0);
    std::string p = sub + "/" + longName; // beyond the 256-byte stack buffer
    ASSERT_GT(p.size(), 256u);
    writeFile(p, "long");
    OsFileInfo info;
    ASSERT_EQ(osFileQuery(p.data(), p.size(), &info), 0);
    EXPECT_EQ(info.size, 4);
}

} // namespace
