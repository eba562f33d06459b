// The host interface's table half: text lookups in the current language and
// in English, the free-view control method, and the play reports on a
// recording statistics service.
#include "app/kvl_interface.h"
#include "logic/core/schema_digest.h"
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

// The statistics service's double: every call with its values.
class RecordingStatistics : public KVLStatistics {
public:
    std::vector<std::string> calls;
    void countGameStart(Qd::s32 language, Qd::s32 playMode, Qd::s32 preset, bool defaultControls,
                        Qd::s32 audioState, bool portrait) override {
        calls.push_back("start " + std::to_string(language) + " " + std::to_string(playMode) + " " +
                        std::to_string(preset) + " " + std::to_string(defaultControls) + " " +
                        std::to_string(audioState) + " " + std::to_string(portrait));
    }
    void countGameResult(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 preset, Qd::s32 marker, Qd::s64 score,
                         Qd::s32 a, Qd::s32 b) override {
        calls.push_back("result " + std::to_string(tableId) + " " + std::to_string(playMode) + " " +
                        std::to_string(preset) + " " + std::to_string(marker) + " " + std::to_string(score) + " " +
                        std::to_string(a) + " " + std::to_string(b));
    }
    void increment(const char* stat) override { calls.push_back(std::string("increment ") + stat); }
};

// The profile, input and display as a test sets them.
class StubServices : public KVLGameServices {
public:
    RecordingStatistics stats;
    int made = 0;
    bool controls = true;
    std::array<Qd::u8, KeyBindings> keys = KVLInterface::DefaultKeys;
    std::array<float, 3> volumes = {0.5f, 0.5f, 0.5f};
    bool soundDefault = true;
    Qd::u8 freeView = 0;
    Qd::s32 inputTurns = 0, displayTurns = 0;
    KVLStatistics* createStatistics() override {
        ++made;
        return &stats;
    }
    bool controlsAtDefault() override { return controls; }
    std::array<Qd::u8, KeyBindings> keyBindings() override { return keys; }
    std::array<float, 3> soundVolumes() override { return volumes; }
    bool soundAtDefault() override { return soundDefault; }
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

TEST(HostInterface, GameStartReports) {
    StubServices services;
    KVLInterface host(&services);
    struct Case {
        const char* language;
        bool controls;
        Qd::u8 firstKey;
        std::array<float, 3> volumes;
        bool soundDefault;
        Qd::s32 inputTurns, displayTurns;
        const char* call;
    } cases[] = {
        {"lang_GER", true, 0x10, {0.5f, 0.5f, 0.5f}, true, 0, 0, "start 3 2 1 1 1 0"},
        {"lang_JAP", true, 0x10, {0.0f, 0.01f, 0.0f}, true, 1, 0, "start 5 2 1 1 0 1"},
        {"lang_ger", true, 0x11, {0.0f, 0.02f, 0.0f}, false, 1, 1, "start 0 2 1 0 2 0"},
        {"lang_ENG", false, 0x10, {0.5f, 0.5f, 0.5f}, false, 3, 0, "start 0 2 1 0 2 1"},
    };
    for (const Case& c : cases) {
        services.controls = c.controls;
        services.keys[0] = c.firstKey;
        services.volumes = c.volumes;
        services.soundDefault = c.soundDefault;
        services.inputTurns = c.inputTurns;
        services.displayTurns = c.displayTurns;
        services.stats.calls.clear();
        host.reportGameStarted(9, 2, 3, 1, 2, GLStr::fromText(c.language));
        EXPECT_EQ(services.stats.calls, std::vector<std::string>{c.call}) << c.language;
    }
    EXPECT_EQ(services.made, 1);
}

TEST(HostInterface, GameResultAndSaveReports) {
    StubServices services;
    KVLInterface host(&services);
    EXPECT_EQ(services.made, 0);
    host.reportGameEnded();
    EXPECT_EQ(services.made, 1);
    EXPECT_TRUE(services.stats.calls.empty());
    host.reportGameOver(4, 1, 2, 2, 3000000000LL, 59.5f, 59.4f);
    host.reportGameLeft(4, 3, 2, -1, 120, 0.49f, 61.0f);
    host.reportSimulationRunning();
    host.reportSimulationStopped();
    GLSchemaDigest digest{};
    host.reportGameSaved(4, 1, 2.0f, digest);
    host.reportGameSaved(0, 0, 0.0f, digest);
    host.reportGameLoaded(4, 1, 2.0f, digest);
    EXPECT_EQ(services.stats.calls,
              (std::vector<std::string>{"result 4 1 2 0 3000000000 60 59", "result 4 3 -1 2 120 0 61",
                                        "increment TablesSaved", "increment TablesSaved", "increment TablesLoaded"}));
    EXPECT_EQ(services.made, 1);
    // Without the game services the reports return quietly.
    KVLInterface bare;
    bare.reportGameOver(1, 1, 0, 0, 5, 1.0f, 1.0f);
    EXPECT_EQ(bare.statistics(), nullptr);
    EXPECT_EQ(kvlWholeSeconds(-0.4f), 0);
}

} // namespace

// The game's start-up gives the host interface the game's services: the
// free-view control method follows the current player's motion-sensing
// flag, which the merge takes from the pad's configuration flags.
#include "app/application.h"
#include "app/flow_loader.h"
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
    // The nine keyboard bindings as the host reports them.
    EXPECT_EQ(appHostServices().keyBindings()[0], inputSettings.leftFlipperKey);
    EXPECT_EQ(appHostServices().keyBindings()[8], inputSettings.pauseKey);
    EXPECT_TRUE(appHostServices().controlsAtDefault());
    Qd::appShutdown();
    EXPECT_EQ(glHost(), nullptr);
    Qd::qdPadsReset();
}
