// A saved game killed at the continue question: a child process reads the
// table's saved game from the local store the game uses and asks whether to
// continue it; it is killed (SIGKILL) at random points from the read to the
// open question, and after every kill the saved game is still stored, byte
// for byte, and opens.
#include "game/meta/saved_game.h"
#include "os/online/online.h"
#include "platform/online_remote_files.h"
#include "platform/platform.h"
#include "platform/process_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace question_kill {

using namespace Qd;
using PlatformLib::RCOReference;

constexpr char kQuestionChildVariable[] = "KV_SAVED_GAME_QUESTION_CHILD";
constexpr char kName[] = "SAVEGAMES/demo/TABLE_7.DAT";

void useKeys()
{
    PlatformLib::BlobKey k;
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<u8>(0x41 + i * 3);
    SaveGameHandler::Instance().setKeys(k, nullptr);
}

// A question nobody answers.
struct SilentBoxes : MetaBoxes {
    struct Box : MetaBoxProcess {
        explicit Box(const MetaMessageBox& b) : MetaBoxProcess(b) {}
        bool Update(double) override { return false; }
    };
    bool asked = false;
    RCOReference<MetaBoxProcess> open(const MetaMessageBox& b) override
    {
        asked = asked || b.textId == "MSG_LOADING";
        return new Box(b);
    }
};

struct Flow : SavedGamePlayFlow {
    void endRestoredGame() override {}
};

std::vector<u8> stored(const std::string& folder)
{
    std::unique_ptr<OsOnline> store = osCreateLocalOnline(folder);
    std::vector<u8> bytes;
    if (store->init())
        store->remoteStorage()->read(kName, bytes);
    return bytes;
}

pid_t spawnQuestionChild(const std::string& command)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, kQuestionChildVariable, sizeof kQuestionChildVariable - 1) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(kQuestionChildVariable) + "=" + command);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=SavedGameQuestionChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

} // namespace question_kill

using namespace question_kill;

// Runs only as the child: "<folder> <ready fd>". Says when the question is
// open, then waits there to be killed.
TEST(SavedGameQuestionChild, Run)
{
    const char* command = std::getenv(kQuestionChildVariable);
    if (command == nullptr)
        return; // only the child the kill-at-the-question test starts: alone it has nothing to test
    char folder[4096] = {};
    int ready = -1;
    ASSERT_EQ(std::sscanf(command, "%4095s %d", folder, &ready), 2);
    useKeys();
    osOnlineInstall(osCreateLocalOnline(folder));
    ASSERT_TRUE(osOnline()->init());
    PlatformLib::InstalledOnlineRemoteFiles files;
    Flow flow;
    SilentBoxes boxes;
    RCOReference<LoadGameProcess> p = new LoadGameProcess(flow, &files, "demo", 7, &boxes);
    p->WaitForRead();
    p->Begin(false);
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!boxes.asked && std::chrono::steady_clock::now() < until) {
        pm.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char one = boxes.asked ? 1 : 0;
    if (::write(ready, &one, 1) != 1)
        std::_Exit(3);
    for (;;) {
        pm.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(SavedGame, AKillAtTheContinueQuestionKeepsTheSavedGame)
{
    useKeys();
    const std::string root = ::testing::TempDir() + "kv_question_kill_" + std::to_string(::getpid());
    std::filesystem::remove_all(root);
    std::vector<u8> state(5000);
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<u8>(i * 11 + 3);
    DataBufferRef sealed = SaveGameHandler::Instance().SealSavedTable(7, state.data(), s32(state.size()));
    const std::vector<u8> file(sealed->data, sealed->data + sealed->length);
    {
        std::unique_ptr<OsOnline> store = osCreateLocalOnline(root);
        ASSERT_TRUE(store->init());
        ASSERT_EQ(store->remoteStorage()->write(kName, file), OsOnlineStatus::Ok);
    }
    std::mt19937 random(20261218);
    constexpr int kRounds = 20;
    int atQuestion = 0, lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = spawnQuestionChild(root + " " + std::to_string(pipeFds[1]));
        ::close(pipeFds[1]);
        ASSERT_GT(child, 0);
        // Half the rounds are killed as soon as the question is open, the
        // others at a random point on the way to it.
        bool asked = false;
        if (round % 2 == 0) {
            pollfd waitReady{pipeFds[0], POLLIN, 0};
            char got = 0;
            asked = ::poll(&waitReady, 1, 30000) == 1 && ::read(pipeFds[0], &got, 1) == 1 && got == 1;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        }
        ::close(pipeFds[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        if (round % 2 == 0) {
            EXPECT_TRUE(asked) << "the child did not reach the question";
            atQuestion += asked ? 1 : 0;
        }
        const std::vector<u8> after = stored(root);
        if (after != file)
            ++lost;
        ASSERT_EQ(after, file) << "the saved game is kept whole";
    }
    std::printf("saved game: %d kills (%d at the open question), %d saved games lost\n", kRounds, atQuestion, lost);
    DataBufferRef copy(new DataBuffer(u32(file.size())));
    std::memcpy(copy->data, file.data(), file.size());
    s32 id = 7;
    EXPECT_TRUE(SaveGameHandler::Instance().OpenSavedTable(copy.get(), id));
    std::filesystem::remove_all(root);
}
