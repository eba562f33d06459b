// The online service and the service backend on loopback: two players, the
// rules the service keeps, refusals, and a load run with a crash in its middle.
#include "tests/support/wait_for.h"
#include "os/online/online.h"
#include "services/online/request.h"
#include "tests/online_service/service_process.h"
#include "tests/online_service/store_param.h"
#include "tests/support/needs.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace Qd;

namespace {

// A client whose first init waits for its sign-in.
OsServiceOnlineOptions waiting()
{
    OsServiceOnlineOptions o;
    // Up to twenty seconds, so a test can judge the first init() by its result instead of polling
    // it. Persona is left at its default, which matters where a name must come from the saved
    // identity.
    o.firstSignInWaitMs = 20000;
    return o;
}

// Gives each test a scratch folder and a service process of its own on a free port. The folder
// holds the SQLite database and one subfolder per client, whose settings file carries the player's
// identity from one sign-in to the next.
class Service : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kv_service_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_TRUE(service.start(root + "/service.db"));
    }
    void TearDown() override
    {
        // The process is stopped and waited for first, so it no longer has its database open when
        // the folder goes.
        service.stop();
        std::filesystem::remove_all(root);
    }
    // The name is both the persona and the folder, so a second call with the same name in one test
    // signs in the same player again. A failed sign-in is recorded with EXPECT, since ASSERT
    // cannot return from a function with a result; the client is handed back either way.
    std::unique_ptr<OsServiceOnline> client(const std::string& name, s32 timeoutMs = 5000)
    {
        OsServiceOnlineOptions o;
        o.firstSignInWaitMs = 20000;
        o.persona = name;
        o.timeoutMs = timeoutMs;
        auto c = osCreateServiceOnline(service.address(), root + "/" + name, o);
        EXPECT_TRUE(c->init()) << name;
        return c;
    }
    // Gives 0 when the lookup fails, with the failure already recorded against the test.
    static u64 boardOf(OsOnline& o, const char* name)
    {
        u64 b = 0;
        EXPECT_EQ(o.leaderboards()->find(name, b), OsOnlineStatus::Ok);
        return b;
    }

    std::string root;
    ServiceProcess service;
};

// The cases that keep anything run on SQLite and, when a server is given, on
// PostgreSQL: the service restarted on an emptied database.
class ServiceOnStore : public Service, public ::testing::WithParamInterface<std::string> {
protected:
    // The base SetUp runs for both stores, since it makes the scratch folder the clients live in.
    // A fatal failure inside it leaves that function only, so it is asked for here before going
    // on.
    void SetUp() override
    {
        Service::SetUp();
        if (HasFatalFailure() || GetParam() == "sqlite") {
            store = root + "/service.db";
            return;
        }
        store = postgresUnderTest();
        if (store.empty())
            KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
        // start() overwrites the process id it keeps, so without this stop the SQLite service
        // would run on with nothing left to end it. The restart takes a new port; clients are made
        // later and read the new address.
        service.stop();
        emptyPostgres(store);
        ASSERT_TRUE(service.start(store));
    }
    // What the service was started on, kept so that a test can start it again on the same data
    // after a crash.
    std::string store;
};

// Scores first, then friendship, then the ways to cut a board, all on the same two entries: Bob's
// 900 at rank 1 and Ann's 500 at rank 2.
TEST_P(ServiceOnStore, TwoPlayersSeeEachOthersScoresAndBecomeFriendsOnlyBothWays)
{
    auto ann = client("Ann");
    auto bob = client("Bob");
    u64 a = ann->user()->id(), b = bob->user()->id();
    ASSERT_NE(a, b);
    u64 board = boardOf(*ann, "LEADERBOARD_7");
    EXPECT_EQ(boardOf(*bob, "LEADERBOARD_7"), board);
    bool changed = false;
    const s32 details[] = {1, 2};
    EXPECT_EQ(ann->leaderboards()->uploadKeepBest(board, 500, details, changed), OsOnlineStatus::Ok);
    EXPECT_TRUE(changed);
    EXPECT_EQ(bob->leaderboards()->uploadKeepBest(board, 900, {}, changed), OsOnlineStatus::Ok);
    // A lower score leaves the best in place.
    EXPECT_EQ(bob->leaderboards()->uploadKeepBest(board, 100, {}, changed), OsOnlineStatus::Ok);
    // A score that does not beat the best is still answered Ok; changed alone tells the caller
    // that 900 stayed and 100 was dropped.
    EXPECT_FALSE(changed);

    OsBoardPage page;
    ASSERT_EQ(ann->leaderboards()->download(board, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.total, 2);
    // Ranks start at 1, and asking for 1 to 10 of a board of two gives just the two. The details
    // come back with the score they were sent with, and stay empty for a score sent without them.
    EXPECT_EQ(page.entries[0], (OsBoardEntry{b, 1, 900, "Bob", {}}));
    EXPECT_EQ(page.entries[1], (OsBoardEntry{a, 2, 500, "Ann", {1, 2}}));

    // Friends only once both have offered.
    EXPECT_EQ(ann->addFriend(b), OsOnlineStatus::Ok);
    EXPECT_EQ(ann->friends()->friendCount(), 0);
    // Ann's offer alone does not put Bob on her friends board: the single entry is her own, as a
    // player counts among their own friends here.
    ASSERT_EQ(ann->leaderboards()->download(board, OsBoardRange::Friends, 0, -1, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(bob->addFriend(a), OsOnlineStatus::Ok);
    // Ann's client made no call between Bob's offer and this one, yet it has to count him already.
    EXPECT_EQ(ann->friends()->friendCount(), 1);
    EXPECT_EQ(ann->friends()->friendByIndex(0), b);
    EXPECT_EQ(bob->friends()->friendCount(), 1);
    ASSERT_EQ(ann->leaderboards()->download(board, OsBoardRange::Friends, 0, -1, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entries[0].user, b);

    // Around the player: ranks relative to Ann's (2).
    ASSERT_EQ(ann->leaderboards()->download(board, OsBoardRange::AroundUser, -1, 0, page), OsOnlineStatus::Ok);
    // Offsets -1 to 0 from Ann's rank 2 are ranks 1 and 2, hence both players.
    ASSERT_EQ(page.entries.size(), 2u);
    // 12345 stands for a user without an entry: it is left out of the page and does not fail the
    // call. The page is the one used above, so going from two entries to one also shows that a
    // download replaces what it held.
    const u64 users[] = {a, 12345};
    ASSERT_EQ(bob->leaderboards()->downloadUsers(board, users, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].user, a);

    // Each player's avatar is the generated one of their id.
    OsAvatarImage img, want;
    ASSERT_TRUE(osGenerateAvatar(b, 1, want));
    s32 got = -1;
    // A negative result means the image is still on its way. The last result is kept in got, so
    // the check below tells a timeout (still negative) from an answer.
    kvtest::waitFor([&] { return (got = ann->friends()->avatar(b, 1, img)) >= 0; });
    ASSERT_EQ(got, 1);
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.rgba, want.rgba);
    // There is no size 3; that is answered with 0 and not with the negative value that would keep
    // a caller polling.
    EXPECT_EQ(ann->friends()->avatar(b, 3, img), 0);
}

// The restart is the client's: the service runs on while Ann shuts down and signs in again from
// the same folder.
TEST_P(ServiceOnStore, FilesAreThePlayersOwnAndTheIdentityOutlivesARestart)
{
    auto ann = client("Ann");
    auto bob = client("Bob");
    const std::vector<u8> bytes{1, 2, 3};
    EXPECT_EQ(ann->remoteStorage()->write("SAVEGAMES/t/slot1", bytes), OsOnlineStatus::Ok);
    std::vector<u8> back;
    EXPECT_EQ(ann->remoteStorage()->read("SAVEGAMES/t/slot1", back), OsOnlineStatus::Ok);
    EXPECT_EQ(back, bytes);
    // The same name is another file for another player.
    EXPECT_EQ(bob->remoteStorage()->read("SAVEGAMES/t/slot1", back), OsOnlineStatus::NotFound);
    EXPECT_EQ(bob->remoteStorage()->remove("SAVEGAMES/t/slot1"), OsOnlineStatus::NotFound);
    u64 size = 0;
    // Asked after Bob's remove of the same name, so the three bytes also show that his call did
    // not reach Ann's file.
    EXPECT_EQ(ann->remoteStorage()->size("SAVEGAMES/t/slot1", size), OsOnlineStatus::Ok);
    EXPECT_EQ(size, 3u);
    u64 id = ann->user()->id();
    ann->shutdown();
    // The settings file keeps the player: the same id signs in again.
    auto again = client("Ann");
    EXPECT_EQ(again->user()->id(), id);
    EXPECT_EQ(again->friends()->personaName(), "Ann");
    // Removing answers Ok only if the file was still there, so this also checks that it outlived
    // the sign-out.
    EXPECT_EQ(again->remoteStorage()->remove("SAVEGAMES/t/slot1"), OsOnlineStatus::Ok);
}

TEST_P(ServiceOnStore, ANewNameShowsOnTheBoardsAndComesBackWithTheIdentity)
{
    auto ann = client("Ann");
    auto bob = client("Bob");
    const u64 board = boardOf(*ann, "LEADERBOARD_4");
    bool changed = false;
    ASSERT_EQ(ann->leaderboards()->uploadKeepBest(board, 70, {}, changed), OsOnlineStatus::Ok);
    // The score went up while the player was still "Ann". Bob's download below must show the new
    // name on that older entry, so a board cannot keep the name a score was sent under.
    EXPECT_EQ(ann->friends()->setPersonaName("Ann the Second"), OsOnlineStatus::Ok);
    EXPECT_EQ(ann->friends()->personaName(), "Ann the Second");
    for (const char* bad : {"", "tab\there"})
        EXPECT_EQ(ann->friends()->setPersonaName(bad), OsOnlineStatus::InvalidArgument) << bad;
    // One byte past the limit: a name of 64 bytes is accepted in the test of taken names below.
    EXPECT_EQ(ann->friends()->setPersonaName(std::string(65, 'n')), OsOnlineStatus::InvalidArgument);
    OsBoardPage page;
    ASSERT_EQ(bob->leaderboards()->download(board, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].name, "Ann the Second");
    // The service refuses a bad name sent past the client's check.
    Kv2Online::RegisterRequest r;
    std::string why;
    // The control character arrives as a JSON escape, so the raw text looks harmless; the check
    // has to be made on the decoded name.
    EXPECT_FALSE(Kv2Online::parseRegister("{\"persona\":\"a\\u0007b\"}", r, why));
    ann->shutdown();
    // Made without a persona, unlike client("Ann"), so the name read below can come only from the
    // kept identity.
    auto again = osCreateServiceOnline(service.address(), root + "/Ann", waiting());
    ASSERT_TRUE(again->init());
    EXPECT_EQ(again->friends()->personaName(), "Ann the Second");
}

// The warning hook is a plain function with no context argument, so its texts go to a global; the
// lock is there because a sign-in runs on a thread of its own.
std::mutex g_warningLock;
std::vector<std::string> g_warnings;
void keepWarning(s32, const char* text)
{
    std::lock_guard<std::mutex> g(g_warningLock);
    g_warnings.push_back(text);
}

// The game registers under the player's own name; when another player holds
// it, however written, under that name with a number, saying so.
TEST_P(ServiceOnStore, ASecondPlayerOfATakenNamePlaysUnderItWithANumber)
{
    auto ann = client("Ann");
    // Persona and folder are separate here because a folder holds one identity: the same persona
    // from a new folder is a new player asking for a taken name.
    auto second = [&](const std::string& persona, const std::string& folder) {
        OsServiceOnlineOptions o = waiting();
        o.persona = persona;
        auto c = osCreateServiceOnline(service.address(), root + "/" + folder, o);
        // Set before init(), since the warning is raised during the sign-in.
        c->setWarningHook(keepWarning);
        EXPECT_TRUE(c->init()) << folder;
        return c;
    };
    auto ann2 = second("Ann", "Ann2");
    EXPECT_EQ(ann2->friends()->personaName(), "Ann 2");
    EXPECT_NE(ann2->user()->id(), ann->user()->id());
    // Full-width letters count as the same name as "Ann", so this player is numbered too, and gets
    // 3 because 2 is held in that same sense. The letters shown stay the player's own.
    auto ann3 = second("\uff21\uff4e\uff4e", "Ann3"); // full-width
    EXPECT_EQ(ann3->friends()->personaName(), "\uff21\uff4e\uff4e 3");
    {
        std::lock_guard<std::mutex> g(g_warningLock);
        EXPECT_NE(std::find(g_warnings.begin(), g_warnings.end(),
                            "online service: the name \"Ann\" is another player's; registered as \"Ann 2\""),
                  g_warnings.end());
    }
    // A rename to another's name is refused as such and changes nothing.
    EXPECT_EQ(ann->friends()->setPersonaName("ANN 2"), OsOnlineStatus::Taken);
    // "ANN 2" differs from the second player's name in case only, and is refused all the same. The
    // client must not have taken up the new name before the service's answer.
    EXPECT_EQ(ann->friends()->personaName(), "Ann");
    // A long name is cut to make room for its number, never inside a letter.
    std::string longName(21, 'e');
    for (int i = 0; i < 21; ++i)
        longName += "\u00e9";
    longName += "e"; // 64 bytes, byte 62 inside a letter
    auto first = second(longName, "Long1");
    auto again = second(longName, "Long2");
    // Keeping to 64 bytes with " 2" leaves 62 for the name. The last two-byte letter fills bytes
    // 61 and 62, so a cut at 62 would split it; the cut moves back to 61 and the result is 63
    // bytes long.
    EXPECT_EQ(again->friends()->personaName(), longName.substr(0, 61) + " 2");
    ann2->shutdown();
    ann3->shutdown();
    first->shutdown();
    again->shutdown();
}

TEST_P(ServiceOnStore, FloatStatisticsAreKeptBesideTheIntegerOnes)
{
    auto ann = client("Ann");
    OsOnlineUserStats* stats = ann->userStats();
    // This only sends the request. The getters return false until the answer has come in through
    // runCallbacks(), hence the loop below; f starts at -1 so that a read that never happened
    // cannot pass for 0.
    ASSERT_TRUE(stats->requestCurrentStats());
    float f = -1.0f;
    kvtest::stepUntil([&] { return stats->getStatFloat("SinglePlayedHours", f); }, [&] {
        ann->runCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    EXPECT_EQ(f, 0.0f) << "an unknown statistic reads 0";
    EXPECT_TRUE(stats->setStatFloat("SinglePlayedHours", 0.75f));
    // Refused, and the 0.75 set just before must stay, as the second client's read shows.
    EXPECT_FALSE(stats->setStatFloat("SinglePlayedHours", std::nanf("")));
    EXPECT_TRUE(stats->setStat("TablesPlayed", 3));
    ASSERT_TRUE(stats->storeStats());

    // A second start of the same player reads them back once the store
    // (sent in the background) has landed.
    auto again = osCreateServiceOnline(service.address(), root + "/Ann", waiting());
    ASSERT_TRUE(again->init());
    s32 n = 0;
    // The first answer may have been made before the store landed, so each round asks again, and
    // both values must match before the loop ends. Ann's callbacks are run as well, because her
    // store is still under way.
    kvtest::stepUntil([&] { return f == 0.75f && n == 3; }, [&] {
        ann->runCallbacks();
        again->userStats()->requestCurrentStats();
        // Waits at most 50 times 2 ms, about 100 ms, for one answer; after that the outer loop
        // sends a new request.
        for (int k = 0; k < 50 && !again->userStats()->getStatFloat("SinglePlayedHours", f); ++k) {
            again->runCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        again->userStats()->getStat("TablesPlayed", n);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_EQ(f, 0.75f);
    EXPECT_EQ(n, 3);

    Kv2Online::StatsRequest r;
    std::string why;
    // In order: a list where an object belongs, a value that is text, an empty name, and a number
    // too large for a double. The accepted case below shows that a whole number will do as a
    // float.
    for (const char* bad : {"{\"floats\":[1]}", "{\"floats\":{\"a\":\"x\"}}", "{\"floats\":{\"\":1}}",
                            "{\"floats\":{\"a\":1e999}}"})
        EXPECT_FALSE(Kv2Online::parseStats(bad, r, why)) << bad;
    EXPECT_TRUE(Kv2Online::parseStats("{\"floats\":{\"a\":2}}", r, why));
    EXPECT_EQ(r.floats["a"], 2.0);
}

TEST_P(ServiceOnStore, AWrongTokenIsRefusedAndChangesNothing)
{
    auto ann = client("Ann");
    u64 board = boardOf(*ann, "LEADERBOARD_1");
    bool changed = false;
    ASSERT_EQ(ann->leaderboards()->uploadKeepBest(board, 10, {}, changed), OsOnlineStatus::Ok);
    std::string id = std::to_string(ann->user()->id());
    // Mallory knows Ann's id, not her token.
    std::filesystem::create_directories(root + "/Mallory");
    // The token has the right shape, 64 characters that parseCredentials accepts, so what is
    // refused is its value and not its form.
    std::ofstream(root + "/Mallory/service.cfg") << "user = " << id << "\ntoken = " << std::string(64, 'a') << "\n";
    auto mallory = osCreateServiceOnline(service.address(), root + "/Mallory", waiting());
    EXPECT_FALSE(mallory->init());
    // A refused token shows as Unavailable, the same status as no answer at all. The interfaces
    // are null after a failed init, so a caller has to check before using them.
    EXPECT_EQ(mallory->initStatus(), OsOnlineStatus::Unavailable);
    EXPECT_EQ(mallory->leaderboards(), nullptr);
    OsBoardPage page;
    ASSERT_EQ(ann->leaderboards()->download(board, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Ok);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].score, 10);
}

TEST_P(ServiceOnStore, MalformedRequestsAreRefusedAndTheServiceKeepsServing)
{
    // Straight at the parsers: each of these is refused with a reason.
    std::string why;
    Kv2Online::BoardUploadRequest up;
    // Each text breaks one rule: no JSON, not an object, cut short, a missing score, a negative
    // board, a score out of range, a detail that is no number. 4294967296 is two to the 32nd and
    // would turn into a score of 0 if it were simply cut to 32 bits.
    const char* bad[] = {"", "[]", "{", "{\"board\":1}", "{\"board\":-1,\"score\":1}", "{\"board\":1,\"score\":1e99}",
                         "{\"board\":1,\"score\":4294967296}",
                         "{\"board\":1,\"score\":1,\"details\":[1,\"x\"]}"};
    for (const char* b : bad)
        EXPECT_FALSE(Kv2Online::parseBoardUpload(b, up, why)) << b;
    std::string many = "{\"board\":1,\"score\":1,\"details\":[";
    for (int i = 0; i < 65; ++i)
        many += (i ? ",1" : "1");
    EXPECT_FALSE(Kv2Online::parseBoardUpload(many + "]}", up, why));
    u64 id = 0;
    std::string token;
    EXPECT_FALSE(Kv2Online::parseCredentials("Bearer 1:short", id, token));
    // Twenty nines exceed the largest 64-bit number, about 1.8 times ten to the 19th; the id must
    // be refused, not wrapped into another player's. The next line sends the same token with a
    // small id, which shows that the number was at fault.
    EXPECT_FALSE(Kv2Online::parseCredentials("Bearer 99999999999999999999:" + std::string(64, 'a'), id, token));
    EXPECT_TRUE(Kv2Online::parseCredentials("Bearer 5:" + std::string(64, 'a'), id, token));

    // Through the wire: a bad name and an oversized detail list come back as
    // refusals, and the next request is served.
    auto ann = client("Ann");
    u64 board = 0;
    EXPECT_EQ(ann->leaderboards()->find("bad name", board), OsOnlineStatus::InvalidArgument);
    std::vector<s32> tooMany(65, 1);
    bool changed = false;
    EXPECT_EQ(ann->leaderboards()->uploadKeepBest(1, 1, tooMany, changed), OsOnlineStatus::InvalidArgument);
    // A well-formed board number that names no board is NotFound, apart from the InvalidArgument
    // given for input that breaks the rules.
    EXPECT_EQ(ann->leaderboards()->uploadKeepBest(999999, 1, {}, changed), OsOnlineStatus::NotFound);
    board = boardOf(*ann, "LEADERBOARD_2");
    EXPECT_NE(board, 0u);
}

TEST(ServiceAddress, OnlyHttpAndHttpsWithAHost)
{
    struct Case {
        const char* address;
        bool ok;
    } cases[] = {{"http://127.0.0.1:8650", true}, {"https://example.invalid", true}, {"ftp://h", false},
                 {"file:///etc/passwd", false},   {"http://", false},                {"http:///x", false},
                 {"http://h x", false},            {"127.0.0.1:8650", false}};
    for (const Case& c : cases)
        EXPECT_EQ(osServiceAddressValid(c.address), c.ok) << c.address;
    // Creating a client with a bad address still gives an object; the fault shows at init(), as
    // InvalidArgument and not as a service that is away.
    auto o = osCreateServiceOnline("gopher://h", "/nonexistent");
    EXPECT_FALSE(o->init());
    EXPECT_EQ(o->initStatus(), OsOnlineStatus::InvalidArgument);
}

// A request that gets no answer ends with Unavailable after its own timeout,
// while a longer one sent to the same silent listener still waits; shutting
// the backend down ends that one at once.
TEST_F(Service, NoAnswerTimesOutAndShutdownWakesAWaitingCall)
{
    auto ann = client("Ann", 400);
    // Cat's calls would wait ten minutes: only the shutdown ends one in time.
    auto cat = client("Cat", 600000);
    // Sign-ins and the board lookup need a real service, so they come before the kill.
    u64 board = boardOf(*ann, "LEADERBOARD_3");
    // kill() waits for the process to end, which frees its listening socket, and leaves port() as
    // it was. The clients keep the address they were given, so the listener below must take that
    // same port.
    service.kill();
    // A listener that takes connections and never answers.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Connections of the dead service can linger on the port for a while; without this option
    // bind() could fail because of them.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(service.port()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    // Requests read off their connections, which stay open unanswered.
    std::vector<int> held;
    std::string heard;
    // Takes at most one waiting connection a call, polling first so that accept() cannot block,
    // then reads what has come on all of them. Requests are counted by the blank line that ends
    // each head, over all text so far, so one that arrives in pieces still counts once.
    auto heardRequests = [&] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 1)
            held.push_back(accept(fd, nullptr, nullptr));
        char buf[4096];
        for (int c : held) {
            ssize_t n = recv(c, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                heard.append(buf, static_cast<std::size_t>(n));
        }
        std::size_t count = 0;
        for (std::size_t at = 0; (at = heard.find("\r\n\r\n", at)) != std::string::npos; at += 4)
            ++count;
        return count;
    };

    OsOnlineLeaderboards* lb = cat->leaderboards();
    std::atomic<bool> catEnded{false};
    std::thread waiting([&] {
        OsBoardPage p;
        EXPECT_EQ(lb->download(board, OsBoardRange::Global, 1, 10, p), OsOnlineStatus::Unavailable);
        catEnded = true;
    });
    // The shutdown is meant to meet a call in flight, so the test goes on only when the listener
    // has seen a request.
    EXPECT_TRUE(kvtest::waitFor([&] { return heardRequests() >= 1; })) << "Cat's call reaches the listener";

    using Clock = std::chrono::steady_clock;
    OsBoardPage page;
    auto t0 = Clock::now();
    EXPECT_EQ(ann->leaderboards()->download(board, OsBoardRange::Global, 1, 10, page), OsOnlineStatus::Unavailable);
    // Checked against 350 ms, a little under the timeout of 400, to leave room for timer rounding.
    // A refused connection would have ended far sooner and fails here.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 350)
        << "Ann's call waited its timeout";
    EXPECT_FALSE(catEnded) << "Ann's call ended by its own timeout while Cat's was still held";
    EXPECT_GE(heardRequests(), 2u) << "Ann's call reached the listener too";

    cat->shutdown();
    EXPECT_TRUE(kvtest::waitFor([&] { return catEnded.load(); })) << "the shutdown ends Cat's call";
    // The checks since the thread began are EXPECTs, so the test cannot return before this join;
    // destroying a thread that is still joinable ends the whole program.
    waiting.join();
    // Closed only now: a closed connection would have ended the calls by itself, and neither the
    // timeout nor the shutdown would have been tested.
    for (int c : held)
        close(c);
    close(fd);
}

// Eight clients submit and read 10,000 scores between them on 50 boards; the
// service is killed in the middle and started again on the same port.
class LoadWithACrash : public ServiceOnStore {};

TEST_P(LoadWithACrash, LosesNoAcceptedScore)
{
#if defined(KV_SANITIZED) || defined(__SANITIZE_ADDRESS__)
    const int kScores = 2000;
#else
    const int kScores = 10000;
#endif
    const int kClients = 8, kBoards = 50;
    std::vector<std::unique_ptr<OsServiceOnline>> clients;
    // Two seconds a call, so that one caught by the crash gives up soon and is tried again.
    for (int i = 0; i < kClients; ++i)
        clients.push_back(client("P" + std::to_string(i), 2000));
    std::vector<u64> boards;
    for (int b = 0; b < kBoards; ++b)
        boards.push_back(boardOf(*clients[0], ("LEADERBOARD_" + std::to_string(b)).c_str()));

    // Guards best and latencies, which all workers write; the counters are atomic, and clients and
    // boards are not changed once the threads run.
    std::mutex lock;
    std::map<std::pair<u64, u64>, s32> best; // (board, user) -> best accepted score
    std::vector<double> latencies;
    std::atomic<int> done{0}, failures{0}, retries{0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto worker = [&](int c) {
        // A fixed seed for each client: the same boards and scores on every run, different from
        // client to client.
        std::mt19937 rng(static_cast<unsigned>(c + 1));
        OsServiceOnline& o = *clients[static_cast<std::size_t>(c)];
        u64 me = o.user()->id();
        std::vector<double> mine;
        // The clients share the scores by stepping eight at a time from their own number: client 3
        // takes 3, 11, 19 and so on, so each n is done by exactly one of them.
        for (int n = c; n < kScores && std::chrono::steady_clock::now() < deadline; n += kClients) {
            u64 board = boards[static_cast<std::size_t>(rng() % kBoards)];
            s32 score = static_cast<s32>(rng() % 1000000);
            // Bounded retries while the service is away.
            bool accepted = false;
            // Sending the same score again is harmless because the service keeps the best. So an
            // upload that was stored just before the crash, with its answer lost, can be repeated
            // until an Ok arrives.
            kvtest::stepUntil([&] { return accepted; }, [&] {
                bool changed = false;
                auto t0 = std::chrono::steady_clock::now();
                OsOnlineStatus st = o.leaderboards()->uploadKeepBest(board, score, {}, changed);
                auto t1 = std::chrono::steady_clock::now();
                if (st == OsOnlineStatus::Ok) {
                    accepted = true;
                    // Times the attempt that succeeded; failed ones and the pauses between them
                    // are left out of the latencies.
                    mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                } else {
                    ++retries;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            if (!accepted) {
                ++failures;
                continue;
            }
            {
                std::lock_guard<std::mutex> g(lock);
                // A new pair starts at 0, which is right for the maximum because no score is below
                // 0. It is written only after an Ok, so the map holds what the service has
                // promised to keep.
                s32& b = best[{board, me}];
                b = std::max(b, score);
            }
            // One upload in ten is followed by a read. As n steps by 8, only clients with an even
            // number reach a multiple of 10: client 2 at 10 and 50, client 1 at none.
            if (n % 10 == 0) {
                OsBoardPage page;
                auto t0 = std::chrono::steady_clock::now();
                if (o.leaderboards()->download(board, OsBoardRange::Global, 1, 20, page) == OsOnlineStatus::Ok)
                    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                                       .count());
            }
            ++done;
        }
        std::lock_guard<std::mutex> g(lock);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    };
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back(worker, c);
    // The crash: once about half is in, the service dies without warning.
    while (done < kScores / 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int port = service.port();
    // Taken before the kill, so a rise above it means a call has failed since this point.
    const int retriesBefore = retries;
    service.kill();
    // Started again once the clients have met the dead service.
    EXPECT_TRUE(kvtest::waitFor([&] { return retries > retriesBefore; }));
    // The same store and port as before: the accepted scores have to be found in it, and the
    // clients go on with the address they have.
    ASSERT_TRUE(service.start(store, port));
    for (std::thread& t : threads)
        t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Together with no failures this also says that no worker was stopped by the deadline.
    EXPECT_EQ(done.load(), kScores);
    EXPECT_EQ(failures.load(), 0);

    // Every accepted best is on its board, and each board is in rank order.
    std::size_t entries = 0;
    for (u64 board : boards) {
        OsBoardPage page;
        // A hundred ranks cover a whole board, which holds one entry a player and so at most
        // eight.
        ASSERT_EQ(clients[0]->leaderboards()->download(board, OsBoardRange::Global, 1, 100, page),
                  OsOnlineStatus::Ok);
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const OsBoardEntry& e = page.entries[i];
            // Ranks run on without gaps even where scores are equal: a tie shares no rank, though
            // the score check below allows one.
            EXPECT_EQ(e.rank, static_cast<s32>(i + 1));
            if (i > 0) {
                EXPECT_LE(e.score, page.entries[i - 1].score);
            }
            auto it = best.find({board, e.user});
            ASSERT_NE(it, best.end());
            EXPECT_EQ(e.score, it->second);
        }
        entries += page.entries.size();
    }
    // The loop shows that each entry on a board is a known best; equal counts close the other
    // direction, that no accepted best is missing.
    EXPECT_EQ(entries, best.size());

    std::sort(latencies.begin(), latencies.end());
    ASSERT_FALSE(latencies.empty());
    double median = latencies[latencies.size() / 2];
    // The index stays below the size: 11,000 times would give 10,890. The figures are printed for
    // the reader and not checked, as they depend on the machine.
    double p99 = latencies[latencies.size() * 99 / 100];
    std::printf("load: %zu requests in %.2f s including the restart (%.0f per second); latency median %.2f ms, "
                "99th percentile %.2f ms; %d retries\n",
                latencies.size(), seconds, static_cast<double>(latencies.size()) / seconds, median, p99,
                retries.load());
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceOnStore, ::testing::ValuesIn(storeKinds()), storeKindName);
// Instances belong to a suite by its name, so the derived suite does not inherit those of
// ServiceOnStore and needs its own line to run.
INSTANTIATE_TEST_SUITE_P(Stores, LoadWithACrash, ::testing::ValuesIn(storeKinds()), storeKindName);

} // namespace
