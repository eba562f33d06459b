/*
 * Calls both holders' Instance() so that they exist, and keeps the challenge services in a
 * function-local static.
 */
#include "app/friends_wiring.h"

#include "game/meta/friends_challenge.h"
#include "game/meta/friends_king.h"

void appStartFriendsHolders()
{
    FriendsLBInfoHolder::Instance();
    DevezezKingInfoHolder::Instance();
}

const ChallengeServices* appChallengeServices()
{
    static FriendsChallengeServices services;
    return &services.services();
}
