#include "app/friends_wiring.h"

#include "app/kvl_interface.h"
#include "game/meta/friends_challenge.h"
#include "game/meta/friends_king.h"
#include "game/meta/friends_sources.h"

void appStartFriendsHolders()
{
    FriendsLBInfoHolder::Instance();
    DevezezKingInfoHolder::Instance();
    static FriendsResultSources sources;
    appTableGameSide().setResultSources(&sources);
}

const ChallengeServices* appChallengeServices()
{
    static FriendsChallengeServices services;
    return &services.services();
}
