// The challenge pane's choice of the friend to beat from a friends' board,
// and the king pane's reading of the king holder: whole millions before the
// difference, sign-out resets both.
#include "game/menus/info_panes.h"
#include "game/meta/friends_king.h"
#include "tests/menus/board_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kingpanetest {

using Data = FriendsLBInfoHolder::FriendLBData;

// Record i gets id 100 + i and a one-letter name counted up from A, so a test can tell from either
// which record was picked: index 1 is id 101, name B. The scores are stored in the order given, so
// callers list them best first. The records are indexed, never added, so they must exist already.
void fill(Data& d, const std::vector<Qd::s64>& scores, Qd::s32 own)
{
    d.count = static_cast<Qd::s32>(scores.size());
    for (size_t i = 0; i < scores.size(); ++i) {
        auto& r = d.records[i];
        r.id = PlatformLib::OnlineID(100 + i);
        r.score = scores[i];
        r.nameLength = 1;
        r.name[0] = static_cast<Qd::u16>(u'A' + i);
    }
    d.ownIndex = own;
}


TEST(ChallengePane, TheChallengerIsTheFriendDirectlyAboveOrTheLastOneWithAScore)
{
    struct Case {
        const char* what;
        std::vector<Qd::s64> scores;
        Qd::s32 own;
        Qd::u8 kind;
        Qd::s32 challenger; // record index, -1 none
        // Compared only when the kind is FriendToBeat; the 0 in the other rows is a filler.
        Qd::s64 needed;
    };
    // With 900 over the player's 400 the need is 900 - 400 = 500. For 700 against 700 the
    // difference is 0, but a tie does not beat the friend, so 1 is expected. A player with no
    // score, or not on the board, needs the friend's whole 500.
    const Case cases[] = {
        {"player without a score: the lowest friend with one, all of it", {900, 500, 0}, 2, cAvatarBasePane::FriendToBeat, 1, 500},
        {"player absent from the board", {900, 500}, -1, cAvatarBasePane::FriendToBeat, 1, 500},
        {"player below a friend", {900, 400}, 1, cAvatarBasePane::FriendToBeat, 0, 500},
        {"equal scores need one point", {700, 700}, 1, cAvatarBasePane::FriendToBeat, 0, 1},
        {"player first with a friend", {900, 400}, 0, cAvatarBasePane::PlayerLeads, 0, 0},
        {"player first and alone", {900}, 0, cAvatarBasePane::NoFriends, -1, 0},
        {"nobody has a score", {0, 0}, -1, cAvatarBasePane::NotRanked, -1, 0},
    };
    for (const Case& c : cases) {
        Data d(5);
        fill(d, c.scores, c.own);
        cChallengePane pane;
        const Qd::u8 kind = pane.ChooseChallenger(d);
        EXPECT_EQ(kind, c.kind) << c.what;
        // In the PlayerLeads case the expected index 0 is the player's own record, since own is 0
        // too: the pane then holds the player's id, score and name. With -1 the challenger fields
        // are not looked at.
        if (c.challenger >= 0) {
            EXPECT_EQ(pane.challengerId.id, 100u + static_cast<Qd::u64>(c.challenger)) << c.what;
            EXPECT_EQ(pane.challengerScore, c.scores[static_cast<size_t>(c.challenger)]) << c.what;
            EXPECT_EQ(pane.challengerName, std::u16string(1, static_cast<char16_t>(u'A' + c.challenger))) << c.what;
        }
        if (kind == cAvatarBasePane::FriendToBeat) {
            EXPECT_EQ(pane.pointsNeeded, c.needed) << c.what;
        }
    }
}

TEST(ChallengePane, SigningOutResetsItAndOfflineItSaysSignIn)
{
    cChallengePane pane;
    // The shown state is set by hand, so the reset can be checked without a board being fetched
    // first.
    pane.step = cChallengePane::Shown;
    pane.tableId = 3;
    pane.leaderboardId = 12;
    // Login state 1 must leave a shown pane alone; only state 2 below sends it back to Start and
    // both ids to -1.
    pane.OnLoginStateChanged(1);
    EXPECT_EQ(pane.step, cChallengePane::Shown);
    pane.OnLoginStateChanged(2);
    EXPECT_EQ(pane.step, cChallengePane::Start);
    EXPECT_EQ(pane.tableId, -1);
    EXPECT_EQ(pane.leaderboardId, -1);
    pane.UpdateForTable(false, -1, -1);
    EXPECT_EQ(pane.step, cChallengePane::Offline);
    // Without a signed-in player the kind is the sign-in one.
    EXPECT_EQ(pane.kind, cAvatarBasePane::SignedOut);
}

TEST(KingPane, TheDistanceIsTakenInWholeMillionsAndTheHoldersStampResetsIt)
{
    // The holder is a shared instance that the pane reads by itself, so the test writes its fields
    // directly and has to end it afterwards.
    DevezezKingInfoHolder* holder = DevezezKingInfoHolder::Instance();
    ASSERT_TRUE(holder);
    holder->kind = DevezezKingInfoHolder::FriendKing;
    holder->kingScore = 3000000;
    holder->kingId = PlatformLib::OnlineID(7);
    holder->kingNameLength = 2;
    holder->kingName[0] = u'K';
    holder->kingName[1] = u'G';
    holder->node = FriendsLBInfoHolder::NodeRef(new FriendsLBInfoHolder::FriendLBNode());
    holder->node->data = PlatformLib::RCOReference<Data>(new Data(1));
    // Own index 1 makes 1999999 the player's score. Each side is cut to whole millions first: 3 -
    // 1 = 2. Subtracting first would give 1000001, which is only 1 million.
    fill(*holder->node->data, {3000000, 1999999}, 1);
    holder->changeCounter = 5;

    cDevezezKingPane pane;
    pane.UpdateForTable(true, -1, -1);
    EXPECT_EQ(pane.kind, cAvatarBasePane::FriendToBeat);
    EXPECT_EQ(pane.kingScore, 3);
    EXPECT_EQ(pane.pointsNeeded, 2);
    EXPECT_EQ(pane.kingName, u"KG");
    EXPECT_EQ(pane.step, cDevezezKingPane::Shown);

    // The player is king: no distance.
    holder->kind = DevezezKingInfoHolder::PlayerKing;
    // The counter has to differ from the 5 the pane has already read, or the new kind would not be
    // picked up.
    holder->changeCounter = 6;
    pane.UpdateForTable(true, -1, -1);
    EXPECT_EQ(pane.kind, cAvatarBasePane::PlayerLeads);
    EXPECT_EQ(pane.pointsNeeded, 0);

    // Holder states map onto the pane's kinds.
    const struct {
        Qd::s32 holderKind;
        Qd::u8 paneKind;
    } map[] = {{DevezezKingInfoHolder::Off, cAvatarBasePane::Restricted},
               {DevezezKingInfoHolder::OnlineRestrictedKind, cAvatarBasePane::SignedOut},
               {DevezezKingInfoHolder::Loading, cAvatarBasePane::Loading},
               {DevezezKingInfoHolder::NoKing, cAvatarBasePane::NotRanked},
               {DevezezKingInfoHolder::PlayerAlone, cAvatarBasePane::NoFriends}};
    for (const auto& m : map) {
        holder->kind = m.holderKind;
        ++holder->changeCounter;
        // The pane is reset as well as the counter raised, so no kind from the previous pass can
        // satisfy the check.
        pane.OnLoginStateChanged(2);
        pane.UpdateForTable(true, -1, -1);
        EXPECT_EQ(pane.kind, m.paneKind) << m.holderKind;
    }
    // Offline and signed out: the offline kind.
    pane.UpdateForTable(false, -1, -1);
    EXPECT_EQ(pane.step, cDevezezKingPane::Offline);
    // The king pane's offline kind is Restricted, where the challenge pane's is SignedOut.
    EXPECT_EQ(pane.kind, cAvatarBasePane::Restricted);
    // The node was put in by hand, so it is dropped before the two holders are ended and no later
    // test finds these records.
    holder->node = FriendsLBInfoHolder::NodeRef();
    menutest::LocalOnline::end<DevezezKingInfoHolder>();
    menutest::LocalOnline::end<FriendsLBInfoHolder>();
}

} // namespace kingpanetest
