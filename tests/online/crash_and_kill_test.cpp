// What survives a dying process: the crash note of a fatal signal, and the
// local store's files when the writer is killed at any point of a write.
#include "os/online/crash_note.h"
#include "os/online/online.h"
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qd;

namespace {

std::string makeTemp()
{
    // mkdtemp fills in the X's in this very array, so it must be writable. A failure gives an
    // empty string, which the callers check before building paths on it.
    char tmpl[] = "/tmp/kv_crash_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

std::string slurp(const std::string& path)
{
    // A file that is missing reads as an empty string, so a note never written fails the searches
    // below.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CrashNote, AFaultingChildLeavesSignalAddressAndBuild)
{
    std::string root = makeTemp();
    ASSERT_FALSE(root.empty());
    std::string folder = root + "/kevala2"; // made by the install
    for (int sig : {SIGSEGV, SIGABRT}) {
        // Installing and dying both happen in a child, one for each signal, so the test process
        // keeps its own signal handling.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!osInstallCrashNote(folder, 77))
                _exit(3);
            if (sig == SIGSEGV) {
                // Volatile keeps the compiler from dropping the write. Address 0x40 lies in the
                // first page, which is not mapped, so the write faults and the note has a known
                // address to show.
                volatile int* bad = reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0x40));
                *bad = 1;
            }
            std::abort();
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The note is written and the signal still ends the child.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        std::string note = slurp(folder + "/" + kOsCrashNoteName);
        EXPECT_NE(note.find("signal " + std::to_string(sig) + "\n"), std::string::npos) << note;
        EXPECT_NE(note.find("build 77\n"), std::string::npos) << note;
        if (sig == SIGSEGV) {
            EXPECT_NE(note.find("address 0x40\n"), std::string::npos) << note;
        }
    }
    EXPECT_FALSE(osInstallCrashNote("", 1));
    EXPECT_FALSE(osInstallCrashNote(std::string(5000, 'a'), 1));
    std::filesystem::remove_all(root);
}

// The payload of generation g: its size and bytes both tell g, so a torn or
// mixed write shows.
std::vector<u8> generation(u32 g)
{
    // Sizes run from 1000 to 60999 and jump between neighbours: generation 1 has 8919 bytes,
    // generation 8 only 4352.
    std::vector<u8> v(1000 + (g * 7919) % 60000);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<u8>(g * 131 + i);
    // The first two bytes give g back to a reader, low byte first, which is exact up to 65535.
    v[0] = static_cast<u8>(g);
    v[1] = static_cast<u8>(g >> 8);
    return v;
}

TEST(LocalStoreKill, AWriterKilledAtRandomPointsKeepsTheLastCompleteFile)
{
    std::string root = makeTemp();
    ASSERT_FALSE(root.empty());
    std::string folder = root + "/kevala2";
    // The fixed seed repeats the same delays on each run; where in a write the kill lands still
    // depends on scheduling.
    std::mt19937 random(1234);
    u32 lastSeen = 0;
    for (int round = 0; round < 25; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
            if (!o->init())
                _exit(3);
            OsRemoteStorage* rs = o->remoteStorage();
            std::vector<u8> got;
            u32 g = 0;
            // Counting goes on from the stored generation, so numbers rise across rounds and the
            // parent can compare them with lastSeen.
            if (rs->read("Profile.dat", got) == OsOnlineStatus::Ok && got.size() >= 2)
                g = got[0] | (got[1] << 8);
            (void)!write(ready[1], "r", 1);
            for (;;) {
                ++g;
                if (rs->write("Profile.dat", generation(g)) != OsOnlineStatus::Ok)
                    _exit(4);
            }
        }
        // With the parent's copy of the write end closed, a child that dies before reporting makes
        // the read return 0 instead of blocking forever.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        // The wait starts only once the child has opened the store and read it, so the kill falls
        // 0 to 30 ms into the writing loop.
        usleep(std::uniform_int_distribution<int>(0, 30000)(random));
        // SIGKILL cannot be caught, so the child closes nothing and the next open meets the store
        // as it was left.
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

        std::unique_ptr<OsOnline> o = osCreateLocalOnline(folder);
        ASSERT_TRUE(o->init()) << osOnlineStatusName(o->initStatus());
        std::vector<u8> got;
        OsOnlineStatus st = o->remoteStorage()->read("Profile.dat", got);
        if (st == OsOnlineStatus::NotFound && lastSeen == 0)
            continue; // killed before the first write ended
        ASSERT_EQ(st, OsOnlineStatus::Ok) << round;
        ASSERT_GE(got.size(), 2u);
        u32 g = got[0] | (got[1] << 8);
        EXPECT_EQ(got, generation(g)) << "round " << round;
        // Equal is fine, when no new write was completed in the round. A smaller number would mean
        // that a file already read back had been lost.
        EXPECT_GE(g, lastSeen) << "round " << round;
        lastSeen = g;
    }
    // Without one finished write the rounds above would have passed on NotFound alone.
    EXPECT_GT(lastSeen, 0u);
    std::filesystem::remove_all(root);
}

} // namespace
