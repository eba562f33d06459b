// The in-game progress texts on the fixture screen, over a scripted game:
// own best, challenge, split-screen targets and limits, hot-seat targets,
// and the longest texts held inside their arrays.
#include "gui/components/progress_text.h"
#include "table/play/challenge_tracker.h"
#include "table/util/text_list.h"
#include "tests/gui_components/choose_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using choosekit::Kit;

namespace {

// Runs the in-game progress components against a scripted game and checks their text, bar, mode
// and target. Game answers the source interface from plain fields, and Hud installs it as the
// global source and adds the text templates. A test builds a component on the screen's group, lets
// make start it and run one step, then edits the fields and steps again. The components pick up
// values during a step, so a changed field shows only after the next one.
struct Game : cInGameProgressSource {
    Qd::s64 ReadOwnBest() override { return ownBest; }
    // Never null: the valid field inside tells whether a challenge is running.
    const ChallengeProgressText* Challenge() override { return &challenge; }
    Qd::s64 HighestScore() override { return highest; }
    Qd::s32 CurrentPlayer() override { return current; }
    Qd::s32 PlayerCount() override { return static_cast<Qd::s32>(scores.size()); }
    // An index outside the players, such as -1 for no target, reads as 0.
    Qd::s64 PlayerScore(Qd::s32 p) override { return p >= 0 && p < PlayerCount() ? scores[static_cast<size_t>(p)] : 0; }
    bool HotSeat() override { return hotSeat; }
    Qd::s64 ScoreTotal() override { return total; }
    Qd::s64 MetaLimit() override { return limit; }
    Qd::s32 MetaPlayerCount() override { return static_cast<Qd::s32>(metaScores.size()); }
    // Has no range check, so i must lie between 0 and MetaPlayerCount() - 1.
    Qd::s64 MetaPlayerScore(Qd::s32 i) override { return metaScores[static_cast<size_t>(i)]; }
    // A non-empty names is given to every player; otherwise index 1 is called P2.
    std::string MetaPlayerName(Qd::s32 i) override { return names.empty() ? "P" + std::to_string(i + 1) : names; }
    float MetaRemainingTime() override { return left; }

    Qd::s64 ownBest = 0, highest = 0, total = 0, limit = 0;
    ChallengeProgressText challenge;
    Qd::s32 current = 0;
    std::vector<Qd::s64> scores, metaScores;
    bool hotSeat = false;
    std::string names;
    float left = 0;
};

// Gives one character per unit, with a question mark for anything outside ASCII, so the length
// always matches the source text.
std::string utf8(Qd::PureUcs2 t)
{
    std::string s;
    for (Qd::s32 i = 0; i < t.length; ++i)
        s += t.data[i] < 0x80 ? static_cast<char>(t.data[i]) : '?';
    return s;
}

void addText(const char* id, const char16_t* text)
{
    const std::u16string t(text);
    Qd::guiTextList->Insert(Qd::qdStringFromText(id),
                            Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(t.data()), static_cast<Qd::s32>(t.size())));
    Qd::guiTextList->Sort();
}

struct Hud {
    Hud()
    {
        guiSetInGameProgressSource(&game);
        addText("DRC_OWN_BEATEN", u"Best beaten!");
        addText("DRC_ATTEMPT_OWN_ALLTIME", u"Your best");
        addText("DRC_HOTSEAT_LEAD", u"In the lead %n");
        addText("DRC_HOTSEAT_TAKEOVER", u"Overtake %n");
        addText("HOT_SEAT_PLAYER", u"player %n");
        addText("INGAME_TIMELIMIT", u"Time %n");
        addText("INGAME_SCORELIMIT", u"Limit %n");
    }
    // Members are destroyed in reverse order, so game goes before kit. Clearing the source first
    // keeps the components still held by kit from reaching a dead game.
    ~Hud() { guiSetInGameProgressSource(nullptr); }
    // The component must already be built on the group, so that Start and Activate reach it. The
    // one step afterwards means its text is ready on return.
    template <class T> T* make(T* t)
    {
        kit.screen->group.Start();
        kit.screen->group.Activate();
        kit.step();
        return t;
    }
    Kit kit;
    Game game;
};

const Qd::PureString kPath = Qd::qdStringFromText("Root.Progress");

TEST(ProgressText, OwnBestOfZeroIsBeatenByAnyScore)
{
    Hud h;
    auto* t = h.make(new cInGameProgressText(&h.kit.screen->group, h.kit.movie.Get(), kPath, 60));
    EXPECT_EQ(t->mode, cInGameProgressText::Attempting);
    // With a target of 0 there is nothing to divide by, and the bar stands full. An equal score
    // does not count as beaten, so 0 against 0 is still an attempt.
    EXPECT_FLOAT_EQ(t->Progress(), 1.0f);
    EXPECT_EQ(utf8(t->text.view()), "Your best\n0 / 0");
    h.game.highest = 1500;
    h.kit.step();
    EXPECT_EQ(t->mode, cInGameProgressText::Beaten);
    EXPECT_EQ(utf8(t->text.view()), "Best beaten!\n1,500");
    EXPECT_FLOAT_EQ(t->Progress(), 1.0f);
}

TEST(ProgressText, AChallengeReplacesTheOwnBestAndHandsBack)
{
    Hud h;
    h.game.ownBest = 10000;
    h.game.highest = 2500;
    auto* t = h.make(new cInGameProgressText(&h.kit.screen->group, h.kit.movie.Get(), kPath, 60));
    EXPECT_EQ(utf8(t->text.view()), "Your best\n2,500 / 10,000");
    EXPECT_NEAR(t->Progress(), 0.25f, 1e-4f);
    // 100 of 400 gives the same quarter bar as 2,500 of 10,000 before it, so the mode and the text
    // are what prove the switch.
    h.game.challenge.valid = 1;
    h.game.challenge.target = 400;
    h.game.challenge.shownScore = 100;
    h.game.challenge.length = 4;
    h.game.challenge.text[0] = 'R', h.game.challenge.text[1] = 'a', h.game.challenge.text[2] = 'm',
    h.game.challenge.text[3] = 'p';
    h.game.challenge.updates = 1;
    h.kit.step();
    EXPECT_EQ(t->mode, cInGameProgressText::Challenge);
    EXPECT_EQ(utf8(t->text.view()), "Ramp");
    EXPECT_NEAR(t->Progress(), 0.25f, 1e-4f);
    // The own-best text returns with the score as it is now, 5,000, not the 2,500 shown before the
    // challenge.
    h.game.challenge.valid = 0;
    h.game.highest = 5000;
    h.kit.step();
    EXPECT_EQ(t->mode, cInGameProgressText::Attempting);
    EXPECT_EQ(utf8(t->text.view()), "Your best\n5,000 / 10,000");
}

TEST(ProgressText, SplitScreenTargetsAndLimits)
{
    struct Case {
        const char* what;
        // A positive limit is a score to reach; a negative one selects the time limit, where the
        // text shows the remaining time and the bar stays at 0. 125.4 seconds are shown as 02:05.
        Qd::s64 limit;
        std::vector<Qd::s64> scores; // player 0 is the own one
        float left;
        std::string text;
        float bar;
    };
    // The lead text stands unformatted here (the hot-seat text formats it).
    const std::vector<Case> cases = {
        {"score limit, nobody ahead", 10000000, {2500000, 1000000}, 0, "In the lead %n\n2,500,000 / 10,000,000", 0.25f},
        {"time limit, nobody ahead", -300, {2500000, 1000000}, 125.4f, "In the lead %n\nTime 02:05", 0.0f},
        {"an opponent ahead by 64 bits", 10000000, {2900000000LL, 3000000000LL}, 0,
         "Overtake P2\n2,900,000,000 / 3,000,000,000", 0.9666667f},
    };
    // Each case gets a fresh Hud, so no score or target carries over. The last case uses scores
    // above 2,147,483,647, which a signed 32-bit value would turn negative; its bar is 2.9 / 3.0,
    // about 0.967.
    for (const Case& c : cases) {
        Hud h;
        h.game.limit = c.limit;
        h.game.metaScores = c.scores;
        // The own score is available both as the total and as player 0's entry, so the two must
        // agree.
        h.game.total = c.scores[0];
        h.game.left = c.left;
        auto* t = h.make(new cInGameSSProgressText(&h.kit.screen->group, h.kit.movie.Get(), kPath, 61, 0));
        h.kit.step();
        EXPECT_EQ(utf8(t->text.view()), c.text) << c.what;
        EXPECT_NEAR(t->Progress(), c.bar, 1e-3f) << c.what;
    }
}

TEST(ProgressText, HotSeatOvertakesTheNextPlayerAndClearsWhenItEnds)
{
    Hud h;
    h.game.hotSeat = true;
    // The target is the nearest score above the current player's, not the leader: player index 1
    // has 500, so 600 at index 2 is chosen over 800. The text counts players from 1, hence player
    // 3.
    h.game.scores = {800, 500, 600};
    h.game.current = 1;
    auto* t = h.make(new cInGameHSProgressText(&h.kit.screen->group, h.kit.movie.Get(), kPath, 62));
    EXPECT_EQ(t->targetPlayer, 2);
    EXPECT_EQ(utf8(t->text.view()), "Overtake player 3\n500 / 600");
    h.game.scores[1] = 700; // past player 3: player 1 is next
    h.kit.step();
    EXPECT_EQ(t->targetPlayer, 0);
    EXPECT_EQ(utf8(t->text.view()), "Overtake player 1\n700 / 800");
    // With nobody ahead the target becomes -1, the bar is full and the lead text takes the own
    // score.
    h.game.scores[1] = 900;
    h.kit.step();
    EXPECT_EQ(t->targetPlayer, -1);
    EXPECT_EQ(utf8(t->text.view()), "In the lead 900");
    EXPECT_FLOAT_EQ(t->Progress(), 1.0f);
    h.game.hotSeat = false;
    h.kit.step();
    EXPECT_EQ(t->text.count, 0);
    EXPECT_FLOAT_EQ(t->Progress(), 0.0f);
}

TEST(ProgressText, TheLongestNamesAndTemplatesStayInTheArray)
{
    Hud h;
    std::u16string longTemplate(3000, u'T');
    longTemplate += u"%n";
    addText("DRC_HOTSEAT_TAKEOVER", longTemplate.c_str());
    h.game.names = std::string(5000, 'N');
    h.game.limit = 10000000;
    // The gap between these two scores overflows 64 bits, so finding who is ahead must compare
    // them and not subtract. The opponent at index 1 must still be found.
    h.game.metaScores = {INT64_MIN, INT64_MAX - 1};
    h.game.total = INT64_MIN;
    auto* t = h.make(new cInGameSSProgressText(&h.kit.screen->group, h.kit.movie.Get(), kPath, 61, 0));
    h.kit.step();
    EXPECT_EQ(t->targetPlayer, 1);
    // Where the cut falls is left open: the text must only be non-empty and within capacity.
    EXPECT_LE(t->text.count, kComposedTextCapacity);
    EXPECT_GT(t->text.count, 0);
}

} // namespace
