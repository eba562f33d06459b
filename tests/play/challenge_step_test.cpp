// The play table's challenge step: its cadence, the attempt, progress and
// congratulation sequence with the notices' texts, a busy notification, the
// operator menu's mode 2, a stopped game, and the invalidation notices.
#include <gtest/gtest.h>

#include "challenge_test_support.h"

using namespace ChallengeTest;
using Qd::s32;
using Qd::s64;

TEST(ChallengeStep, RunsOnEvery64thFrameOfASingleGameWithTheSettingOn)
{
    struct Case {
        ChallengeFrame frame;
        bool due;
    };
    const Case cases[] = {
        {{0, false, 0, true}, true},    {{0, false, 64, true}, true},  {{0, false, 128, true}, true},
        {{0, false, 63, true}, false},  {{0, false, 65, true}, false}, {{0, false, 64, false}, false},
        {{0, true, 64, true}, false},   {{2, false, 64, true}, false}, {{-1, false, 64, true}, false},
        {{1, false, 64, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.gameMode << " " << c.frame.gameOver << " " << c.frame.frameCounter
                                        << " " << c.frame.challengesOn);
        EXPECT_EQ(ChallengeStepDue(c.frame), c.due);

        Fixture f;
        f.boards.set(kTableBoard, {entry(u"Dan", 100, 13)}, -1);
        f.play.score = 50;
        EXPECT_EQ(RunChallengeStep(c.frame, f.tracker, f.progress, &f.notifier, f.texts, f.play), c.due);
        // A frame that is not due neither rebuilds nor notifies.
        EXPECT_EQ(f.boards.calls.size(), c.due ? 2u : 0u);
        EXPECT_EQ(f.notifier.shown.size(), c.due ? 1u : 0u);
    }
}

TEST(ChallengeStep, AttemptProgressCongratulationThenTheNextAttempt)
{
    Fixture f;
    f.profile.bests[kTableId] = 10000000;
    f.boards.set(kTableBoard, {entry(u"Dan", 12000000, 13), entry(u"", 10000000, 1)}, 1);

    // Below the own best's share: nothing yet.
    f.step(8999990);
    EXPECT_TRUE(f.notifier.shown.empty());
    EXPECT_EQ(f.progress.valid, 0);

    f.step(8999991);
    ASSERT_EQ(f.notifier.shown.size(), 1u);
    EXPECT_EQ(f.notifier.shown[0], u"Try OWN_ALLTIME \n10,000,000 needs 1,000,009 #0");
    EXPECT_EQ(f.tracker.current(), 0);
    EXPECT_EQ(f.progress.valid, 0); // the progress starts at the next step

    f.step(9500000);
    EXPECT_EQ(f.progressText(), u"OWN_ALLTIME  #0\n500,000 to go");
    EXPECT_EQ(f.notifier.shown.size(), 1u);

    // Reaching the target stops following it; the congratulation needs the
    // score past it.
    f.step(10000000);
    EXPECT_EQ(f.progress.valid, 0);
    ASSERT_EQ(f.notifier.shown.size(), 2u);
    EXPECT_EQ(f.notifier.shown[1], u"Try OPPONENT_ALLTIME Dan\n12,000,000 needs 2,000,000 #1");
    EXPECT_EQ(f.tracker.current(), 1);

    // Past both targets in one go: one congratulation per step, lowest first,
    // and the attempt of the next target at the next step at the earliest.
    f.step(12500000);
    ASSERT_EQ(f.notifier.shown.size(), 3u);
    EXPECT_EQ(f.notifier.shown[2], u"Beat OWN_ALLTIME  #0\n10000000 points");
    EXPECT_EQ(f.tracker.current(), -1);
    EXPECT_EQ(f.tracker.lastBeaten(), 10000000);
    f.step(12500000);
    ASSERT_EQ(f.notifier.shown.size(), 4u);
    EXPECT_EQ(f.notifier.shown[3], u"Beat OPPONENT_ALLTIME Dan #1\n12000000 points");
    EXPECT_EQ(f.tracker.lastBeatenPlayer(), id(13));
    f.step(12500000);
    EXPECT_EQ(f.notifier.shown.size(), 4u);
}

TEST(ChallengeStep, ABusyNotificationHoldsNoticesButNotTheProgress)
{
    Fixture f;
    f.boards.set(kTableBoard, {entry(u"Dan", 9000, 13), entry(u"Bob", 5000, 11)}, -1);
    f.notifier.idle = false;
    f.step(1000);
    EXPECT_TRUE(f.notifier.shown.empty());
    EXPECT_EQ(f.tracker.current(), -1);

    f.notifier.idle = true;
    f.step(1000);
    ASSERT_EQ(f.notifier.shown.size(), 1u);
    EXPECT_EQ(f.notifier.shown[0], u"Try OPPONENT_ALLTIME Bob\n5,000 needs 4,000 #2");

    f.notifier.idle = false;
    f.step(2000);
    EXPECT_EQ(f.progressText(), u"OPPONENT_ALLTIME Bob #2\n3,000 to go");
    f.step(6000); // Bob passed while the notification is busy
    EXPECT_EQ(f.notifier.shown.size(), 1u);
    EXPECT_EQ(f.progress.valid, 0);
    f.notifier.idle = true;
    f.step(6000);
    ASSERT_EQ(f.notifier.shown.size(), 2u);
    EXPECT_EQ(f.notifier.shown[1], u"Beat OPPONENT_ALLTIME Bob #2\n5000 points");

    // Without an in-game layer nothing is shown, the progress still runs.
    f.step(6000);
    ASSERT_EQ(f.notifier.shown.size(), 3u);
    f.step(7000);
    ASSERT_EQ(f.tracker.current(), 1);
    f.play.score = 7500;
    f.tracker.Rebuild();
    UpdateChallenges(f.tracker, f.progress, nullptr, f.texts, f.play);
    EXPECT_EQ(f.progressText(), u"OPPONENT_ALLTIME Dan #1\n1,500 to go");
}

TEST(ChallengeStep, OperatorMenuModeTwoAndAStoppedGameHoldChallengesBack)
{
    for (s32 mode : {2, -1}) {
        SCOPED_TRACE(mode);
        Fixture f;
        f.boards.set(kTableBoard, {entry(u"Bob", 5000, 11)}, -1);
        f.step(1000);
        ASSERT_EQ(f.notifier.shown.size(), 1u);
        f.step(2000);
        ASSERT_EQ(f.progress.valid, 1);

        // mode -1 stands for a game that stopped running.
        if (mode == 2)
            f.play.menuInputMode = 2;
        else
            f.play.gameRunning = false;
        f.step(6000);
        EXPECT_EQ(f.progress.valid, 0);
        EXPECT_EQ(f.notifier.shown.size(), 1u);
        // The followed target was passed: following ends, unannounced.
        EXPECT_EQ(f.tracker.current(), -1);

        f.play.menuInputMode = 0;
        f.play.gameRunning = true;
        f.step(6000);
        ASSERT_EQ(f.notifier.shown.size(), 2u);
        EXPECT_EQ(f.notifier.shown[1], u"Beat OPPONENT_ALLTIME Bob #1\n5000 points");
    }

    // In mode 2 a followed target stays followed, its progress cleared.
    Fixture f;
    f.boards.set(kTableBoard, {entry(u"Bob", 5000, 11)}, -1);
    f.step(1000);
    f.play.menuInputMode = 2;
    f.step(2000);
    EXPECT_EQ(f.tracker.current(), 0);
    EXPECT_EQ(f.progress.valid, 0);
    f.play.menuInputMode = 1;
    f.step(3000);
    EXPECT_EQ(f.progressText(), u"OPPONENT_ALLTIME Bob #1\n2,000 to go");
}

TEST(ChallengeStep, InvalidationNotices)
{
    struct Case {
        std::vector<s32> causes; // in the order the logic raises them
        std::u16string notice;   // empty: none
        bool pendingAfter;
    };
    const Case cases[] = {
        {{1}, u"CH_INVALIDATED_CAUSE_1_0\nCH_INVALIDATED_CAUSE_1_1", false},
        {{2}, u"", true},
        {{3}, u"CH_INVALIDATED_CAUSE_3_0\nCH_INVALIDATED_CAUSE_3_1", false},
        // The newest cause is explained, once.
        {{2, 1}, u"CH_INVALIDATED_CAUSE_1_0\nCH_INVALIDATED_CAUSE_1_1", false},
        {{1, 2}, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.causes.size() * 10 + static_cast<size_t>(c.causes[0]));
        Fixture f;
        f.boards.set(kTableBoard, {entry(u"Bob", 5000, 11)}, -1);
        f.step(1000);
        f.step(2000);
        ASSERT_EQ(f.progress.valid, 1);
        ASSERT_EQ(f.notifier.shown.size(), 1u);

        for (s32 cause : c.causes)
            InvalidateChallenge(f.tracker, f.progress, f.play, cause);
        EXPECT_TRUE(f.play.messagePending);
        EXPECT_EQ(f.play.invalidationCause, c.causes.back());
        EXPECT_EQ(f.tracker.invalidation(), c.causes.back());
        EXPECT_EQ(f.tracker.current(), -1);
        EXPECT_EQ(f.progress.valid, 0);

        // A busy notification defers the notice.
        f.notifier.idle = false;
        f.step(3000);
        EXPECT_EQ(f.play.messagePending, true);
        f.notifier.idle = true;
        for (int i = 0; i < 3; ++i)
            f.step(6000 + i);
        // No further targets for the game: no congratulation for Bob either.
        EXPECT_EQ(f.tracker.count(), 0);
        if (c.notice.empty()) {
            EXPECT_EQ(f.notifier.shown.size(), 1u);
        } else {
            ASSERT_EQ(f.notifier.shown.size(), 2u);
            EXPECT_EQ(f.notifier.shown[1], c.notice);
        }
        EXPECT_EQ(f.play.messagePending, c.pendingAfter);
    }
}

TEST(ChallengeStep, NoticeIsJoinedAndBounded)
{
    Notifier n;
    const std::u16string title(700, u't');
    const std::u16string body(700, u'b');
    ShowChallengeNotice(&n, Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(title.data()), 700),
                        Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(body.data()), 700));
    ASSERT_EQ(n.shown.size(), 1u);
    EXPECT_EQ(n.shown[0], title + u"\n" + std::u16string(1024 - 701, u'b'));
    ShowChallengeNotice(nullptr, Qd::PureUcs2(), Qd::PureUcs2());
}
