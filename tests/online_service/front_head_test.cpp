// What the front hands the answering layer of a request's head, in process:
// the request line and the headers it reads, without the framing ones the
// front deals with itself; the path without its query; whether the
// connection closes after the answer; the declared length and the client.
#include "services/online/front.h"
#include "tests/online_service/raw_http.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <thread>

using namespace Kv2Online;

namespace front_head_test {

// Runs a real Front on a loopback port inside the test process. Its answering callback sends back
// what it was given as JSON, so a test compares the front's view of a request with the bytes it
// sent.
class FrontInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrontLimits limits;
        limits.workers = 2;
        // The third request on a connection is its last, which the keep-alive loop further down
        // counts on.
        limits.keepAliveRequests = 3;
        // The first callback gives the longest body allowed, here 1000 bytes for any request, so a
        // declared length of 1001 is refused. The admission callback returns a default value,
        // which lets requests through to the answering one.
        front = std::make_unique<Front>(
            limits, [](const std::string&, const std::string&) -> std::size_t { return 1000; },
            [](const FrontRequest&) { return FrontAdmission{}; },
            [](const FrontRequest& r) {
                std::string body = nlohmann::json{{"method", r.method}, {"path", r.path},   {"head", r.head},
                                                  {"body", r.body},     {"length", r.length}, {"close", r.closeAfter},
                                                  {"client", r.remoteAddress}}
                                       .dump();
                FrontAnswer a;
                a.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
                return a;
            });
        std::string error;
        // Port 0 asks for a free port, and bind returns the one it got. It comes before the runner
        // starts, so the tests know where to connect.
        port = front->bind("127.0.0.1", 0, error);
        ASSERT_GT(port, 0) << error;
        runner = std::thread([this] { front->run(); });
    }
    // stop() makes run() return, so it has to come before the join. The runner is not joinable
    // when SetUp gave up at the port check, since googletest calls TearDown even then.
    void TearDown() override
    {
        front->stop();
        if (runner.joinable())
            runner.join();
    }
    // What the answering layer saw of the request, or null when it was refused.
    nlohmann::json seen(RawConnection& c, const std::string& request)
    {
        c.send(request);
        std::string answer = c.receive(3000, true);
        // A body that was expected to wait is told to come first.
        const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        // The interim answer may arrive alone or together with the final one. It is cut off, and a
        // second receive follows only if what remains is not yet a complete answer.
        if (answer.rfind(goOn, 0) == 0) {
            answer.erase(0, goOn.size());
            if (!RawConnection::answerComplete(answer))
                answer += c.receive(3000, true);
        }
        std::size_t end = answer.find("\r\n\r\n");
        if (RawConnection::status(answer) != 200 || end == std::string::npos)
            return nullptr;
        // Parsing does not throw: a malformed body gives a discarded value, which is not null and
        // so is not mistaken for a refusal.
        return nlohmann::json::parse(answer.substr(end + 4), nullptr, false);
    }
    std::unique_ptr<Front> front;
    std::thread runner;
    int port = 0;
};

TEST_F(FrontInProcess, TheAnsweringLayerSeesTheHeadersItReadsAndNotTheFraming)
{
    RawConnection c(port);
    nlohmann::json s = seen(c, "POST /v1/files?name=a HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n"
                               "Expect: 100-continue\r\nAccept-Encoding: gzip\r\nTE: trailers\r\n"
                               "Keep-Alive: 5\r\nContent-Encoding: identity\r\nRange: bytes=0-1\r\n"
                               "Authorization:   Bearer x  \r\nX-Forwarded-For: 10.0.0.9\r\n\r\nabcd");
    ASSERT_FALSE(s.is_null());
    EXPECT_EQ(s["method"], "POST");
    EXPECT_EQ(s["path"], "/v1/files");
    // Compared byte for byte: the headers that are kept stay in their order with their spacing,
    // and the request line keeps the query that the path has lost. Expect, Accept-Encoding, TE,
    // Keep-Alive and Content-Encoding are gone.
    EXPECT_EQ(s["head"], "POST /v1/files?name=a HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nRange: bytes=0-1\r\n"
                         "Authorization:   Bearer x  \r\nX-Forwarded-For: 10.0.0.9\r\n\r\n");
    EXPECT_EQ(s["body"], "abcd");
    EXPECT_EQ(s["length"], 4);
    EXPECT_EQ(s["close"], false);
    // Forwarded only for a trusted proxy, which this peer is not.
    EXPECT_EQ(s["client"], "127.0.0.1");
}

TEST_F(FrontInProcess, AConnectionClosesAfterTheAnswerAsItsVersionAndHeadersSay)
{
    // HTTP/1.1 stays open and 1.0 closes unless a Connection header says otherwise. Its value is
    // matched without regard to case, and close wins over keep-alive when both are sent.
    struct Case {
        const char* what;
        std::string request;
        bool close;
    } cases[] = {
        {"1.1 by default", "GET / HTTP/1.1\r\n\r\n", false},
        {"1.1 asked to close", "GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", true},
        {"1.0 by default", "GET / HTTP/1.0\r\n\r\n", true},
        {"1.0 kept alive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
        {"1.0 kept alive, then asked to close", "GET / HTTP/1.0\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n",
         true},
    };
    for (const Case& k : cases) {
        // A new connection for each case, as some cases close theirs and the others would use up
        // its three requests.
        RawConnection c(port);
        nlohmann::json s = seen(c, k.request);
        ASSERT_FALSE(s.is_null()) << k.what;
        EXPECT_EQ(s["close"], k.close) << k.what;
    }
    // The last request a connection may carry closes it.
    RawConnection c(port);
    for (int i = 1; i <= 3; ++i) {
        nlohmann::json s = seen(c, "GET / HTTP/1.1\r\n\r\n");
        ASSERT_FALSE(s.is_null()) << i;
        EXPECT_EQ(s["close"], i == 3) << i;
    }
}

TEST_F(FrontInProcess, EachRuleOfTheHeadRefusesWithItsOwnStatus)
{
    // The status tells which rule refused the request. The length 1e3 would be 1000, within the
    // limit, but is not written in digits alone. The 19-digit length is also past the limit, yet
    // gets 400 and not 413, so its form is judged before its size. A compressed body is refused
    // even when its length is 0.
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a target not from the root", "GET v1 HTTP/1.1\r\n\r\n", 400},
        {"a control in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", 400},
        {"a method that is not a token", "G(T / HTTP/1.1\r\n\r\n", 400},
        {"four parts", "GET / x HTTP/1.1\r\n\r\n", 400},
        {"a long request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 431},
        {"a header without a name", "GET / HTTP/1.1\r\n: v\r\n\r\n", 400},
        {"a name that is not a token", "GET / HTTP/1.1\r\nX A: v\r\n\r\n", 400},
        {"a control in a value", "GET / HTTP/1.1\r\nX-A: a\x7f\r\n\r\n", 400},
        {"a length that is not a number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400},
        {"a length of 19 digits", "POST / HTTP/1.1\r\nContent-Length: 1000000000000000000\r\n\r\n", 400},
        {"a body past the limit", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", 413},
        {"a put without a length", "PUT / HTTP/1.1\r\n\r\n", 411},
        {"a chunked get", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"a compressed body", "POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Encoding: br\r\n\r\n", 415},
        {"several ranges", "GET / HTTP/1.1\r\nRange: bytes=0-1,3-4\r\n\r\n", 416},
        {"an unknown expectation", "GET / HTTP/1.1\r\nExpect: 200-ok\r\n\r\n", 417},
        {"HTTP/0.9", "GET / HTTP/0.9\r\n\r\n", 505},
    };
    for (const Case& k : cases) {
        RawConnection c(port);
        c.send(k.request);
        std::string answer = c.receive(3000, true);
        EXPECT_EQ(RawConnection::status(answer), k.status) << k.what << "\n" << answer.substr(0, 200);
    }
    // Equal lengths twice are one length.
    RawConnection c(port);
    nlohmann::json s = seen(c, "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_FALSE(s.is_null());
    EXPECT_EQ(s["body"], "{}");
}

// The forwarded client as proxies write it: a port or brackets are taken
// off, an unknown hop is the proxy that wrote it, and what is none of these
// is refused (empty).
TEST(ForwardedClient, EachFormAProxyWritesNamesItsClient)
{
    // The set holds plain text, so a hop has to be brought to its usual spelling, without port or
    // brackets, before it can match.
    const std::set<std::string> trusted{"127.0.0.2", "10.0.0.1", "2001:db8::99"};
    struct Case {
        std::string forwarded;
        std::string client;
    } cases[] = {
        {"10.5.0.1", "10.5.0.1"},
        {"10.5.0.1:4444", "10.5.0.1"},
        {" 10.5.0.1:4444 ", "10.5.0.1"},
        {"[2001:db8::1]", "2001:db8::1"},
        {"[2001:DB8:0::1]:4444", "2001:db8::1"},
        {"2001:db8::1", "2001:db8::1"},
        {"[::ffff:10.5.0.1]:80", "10.5.0.1"},
        {"unknown", "127.0.0.2"},
        {"UNKNOWN", "127.0.0.2"},
        // An unknown hop written by a trusted proxy further out is that proxy.
        {"10.5.0.1, unknown, 10.0.0.1", "10.0.0.1"},
        {"unknown, [2001:db8::99]:1", "2001:db8::99"},
        {"10.5.0.1:4444, 10.0.0.1:80", "10.5.0.1"},
        {"10.5.0.1:", ""},
        {"10.5.0.1:123456", ""},
        {"10.5.0.1:44a", ""},
        {"[2001:db8::1", ""},
        {"[2001:db8::1]x", ""},
        {"[10.5.0.1]", ""},
        {"2001:db8::1:4444:", ""},
        {"unknownx", ""},
        {"not an address", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forwardedClient("127.0.0.2", c.forwarded, trusted), c.client) << c.forwarded;
}

// The first 64 bits are the first four groups, so 2001:db8:1:2:3:4:5:6 keeps 2001:db8:1:2 and
// drops the rest. Addresses that differ only in the last four groups share a key, and a different
// fourth group makes another.
TEST(AddressKey, AnIPv6AddressCountsAsItsSlash64)
{
    EXPECT_EQ(addressKey("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
    EXPECT_EQ(addressKey("2001:db8:1:2::ffff"), addressKey("2001:db8:1:2:aaaa::1"));
    EXPECT_NE(addressKey("2001:db8:1:2::1"), addressKey("2001:db8:1:3::1"));
    EXPECT_EQ(addressKey("::1"), "::/64");
    EXPECT_EQ(addressKey("10.5.0.1"), "10.5.0.1");
    // Has to be reduced to IPv4 first: the leading 64 bits of a mapped address are zero, so
    // otherwise IPv4 clients written this way would all share the key ::/64.
    EXPECT_EQ(addressKey("::ffff:10.5.0.1"), "10.5.0.1");
}

} // namespace front_head_test
