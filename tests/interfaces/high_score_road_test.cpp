// The table's high-score road on a recording profile: evaluation at the end
// of a player's game, the initials entry, storing in the profile (initials
// cut to the profile's three units), the list reloaded, the reset to the
// table's defaults; and the legal state and achievement availability.
#include "tests/interfaces/interfaces_support.h"

#include "table/balls/ball_manager.h"
#include "table/balls/ball_services.h"
#include "table/interfaces/high_scores.h"
#include "table/interfaces/score_board.h"
#include "table/interfaces/table_settings.h"

#include <gtest/gtest.h>

namespace {

// Builds one table whose high-score objects emit into plain sinks, on a profile that notes the
// calls it gets. A test fills the profile's list, sets the live score, calls the objects by name
// and compares the trace or the profile's calls. evaluateHighScore either asks for initials or
// declines; the settings object then holds score and initials until AddLocalHighScore passes them
// to the profile. Taking the trace empties it, so each comparison covers only what happened since
// the last one. The final test, on the how-to-play screen, uses a table of its own.
std::string roadLogic() {
    return interfaceLogic({"BallManager", "ScoreBoard", "HighScoreInterface", "TableSettingsInterface", "IntNumber",
                           "String", "AchievementAndTrophyBox", "LegalStateChecker", "BOOL2VOID"},
                          R"(    bm = create(0, "bm")
    board = create(1, "board")
    hs = create(2, "hs")
    settings = create(3, "settings")
    sink = create(4, "sink")
    text = create(5, "text")
    award = create(6, "award")
    legal = create(7, "legal")
    yes = create(8, "yes")
    award.index = 4
    hs.connect(numOfHighScores, sink, set)
    hs.connect(score, sink, set)
    hs.connect(initial, text, set)
    hs.connect(inputInitial, sink, set)
    hs.connect(notHighScore, sink, inc1)
    award.connect(availailityStatus, yes, boolean)
    legal.connect(availailityStatus, yes, boolean)
)");
}

GLUcs2 ucs2(const char* s) {
    GLUcs2 u;
    u.assignText(s);
    return u;
}

class HighScoreRoad : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<InterfaceTable>(roadLogic(), &profile);
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        bm = t->as<BallManager>("bm");
        board = t->as<ScoreBoard>("board");
        ASSERT_TRUE(bm && board);
        // Drops what the start pass emitted and noted, so that the tests compare only their own
        // calls.
        t->takeTrace();
        profile.calls.clear();
    }
    // n entries of 1000, 900, ... on the profile, loaded into the table.
    void fillList(int n) {
        profile.record.topTen.clear();
        for (int i = 0; i < n; ++i)
            profile.record.topTen.append(GLTableProfileRecord::Score{u"AAA", 1000 - 100 * i});
        // The table answers from its own list, so a changed record has no effect until it is
        // loaded. With n = 10 the scores run from 1000 down to 100.
        t->table().loadHighScores();
    }
    // A one-player game whose live score is s.
    void playerScores(Qd::s64 s) {
        bm->Players = 1;
        bm->Player = 0;
        board->Score = s;
    }
    // Declared before the table, which is given its address, so it is destroyed after the table.
    RecordingProfile profile;
    std::unique_ptr<InterfaceTable> t;
    BallManager* bm = nullptr;
    ScoreBoard* board = nullptr;
};

TEST_F(HighScoreRoad, Evaluation) {
    // In the fourth case -5 read as an unsigned 64-bit number is 18446744073709551611, far above
    // the lowest entry of 100. In the last two, the 5000 on the board is not used: 0 is compared
    // with 100, which fails.
    struct Case {
        int entries;
        Qd::s64 score;
        Qd::s64 player;
        const char* trace;
    } cases[] = {
        // A list that is not full takes any score, 0 included.
        {9, 0, 0, "hs inputInitial 0\n"},
        // Full: the lowest entry (100) must be beaten, not matched.
        {10, 100, 0, "hs notHighScore void\n"},
        {10, 101, 0, "hs inputInitial 0\n"},
        // Compared unsigned: a negative score is beyond every entry.
        {10, -5, 0, "hs inputInitial 0\n"},
        // A player at or beyond the player count plays for 0.
        {10, 5000, 1, "hs notHighScore void\n"},
        {10, 5000, -1, "hs notHighScore void\n"},
    };
    for (const Case& c : cases) {
        fillList(c.entries);
        playerScores(c.score);
        t->callInt("hs", "evaluateHighScore", c.player);
        EXPECT_EQ(t->takeTrace(), c.trace) << c.entries << " " << c.score << " " << c.player;
    }
}

TEST_F(HighScoreRoad, ListQueriesStayInsideTheList) {
    fillList(10);
    t->call("hs", "getNumOfHighScores");
    // Valid indices are 0 to 9 here. The three calls with -1 or 10 emit nothing at all, so six
    // calls leave three lines.
    t->callInt("hs", "getScore", -1);
    t->callInt("hs", "getScore", 10);
    t->callInt("hs", "getInitial", 10);
    t->callInt("hs", "getScore", 9);
    t->callInt("hs", "getInitial", 0);
    EXPECT_EQ(t->takeTrace(), "hs numOfHighScores 10\nhs score 100\nhs initial 'AAA'\n");
}

TEST_F(HighScoreRoad, StoredInTheProfileAndReloaded) {
    fillList(10);
    // 950 belongs between 1000 and 900, so it must land at index 1; the old lowest entry, 100,
    // then drops out and 200 becomes the last.
    playerScores(950);
    t->callInt("hs", "evaluateHighScore", 0);
    ASSERT_EQ(t->takeTrace(), "hs inputInitial 0\n");
    // The table logic's initials entry answers with four units: the profile
    // entry keeps three.
    t->callInt("settings", "registerHighscore", 950);
    GLUcs2 initials = ucs2("ZOEY");
    t->call("settings", "registerInitial", &initials);
    t->call("settings", "AddLocalHighScore");
    EXPECT_EQ(profile.calls, (std::vector<std::string>{"add ZOE 950", "changed"}));
    EXPECT_NE(profile.record.flags & GLTableProfileRecord::TouchedBit, 0u);
    const GLArray<GLTableHighScore>& list = t->table().highScores();
    ASSERT_EQ(list.count(), 10);
    EXPECT_EQ(list[1].score, 950);
    EXPECT_TRUE(list[1].initials.equals(ucs2("ZOE")));
    EXPECT_EQ(list[9].score, 200);
    // The pending values were taken: a second store is empty and 0.
    auto* settings = t->as<TableSettingsInterface>("settings");
    EXPECT_EQ(settings->pendingScore, 0);
    EXPECT_EQ(settings->pendingInitials.length, 0);
    profile.calls.clear();
    t->call("settings", "AddLocalHighScore");
    // The two spaces in "add  0" are the empty initials between their separators.
    EXPECT_EQ(profile.calls, (std::vector<std::string>{"add  0", "changed"}));
}

TEST_F(HighScoreRoad, ResetGivesTheTableDefaults) {
    fillList(10);
    // The defaults replace the whole list instead of being merged in: ten entries become three,
    // and index 2 is the last of them.
    profile.defaults = {{u"DEF", 500}, {u"ULT", 400}, {u"SCO", 300}};
    t->call("settings", "resetLocalHighScores");
    EXPECT_EQ(profile.calls, (std::vector<std::string>{"defaults 0"}));
    t->call("hs", "getNumOfHighScores");
    t->callInt("hs", "getInitial", 2);
    EXPECT_EQ(t->takeTrace(), "hs numOfHighScores 3\nhs initial 'SCO'\n");
}

TEST_F(HighScoreRoad, InitialsEntryTakesTheMetagamePalette) {
    StubMetagame meta;
    meta.perPlayer[0] = 1; // preset 6
    t->play().meta = &meta;
    fillList(0);
    playerScores(10);
    t->callInt("hs", "evaluateHighScore", 0);
    EXPECT_EQ(t->takeTrace(), "hs inputInitial 0\n");
    // The palette is locked against the table settings until the next reset.
    EXPECT_EQ(t->table().palettePending, 0);
    // The stub is local to this test while the table lives on until the fixture goes, so the
    // pointer is taken back here.
    t->play().meta = nullptr;
}

// A menu whose settings are at factory values or not.
class StubMenu : public GLTableOperatorMenu {
public:
    bool factory = true;
    bool hasOpenPage() override { return false; }
    void processInput() override {}
    bool areSettingsAtFactory() override { return factory; }
    void closePage() override {}
    void openRootPage() override {}
};

// Serves as nudge manager and tilt control in one object. Its only state is reached; the other
// overrides do nothing, so a case sets the tilt by writing that field.
class StubTilt : public GLTableNudgeManager, public BallTiltControl {
public:
    bool reached = false;
    void update() override {}
    void secondUpdate() override {}
    bool isTiltLimitReached() const override { return reached; }
    void resetTilt() override {}
    void switchElementsOff() override {}
    void switchElementsOn() override {}
};

TEST_F(HighScoreRoad, AvailabilityMatrix) {
    GLTable& table = t->table();
    StubMenu menu;
    StubTilt tilt;
    GLTableOperatorMenu* oldMenu = table.operatorMenu;
    GLTableNudgeManager* oldNudge = table.nudgeManager;
    table.operatorMenu = &menu;
    table.nudgeManager = &tilt;
    // Both answers need factory settings, an invalidation of 0 and no tilt. Given those, legal is
    // true for any mode listed other than 0, whatever the player count, and achievements are true
    // for mode 0 with one player. No row has both true, and mode 0 with two players has neither.
    struct Case {
        bool factory;
        Qd::s32 invalidation, mode, players;
        bool tilted;
        bool legal, achievements;
    } cases[] = {
        {true, 0, 0, 1, false, false, true}, // a one-player game of mode 0
        {true, 0, 1, 1, false, true, false},
        {true, 0, -1, 1, false, true, false},
        {true, 0, 0, 2, false, false, false},
        {true, 0, 1, 2, false, true, false},
        {false, 0, 0, 1, false, false, false},
        {false, 0, 1, 1, false, false, false},
        {true, 1, 0, 1, false, false, false},
        {true, 2, 1, 1, false, false, false},
        {true, 0, 0, 1, true, false, false},
        {true, 0, 1, 1, true, false, false},
    };
    for (const Case& c : cases) {
        menu.factory = c.factory;
        table.setInvalidation(c.invalidation);
        // The mode column is written to playerIndex, so -1 and 1 both stand for a mode other than
        // 0.
        table.playerIndex = c.mode;
        table.playerCount = c.players;
        tilt.reached = c.tilted;
        const std::string where = std::to_string(c.factory) + " " + std::to_string(c.invalidation) + " " +
                                  std::to_string(c.mode) + " " + std::to_string(c.players) + " " +
                                  std::to_string(c.tilted);
        // The order of these two calls is the order of the lines in the expected text.
        t->call("legal", "getAvailabilityStatus");
        t->call("award", "getAvailabilityStatus");
        EXPECT_EQ(t->takeTrace(), std::string("legal availailityStatus ") + (c.legal ? "true" : "false") +
                                      "\naward availailityStatus " + (c.achievements ? "true" : "false") + "\n")
            << where;
        // Emptied for each case, since an award from an earlier row would otherwise still be in
        // the list.
        t->play().awarded.clear();
        t->call("award", "earned");
        // The 4 is the index given to award in the logic; earned hands it on only when
        // achievements are available.
        EXPECT_EQ(t->play().awarded, c.achievements ? std::vector<Qd::s32>{4} : std::vector<Qd::s32>{}) << where;
    }
    // Both stubs end with this test, so the table gets its own objects back before the fixture
    // takes it down.
    table.operatorMenu = oldMenu;
    table.nudgeManager = oldNudge;
}

} // namespace

namespace {

// Two objects of the same type are wired alike, so if the second also heard the page or the
// finish, the trace would hold lines starting with its name.
TEST(HowToPlay, OnlyTheFirstObjectHearsTheScreen) {
    InterfaceTable t(interfaceLogic({"HowToPlayInterface", "IntNumber"}, R"(    first = create(0, "first")
    second = create(0, "second")
    sink = create(1, "sink")
    first.connect(page, sink, set)
    second.connect(page, sink, set)
    first.connect(finish, sink, inc1)
    second.connect(finish, sink, inc1)
)"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.table().howToPlayValue(3);
    t.table().howToPlayClearDisplay();
    EXPECT_EQ(t.takeTrace(), "first page 3\nfirst finish void\n");
}

} // namespace
