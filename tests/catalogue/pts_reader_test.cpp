// The downloaded data package's reader: the two buffer forms, what is
// refused, the members and the settings, and the records they declare.
#include "tests/catalogue/catalogue_support.h"

#include "engine/render/texture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace cattest;

namespace {

class PtsReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerClasses();
        resetAll();
        // The built-in copy is looked for under the working folder; these
        // tests run where there is none unless they write one.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        resetAll();
    }
    void writeBuiltIn(const Members& m) const { folder.write("data_steam/PTSData.qdp", package(m)); }
    bool load(const std::vector<Qd::u8>& bytes) { return ptsLoadData(buffer(bytes).get()); }

    TempFolder folder;
    std::filesystem::path previous;
};

const char kTwoPreviews[] = "First = { Class = \"cPreviewTableInfo\" ContextID = 7 }\n"
                            "Second = { Class = \"cPreviewTableInfo\" ContextID = 3 GUIIndex = 9 SkinPath = \"skins/b/\""
                            " SkinColor1 = 0x808080 CRC = \"0xFFFF0001\" }\n";

TEST_F(PtsReader, BothFormsAreReadAndTheHeaderMustMatchItsPayload)
{
    Members m = ptsMembers("0x10");
    m["PreviewTables.cfg"] = kTwoPreviews;
    const std::vector<Qd::u8> bare = package(m);
    ASSERT_TRUE(load(bare));
    EXPECT_EQ(pts().loadedVersion, 16);
    ASSERT_EQ(pts().previewTables.size(), 2u);

    pts().loadedVersion = 0;
    ASSERT_TRUE(load(wrapped(bare)));
    EXPECT_EQ(pts().loadedVersion, 16);

    // Refused deliveries read the built-in copy in their place (version 2).
    writeBuiltIn(ptsMembers("2"));
    std::vector<Qd::u8> shortPayload = wrapped(bare);
    shortPayload.pop_back();
    std::vector<Qd::u8> flipped = wrapped(bare);
    flipped.back() ^= 1;
    std::vector<Qd::u8> badTag = wrapped(bare);
    badTag[0] ^= 1;
    // A header whose size and CRC match an empty payload.
    std::vector<Qd::u8> nothing = wrapped({});
    std::vector<Qd::u8> longHeader = wrapped(bare);
    longHeader[7] = 0x7F; // a header length past the end
    const std::vector<std::vector<Qd::u8>> refused = {
        shortPayload, flipped, badTag, longHeader, nothing, std::vector<Qd::u8>(8, 0), std::vector<Qd::u8>(bare.begin(), bare.begin() + 8),
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        pts().loadedVersion = 0;
        EXPECT_FALSE(load(refused[i])) << "case " << i;
        EXPECT_EQ(pts().loadedVersion, 2) << "case " << i;
    }
    // Null and empty buffers too.
    pts().loadedVersion = 0;
    EXPECT_FALSE(ptsLoadData(nullptr));
    EXPECT_EQ(pts().loadedVersion, 2);
}

TEST_F(PtsReader, WithoutABuiltInCopyARefusedDeliveryLeavesEverythingAsItWas)
{
    Members m = ptsMembers("4");
    m["PreviewTables.cfg"] = kTwoPreviews;
    ASSERT_TRUE(load(package(m)));
    std::vector<Qd::u8> damaged = wrapped(package(m));
    damaged[damaged.size() / 2] ^= 0x40;
    EXPECT_FALSE(load(damaged));
    EXPECT_EQ(pts().loadedVersion, 4);
    EXPECT_EQ(pts().previewTables.size(), 2u);
    // A package without version.txt is not read at all.
    EXPECT_FALSE(load(package({{"PreviewTables.cfg", kTwoPreviews}})));
    EXPECT_EQ(pts().previewTables.size(), 2u);
}

TEST_F(PtsReader, VersionAndAppVersionTextsAreWholeNumbersOrNothing)
{
    struct Case {
        const char* version;
        Qd::s32 expected;
    };
    for (const Case& c : {Case{"12", 12}, Case{"0x10", 16}, Case{"010", 8}, Case{"12abc", -1}, Case{"", -1}}) {
        ASSERT_TRUE(load(package(ptsMembers(c.version)))) << c.version;
        EXPECT_EQ(pts().loadedVersion, c.expected) << c.version;
    }
    Members m = ptsMembers();
    m["Config.cfg"] = "AppVersion = 3\nGameHTTPLink = \"http://x.invalid/\"\nStartTip = { Stamp = 7 Quanty = 2 Key = TIP }\n";
    ASSERT_TRUE(load(package(m)));
    EXPECT_EQ(pts().appVersion, 3);
    EXPECT_EQ(pts().gameHttpLink, "http://x.invalid/");
    EXPECT_EQ(pts().startTipStamp, 7);
    EXPECT_EQ(pts().startTipQuanty, 2);
    EXPECT_EQ(pts().startTipKey, "TIP");
    // Wrong shapes and bad numbers change nothing.
    m["Config.cfg"] = "AppVersion = 3a\nGameHTTPLink = { a = 1 }\nStartTip = { Stamp = x Quanty = 2 Key = OTHER }\n";
    ASSERT_TRUE(load(package(m)));
    EXPECT_EQ(pts().appVersion, 3);
    EXPECT_EQ(pts().gameHttpLink, "http://x.invalid/");
    EXPECT_EQ(pts().startTipStamp, 7);
    EXPECT_EQ(pts().startTipKey, "TIP");
    // A file that does not parse contributes nothing; the others are read.
    m["Config.cfg"] = "AppVersion = {";
    m["PreviewTables.cfg"] = kTwoPreviews;
    ASSERT_TRUE(load(package(m)));
    EXPECT_EQ(pts().appVersion, 3);
    EXPECT_EQ(pts().previewTables.size(), 2u);
}

TEST_F(PtsReader, PreviewRecordsComeInFileOrderFinishedAndReplacedByTheNextLoad)
{
    Members m = ptsMembers();
    m["PreviewTables.cfg"] = kTwoPreviews;
    ASSERT_TRUE(load(package(m)));
    ASSERT_EQ(pts().previewTables.size(), 2u);
    const cPreviewTableInfo& a = *pts().previewTables[0];
    const cPreviewTableInfo& b = *pts().previewTables[1];
    EXPECT_EQ(a.ContextID, 7);
    EXPECT_EQ(a.GUIIndex, 7); // none given: the table id
    EXPECT_EQ(a.AllTimeLBID, -1);
    EXPECT_FLOAT_EQ(a.SkinColor1[0], 140.0f / 255.0f);
    EXPECT_EQ(std::string(a.SkinPath.data, size_t(a.SkinPath.length)), "data_steam/");
    EXPECT_FALSE(a.HasIcon());
    EXPECT_EQ(b.GUIIndex, 9);
    EXPECT_EQ(std::string(b.SkinPath.data, size_t(b.SkinPath.length)), "data_steam/skins/b/");
    EXPECT_NEAR(b.SkinColor1[1], 0.502f, 0.001f);
    EXPECT_EQ(b.CRC, 0xFFFF0001u);

    // Objects of other classes are left out; a broken file leaves the list empty.
    m["PreviewTables.cfg"] = "D = { Class = \"cDate\" Year = 2013 }\nP = { Class = \"cPreviewTableInfo\" ContextID = 1 }\n";
    m["Tournaments.cfg"] = "T = { Class = \"cTournamentInfo\" TableContextID = 1 From = {";
    ASSERT_TRUE(load(package(m)));
    ASSERT_EQ(pts().previewTables.size(), 1u);
    EXPECT_EQ(pts().previewTables[0]->ContextID, 1);
    EXPECT_TRUE(pts().tournaments.empty());
}

TEST_F(PtsReader, AnIconOfTheDownloadedPackageWinsOverTheDataFoldersFileOfTheSameName)
{
    std::ifstream in(std::string(KV_BINARY_DIR) + "/data_steam/catalogue/icon.qdt", std::ios::binary);
    const std::string icon((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(icon.empty());
    folder.write("data_steam/both.qdt", icon);
    folder.write("data_steam/folder.qdt", icon);
    Members m = ptsMembers();
    m["both.qdt"] = icon;
    m["PreviewTables.cfg"] = "A = { Class = \"cPreviewTableInfo\" ContextID = 1 IconTexture = both.qdt }\n"
                             "B = { Class = \"cPreviewTableInfo\" ContextID = 2 IconTexture = folder.qdt }\n"
                             "C = { Class = \"cPreviewTableInfo\" ContextID = 3 IconTexture = nowhere.qdt }\n";
    ASSERT_TRUE(load(package(m)));
    ASSERT_EQ(pts().previewTables.size(), 3u);
    auto nameOf = [](const cPreviewTableInfo* p) {
        const Qd::String& n = p->icon.engineTexture->name;
        return std::string(n.data, size_t(n.length));
    };
    ASSERT_TRUE(pts().previewTables[0]->HasIcon());
    EXPECT_EQ(nameOf(pts().previewTables[0]), "PTSData.qdp|both.qdt");
    ASSERT_TRUE(pts().previewTables[1]->HasIcon());
    EXPECT_EQ(nameOf(pts().previewTables[1]), "data_steam/folder.qdt");
    EXPECT_FALSE(pts().previewTables[2]->HasIcon());
}

struct DateCase {
    const char* what;
    int y, m, d; // today
    bool runs;
};

TEST(Tournaments, RunOnTheirFirstAndLastDayAndAcrossTheNewYear)
{
    cTournamentInfo t;
    t.TableContextID = 4;
    t.SetFrom(new cDate(2013, 12, 30));
    t.SetTo(new cDate(2014, 1, 2));
    const DateCase cases[] = {
        {"the first day", 2013, 12, 30, true}, {"new year's eve", 2013, 12, 31, true},
        {"new year", 2014, 1, 1, true},        {"the last day", 2014, 1, 2, true},
        {"the day before", 2013, 12, 29, false}, {"the day after", 2014, 1, 3, false},
        {"a year later", 2014, 12, 31, false},   {"no server clock", 1601, 1, 1, false},
    };
    for (const DateCase& c : cases) {
        PlatformLib::SteamDateTime now;
        ASSERT_TRUE(now.TrySet(c.y, c.m, c.d, 12, 0, 0, 0));
        EXPECT_EQ(t.RunsOn(now), c.runs) << c.what;
    }
    // A record without a date never runs.
    cTournamentInfo open;
    open.SetFrom(new cDate(2000, 1, 1));
    EXPECT_FALSE(open.RunsOn(PlatformLib::SteamDateTime::FromDate(2013, 12, 31)));

    // The first of two running tournaments of a table is the current one.
    cTournamentInfo second;
    second.TableContextID = 4;
    second.SetFrom(new cDate(2013, 1, 1));
    second.SetTo(new cDate(2014, 12, 31));
    cTournamentInfo other;
    other.TableContextID = 5;
    other.SetFrom(new cDate(2013, 1, 1));
    other.SetTo(new cDate(2014, 12, 31));
    const std::vector<cTournamentInfo*> list = {&other, &second, &t};
    const PlatformLib::SteamDateTime day = PlatformLib::SteamDateTime::FromDate(2014, 1, 1);
    EXPECT_EQ(ptsFindTournamentOn(list, 4, day), &second);
    EXPECT_EQ(ptsFindTournamentOn(list, 5, day), &other);
    EXPECT_EQ(ptsFindTournamentOn(list, 6, day), nullptr);
    EXPECT_EQ(ptsFindTournamentOn(list, 4, PlatformLib::SteamDateTime::FromDate(2015, 1, 1)), nullptr);
}

TEST(Tournaments, DaysUntilADateCountWholeDaysAndTheDayItBegins)
{
    PlatformLib::SteamDateTime noon;
    ASSERT_TRUE(noon.TrySet(2014, 3, 10, 12, 0, 0, 0));
    const PlatformLib::SteamDateTime midnight = PlatformLib::SteamDateTime::FromDate(2014, 3, 10);
    EXPECT_EQ(cDate(2014, 3, 11).DaysUntil(noon), 1);
    EXPECT_EQ(cDate(2014, 3, 11).DaysUntil(midnight), 2);
    EXPECT_EQ(cDate(2014, 3, 10).DaysUntil(noon), 0);
    EXPECT_EQ(cDate(2014, 3, 10).DaysUntil(midnight), 0);
    EXPECT_EQ(cDate(2014, 3, 9).DaysUntil(noon), -1);
    EXPECT_EQ(cDate(2015, 3, 10).DaysUntil(midnight), 366);
    EXPECT_EQ(cDate(2014, 13, 40).DaysUntil(noon), 0); // not a date
}

TEST_F(PtsReader, TournamentDatesAreTheRecordsOwnWhetherInlineOrByName)
{
    Members m = ptsMembers();
    m["Tournaments.cfg"] = "Start = { Class = \"cDate\" Year = 2014 Month = 2 Day = 1 }\n"
                           "T = { Class = \"cTournamentInfo\" TableContextID = 2 LargeLBID = 40 From = Start"
                           " To = { Class = \"cDate\" Year = 2014 Month = 2 Day = 28 } }\n"
                           "U = { Class = \"cTournamentInfo\" TableContextID = 3 From = Start To = Start }\n";
    ASSERT_TRUE(load(package(m)));
    // The top-level date is not a tournament: left out (and deleted).
    ASSERT_EQ(pts().tournaments.size(), 2u);
    const cTournamentInfo& t = *pts().tournaments[0];
    ASSERT_TRUE(t.From && t.To);
    EXPECT_EQ(t.From->Month, 2);
    EXPECT_EQ(t.To->Day, 28);
    EXPECT_EQ(t.LargeLBID, 40);
    ASSERT_TRUE(pts().tournaments[1]->From && pts().tournaments[1]->To);
    EXPECT_NE(pts().tournaments[1]->From, t.From); // a copy of its own
    EXPECT_EQ(ptsFindTournamentOn(pts().tournaments, 2, PlatformLib::SteamDateTime::FromDate(2014, 2, 14)), &t);
}

} // namespace

// A delivery that arrives while the game runs is checked and its members
// parsed on a thread of their own: the frame's tick hands it over and comes
// back at once, a later tick (with no flow object loading) takes the parsed
// records. A member of more statements than a package holds is left out;
// the rest of the package is read.
TEST_F(PtsReader, ADeliveryIsParsedOffTheFrameAndAMemberOfTooManyKeysIsLeftOut)
{
    Members m = ptsMembers("9");
    m["PreviewTables.cfg"] = kTwoPreviews;
    std::string config = "AppVersion = 3\n";
    for (int i = 0; i < 120000; ++i)
        config += "Key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    m["Config.cfg"] = config;
    pts().pendingBuffer = buffer(wrapped(package(m)));

    const auto start = std::chrono::steady_clock::now();
    ptsUpdate(false);
    const double handOver = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(pts().parsing) << "the delivery is being parsed";
    EXPECT_LT(handOver, 0.25) << "the tick waited for the parse";
    ASSERT_TRUE(ptsWaitForParse());
    ptsUpdate(true); // a flow object loads: nothing is taken yet
    EXPECT_TRUE(pts().previewTables.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pts().parsing && std::chrono::steady_clock::now() < deadline)
        ptsUpdate(false);
    EXPECT_FALSE(pts().parsing);
    EXPECT_EQ(pts().loadedVersion, 9);
    EXPECT_EQ(pts().previewTables.size(), 2u);
    EXPECT_EQ(pts().appVersion, 1) << "the oversized Config.cfg is not read";
}
