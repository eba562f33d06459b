/*
 * Checks the engine's file streams, file entries and directory helpers against real files. Each
 * fixture test gets its own temporary folder, fills it mostly through the engine's own output
 * streams, then reads the files back or queries them, and the folder is deleted afterwards.
 * Failures come from real system conditions such as a size limit, a link loop and withdrawn
 * permissions. Some of these change the state of the process or the folder, so the order in which
 * they are set and undone matters.
 */
#include "engine/core/exception.h"
#include "engine/io/file_entry.h"
#include "engine/io/file_input_stream.h"
#include "engine/io/file_output_stream.h"
#include "engine/io/file_system_general.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qd;

namespace {

PureString v(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }
std::string str(PureString s) { return std::string(s.data ? s.data : "", static_cast<size_t>(s.length)); }

class EngineFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so tmpl has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kv_engine_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // ASSERT_TRUE returns from this helper alone, so a failed open is recorded but the calling
    // test runs on.
    void write(const std::string& name, const std::string& content)
    {
        FileOutputStream out;
        ASSERT_TRUE(out.open(v(path(name))));
        out.write(content.data(), static_cast<s32>(content.size()));
        out.close();
    }
    std::string dir;
};

TEST_F(EngineFileTest, InputStreamReadsSeeksAndReportsStatus)
{
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += static_cast<char>('a' + i % 26);
    write("in.bin", content);

    FileInputStream in;
    // The buffer holds 1024 bytes, so the read of 5000 spans several buffer lengths (4 * 1024 +
    // 904) and must still come back in order.
    ASSERT_TRUE(in.openBuffered(v(path("in.bin")), 1024));
    EXPECT_EQ(in.getSize(), 5000);
    std::string got(5000, '\0');
    EXPECT_EQ(in.read(got.data(), 5000), 5000);
    EXPECT_EQ(got, content);
    u8 b;
    EXPECT_FALSE(in.readByte(b));
    EXPECT_EQ(in.status().code, StreamEndOfData);
    // Seeking back works after the end was reached. Byte 26 starts the second alphabet, as 26 % 26
    // = 0 gives 'a'.
    EXPECT_TRUE(in.seek(26));
    EXPECT_TRUE(in.readByte(b));
    EXPECT_EQ(b, 'a');
    in.close();
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.buffer(), nullptr);

    FileInputStream missing;
    EXPECT_FALSE(missing.open(v(path("nothere"))));
    EXPECT_EQ(missing.status().code, StreamNotFound);
    // A folder exists but cannot be opened as a stream, so its code differs from that of an absent
    // name.
    EXPECT_FALSE(missing.open(v(dir)));
    EXPECT_EQ(missing.status().code, StreamError);
}

TEST_F(EngineFileTest, OutputStreamsAndTheirFailures)
{
    FileOutputStream out;
    ASSERT_TRUE(out.open(v(path("out.txt"))));
    out.write("hello world", 11);
    EXPECT_EQ(out.position(), 11);
    out.seek(6);
    EXPECT_EQ(out.writeSome("W", 1), 1);
    out.close();
    EXPECT_FALSE(out.isOpen());
    EXPECT_THROW(out.close(), StreamException);

    // openExisting keeps the content and starts at offset 0, so 'J' replaces only the 'h'. For an
    // absent name it returns false and leaves the reason in error.
    ASSERT_TRUE(out.openExisting(v(path("out.txt"))));
    out.write("J", 1);
    out.close();
    FileInputStream in;
    ASSERT_TRUE(in.openBuffered(v(path("out.txt")), 64));
    std::string got(11, '\0');
    EXPECT_EQ(in.read(got.data(), 11), 11);
    EXPECT_EQ(got, "Jello World");
    EXPECT_FALSE(out.openExisting(v(path("none"))));
    EXPECT_EQ(out.error.code, StreamNotFound);

    // A device that is always full: nothing written gives StreamException.
    if (out.openExisting(v(std::string("/dev/full")))) {
        EXPECT_THROW(out.write("x", 1), StreamException);
        // The partial clause stands first, so that such an exception is reported and cannot end in
        // the empty general clause.
        try {
            out.write("x", 1);
        } catch (const PartialWriteException&) {
            ADD_FAILURE() << "nothing was written";
        } catch (const StreamException&) {
        }
        out.close();
    }
}

TEST_F(EngineFileTest, WriteStoppedPartWayThrowsPartialWrite)
{
    // A file size limit of 100 bytes stops a 300-byte write after 100.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write goes past the limit. Ignored, it lets the
    // write call fail instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    FileOutputStream out;
    ASSERT_TRUE(out.open(v(path("limited"))));
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit again
    // for the restore.
    struct rlimit lim = old;
    lim.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    std::string data(300, 'z');
    bool partial = false;
    try {
        out.write(data.data(), 300);
    } catch (const PartialWriteException& e) {
        partial = true;
        EXPECT_EQ(e.written(), 100) << "the exception carries the bytes written";
        EXPECT_STREQ(e.what(), "100");
    }
    // The limit belongs to the whole process, so it is lifted before the signal gets its old
    // handler back and before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    out.close();
    EXPECT_TRUE(partial);
}

TEST_F(EngineFileTest, BufferedFileStreamWritesOnFlushAndFailsLate)
{
    {
        BufferedFileOutputStream out(v(path("buffered.txt")));
        EXPECT_EQ(out.capacity(), BufferedFileOutputStream::DefaultCapacity);
        out.writeBytes("abc", 3);
        EXPECT_EQ(out.position(), 3);
        out.close();
    }
    FileEntry e(v(path("buffered.txt")));
    ASSERT_TRUE(e.queryStatus());
    EXPECT_EQ(e.size, 3);

    // A folder that does not exist: no error until the data reaches the file.
    BufferedFileOutputStream lost(v(path("no/such/file")));
    lost.writeBytes("abc", 3);
    EXPECT_THROW(lost.flush(), StreamException);
}

TEST_F(EngineFileTest, FileEntryCachesItsStatusAndKeepsAFailure)
{
    write("f.txt", "12345");
    FileEntry file(v(path("f.txt")));
    ASSERT_TRUE(file.queryStatus());
    EXPECT_EQ(file.state, FileEntry::File);
    EXPECT_EQ(file.size, 5);
    FileEntry folder(v(dir));
    ASSERT_TRUE(folder.queryStatus());
    EXPECT_EQ(folder.state, FileEntry::Directory);
    FileEntry missing(v(path("none")));
    // A true result says that the query was answered, not that the path exists: Missing is a valid
    // answer.
    EXPECT_TRUE(missing.queryStatus());
    EXPECT_EQ(missing.state, FileEntry::Missing);

    // A query that fails (a link loop, or access denied for a non-root user)
    // sticks: later calls give false without asking again.
    std::string loop = path("loop");
    // A link to itself cannot be resolved even by root, so this failure does not depend on the
    // user.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    FileEntry failing(v(loop));
    EXPECT_FALSE(failing.queryStatus());
    EXPECT_EQ(failing.state, FileEntry::Failed);
    EXPECT_EQ(failing.error.code, StreamError);
    unlink(loop.c_str());
    write("loop", "now a file");
    EXPECT_FALSE(failing.queryStatus());
    EXPECT_EQ(failing.state, FileEntry::Failed);

    // Root passes permission checks, so the denied case can only be produced for other users.
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(path("closed").c_str(), 0700), 0);
        write("closed/x", "x");
        chmod(path("closed").c_str(), 0);
        FileEntry denied(v(path("closed/x")));
        EXPECT_FALSE(denied.queryStatus());
        EXPECT_EQ(denied.state, FileEntry::Failed);
        // Restoring access shows that the cached failure outlasts its cause, and it lets TearDown
        // delete the folder.
        chmod(path("closed").c_str(), 0700);
        EXPECT_FALSE(denied.queryStatus());
    }

    EXPECT_TRUE(file.moveTo(v(path("g.txt"))));
    FileEntry moved(v(path("g.txt")));
    EXPECT_TRUE(moved.remove());
    EXPECT_FALSE(moved.remove());
    EXPECT_EQ(moved.error.code, StreamNotFound);
}

TEST(FileTime, TicksFromFileTime)
{
    // The input counts 100 ns units and the result 2^24 per second: 1.5 * 16777216 = 25165824. One
    // hour, 3600 << 24, no longer fits in 32 bits.
    EXPECT_EQ(qdFileTimeToTicks(15000000), 25165824u); // 1.5 s
    EXPECT_EQ(qdFileTimeToTicks(0), 0u);
    EXPECT_EQ(qdFileTimeToTicks(10000000ull * 3600), 3600ull << 24);
}

TEST_F(EngineFileTest, DirectoriesAndListings)
{
    DirectoryIterator it;
    ASSERT_TRUE(it.open(v(dir)));
    EXPECT_FALSE(it.hasEntry()) << "only . and ..";
    DirectoryIterator gone;
    EXPECT_FALSE(gone.open(v(path("nothere"))));
    EXPECT_EQ(gone.error.code, StreamNotFound);

    StreamStatus s = qdCreateDirectories(v(path("a/b/c")));
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(qdCreateDirectories(v(path("a/b/c"))).ok());
    EXPECT_EQ(qdCreateDirectory(v(path("x/y"))).code, StreamNotFound);
    write("a/top.txt", "t");
    write("a/b/mid.txt", "m");
    write("a/b/c/low.txt", "l");
    // top.txt is a file and cannot be a parent, which gives StreamError and not StreamNotFound.
    EXPECT_EQ(qdCreateDirectories(v(path("a/top.txt/z"))).code, StreamError);

    FileSystem_General fs;
    fs.setStreamSlots(4);
    // Folders above the depth limit are replaced by their contents, while those at the limit are
    // listed by name: with depth 2, b gives way to b\c and b\mid.txt. The names are sorted because
    // the file system promises no order.
    auto listing = [&](s32 depth) {
        DynamicArray<String> list;
        EXPECT_EQ(fs.listDirectory(v(path("a")), list, depth), 0);
        std::vector<std::string> names;
        for (const String& n : list)
            names.push_back(str(n.view()));
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(listing(1), (std::vector<std::string>{"b", "top.txt"}));
    EXPECT_EQ(listing(2), (std::vector<std::string>{"b\\c", "b\\mid.txt", "top.txt"}));
    EXPECT_EQ(listing(3), (std::vector<std::string>{"b\\c\\low.txt", "b\\mid.txt", "top.txt"}));
    DynamicArray<String> none;
    EXPECT_EQ(fs.listDirectory(v(path("nothere")), none, 1), 2);

    // Entries from a listing carry their status without a query.
    DirectoryIterator b;
    ASSERT_TRUE(b.open(v(path("a/b"))));
    bool sawFile = false;
    while (b.hasEntry()) {
        FileEntry e;
        e.setFromListing(b);
        if (str(b.entryName()) == "mid.txt") {
            sawFile = true;
            EXPECT_EQ(e.state, FileEntry::File);
            EXPECT_EQ(e.size, 1);
            EXPECT_EQ(str(e.path.view()), path("a/b") + "\\mid.txt");
        }
        // next must return true when it steps past the last entry too; hasEntry alone ends the
        // loop.
        ASSERT_TRUE(b.next());
    }
    EXPECT_TRUE(sawFile);
}

} // namespace
