// One copy of the game on a data folder: the built program started while
// another copy plays on the same folder says so and exits non-zero without
// touching the folder, and the first one plays on; a copy killed outright
// leaves the folder free for the next start.
#include "tests/support/needs.h"
#include "tests/support/test_folders.h"
#include "tests/support/wait_for.h"
#include "app/application.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy of the game run from the build folder on the data folder under
// `home`, its standard error in `err`.
struct Copy {
    pid_t pid = -1;
    fs::path err;
    int status = -2; // exit status once ended; -1 when it did not exit normally

    void start(const fs::path& home, const std::string& frames, const fs::path& errFile)
    {
        err = errFile;
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(KV_BINARY_DIR) != 0)
                ::_exit(120);
            ::setenv("XDG_DATA_HOME", home.c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (!std::freopen(err.c_str(), "w", stderr))
                ::_exit(121);
            std::string exe = KV_KEVALA2, flag = "-Frames", count = frames;
            char* argv[] = {exe.data(), flag.data(), count.data(), nullptr};
            ::execv(exe.c_str(), argv);
            ::_exit(122);
        }
    }
    bool ended()
    {
        if (status != -2)
            return true;
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) != pid)
            return false;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        return true;
    }
    bool waitEnd(std::chrono::milliseconds deadline = std::chrono::seconds(120))
    {
        return kvtest::waitFor([&] { return ended(); }, deadline);
    }
    void stop(int signal)
    {
        if (!ended()) {
            ::kill(pid, signal);
            waitEnd();
        }
    }
    ~Copy()
    {
        if (pid > 0 && !ended()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Every file of the folder with its bytes.
std::map<std::string, std::string> folderBytes(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        out[e.path().filename().string()] = readWhole(e.path());
    return out;
}

class SingleCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_NEEDS_GAME_DATA(fs::path(KV_BINARY_DIR) / "data_steam/tables/demo.qdp");
        home = fs::path(kvtest::testDataHome()) / "single_copy";
        fs::create_directories(home);
    }
    fs::path home;
};

} // namespace

TEST_F(SingleCopy, ASecondCopyOnTheSameDataFolderSaysSoAndLeavesTheFirstAlone)
{
    Copy first;
    first.start(home, "200000", home / "first.err");
    // The menus are up: the first copy holds the folder and has saved its
    // start.
    ASSERT_TRUE(kvtest::waitFor([&] { return readWhole(first.err).find("(screen layer found)") != std::string::npos; },
                                std::chrono::seconds(120)))
        << readWhole(first.err);
    const fs::path folder = home / "kevala2";
    const std::map<std::string, std::string> before = folderBytes(folder);
    ASSERT_TRUE(before.count("online.db"));

    Copy second;
    second.start(home, "600", home / "second.err");
    ASSERT_TRUE(second.waitEnd());
    EXPECT_EQ(second.status, Qd::kStartupFailedExitCode);
    EXPECT_NE(readWhole(second.err).find("Kevala 2 is already running"), std::string::npos) << readWhole(second.err);
    EXPECT_EQ(readWhole(second.err).find("Window "), std::string::npos) << "no window, no frame: it stopped first";

    // Nothing set aside or rewritten by the second copy (the first one may
    // save its profile meanwhile).
    const std::map<std::string, std::string> after = folderBytes(folder);
    for (const auto& [name, bytes] : after)
        EXPECT_TRUE(name.find(".damaged") == std::string::npos && name.find(".unreadable") == std::string::npos)
            << name;
    EXPECT_EQ(after.at("identity.cfg"), before.at("identity.cfg"));

    EXPECT_FALSE(first.ended()) << "the first copy plays on";
    first.stop(SIGINT);
    EXPECT_EQ(first.status, 0) << readWhole(first.err);
}

TEST_F(SingleCopy, ACopyKilledOutrightLeavesTheFolderFree)
{
    Copy killed;
    killed.start(home, "200000", home / "killed.err");
    ASSERT_TRUE(kvtest::waitFor([&] { return readWhole(killed.err).find("Window ") != std::string::npos; },
                                std::chrono::seconds(120)))
        << readWhole(killed.err);
    killed.stop(SIGKILL);
    ASSERT_EQ(killed.status, -1);
    Copy next;
    next.start(home, "60", home / "next.err");
    ASSERT_TRUE(next.waitEnd());
    EXPECT_EQ(next.status, 0) << readWhole(next.err);
}

TEST_F(SingleCopy, ALockFileThatIsNoFileIsSetAsideAndTheLockStillKeepsASecondCopyOut)
{
    const fs::path folder = home / "kevala2";
    fs::create_directories(folder);
    fs::remove_all(folder / "running.lock");
    ASSERT_EQ(::mkfifo((folder / "running.lock").c_str(), 0600), 0);
    Copy first;
    first.start(home, "200000", home / "first.err");
    ASSERT_TRUE(kvtest::waitFor([&] { return readWhole(first.err).find("(screen layer found)") != std::string::npos; },
                                std::chrono::seconds(120)))
        << readWhole(first.err);
    EXPECT_NE(readWhole(first.err).find("lock file was no file: kept as"), std::string::npos) << readWhole(first.err);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "running.lock")));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "running.lock.not-a-file")));

    Copy second;
    second.start(home, "600", home / "second.err");
    ASSERT_TRUE(second.waitEnd());
    EXPECT_EQ(second.status, Qd::kStartupFailedExitCode);
    EXPECT_NE(readWhole(second.err).find("Kevala 2 is already running"), std::string::npos) << readWhole(second.err);
    first.stop(SIGINT);
    EXPECT_EQ(first.status, 0) << readWhole(first.err);
    fs::remove(folder / "running.lock.not-a-file");
}
