// Players' accounts at a running service: token renewals (only near or past
// a token's end, once an interval, the presented token kept until the new
// one is used), display names that look blank or like another's, the bound
// on friend offers nobody answered, and the registration allowance two
// processes share.
#include "tests/online_service/service_fixture.h"
#include "tests/online_service/store_param.h"
#include "tests/support/needs.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

struct Answer {
    int status = 0;
    json body;
};

class Accounts : public kvservice::ServiceFixture {
protected:
    Accounts() : ServiceFixture("kv_accounts") {}
    void start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--register-burst", "1000"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(service.start(root + "/service.db", 0, {}, args));
    }
    Answer call(const std::string& method, const std::string& path, const std::string& body,
                const std::string& credentials = {})
    {
        RawConnection c(service.port());
        EXPECT_TRUE(c.ok());
        std::string head = method + " " + path + " HTTP/1.1\r\nHost: h\r\n";
        if (!credentials.empty())
            head += "Authorization: Bearer " + credentials + "\r\n";
        if (method != "GET")
            head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        c.send(head + "\r\n" + body);
        std::string bytes = c.receive(5000, true);
        Answer a;
        a.status = RawConnection::status(bytes);
        std::size_t at = bytes.find("\r\n\r\n");
        if (at != std::string::npos)
            a.body = json::parse(bytes.substr(at + 4), nullptr, false);
        return a;
    }
    Answer registerAs(const std::string& persona, const std::string& credentials = {})
    {
        return call("POST", "/v1/register", json{{"persona", persona}}.dump(), credentials);
    }
    // "<id>:<token>" of a new player.
    std::string newPlayer(const std::string& persona, std::uint64_t* id = nullptr)
    {
        Answer a = registerAs(persona);
        EXPECT_EQ(a.status, 200) << persona;
        if (a.status != 200)
            return {};
        if (id)
            *id = a.body["user"].get<std::uint64_t>();
        return std::to_string(a.body["user"].get<std::uint64_t>()) + ":" + a.body["token"].get<std::string>();
    }
    static std::string renewed(const Answer& a, const std::string& credentials)
    {
        return credentials.substr(0, credentials.find(':') + 1) + a.body["token"].get<std::string>();
    }
    int me(const std::string& credentials) { return call("GET", "/v1/me", {}, credentials).status; }
};

TEST_F(Accounts, AFreshTokenIsNotRenewedAndStaysTheOwners)
{
    start();
    std::string ann = newPlayer("Ann");
    Answer a = registerAs("Ann", ann);
    EXPECT_EQ(a.status, 409);
    EXPECT_FALSE(a.body.contains("token"));
    EXPECT_EQ(me(ann), 200);
}

TEST_F(Accounts, ARenewalKeepsThePresentedTokenUntilTheNewOneIsUsedAndComesOnceAnInterval)
{
    // Every token is within its renewal window from the start.
    start({"--token-renew-seconds", "100000000"});
    std::string old = newPlayer("Ann");
    Answer a = registerAs("Ann", old);
    ASSERT_EQ(a.status, 200);
    std::string fresh = renewed(a, old);
    EXPECT_EQ(fresh.substr(0, fresh.find(':')), old.substr(0, old.find(':')));
    // The answer may have been lost: the old token still serves...
    EXPECT_EQ(me(old), 200);
    // ...but renews again only after the interval, with either token.
    a = registerAs("Ann", old);
    EXPECT_EQ(a.status, 429);
    EXPECT_FALSE(a.body.contains("token"));
    EXPECT_EQ(registerAs("Ann", fresh).status, 429);
    // The new token's first use retires the old one.
    EXPECT_EQ(me(fresh), 200);
    EXPECT_EQ(me(old), 403);
    EXPECT_EQ(me(fresh), 200);
}

TEST_F(Accounts, NamesThatLookBlankOrLikeAnothersAreRefused)
{
    start();
    const std::string marks30 = [] {
        std::string s = "a";
        for (int i = 0; i < 30; ++i)
            s += "\u0301";
        return s;
    }();
    struct Case {
        const char* what;
        std::string name;
        int status;
    } cases[] = {
        {"plain", "Ann", 200},
        {"two words", "Ann Lee", 200},
        {"digits", "R2D2_77", 200},
        {"precomposed accent", "Zo\u00eb", 200},
        {"one combining mark", "Chloe\u0308", 200},
        {"four marks on one letter", "a\u0301\u0302\u0303\u0304", 200},
        {"Cyrillic alone", "\u0410\u043d\u043d\u0430", 200},
        {"Greek alone", "\u0386\u03bd\u03bd\u03b1", 200},
        {"Han and kana", "\u5c71\u7530\u305f\u308d\u3046", 200},
        {"Latin and Han", "Li \u674e", 200},
        {"Hangul", "\uae40\ubbfc\uc900", 200},
        {"Hangul filler", "\u3164", 400},
        {"Hangul filler beside letters", "Ann\u3164", 400},
        {"braille blank", "\u2800", 400},
        {"spaces only", "   ", 400},
        {"no-break space", "\u00a0", 400},
        {"no-break space between words", "Ann\u00a0Lee", 400},
        {"ideographic space", "\u3000", 400},
        {"soft hyphen", "Ann\u00ad", 400},
        {"line separator", "Ann\u2028Lee", 400},
        {"tag characters", "Ann\U000E0041\U000E007F", 400},
        {"30 marks on one letter", marks30, 400},
        {"five marks on one letter", "a\u0301\u0302\u0303\u0304\u0305", 400},
        {"object replacement", "\ufffc", 400},
        {"object replacement beside letters", "Ann\ufffc", 400},
        {"private use", "Ann\ue000", 400},
        {"punctuation only", "-_-", 400},
        {"Cyrillic A in a Latin name", "\u0410nn", 400},
        {"Greek omicron in a Latin name", "B\u03bfb", 400},
        {"Latin with Cyrillic and Greek", "a\u0430\u03b1", 400},
    };
    for (const Case& c : cases) {
        Answer a = registerAs(c.name);
        EXPECT_EQ(a.status, c.status) << c.what;
        if (c.status != 200) {
            EXPECT_TRUE(a.body.contains("error")) << c.what;
        }
    }
    // A new name follows the same rule.
    std::string ann = newPlayer("Annabel");
    EXPECT_EQ(call("POST", "/v1/persona", json{{"persona", "\u3164"}}.dump(), ann).status, 400);
    EXPECT_EQ(call("POST", "/v1/persona", json{{"persona", "\u0410nn"}}.dump(), ann).status, 400);
    EXPECT_EQ(call("POST", "/v1/persona", json{{"persona", "Anne"}}.dump(), ann).status, 200);
}

// One player's name, however another writes it, is refused to everyone
// else, in a registration as in a rename; the spaces around a name are not
// kept.
TEST_F(Accounts, ACopyOfAnothersNameIsRefusedHoweverItIsWritten)
{
    start();
    std::string ann = newPlayer("Ann Lee");
    std::string bob = newPlayer("Bob");
    const char* copies[] = {
        "Ann Lee",
        "\uff21\uff4e\uff4e\u0020\uff2c\uff45\uff45", // full-width letters
        "\U0001d400\U0001d427\U0001d427 \U0001d40b\U0001d41e\U0001d41e", // mathematical bold
        "  Ann Lee ",
        "ANN LEE",
        "ann lee",
    };
    for (const char* copy : copies) {
        Answer a = registerAs(copy);
        EXPECT_EQ(a.status, 409) << copy;
        EXPECT_EQ(a.body.value("error", ""), "persona is another player's name") << copy;
        EXPECT_EQ(call("POST", "/v1/persona", json{{"persona", copy}}.dump(), bob).status, 409) << copy;
    }
    // The player's own name in another case is still theirs; a name given
    // up is free again.
    EXPECT_EQ(call("POST", "/v1/persona", json{{"persona", "ANN LEE"}}.dump(), ann).status, 200);
    EXPECT_EQ(call("POST", "/v1/persona", json{{"persona", "Ann"}}.dump(), ann).status, 200);
    EXPECT_EQ(call("POST", "/v1/persona", json{{"persona", "ann lee"}}.dump(), bob).status, 200);
    std::string zed = newPlayer("  Zed ");
    Answer me = call("GET", "/v1/me", {}, zed);
    EXPECT_EQ(me.body.value("persona", ""), "Zed");
    EXPECT_EQ(registerAs("Zed").status, 409);
}

TEST_F(Accounts, FriendOffersNobodyAnsweredAreBounded)
{
    start();
    std::string ann = newPlayer("Ann");
    std::vector<std::string> others;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 102; ++i) {
        std::uint64_t id = 0;
        others.push_back(newPlayer("P" + std::to_string(i), &id));
        ids.push_back(id);
    }
    auto offer = [&](const std::string& from, std::uint64_t to) {
        return call("POST", "/v1/friends", json{{"user", to}}.dump(), from).status;
    };
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(offer(ann, ids[static_cast<std::size_t>(i)]), 200) << i;
    EXPECT_EQ(offer(ann, ids[100]), 429);
    // An offer made before goes through again; an answered one frees a place.
    EXPECT_EQ(offer(ann, ids[5]), 200);
    std::uint64_t annId = std::stoull(ann.substr(0, ann.find(':')));
    EXPECT_EQ(offer(others[0], annId), 200);
    EXPECT_EQ(offer(ann, ids[100]), 200);
    EXPECT_EQ(offer(ann, ids[101]), 429);
    // Answering an offer is never refused, at the bound too.
    EXPECT_EQ(offer(others[101], annId), 200);
    EXPECT_EQ(offer(ann, ids[101]), 200);
}

// Two processes on one PostgreSQL database: registrations sent to both at
// once take from one allowance, and no two take its last one.
TEST(SharedAllowance, TwoProcessesOnOneDatabaseGiveOutOneAllowance)
{
    const std::string url = postgresUnderTest();
    if (url.empty())
        KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
    emptyPostgres(url);
    ServiceProcess services[2];
    for (ServiceProcess& s : services)
        ASSERT_TRUE(s.start(url, 0, {}, {"--register-burst", "7", "--register-interval-ms", "600000"}));
    auto registerAt = [](int port, int i) {
        RawConnection c(port);
        const std::string body = json{{"persona", "P" + std::to_string(i)}}.dump();
        c.send("POST /v1/register HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
        return RawConnection::status(c.receive(5000, true));
    };
    std::atomic<int> taken{0}, refused{0}, other{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 20; ++i)
        senders.emplace_back([&, i] {
            const int status = registerAt(services[i % 2].port(), i);
            (status == 200 ? taken : status == 429 ? refused : other)++;
        });
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(taken.load(), 7);
    EXPECT_EQ(refused.load(), 13);
    EXPECT_EQ(other.load(), 0);
    // Either process, later, finds the allowance spent.
    EXPECT_EQ(registerAt(services[0].port(), 20), 429);
    EXPECT_EQ(registerAt(services[1].port(), 21), 429);
}

// Two processes on one PostgreSQL database given one name at once, each
// check finding it free: the database gives it to one player.
TEST(SharedNames, TwoProcessesGiveANameToOnePlayer)
{
    const std::string url = postgresUnderTest();
    if (url.empty())
        KV_SKIP_FOR_LATER_STEP() << "KV_TEST_POSTGRES is not set: no PostgreSQL server to test against (.ci/run starts one)";
    emptyPostgres(url);
    ServiceProcess services[2];
    for (ServiceProcess& s : services)
        ASSERT_TRUE(s.start(url, 0, {}, {"--register-burst", "1000"}));
    std::atomic<int> taken{0}, refused{0}, other{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i)
        senders.emplace_back([&, i] {
            RawConnection c(services[i % 2].port());
            const std::string body = json{{"persona", i % 4 == 0 ? "ANN" : i % 4 == 1 ? "\uff21nn" : "Ann"}}.dump();
            c.send("POST /v1/register HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
            const int status = RawConnection::status(c.receive(5000, true));
            (status == 200 ? taken : status == 409 ? refused : other)++;
        });
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(refused.load(), 15);
    EXPECT_EQ(other.load(), 0);
}

} // namespace
