// The profile's own save killed mid-write: a child process saves the whole
// profile generation after generation through the save processes and the
// "ProfileIO" queue into folder stores; it is killed 100 times at random
// points, and after each kill a fresh start-up load finds the last complete
// profile, never an older, a damaged or a mixed one.
#include "game/meta/user_profile.h"
#include "platform/remote_files.h"
#include "tests/game_meta/profile_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent test starts this same program again as a child in each round, and the child saves
// rising generations without end until it is killed. setGeneration puts one number into three
// sections and loadedGeneration compares them, so a mix of two saves shows up as -1. The child
// gets its orders through an environment variable and reports through a pipe when it is about to
// save. The parent then loads from the same folders and carries the generation it found into the
// next round as the lower limit.
extern char** environ;

namespace {

constexpr char kChildVariable[] = "KV_PROFILE_SAVE_CHILD";
constexpr Qd::s32 kStorageBytes = 48 * 1024;

struct Folders {
    // root stays the first member: the two stores' initialisers read it, and members are
    // initialised in the order of their declaration.
    std::string root;
    PlatformLib::FolderRemoteFiles cloud{root + "/cloud"};
    PlatformLib::FolderRemoteFiles local{root + "/local"};
    PlatformLib::ProfileStorage storage()
    {
        PlatformLib::ProfileStorage s;
        s.cloud = &cloud;
        s.local = &local;
        s.key = testProfileKey();
        s.hasUser = true;
        s.userId = ProfileFixture::kUser;
        return s;
    }
};

// Generation n in three sections: a table's best score, the tournament
// best, and another table's stored data that depends on n.
void setGeneration(Qd::s64 n)
{
    UserProfileSections& p = userProfileSections();
    p.tables.AccessRecord(0)->bestScore = n;
    p.steam->tournamentBest = n;
    auto* block = new DataBuffer(kStorageBytes);
    // The letter depends on n, so neighbouring generations differ in the whole fill: 1000003 % 26
    // is 17, which gives 'r'. The number is copied in after the fill, which would otherwise
    // overwrite it.
    std::memset(block->data, 'a' + int(n % 26), kStorageBytes);
    std::memcpy(block->data, &n, sizeof n);
    p.tables.AccessRecord(1)->storage.assign(block);
}

// The generation the loaded profile holds whole, or -1.
Qd::s64 loadedGeneration()
{
    UserProfileSections& p = userProfileSections();
    const Qd::s64 n = p.tables.Record(0).bestScore;
    const DataBufferRef& block = p.tables.Record(1).storage;
    if (n == 0 && !block)
        return 0; // nothing saved yet
    if (p.steam->tournamentBest != n || !block || block->length != kStorageBytes)
        return -1;
    Qd::s64 stored = 0;
    std::memcpy(&stored, block->data, sizeof stored);
    if (stored != n)
        return -1;
    // The number takes up the first 8 bytes, so the letters are checked from there on.
    for (Qd::s32 i = sizeof stored; i < kStorageBytes; ++i)
        if (block->data[i] != 'a' + int(n % 26))
            return -1;
    return n;
}

// The configuration keeps working with this counter's address, so it has to outlive the stores of
// a single round.
Qd::s32 g_pending = 0;

void configure(const PlatformLib::ProfileStorage& storage)
{
    userProfileRegisterSections();
    UserProfileConfig c;
    c.storage = storage;
    c.pendingSaves = &g_pending;
    userProfileConfigure(c);
}

// Pumps until no save is pending, so that one generation is finished before the next is set.
void saveGeneration(Qd::s64 n)
{
    setGeneration(n);
    userProfileSave();
    pumpProfile([] { return g_pending == 0; });
}

// Runs this program again with only the child's test selected and the command in its environment;
// -1 if the start failed.
pid_t spawnChild(const std::string& command)
{
    std::vector<std::string> env;
    // An inherited entry of the same name is dropped, or the child could read that one instead of
    // the new command.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, kChildVariable, sizeof kChildVariable - 1) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + command);
    // The pointers are taken only when env is complete: a later push_back could move the strings
    // and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=ProfileSaveChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    // EINTR only means that a signal interrupted the wait, so it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

// Runs only as the child: "<folder> <first generation> <ready fd>".
TEST(ProfileSaveChild, Run)
{
    const char* command = std::getenv(kChildVariable);
    if (command == nullptr)
        return; // only the child the killed-mid-save test starts: alone it has nothing to test
    char folder[4096] = {};
    long long first = 0;
    int ready = -1;
    // The width 4095 leaves room for the terminator. %s stops at a blank, so a folder path
    // containing one would not give the three fields.
    ASSERT_EQ(std::sscanf(command, "%4095s %lld %d", folder, &first, &ready), 3);
    Folders stores{folder};
    configure(stores.storage());
    const char one = 1;
    // The byte goes out after the set-up and before the first save, so the parent's random delay
    // falls on saving and not on start-up.
    if (::write(ready, &one, 1) != 1)
        std::_Exit(3);
    ::close(ready);
    for (Qd::s64 n = first;; ++n)
        saveGeneration(n);
}

TEST(ProfileSave, KilledMidSaveTheLastCompleteProfileLoads)
{
    const std::string root = ::testing::TempDir() + "kv_profile_kill_" + std::to_string(::getpid());
    std::filesystem::remove_all(root);
    Folders stores{root};
    configure(stores.storage());
    const auto before = std::chrono::steady_clock::now();
    saveGeneration(1);
    const long long saveTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count();
    // The delay before a kill is drawn from about three save times, in microseconds: a save of
    // 20000 gives 60000, one of 800 gives 2400 and is raised to 5000.
    long long window = std::clamp<long long>(3 * saveTime, 5000, 150000);

    std::mt19937 random(20261217);
    Qd::s64 last = 1;
    int advanced = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 100; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // Round 0 starts at 1000000 and round 1 at 2000000, so a later child's numbers lie above
        // the earlier ones as long as no child makes a million saves.
        const Qd::s64 first = Qd::s64(round + 1) * 1000000;
        const pid_t child =
            spawnChild(root + " " + std::to_string(first) + " " + std::to_string(pipeFds[1]));
        ::close(pipeFds[1]);
        ASSERT_GT(child, 0);
        pollfd waitReady{pipeFds[0], POLLIN, 0};
        char got = 0;
        // The parent has closed its own write end, so a child that dies early causes an end of
        // file: read returns 0 and the 20 seconds are not waited out.
        const bool said = ::poll(&waitReady, 1, 20000) == 1 && ::read(pipeFds[0], &got, 1) == 1;
        ::close(pipeFds[0]);
        if (!said)
            ::kill(child, SIGKILL);
        ASSERT_TRUE(said) << "round " << round << ": the child did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        ::kill(child, SIGKILL);
        const int status = waitChild(child);
        // A child that ended by itself, for example with exit code 3, was not killed while saving,
        // and its round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

        Folders fresh{root};
        configure(fresh.storage());
        userProfileLoad();
        const UserProfileState& s = userProfileState();
        ASSERT_FALSE(s.profileDamaged) << "round " << round;
        ASSERT_FALSE(s.profileUnreadable) << "round " << round;
        const Qd::s64 n = loadedGeneration();
        // last is at least 1, so the -1 of a mixed profile and the 0 of an empty one fail here
        // too.
        ASSERT_GE(n, last) << "round " << round; // never older, damaged or mixed
        // An unchanged generation means that no save of this child was completed before the kill,
        // so later rounds may wait a quarter longer: 5000 becomes 6250, up to 300000.
        if (n > last)
            ++advanced;
        else
            window = std::min<long long>(window + window / 4, 300000);
        last = n;
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(150));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("profile save %lld us, %d of 100 rounds advanced, %lld ms\n", saveTime, advanced,
                static_cast<long long>(took.count()));
    // Without a single advance, all rounds would merely have loaded generation 1 again.
    EXPECT_GT(advanced, 0);
    // The temporaries the killed writers left go with the next save.
    {
        Folders fresh{root};
        configure(fresh.storage());
        saveGeneration(last + 1);
    }
    int temporaries = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            ++temporaries;
    EXPECT_EQ(temporaries, 0) << "temporaries left by killed writers";
    // An empty configuration takes the place of the one that refers to this test's stores.
    userProfileConfigure(UserProfileConfig{});
    userProfileRegisterSections();
    std::filesystem::remove_all(root);
}
