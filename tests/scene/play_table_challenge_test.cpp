// The play table's in-game challenges: the tracker the table owns is driven
// from its step on every 64th frame of a single game, its notices reach the
// HUD's notification, and the game's start, end and invalidation reset it.
#include <gtest/gtest.h>

#include "scene_test_support.h"
#include "table/play/challenge_step.h"
#include "table/util/text_list.h"

#include <map>
#include <string>
#include <vector>

namespace {

const char* const Nodes = "node Post 0.0 0.0 0.3\n"
                          "post 0.0 0.0 0.02 0.04 12 Rubber\n"
                          "end\n";

const char* const Description = "bd = \"ChallengeTest\"\n"
                                "def build():\n"
                                "    setupTypeTable([\n"
                                "        \"StickBarrier\",\n"
                                "        \"BallManager\",\n"
                                "    ])\n"
                                "    stuck = create(0, \"Stuck\")\n"
                                "    game = create(1, \"Game\")\n"
                                "    return\n";

constexpr Qd::s32 TableId = 7;
constexpr Qd::s32 TableBoard = 700;

std::u16string u16(Qd::PureUcs2 t) {
    return t.data ? std::u16string(reinterpret_cast<const char16_t*>(t.data), static_cast<size_t>(t.length))
                  : std::u16string();
}

Qd::PureUcs2 view(const std::u16string& s) {
    return Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(s.data()), static_cast<Qd::s32>(s.size()));
}

// The score the ball manager reports, set by the test.
class ScoreBalls : public GLTableBallManager {
public:
    Qd::s64 score = 0;
    void endGame() override {}
    void resetBalls() override {}
    void emitResetSignal() override {}
    void emitEndSignal(Qd::s64) override {}
    Qd::s64 highestScore() override { return score; }
    void updateScoreSpeedText(float) override {}
    void writeState(DataBufferStream&) override {}
    bool readState(DataBufferStream&) override { return true; }
};

// The program side of the challenges: player, boards, profile, no
// tournament, and the HUD notification with its shown texts.
class ChallengeHost : public PlayTableHost,
                      public ChallengeUsers,
                      public ChallengeBoards,
                      public ChallengeProfile,
                      public ChallengeTournaments,
                      public ChallengeNotifier {
public:
    Qd::u64 frame = 0;
    Qd::s32 mode = 0;
    bool challengesOn = true;
    bool idle = true;
    Qd::s64 best = 0;
    std::map<Qd::s32, FriendBoardRef> boards;
    std::vector<std::pair<Qd::s32, Qd::s32>> boardCalls; // (board, age)
    std::vector<std::u16string> shown;
    Qd::s32 notifyResets = 0;
    PlatformLib::Event<Qd::s32> changed;
    ChallengeServices services{*this, *this, *this, *this};

    void friendOnTable(const std::u16string& who, Qd::s64 score) {
        FriendBoardRef node(new FriendBoardNode());
        node->hasData = true;
        FriendLBEntry e;
        e.player = OnlineId{2, 1002};
        e.score = score;
        e.name = challengeNameOf(view(who));
        node->data.entries.push_back(e);
        boards[TableBoard] = node;
    }

    // PlayTableHost
    Qd::s32 gameMode() override { return mode; }
    Qd::u64 frameCounter() override { return frame; }
    const ChallengeServices* challengeServices() override { return &services; }
    ChallengeNotifier* challengeNotifier() override { return this; }
    // ChallengeUsers
    OnlineId CurrentUser() const override { return OnlineId{1, 1001}; }
    PlatformLib::Event<Qd::s32>& UserChanged() override { return changed; }
    // ChallengeBoards
    FriendBoardRef GetBoard(Qd::s32 id, Qd::s32 age) override {
        boardCalls.emplace_back(id, age);
        auto it = boards.find(id);
        return it == boards.end() ? FriendBoardRef() : it->second;
    }
    // ChallengeProfile
    Qd::s64 TableBestScore(Qd::s32 id) const override { return id == TableId ? best : 0; }
    Qd::s64 TournamentBonus() const override { return 0; }
    bool InGameChallenges() const override { return challengesOn; }
    // ChallengeTournaments
    bool FindCurrentTournament(Qd::s32, ChallengeTournament&) override { return false; }
    // ChallengeNotifier
    bool NotifyIdle() const override { return idle; }
    void ShowNotifyText(Qd::PureUcs2 text) override { shown.push_back(u16(text)); }
    void ResetNotify() override { ++notifyResets; }
};

// The GUI list with the templates the tests read: "<id> %n" style echoes.
void insert(Qd::TextList& texts, const char* key, const std::u16string& text) {
    texts.Insert(Qd::qdStringFromText(key), view(text));
}

// A started single game on a headless table whose play table runs the
// challenges over the host above.
struct ChallengeTable {
    // The host outlives the table: the tracker leaves its user event last.
    ChallengeHost host;
    SceneTable scene{Nodes, Description};
    ScoreBalls balls;
    GLTableBallManager* realBalls = nullptr;
    Qd::TextList texts;
    Qd::TextList* previousTexts = Qd::guiTextList;

    ChallengeTable() {
        EXPECT_TRUE(scene.error.empty()) << scene.error;
        if (!scene.play)
            return;
        insert(texts, "CH_ATTEMPT_OPPONENT_ALLTIME_0", u"Try %n");
        insert(texts, "CH_ATTEMPT_OPPONENT_ALLTIME_1", u"%3 to beat #%5");
        insert(texts, "CH_CONG_OPPONENT_ALLTIME_0", u"Beat %n");
        insert(texts, "CH_CONG_OPPONENT_ALLTIME_1", u"%n points");
        insert(texts, "CH_OPPONENT_ALLTIME_0", u"%n");
        insert(texts, "CH_OPPONENT_ALLTIME_1", u"%n more");
        insert(texts, "CH_INVALIDATED_CAUSE_1_0", u"Invalid");
        insert(texts, "CH_INVALIDATED_CAUSE_1_1", u"cause 1");
        texts.Sort();
        Qd::guiTextList = &texts;
        PlayTable& p = *scene.play;
        p.tableId = TableId;
        p.allTimeLeaderboardId = TableBoard;
        p.setHost(&host);
        // The start pass takes the table's record; the game then starts.
        p.setUpDisplayAndHud();
        p.activate();
        p.resetGameState();
        realBalls = scene.table->ballManager;
        scene.table->ballManager = &balls;
    }
    ~ChallengeTable() {
        if (scene.table)
            scene.table->ballManager = realBalls;
        Qd::guiTextList = previousTexts;
    }
    PlayTable& play() { return *scene.play; }
    // One play table step at the frame with the ball manager's score.
    void stepAt(Qd::u64 frame, Qd::s64 score) {
        host.frame = frame;
        balls.score = score;
        play().step(1.0f / 240.0f, 1.0f);
    }
};

} // namespace

TEST(PlayTableChallenges, AFriendAheadIsAnnouncedFollowedAndCongratulatedWhenPassed) {
    ChallengeTable t;
    ASSERT_NE(t.scene.play, nullptr);
    t.host.friendOnTable(u"Ann", 1000);
    t.stepAt(0, 100);
    ASSERT_EQ(t.host.shown.size(), 1u);
    EXPECT_EQ(t.host.shown[0], u"Try Ann\n900 to beat #1");
    EXPECT_EQ(t.play().challengeTracker().current(), 0);

    // The next challenge frame renders the progress towards it.
    t.stepAt(64, 400);
    EXPECT_EQ(t.host.shown.size(), 1u);
    EXPECT_EQ(u16(t.play().challengeProgress().view()), u"Ann\n600 more");
    EXPECT_EQ(t.play().challengeProgress().target, 1000);

    // Passing it congratulates (plain decimal) and stops following.
    t.stepAt(128, 1200);
    ASSERT_EQ(t.host.shown.size(), 2u);
    EXPECT_EQ(t.host.shown[1], u"Beat Ann\n1000 points");
    EXPECT_EQ(t.play().challengeTracker().current(), -1);
    EXPECT_EQ(t.play().challengeTracker().lastBeaten(), 1000);
    EXPECT_EQ(t.play().challengeProgress().valid, 0);
}

// Rebuilds happen on frames that are multiples of 64 only, and only in a
// single game that is not over with the setting on; each reads the
// superscore board and the table's board at the 300 s age.
TEST(PlayTableChallenges, TheStepRunsOnEvery64thFrameOfASingleGameWithTheSettingOn) {
    ChallengeTable t;
    ASSERT_NE(t.scene.play, nullptr);
    std::vector<Qd::u64> rebuilt;
    for (Qd::u64 frame = 0; frame <= 200; ++frame) {
        const size_t before = t.host.boardCalls.size();
        t.stepAt(frame, 0);
        if (t.host.boardCalls.size() != before)
            rebuilt.push_back(frame);
    }
    EXPECT_EQ(rebuilt, (std::vector<Qd::u64>{0, 64, 128, 192}));
    ASSERT_EQ(t.host.boardCalls.size(), 8u);
    for (size_t i = 0; i < t.host.boardCalls.size(); i += 2) {
        EXPECT_EQ(t.host.boardCalls[i], std::make_pair(ChallengeTracker::kSuperscoreBoard, 300));
        EXPECT_EQ(t.host.boardCalls[i + 1], std::make_pair(TableBoard, 300));
    }

    struct Case {
        const char* what;
        Qd::s32 mode;
        bool setting;
        bool over;
    } held[] = {
        {"hot seat", 2, true, false},
        {"split screen", -1, true, false},
        {"setting off", 0, false, false},
        {"game over", 0, true, true},
    };
    for (const Case& c : held) {
        ChallengeTable h;
        ASSERT_NE(h.scene.play, nullptr);
        h.host.mode = c.mode;
        h.host.challengesOn = c.setting;
        if (c.over)
            h.play().onGameOver(0, 1, 0);
        for (Qd::u64 frame = 0; frame <= 128; frame += 64)
            h.stepAt(frame, 0);
        EXPECT_TRUE(h.host.boardCalls.empty()) << c.what;
    }
}

// Operator-menu state 2 holds the challenges back: no notice, no progress
// text; the target comes back once the menu leaves that state.
TEST(PlayTableChallenges, MenuMode2HoldsTheChallengesBack) {
    ChallengeTable t;
    ASSERT_NE(t.scene.play, nullptr);
    t.host.friendOnTable(u"Ann", 1000);
    t.play().menuInputMode = 2;
    t.stepAt(0, 100);
    t.stepAt(64, 200);
    EXPECT_TRUE(t.host.shown.empty());
    EXPECT_EQ(t.play().challengeProgress().valid, 0);
    t.play().menuInputMode = 0;
    t.stepAt(128, 300);
    ASSERT_EQ(t.host.shown.size(), 1u);
    EXPECT_EQ(t.host.shown[0], u"Try Ann\n700 to beat #1");
}

// An invalidation stops following and clears the progress text; cause 1 is
// explained once at the next challenge frame, and no more targets come for
// the game. A new game starts clean.
TEST(PlayTableChallenges, AnInvalidationClearsTheRecordAndANewGameStartsClean) {
    ChallengeTable t;
    ASSERT_NE(t.scene.play, nullptr);
    t.host.friendOnTable(u"Ann", 1000);
    t.stepAt(0, 100);
    t.stepAt(64, 200);
    ASSERT_EQ(t.play().challengeProgress().valid, 1);

    t.play().invalidateChallenge(1);
    EXPECT_EQ(t.play().challengeTracker().current(), -1);
    EXPECT_EQ(t.play().challengeTracker().invalidation(), 1);
    EXPECT_EQ(t.play().challengeProgress().valid, 0);
    EXPECT_EQ(t.play().challengeProgress().target, -1);
    EXPECT_EQ(t.play().challengeProgress().updates, 0);
    EXPECT_TRUE(t.play().messagePending());

    t.stepAt(128, 300);
    ASSERT_EQ(t.host.shown.size(), 2u);
    EXPECT_EQ(t.host.shown[1], u"Invalid\ncause 1");
    EXPECT_FALSE(t.play().messagePending());
    t.stepAt(192, 400);
    EXPECT_EQ(t.host.shown.size(), 2u);
    EXPECT_EQ(t.play().challengeTracker().count(), 0);

    // Game over resets the tracker and ends the HUD's notification; a new
    // game clears the invalidation and announces again.
    t.play().onGameOver(400, 1, 1);
    EXPECT_EQ(t.host.notifyResets, 1);
    EXPECT_EQ(t.play().challengeTracker().invalidation(), 0);
    t.play().clearGameOver();
    EXPECT_EQ(t.host.notifyResets, 2);
    t.play().resetGameState();
    t.stepAt(256, 100);
    ASSERT_EQ(t.host.shown.size(), 3u);
    EXPECT_EQ(t.host.shown[2], u"Try Ann\n900 to beat #1");
}
