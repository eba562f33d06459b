/*
 * Condenses a held friends' board into the player's own score and the sum of the others.
 */
#include "game/meta/friends_sources.h"

GameResultSources::Board FriendsResultSources::friendsBoard(Qd::s32 leaderboardId)
{
    Board b;
    FriendsLBInfoHolder::NodeRef node = FriendsLBInfoHolder::Instance()->GetBoard(leaderboardId, -1.0f);
    if (!node || !node->data)
        return b;
    const FriendsLBInfoHolder::FriendLBData& d = *node->data;
    b.hasData = true;
    for (Qd::s32 i = 0; i < d.count; ++i) {
        // Scores 5, 3 and 2 with ownIndex 1 give ownScore 3 and othersSum 7; an index of -1
        // matches nothing, so hasOwn stays false.
        if (i == d.ownIndex) {
            b.hasOwn = true;
            b.ownScore = d.records[i].score;
        } else {
            b.othersSum += d.records[i].score;
        }
    }
    return b;
}

Qd::s32 FriendsResultSources::runningTournament(Qd::s32) { return -1; }
