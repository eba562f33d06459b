// The score board and score texts on a real table: multiplied awards, the
// award texts (golden), the one-minute window, the frame's pop-up and the
// awards a tilted board refuses.
#include "tests/interfaces/interfaces_support.h"

#include "table/interfaces/score_board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

std::string scoreLogic() {
    return interfaceLogic({"ScoreBoard", "Score", "IntNumber", "String"}, R"(    board = create(0, "board")
    plain = create(1, "plain")
    million = create(1, "million")
    upper = create(1, "upper")
    grouped = create(1, "grouped")
    far = create(1, "far")
    number = create(2, "number")
    text = create(3, "text")
    plain.Score = 1001
    million.Score = 1000000
    upper.Score = 3000000
    upper.upperCase = TRUE
    grouped.Score = 1234567
    grouped.convertMillion = FALSE
    far.geometry = "farNode"
    board.connect(score, number, set)
    board.connect(scoreAdded, number, set)
    plain.connect(addedScore, text, set)
    plain.connect(noScore, number, inc1)
    million.connect(addedScore, text, set)
    upper.connect(addedScore, text, set)
    grouped.connect(addedScore, text, set)
    far.connect(noScore, number, inc1)
    far.connect(addedScore, text, set)
)");
}

// The sinks only give the signals a connection, so that the recorder sees
// them.
class ScoreBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<InterfaceTable>(scoreLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        board = t->as<ScoreBoard>("board");
        ASSERT_NE(board, nullptr);
        t->takeTrace();
    }
    std::unique_ptr<InterfaceTable> t;
    ScoreBoard* board = nullptr;
};

TEST_F(ScoreBoardTest, AwardsAndTheirTexts) {
    struct Case {
        const char* object;
        float multiplier;
        Qd::s64 added;
        const char* text;
    };
    const Case cases[] = {
        {"plain", 1.5f, 1502, "'1,502'"},          // 1501.5 + 0.5, truncated
        {"million", 1.0f, 1000000, "'1 Million'"}, // whole millions in words
        {"upper", 1.0f, 3000000, "'3 MILLION_S'"}, // the plural key, upper-cased
        {"grouped", 1.0f, 1234567, "'1,234,567'"},
    };
    Qd::s64 score = 0;
    for (const Case& c : cases) {
        board->ScoreMultiplyer = c.multiplier;
        t->call(c.object, "point");
        score += c.added;
        std::string trace = t->takeTrace();
        EXPECT_NE(trace.find("board scoreAdded " + std::to_string(c.added) + "\n"), std::string::npos) << trace;
        EXPECT_NE(trace.find("board score " + std::to_string(score) + "\n"), std::string::npos) << trace;
        EXPECT_NE(trace.find(std::string(c.object) + " addedScore " + c.text + "\n"), std::string::npos) << trace;
        EXPECT_EQ(board->Score, score);
    }
    board->ScoreMultiplyer = 1.0f;
    t->callInt("plain", "addScore", 0);
    EXPECT_EQ(t->takeTrace(), "plain noScore void\n");
    t->callInt("plain", "addScore", -5);
    EXPECT_EQ(t->takeTrace(), "plain noScore void\n");
    EXPECT_EQ(board->Score, score);
}

// An award of 2^31 or more raises the score by all of it: awards keep 64
// bits (the low 32 bits alone would have lowered it).
TEST_F(ScoreBoardTest, LargeAwardsKeepSixtyFourBits) {
    for (Qd::s64 award : {Qd::s64(1) << 31, Qd::s64(5) << 32, Qd::s64(1) << 62}) {
        const Qd::s64 before = board->Score;
        GLUcs2 text = board->addPoints(award, nullptr, false);
        EXPECT_EQ(board->Score, before + award) << award;
        EXPECT_FALSE(text.isEmpty());
    }
    // The score saturates instead of wrapping.
    board->addPoints(Qd::s64(1) << 62, nullptr, false);
    EXPECT_EQ(board->Score, std::numeric_limits<Qd::s64>::max());
}

TEST_F(ScoreBoardTest, BestMinuteWindow) {
    board->restartTracking();
    for (float at : {0.0f, 30.0f, 70.0f}) {
        t->table().time = at;
        board->addPoints(100, nullptr, false);
    }
    EXPECT_EQ(board->BestOneMinute, 200);
    // The newest old entry stays until an award finds a newer one.
    ASSERT_EQ(board->ScoreList.count(), 3);
    t->table().time = 95.0f;
    board->addPoints(100, nullptr, false);
    ASSERT_EQ(board->ScoreList.count(), 3);
    EXPECT_EQ(board->ScoreList[0].time, 30.0f);
    EXPECT_EQ(board->BestOneMinute, 200);
    board->restartTracking();
    EXPECT_EQ(board->ScoreList.count(), 0);
    EXPECT_EQ(board->BestOneMinute, 0);
    EXPECT_EQ(board->Time, 95.0f);
}

TEST_F(ScoreBoardTest, EntryProvider) {
    GLSEPVP p;
    ScoreboardEntry e = p.fromText(nullptr, Qd::PureString("{1500:2.5}", 10));
    EXPECT_EQ(e.points, 1500);
    EXPECT_EQ(e.time, 2.5f);
    DataBufferStream s;
    std::vector<Qd::u8> bytes(12);
    s.openRaw(bytes.data(), 12);
    p.writeBuffer(s, ScoreboardEntry{-2, 1.0f}, 0);
    const std::vector<Qd::u8> golden = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(bytes, golden);
    // A record that ends before the time reads time 0.
    DataBufferStream r;
    r.openRaw(bytes.data(), 8);
    ScoreboardEntry back;
    p.readBuffer(nullptr, r, back, 0);
    EXPECT_EQ(back.points, -2);
    EXPECT_EQ(back.time, 0.0f);
    EXPECT_EQ(r.refusal, nullptr);
    // A time that is not finite is refused, and reads 0.
    for (const float bad : {std::nanf(""), -INFINITY}) {
        std::memcpy(bytes.data() + 8, &bad, 4);
        DataBufferStream odd;
        odd.openRaw(bytes.data(), 12);
        p.readBuffer(nullptr, odd, back, 0);
        EXPECT_EQ(back.time, 0.0f);
        EXPECT_NE(odd.refusal, nullptr);
    }
    // Ordered by the points read unsigned.
    EXPECT_LT(p.compare(ScoreboardEntry{-1, 0}, ScoreboardEntry{1, 0}), 0);
}

// The frame's largest award becomes its one pop-up, at its node; an award
// without a node is shared among the balls in play (none here).
TEST_F(ScoreBoardTest, LargestAwardOfTheFramePopsUp) {
    int a = 0, b = 0;
    board->addPoints(500, &a, false);
    board->addPoints(700, &b, false);
    board->addPoints(700, &a, false);
    t->frames(1);
    ASSERT_EQ(t->play().popups.size(), 1u);
    EXPECT_EQ(t->play().popups[0], "node 700");
    EXPECT_EQ(t->play().nodes[0], &b);
    board->addPoints(2000000, &a, false);
    t->frames(1);
    EXPECT_EQ(t->play().popups.back(), "node 2,000,000 large");
    board->addPoints(10, nullptr, false);
    t->frames(1);
    EXPECT_EQ(t->play().popups.size(), 2u);
    EXPECT_EQ(board->frameAward, 0u);
    // Pop-ups off: the frame's award is still cleared.
    board->setArcadeFX(3);
    board->addPoints(900, &a, false);
    t->frames(1);
    EXPECT_EQ(t->play().popups.size(), 2u);
    EXPECT_EQ(board->frameAward, 0u);
}

TEST_F(ScoreBoardTest, ADisabledBoardAwardsNothing) {
    board->Enabled = false;
    t->call("far", "point");
    EXPECT_EQ(t->takeTrace(), "far noScore void\n");
    EXPECT_EQ(board->Score, 0);
    board->reset();
    EXPECT_TRUE(board->Enabled);
}

} // namespace
