// The service backend's settings file ("service.cfg") as the game reads it:
// the player's id and token.
#include "os/online/service_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// 64 hex digits. Dropping the first and adding a space keeps the length at 64, so that case can't
// be refused on length alone.
const std::string Token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
}

TEST(ServiceSettings, OnlyAWholeIdAndTokenAreTaken)
{
    // id is compared only when taken is true. The last case is well formed but padded past
    // kServiceSettingsMaxBytes, so size alone refuses it.
    struct Case {
        std::string text;
        bool taken;
        Qd::u64 id;
    } cases[] = {
        {Qd::osWriteServiceSettings(17, Token), true, 17},
        {"user = 18446744073709551615\r\ntoken = " + Token + "\r\n", true, 18446744073709551615ull},
        {"token = " + Token + "\nuser = 3\nuser = 4\n", true, 4},
        // strtoull took these as 2^64 - 1, 12 and 5.
        {"user = 18446744073709551616\ntoken = " + Token + "\n", false, 0},
        {"user = 12abc\ntoken = " + Token + "\n", false, 0},
        {"user = 5 \ntoken = " + Token + "\n", false, 0},
        {"user = 0\ntoken = " + Token + "\n", false, 0},
        {"user = -1\ntoken = " + Token + "\n", false, 0},
        {"user = 9\ntoken = " + Token.substr(1) + " \n", false, 0},
        {"user = 9\ntoken = " + Token + "x\n", false, 0},
        {"user = 9\n", false, 0},
        {"", false, 0},
        {"user = 9\ntoken = " + Token + "\n" + std::string(Qd::kServiceSettingsMaxBytes, '#'), false, 0},
    };
    for (const Case& c : cases) {
        // Starting values that no case expects as a result: refused text must leave both outputs
        // as they were, even when one of its two lines is valid.
        Qd::u64 id = 99;
        std::string token = "kept";
        // Cut to 80 characters so the oversized case doesn't flood the failure message.
        EXPECT_EQ(Qd::osReadServiceSettings(c.text, id, token), c.taken) << c.text.substr(0, 80);
        EXPECT_EQ(id, c.taken ? c.id : 99u) << c.text.substr(0, 80);
        EXPECT_EQ(token, c.taken ? Token : "kept");
    }
}
