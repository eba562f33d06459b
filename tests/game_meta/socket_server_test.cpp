// The loopback socket server's connections over the encrypted stream, its key
// setting, and the first-name reader.
#include "tests/support/wait_for.h"
#include "game/meta/name_extraction.h"
#include "game/meta/socket_server.h"
#include "engine/config_objects/game_config.h"
#include "os/net/socket.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace PlatformLib;

namespace socket_server_test {

// Runs the socket server over real loopback TCP, with the test playing the peer on a raw socket
// wrapped in an Aes128CbcSocketStream. Server and connections are processes, so accepting, reading
// and lingering move on only while frame() steps the process manager. A connection test listens,
// takes its one client through accepted(), attaches an owner and then exchanges frames or ends the
// link. The key parser and the name reader are plain functions and are checked from tables of
// inputs.
ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

// The linger test passes larger steps to get through a second in a few frames.
void frame(double dt = 1.0 / 60.0)
{
    pm().TakeInPending();
    pm().StepProcesses(dt);
}

// Both ends have to be given the same key to read each other's frames.
const Qd::u8 kKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// Returns a connected, non-blocking socket that the caller must close, or kNetNoSocket on failure.
// The blocking connect can't stall this single thread: the kernel completes it from the listen
// backlog before the server accepts.
Qd::NetSocket connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return Qd::kNetNoSocket;
    }
    // Set only after connecting, because a non-blocking connect may return "in progress", which
    // the check above would take for a failure.
    Qd::netSetNonBlocking(fd, true);
    return fd;
}

struct Heard {
    std::vector<std::string> frames;
    static void on(void* c, const Qd::u8* d, Qd::s32 n)
    {
        // Copies exactly n bytes, so the frame needs no terminator and outlives the callback's
        // buffer.
        static_cast<Heard*>(c)->frames.emplace_back(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
    }
};

class SocketServer : public ::testing::Test {
protected:
    // Ends the server, drains the remaining connection processes and then closes the client. The
    // key setting lives in the shared game config and is cleared so that it doesn't leak into the
    // next test.
    void TearDown() override
    {
        if (cDevezezSocketServer* s = cDevezezSocketServer::Existing()) {
            s->Terminate();
            for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i)
                frame();
            s->Shutdown();
        }
        for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
            frame();
        if (client != Qd::kNetNoSocket)
            Qd::netClose(client);
        guiGameConfig().SocketStreamKey = Qd::String();
    }
    template <class F>
    bool until(F done)
    {
        return kvtest::stepUntil(done, [&] {
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    }
    // A server on a free loopback port with one accepted client.
    cSocketProcess* accepted(cDevezezSocketServer* s)
    {
        EXPECT_NE(s->port(), 0);
        client = connectTo(s->port());
        EXPECT_NE(client, Qd::kNetNoSocket);
        // The connect returns before the server has accepted, so frames are stepped until the
        // connection shows up.
        until([&] { return !s->connections().empty(); });
        // A plain pointer; the server's list holds the reference. Null if nothing was accepted in
        // time.
        return s->connections().empty() ? nullptr : s->connections()[0].Get();
    }

    // The fixture closes this socket, so a test that closes it first must set it back to
    // kNetNoSocket.
    Qd::NetSocket client = Qd::kNetNoSocket;
};

TEST_F(SocketServer, AConnectionExchangesEncipheredFramesWithItsOwner)
{
    cDevezezSocketServer* s = cDevezezSocketServer::Instance();
    // Port 0 lets the system choose a free port, which port() then reports.
    ASSERT_TRUE(s->Listen(0, kKey));
    cSocketProcess* p = accepted(s);
    ASSERT_TRUE(p);
    EXPECT_EQ(s->GetConnection(p->connectionKey(), p->peerKey()), p);

    Qd::Aes128CbcSocketStream peer;
    peer.setKey(kKey);
    peer.openSocket(client, 1024, 1024);
    Heard heard;
    ASSERT_TRUE(p->Attach(7));
    // Attaching again with the same owner succeeds; another owner is refused while 7 holds the
    // connection.
    EXPECT_TRUE(p->Attach(7));
    EXPECT_FALSE(p->Attach(8));
    p->SetCallback(&heard, &Heard::on);
    ASSERT_TRUE(p->Send("hello", 5));
    EXPECT_EQ(p->pollCountdown(), cSocketProcess::kPollFrames);
    Qd::SecureMessageView m;
    Qd::SecureReceiveResult r = Qd::SecureReceiveResult::WouldBlock;
    until([&] {
        // Reads only while nothing has arrived, so a finished result and its message view aren't
        // overwritten by a further read.
        if (r == Qd::SecureReceiveResult::WouldBlock)
            r = peer.receiveMessage(m);
        return r != Qd::SecureReceiveResult::WouldBlock;
    });
    ASSERT_EQ(r, Qd::SecureReceiveResult::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data), static_cast<size_t>(m.length)), "hello");
    ASSERT_EQ(peer.sendMessage("one", 3), Qd::SecureSendResult::Ok);
    // Two messages in a row may arrive in one TCP read, yet must be delivered as two frames in
    // order.
    ASSERT_EQ(peer.sendMessage("two", 3), Qd::SecureSendResult::Ok);
    ASSERT_TRUE(until([&] { return heard.frames.size() == 2; }));
    EXPECT_EQ(heard.frames[0], "one");
    EXPECT_EQ(heard.frames[1], "two");
    // Larger than a connection reads: refused on send.
    std::string big(cSocketProcess::kMaxFrame + 1, 'x');
    EXPECT_FALSE(p->Send(big.data(), static_cast<Qd::s32>(big.size())));

    // The peer goes: the process ends with its error.
    Qd::netClose(client);
    client = Qd::kNetNoSocket;
    // States are compared by order, since the process may already have moved past the pending
    // cancel when it is looked at.
    ASSERT_TRUE(until([&] { return p->GetState() >= Process::StateCancelPending; }));
    // A lost peer gives -2, while a frame that can't be read with the key gives -1.
    EXPECT_EQ(p->ErrorCode(), -2);
}

TEST_F(SocketServer, ADetachedConnectionLingersOneSecondAndAnEndedOneIsDropped)
{
    cDevezezSocketServer* s = cDevezezSocketServer::Instance();
    ASSERT_TRUE(s->Listen(0, kKey));
    cSocketProcess* p = accepted(s);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Attach(3));
    p->Detach(4); // not the owner: nothing
    EXPECT_EQ(p->owner(), 3u);
    p->Detach(3);
    EXPECT_FLOAT_EQ(p->lingerTime(), 1.0f);
    // Nine steps make 0.9 s, still within the second; five more reach 1.4 s, well past it, so
    // rounding of the 0.1 steps doesn't matter.
    for (int i = 0; i < 9; ++i)
        frame(0.1);
    EXPECT_LT(p->GetState(), Process::StateFinished);
    for (int i = 0; i < 5; ++i)
        frame(0.1);
    EXPECT_GE(p->GetState(), Process::StateFinished);
    // Read before the lookup, which makes the server let go of the ended process and may leave p
    // dangling.
    const Qd::u32 key = p->connectionKey(), peerKey = p->peerKey();
    EXPECT_EQ(s->GetConnection(key, peerKey), nullptr);
    ASSERT_EQ(s->connections().size(), 1u);
    EXPECT_FALSE(s->connections()[0]);
    // The empty entry goes at the next walk.
    EXPECT_EQ(s->GetConnection(key, peerKey), nullptr);
    EXPECT_EQ(s->connections().size(), 1u);
}

TEST_F(SocketServer, AWrongKeyEndsTheConnectionAndTheServerListensOnLoopbackOnly)
{
    cDevezezSocketServer* s = cDevezezSocketServer::Instance();
    ASSERT_TRUE(s->Listen(0, kKey));
    cSocketProcess* p = accepted(s);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Attach(1));
    p->Send("x", 1);
    Qd::Aes128CbcSocketStream peer;
    // Differs from kKey from the first byte on.
    const Qd::u8 other[16] = {1};
    peer.setKey(other);
    peer.openSocket(client, 1024, 1024);
    // Sending succeeds because the peer can't see the mismatch; it shows only when the server
    // reads the frame.
    ASSERT_EQ(peer.sendMessage("hello", 5), Qd::SecureSendResult::Ok);
    ASSERT_TRUE(until([&] { return p->GetState() >= Process::StateCancelPending; }));
    EXPECT_EQ(p->ErrorCode(), -1);

    std::uint16_t port = 0;
    const Qd::NetSocket l = Qd::netListenLoopback(0, port);
    ASSERT_NE(l, Qd::kNetNoSocket);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Asks the system for the address actually bound, which shows that the listener isn't open on
    // other interfaces.
    ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
    Qd::netClose(l);
}

// A key is exactly 32 hex digits in either case; 31 or 33 digits, or a single other character,
// give no key. Without a key the server refuses to listen and its port stays 0.
TEST_F(SocketServer, TheKeyComesFromTheSettingAndNothingListensWithoutOne)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {"00112233445566778899aabbccddeeff", true},
        {"00112233445566778899AABBCCDDEEFF", true},
        {"00112233445566778899aabbccddeef", false},
        {"00112233445566778899aabbccddeeffa", false},
        {"00112233445566778899aabbccddeefg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(socketStreamKeyFromSetting(c.text).has_value(), c.valid) << c.text;
    // The last digit pair lands in the last byte, so the digits are read from left to right.
    EXPECT_EQ((*socketStreamKeyFromSetting("00112233445566778899aabbccddeeff"))[15], 0xff);

    cDevezezSocketServer* s = cDevezezSocketServer::Instance();
    EXPECT_FALSE(s->ListenWithConfiguredKey(0));
    EXPECT_EQ(s->port(), 0);
    guiGameConfig().SetSocketStreamKey(Qd::PureString("0f0e0d0c0b0a09080706050403020100", 32));
    ASSERT_TRUE(s->ListenWithConfiguredKey(0));
    cSocketProcess* p = accepted(s);
    ASSERT_TRUE(p);
}

std::u16string extract(const std::string& json)
{
    // Starts out empty, so input without a usable name comes back as an empty string.
    ExtractedName n;
    ExtractFirstNameFrom(reinterpret_cast<const Qd::u8*>(json.data()), static_cast<Qd::s32>(json.size()), n);
    return std::u16string(n.units, n.units + n.count);
}

// Only a string value of a member called first_name counts, at any depth within the bound; a
// number, an array element or a value with that text doesn't. An unclosed string gives nothing,
// but damage after a complete name doesn't lose it.
TEST(NameExtraction, TakesTheFirstNameOutOfAJsonResponse)
{
    struct Case {
        std::string json;
        std::u16string name;
    };
    const Case cases[] = {
        {R"({"id":"1","first_name":"Ren\u00e9e","last_name":"X"})", u"Ren\u00e9e"},
        {R"({"first_name":"Jo \"JJ\" Lee"})", u"Jo \"JJ\" Lee"},
        {R"({"first_name":"a\nb\\c"})", u"a\nb\\c"},
        {"{\"first_name\":\"Zo\xc3\xab\"}", u"Zo\u00eb"},
        {R"({"user":{"profile":{"first_name":"Deep"}}})", u"Deep"},
        {R"({"last_name":"X","first_name":7})", u""},
        {R"({"name":"first_name","x":"y"})", u""},
        {R"({"first_name":"Cut)", u""},
        {R"({"first_name":"Ann", broken)", u"Ann"},
        {R"(["first_name","Ann"])", u""},
        {"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extract(c.json), c.name) << c.json;

    const std::string longName(300, 'n');
    // Longer names are cut to 256 units, not refused.
    EXPECT_EQ(extract("{\"first_name\":\"" + longName + "\"}"), std::u16string(256, u'n'));
    // Nesting past the bound is refused, not followed.
    std::string deep;
    // A reader recursing without a limit could exhaust the stack on this many open brackets.
    for (int i = 0; i < 100000; ++i)
        deep += "[";
    EXPECT_EQ(extract(deep), u"");
    std::string deepObjects;
    for (int i = 0; i < 200; ++i)
        deepObjects += "{\"a\":";
    // The name lies under 200 outer objects and isn't reached, whereas the table's name three
    // levels deep is.
    EXPECT_EQ(extract(deepObjects + "{\"first_name\":\"Far\"}"), u"");

    // No buffer, or no member: the name stays as it was.
    ExtractedName n;
    // A marker value: a reader that cleared its output first would lose it.
    n.count = 1;
    n.units[0] = u'q';
    ExtractFirstName(nullptr, n);
    EXPECT_EQ(n.count, 1u);
    DataBuffer b(5);
    std::memcpy(b.data, "{ } ", 4);
    ExtractFirstName(&b, n);
    EXPECT_EQ(n.count, 1u);
}

} // namespace socket_server_test
