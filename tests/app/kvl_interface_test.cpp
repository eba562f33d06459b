// The host interface's table half: text lookups in the current language and
// in English, the free-view control method, and the play reports on a
// recording statistics service.
#include "app/kvl_interface.h"
#include "game/meta/user_profile.h"
#include "logic/core/schema_digest.h"
#include "tests/game_meta/recording_stats.h"
#include "table/util/text_list.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string ascii(const GLUcs2& s) {
    std::string out;
    for (Qd::s32 i = 0; i < s.length; ++i)
        out += s.text[i] < 0x80 ? static_cast<char>(s.text[i]) : '?';
    return out;
}

Qd::PureString key(const char* k) { return Qd::PureString(k, static_cast<Qd::s32>(std::strlen(k))); }

// The input record and the display as a test sets them.
class StubServices : public KVLInputServices {
public:
    Qd::u8 freeView = 0;
    Qd::s32 inputTurns = 0, displayTurns = 0;
    Qd::u8 freeViewFlag() override { return freeView; }
    Qd::s32 inputRotation() override { return inputTurns; }
    Qd::s32 displayRotation() override { return displayTurns; }
};

namespace {

void fill(Qd::TextList& list, std::initializer_list<std::pair<const char*, const char*>> records) {
    list.ReleaseStorage();
    for (const auto& r : records) {
        std::vector<Qd::u16> units(r.second, r.second + std::strlen(r.second));
        list.Insert(key(r.first), Qd::PureUcs2(units.data(), static_cast<Qd::s32>(units.size())));
    }
    if (list.count() > 0)
        list.Sort();
}

// The table's two lists as the table play flow fills them; emptied after.
struct TableTexts {
    TableTexts(std::initializer_list<std::pair<const char*, const char*>> current,
               std::initializer_list<std::pair<const char*, const char*>> english) {
        fill(Qd::tableTextList, current);
        fill(Qd::tableEnglishTextList, english);
    }
    ~TableTexts() { Qd::tableTextListsUnload(); }
};

} // namespace

TEST(HostInterface, TextsInTheCurrentLanguageAndInEnglish) {
    KVLInterface host;
    TableTexts texts({{"Million", "Millions"}, {"snd", "Son"}, {"fps", "IPS"}}, {{"snd", "Sound"}, {"day", "Day"}});
    struct Case {
        const char* key;
        bool literal;
        const char* text;
    } cases[] = {
        {"snd", false, "Son"},  {"snd", true, "Sound"}, {"Million", true, "Million"}, {"day", false, "Day"},
        {"wire", false, "wire"}, {"", false, ""},        {"sn", false, "sn"},           {"sndx", false, "sndx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii(host.text(key(c.key), c.literal)), c.text) << c.key << c.literal;
        GLUcs2 wide;
        wide.assignText(c.key);
        EXPECT_EQ(ascii(host.textUcs2(wide.view(), c.literal)), c.text) << c.key << c.literal;
    }
    EXPECT_EQ(ascii(host.literalText(key("fps"))), "fps");
    // A 16-bit key whose UTF-8 form does not fit the lookup is not found.
    std::vector<Qd::u16> longKey(400, 0x20AC);
    EXPECT_EQ(host.textUcs2(Qd::PureUcs2(longKey.data(), 400), false).length, 0);
    // Empty lists answer the key itself.
    Qd::tableTextListsUnload();
    KVLInterface bare;
    EXPECT_EQ(ascii(bare.text(key("snd"), false)), "snd");
}

TEST(HostInterface, FreeViewControlMethod) {
    StubServices services;
    KVLInterface host(&services);
    EXPECT_EQ(host.freeViewControlMethod(), 0);
    services.freeView = 7;
    EXPECT_EQ(host.freeViewControlMethod(), 1);
}

// The start report counts from the profile's control, keyboard and sound
// sections and the two rotations.
TEST(HostInterface, GameStartReports) {
    StubServices services;
    KVLInterface host(&services);
    struct Case {
        const char* language;
        bool factoryPad;
        Qd::u8 fifthKey;
        SFXValues volumes;
        Qd::s32 inputTurns, displayTurns;
        std::vector<std::string> counted;
    } cases[] = {
        {"lang_GER", true, 0x11, {0.5f, 0.5f, 0.5f}, 0, 0, {"Language_German"}},
        {"lang_JAP", true, 0x11, {0.0f, 0.01f, 0.0f}, 1, 0,
         {"Language_Japanese", "TablesAudioOffPlayed", "TablesPortraitPlayed"}},
        // The keyboard's own default keys are not the factory ones.
        {"lang_ger", true, 0x15, {0.0f, 0.02f, 0.0f}, 1, 1,
         {"Language_English", "TablesCustomControlPlayed", "TablesCustomAudioPlayed"}},
        {"lang_ENG", false, 0x11, {0.5f, 0.3f, 0.3f}, 3, 0,
         {"Language_English", "TablesCustomControlPlayed", "TablesPortraitPlayed"}},
    };
    for (const Case& c : cases) {
        StatsFixture fixture;
        userProfileRegisterSections();
        UserProfileSections& p = userProfileSections();
        p.kbControl->keys = {0x10, 0x12, 0x2D, 0x17, c.fifthKey, 0x13, 0x26, 0x0F, 0x32};
        if (!c.factoryPad)
            p.control->stickDeadZone = 0.5f;
        p.sfx.values() = c.volumes;
        services.inputTurns = c.inputTurns;
        services.displayTurns = c.displayTurns;
        host.reportGameStarted(9, 2, 3, 1, 2, GLStr::fromText(c.language));
        std::map<std::string, Qd::s32> expected = {
            {"Users", 1}, {"GamePlayed", 1}, {"TablesPlayed", 1}, {"TablesHotseatPlayed", 1}, {"Tables_Easy_Played", 1}};
        for (const std::string& name : c.counted)
            expected[name] = 1;
        EXPECT_EQ(fixture.stats.ints, expected) << c.language;
    }
    userProfileRegisterSections();
}

TEST(HostInterface, GameResultAndSaveReports) {
    StatsFixture fixture;
    KVLInterface host;
    host.reportGameEnded();
    EXPECT_EQ(fixture.stats.count("GamePlayed"), 1);
    // Normal difficulty (preset 2) counts the brackets; a score beyond 32
    // bits is in the top bracket.
    host.reportGameOver(4, 1, 2, 2, 30000000000LL, 59.5f, 59.4f);
    host.reportGameLeft(4, 2, 2, 2, 120, 0.49f, 61.0f);
    host.reportGameOver(4, 1, 2, 3, 5000000, 600.0f, 600.0f);
    host.reportSimulationRunning();
    host.reportSimulationStopped();
    GLSchemaDigest digest{};
    host.reportGameSaved(4, 1, 2.0f, digest);
    host.reportGameSaved(0, 0, 0.0f, digest);
    host.reportGameLoaded(4, 1, 2.0f, digest);
    EXPECT_EQ(fixture.stats.count("T4_ScoreR7"), 1);
    EXPECT_EQ(fixture.stats.count("T4_TimeR1"), 1); // 59.4 s: under a minute
    EXPECT_EQ(fixture.stats.count("T4_ScoreR2"), 0); // not at normal difficulty
    EXPECT_EQ(fixture.stats.count("TablesSaved"), 2);
    EXPECT_EQ(fixture.stats.count("TablesLoaded"), 1);
    EXPECT_FLOAT_EQ(fixture.stats.floats["SinglePlayedHours"], (60.0f + 600.0f) / 3600.0f);
    EXPECT_FLOAT_EQ(fixture.stats.floats["HotseatPlayedHours"], 0.0f);
    EXPECT_EQ(kvlWholeSeconds(-0.4f), 0);
}

} // namespace

// The game's start-up gives the host interface the game's services: the
// free-view control method follows the current player's motion-sensing
// flag, which the merge takes from the pad's configuration flags.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "engine/core/pad.h"
#include "table/input/input_state.h"

TEST(HostInterface, TheGamesHostAnswersFromTheGamesServices) {
    kvtest::HeadlessApp app;
    Qd::AppServices s = Qd::appServices();
    s.input = &Qd::appTableInput();
    Qd::appSetServices(s);
    ASSERT_TRUE(Qd::appStartup());
    Qd::qdFlowLoader().waitUntilSettled();
    GLInterface* host = glHost();
    ASSERT_NE(host, nullptr);
    // The start-up sets every pad's motion flag: the merge reports it.
    Qd::appFrame(1.0f / 240.0f);
    EXPECT_TRUE(inputCurrentRecord->motionSensor);
    EXPECT_EQ(host->freeViewControlMethod(), 1);
    Qd::qdPad(0).flags[1] = 0;
    Qd::appFrame(1.0f / 240.0f);
    EXPECT_FALSE(inputCurrentRecord->motionSensor);
    EXPECT_EQ(host->freeViewControlMethod(), 0);
    // The input merge reads the profile's keyboard bindings.
    EXPECT_EQ(userProfileSections().kbControl->keys[0], inputSettings.leftFlipperKey);
    EXPECT_EQ(userProfileSections().kbControl->keys[8], inputSettings.pauseKey);
    Qd::appShutdown();
    EXPECT_EQ(glHost(), nullptr);
    Qd::qdPadsReset();
}
