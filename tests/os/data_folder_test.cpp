// Reading and locking the player's data folder: only regular files are read,
// within a bound, and a pipe or device under a file's name neither blocks
// nor feeds the reader; the folder's lock keeps a second process out and
// goes with the process that held it, however it ends.
#include "os/core/folder_lock.h"
#include "os/core/regular_file.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kvtest::makeTempFolder("kv_data_folder", dir));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(DataFolder, OnlyARegularFileIsReadAndOnlyUpToItsBound)
{
    std::ofstream(path("small")) << "user = 5\n";
    std::ofstream(path("large")) << std::string(5000, 'a');
    std::ofstream(path("empty"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero"));
    fs::create_directory(path("folder"));
    struct Case {
        const char* name;
        int error;
        std::size_t bytes;
        bool whole;
    } cases[] = {
        {"small", 0, 9, true},     {"large", 0, 4096, false}, {"empty", 0, 0, true},
        {"pipe", EINVAL, 0, false}, {"zero", EINVAL, 0, false}, {"folder", EINVAL, 0, false},
        {"missing", ENOENT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A child: a reader that blocked on the pipe would hold the test.
        const int got = kvtest::runInChild([&] {
            std::string out = "stale";
            bool whole = true;
            const int error = osReadRegularFile(path(c.name).c_str(), 4096, out, &whole);
            return error == c.error && out.size() == c.bytes && whole == c.whole ? 0 : 1;
        });
        EXPECT_EQ(got, 0);
    }
    std::string out;
    bool whole = false;
    ASSERT_EQ(osReadRegularFile(path("small").c_str(), 4096, out, &whole), 0);
    EXPECT_EQ(out, "user = 5\n");
    EXPECT_TRUE(whole);
    ASSERT_EQ(osReadRegularFile(path("small").c_str(), 9, out, &whole), 0);
    EXPECT_TRUE(whole) << "a file exactly at its bound is whole";
}

TEST_F(DataFolder, ASecondHolderIsRefusedUntilTheFirstEndsHoweverItEnds)
{
    OsFolderLock first;
    ASSERT_EQ(first.take(dir, "running.lock"), OsFolderLockResult::Taken);
    // Another process, and another holder in this one, are both refused.
    EXPECT_EQ(kvtest::runInChild([&] {
        OsFolderLock other;
        return other.take(dir, "running.lock") == OsFolderLockResult::HeldElsewhere ? 0 : 1;
    }),
              0);
    OsFolderLock second;
    EXPECT_EQ(second.take(dir, "running.lock"), OsFolderLockResult::HeldElsewhere);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.take(dir, "running.lock"), OsFolderLockResult::Taken);
    second.release();

    // A holder killed outright leaves the folder free.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        OsFolderLock lock;
        const char taken = lock.take(dir, "running.lock") == OsFolderLockResult::Taken ? 1 : 0;
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(taken, 1);
    OsFolderLock later;
    EXPECT_EQ(later.take(dir, "running.lock"), OsFolderLockResult::HeldElsewhere);
    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(later.take(dir, "running.lock"), OsFolderLockResult::Taken);
}

TEST_F(DataFolder, ALockFileThatIsNoFileIsMovedAsideAndANewOneTaken)
{
    struct Case {
        const char* kind;
        void (*make)(const std::string&);
    } cases[] = {
        {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }},
        {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove_all(path("running.lock"));
        fs::remove_all(path("running.lock.not-a-file"));
        c.make(path("running.lock"));
        // A child: an open that blocked on the pipe would hold the test.
        EXPECT_EQ(kvtest::runInChild([&] {
            OsFolderLock lock;
            if (lock.take(dir, "running.lock") != OsFolderLockResult::Taken || !lock.held() ||
                lock.setAside() != path("running.lock.not-a-file"))
                return 1;
            // The new lock file holds: another holder is refused.
            OsFolderLock other;
            return other.take(dir, "running.lock") == OsFolderLockResult::HeldElsewhere ? 0 : 2;
        }),
                  0);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("running.lock"))));
        EXPECT_TRUE(fs::exists(fs::symlink_status(path("running.lock.not-a-file"))));
    }
    OsFolderLock lock;
    EXPECT_EQ(lock.take(dir + "/missing", "running.lock"), OsFolderLockResult::Unavailable);
}

} // namespace
