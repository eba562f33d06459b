// The player's online settings file ("settings.cfg") as the game reads it.
#include "platform/online_settings.h"

#include <gtest/gtest.h>

#include <string>

TEST(OnlineSettings, KeysValuesAndBounds)
{
    const PlatformLib::OnlineSettings s = PlatformLib::ParseOnlineSettings(
        "# OnlineService = http://commented\r\n"
        "OnlineService=http://a/\r\n"
        "  PTSDataServer \t= https://b:1/x=y#z \r\n"
        "not a setting\n=\nPTSDataDebugServer = http://c\nPTSDataDebugServer = http://d");
    EXPECT_EQ(s.onlineService, "http://a/");
    EXPECT_EQ(s.dataServer, "https://b:1/x=y#z");
    EXPECT_EQ(s.debugDataServer, "http://d");
    // Lines past the first thousand, or bytes past the bound, are not read.
    std::string many;
    for (int i = 0; i < PlatformLib::kOnlineSettingsMaxLines; ++i)
        many += "# filler\n";
    EXPECT_EQ(PlatformLib::ParseOnlineSettings(many + "OnlineService = http://late\n").onlineService, "");
    const std::string padded = "#" + std::string(PlatformLib::kOnlineSettingsMaxBytes, ' ') + "\n";
    EXPECT_EQ(PlatformLib::ParseOnlineSettings(padded + "OnlineService = http://late\n").onlineService, "");
}
