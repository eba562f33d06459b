// Two game processes, each with its own data folder and its own settings
// naming one running online service, sign in as two players at the same
// time, post a score each, offer each other friendship and wait until each
// sees both scores on the board and the other among its friends; each then
// gets the other's avatar from the service.
//
// The player is this test program run again with one test selected and the
// role in its environment: it starts the platform as the game does (the
// backend chosen by the player's settings.cfg), tells the parent its id on
// stdout and reads the other player's id from stdin.
#include "os/online/online.h"
#include "platform/avatars.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/scoreboard.h"
#include "tests/online_service/service_process.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace PlatformLib;

namespace {

constexpr Qd::s32 kSharedBoard = 12;
constexpr int kPlayerSeconds = 40;

bool beforeDeadline(std::chrono::steady_clock::time_point until) { return std::chrono::steady_clock::now() < until; }

void playerFrame()
{
    platformUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

template <class F>
bool playerUntil(std::chrono::steady_clock::time_point deadline, F done)
{
    while (!done() && beforeDeadline(deadline))
        playerFrame();
    return done();
}

template <class P>
bool processEnded(P& p)
{
    return p->GetState() == Process::StateFinished;
}

// The other side of the test: one player's game. Exit 0 once it has seen
// both scores and its friend; the reason on stderr otherwise.
int runPlayer(Qd::u64 score)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPlayerSeconds);
    auto fail = [](const char* why) {
        std::fprintf(stderr, "player: %s\n", why);
        return 2;
    };
    platformStart();
    Qd::OsOnline* online = Qd::osOnline();
    if (!online || std::string(online->backendName()) != "service")
        return fail("the settings did not select the online service");
    if (!playerUntil(deadline, [] { return PlayerManager::Instance()->IsFirstPlayerSignedIn(); }))
        return fail("never signed in");
    const Qd::u64 me = online->user()->id();
    std::printf("id %llu\n", static_cast<unsigned long long>(me));
    std::fflush(stdout);

    unsigned long long other = 0;
    if (std::scanf("friend %llu", &other) != 1 || other == 0)
        return fail("no friend id from the parent");

    RCOReference<SetScoreProcessDefaultImpl> set(new SetScoreProcessDefaultImpl(kSharedBoard, 0, 0, score, {}, ""));
    if (!playerUntil(deadline, [&] { return processEnded(set); }) || set->Failed())
        return fail("the score was not posted");
    // No in-game way to befriend yet: the backend's own call.
    if (static_cast<Qd::OsServiceOnline*>(online)->addFriend(other) != Qd::OsOnlineStatus::Ok)
        return fail("the friendship offer was refused");

    // The other process posts and offers on its own time: ask again until it has.
    std::string board, friends;
    bool seen = false;
    while (!seen && beforeDeadline(deadline)) {
        RCOReference<GetScoreByRangeProcessDefaultImpl> range(
            new GetScoreByRangeProcessDefaultImpl(kSharedBoard, 1, 10, {}, 0));
        RCOReference<GetFriendsScoreProcessDefaultImpl> mine(new GetFriendsScoreProcessDefaultImpl(kSharedBoard, {}));
        if (!playerUntil(deadline, [&] { return processEnded(range) && processEnded(mine); }))
            break;
        std::ostringstream b, f;
        bool otherOnBoard = false, otherAFriend = false;
        for (std::size_t i = 0; range->page && i < range->page->Count(); ++i) {
            const auto& e = range->page->Entry(i);
            b << e.name << ":" << e.score << " ";
            otherOnBoard |= e.id == other;
        }
        for (std::size_t i = 0; mine->page && i < mine->page->Count(); ++i) {
            const auto& e = mine->page->Entry(i);
            f << e.name << " ";
            otherAFriend |= e.id == other;
        }
        board = b.str();
        friends = f.str();
        seen = otherOnBoard && otherAFriend;
        for (int i = 0; !seen && i < 10; ++i)
            playerFrame();
    }
    // The game's friends list, and the friend's avatar as the service draws it.
    RCOReference<SteamFriendsProcess> list(new SteamFriendsProcess());
    RCOReference<SteamGetAvatarProcess> avatar(new SteamGetAvatarProcess(OnlineID(other), 1));
    playerUntil(deadline, [&] { return processEnded(list) && processEnded(avatar); });
    std::ostringstream ids;
    for (const OnlineID& id : list->friends)
        ids << id.id << " ";
    const AvatarImage picture = avatar->GetResult();
    std::printf("board %s\nfriends %s\nfriendlist %s\navatar %dx%d\n", board.c_str(), friends.c_str(),
                ids.str().c_str(), picture.pixels ? picture.width : 0, picture.pixels ? picture.height : 0);
    std::fflush(stdout);
    platformBeginShutdown();
    while (!platformShutdownDone())
        platformShutdownWait(), platformUpdate();
    platformShutdown();
    return seen ? 0 : fail("the other player never showed on the board and among the friends");
}

// One player process with its pipes.
struct PlayerProcess {
    pid_t pid = -1;
    int in = -1;  // its stdin
    int out = -1; // its stdout
    std::string said;

    bool start(const std::string& home, const std::string& name, Qd::u64 score)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("USER", name.c_str(), 1);
            setenv("KV_ONLINE_PLAYER_SCORE", std::to_string(score).c_str(), 1);
            execl("/proc/self/exe", "online_game_tests", "--gtest_filter=OnlinePlayer.Plays",
                  "--gtest_brief=1", (char*)nullptr);
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        return pid > 0;
    }
    // Reads what the player printed until a line starting with prefix is in,
    // or the deadline passes.
    bool readLine(const std::string& prefix, std::chrono::steady_clock::time_point deadline, std::string& line)
    {
        for (;;) {
            std::istringstream lines(said);
            for (std::string l; std::getline(lines, l);)
                if (l.rfind(prefix, 0) == 0 && lines.good()) {
                    line = l;
                    return true;
                }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[512];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                return false;
            said.append(buf, static_cast<std::size_t>(n));
        }
    }
    void tell(const std::string& text)
    {
        ssize_t n = write(in, text.data(), text.size());
        (void)n;
    }
    // The exit status, or -1 when it did not end by the deadline (then killed).
    int wait(std::chrono::steady_clock::time_point deadline)
    {
        int status = 0;
        while (beforeDeadline(deadline)) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::string rest;
            readLine("\x01", std::chrono::steady_clock::now() + std::chrono::milliseconds(20), rest);
        }
        return -1;
    }
    ~PlayerProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
    }
};

} // namespace

// Runs only as a child of the test below.
TEST(OnlinePlayer, Plays)
{
    const char* score = std::getenv("KV_ONLINE_PLAYER_SCORE");
    if (!score)
        return; // only the child TwoGameProcesses starts: alone it has nothing to test
    std::fflush(stdout);
    std::_Exit(runPlayer(std::strtoull(score, nullptr, 10)));
}

TEST(TwoGameProcesses, SeeEachOthersScoresAndEachOtherAsFriends)
{
    char tmpl[] = "/tmp/kv_two_games_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    ServiceProcess service;
    ASSERT_TRUE(service.start(root + "/service.db"));
    auto started = std::chrono::steady_clock::now();

    // Each player's own data folder, its settings naming the service.
    auto home = [&](const std::string& name) {
        std::string h = root + "/" + name;
        std::filesystem::create_directories(h + "/kevala2");
        std::ofstream(h + "/kevala2/settings.cfg") << "# the player's online settings\nOnlineService = "
                                                   << service.address() << "\n";
        return h;
    };
    PlayerProcess ann, bob;
    ASSERT_TRUE(ann.start(home("Ann"), "Ann", 5000000000ull));
    ASSERT_TRUE(bob.start(home("Bob"), "Bob", 700));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPlayerSeconds + 10);
    std::string annId, bobId;
    ASSERT_TRUE(ann.readLine("id ", deadline, annId)) << ann.said;
    ASSERT_TRUE(bob.readLine("id ", deadline, bobId)) << bob.said;
    EXPECT_NE(annId, bobId);
    ann.tell("friend " + bobId.substr(3) + "\n");
    bob.tell("friend " + annId.substr(3) + "\n");

    EXPECT_EQ(ann.wait(deadline), 0) << ann.said;
    EXPECT_EQ(bob.wait(deadline), 0) << bob.said;
    std::string line;
    ASSERT_TRUE(ann.readLine("board ", deadline, line));
    EXPECT_EQ(line, "board Ann:5000000000 Bob:700 ");
    ASSERT_TRUE(bob.readLine("board ", deadline, line));
    EXPECT_EQ(line, "board Ann:5000000000 Bob:700 ");
    ASSERT_TRUE(ann.readLine("friends ", deadline, line));
    EXPECT_NE(line.find("Bob"), std::string::npos) << line;
    ASSERT_TRUE(bob.readLine("friends ", deadline, line));
    EXPECT_NE(line.find("Ann"), std::string::npos) << line;
    ASSERT_TRUE(ann.readLine("friendlist ", deadline, line));
    EXPECT_EQ(line, "friendlist " + bobId.substr(3) + " ");
    ASSERT_TRUE(bob.readLine("friendlist ", deadline, line));
    EXPECT_EQ(line, "friendlist " + annId.substr(3) + " ");
    const std::string medium = std::to_string(Qd::osAvatarSide(1));
    for (PlayerProcess* p : {&ann, &bob}) {
        ASSERT_TRUE(p->readLine("avatar ", deadline, line));
        EXPECT_EQ(line, "avatar " + medium + "x" + medium);
    }
    std::printf("two game processes: %.2f s from the service's start to both players' exit\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    service.stop();
    std::filesystem::remove_all(root);
}
