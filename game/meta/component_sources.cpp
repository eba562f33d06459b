/*
 * Answers the GUI's questions about badges and avatars from the metagame's state.
 * metaInstallComponentSources hands the GUI one static badge source and one avatar function, and
 * the GUI calls back through them. Handlers are looked up with Existing, and a missing one becomes
 * the plain "nothing" answer. First place has two sources: the friends' board, and a bit in the
 * profile that can be read while no board data is there.
 */
#include "game/meta/component_sources.h"

#include "game/meta/achievements.h"
#include "game/meta/avatar_textures.h"
#include "game/meta/friends_boards.h"
#include "game/meta/tables_section.h"
#include "game/meta/user_profile.h"
#include "gui/components/indicator.h"

namespace {

constexpr Qd::u32 kFirstPlaceBit = 1u << 0;

cGUIQDTextureData* cachedAvatar(PlatformLib::OnlineID player, Qd::s32 sizeKind)
{
    // The counted reference passes straight through, so the caller of this function has to release
    // it.
    return TextureManager::Instance()->GetAvatarTexture(player, sizeKind);
}

} // namespace

bool cMetaCollectionBadges::IsUnlocked(Qd::s32 achievementId)
{
    cDevezezAchievementHandler* h = cDevezezAchievementHandler::Existing();
    return h && h->IsUnlocked(achievementId);
}

Qd::u32 cMetaCollectionBadges::AchievementChangeCount()
{
    cDevezezAchievementHandler* h = cDevezezAchievementHandler::Existing();
    return h ? h->changeCount : 0;
}

bool cMetaCollectionBadges::HasTournament(Qd::s32 tableId)
{
    return tournaments && tournaments->HasCurrentTournament(tableId);
}

// Does not wait for a fetch: GetBoard returns the node as it stands and may queue its board, so
// NoData can become an answer on a later call. dataTime is written only when there is data.
cCollectionBadgeSource::FirstPlace cMetaCollectionBadges::FirstPlaceOn(Qd::s32 leaderboardId, float& dataTime)
{
    FriendsLBInfoHolder* holder = FriendsLBInfoHolder::Existing();
    if (!holder || leaderboardId < 0)
        return NoData;
    FriendsLBInfoHolder::NodeRef node = holder->GetBoard(leaderboardId, kMaxBoardAge);
    FriendsLBInfoHolder::FriendLBNode* n = node.Get();
    if (!n || !n->data.Get())
        return NoData;
    dataTime = n->time;
    const FriendsLBInfoHolder::FriendLBData& d = *n->data.Get();
    // First among at least two, with a score.
    return d.count >= 2 && d.ownIndex == 0 && d.records[0].score > 0 ? First : NotFirst;
}

bool cMetaCollectionBadges::WasFirst(Qd::s32 tableId)
{
    const UserProfileTablesSection& tables = userProfileSections().tables;
    if (tableId < 0 || tableId >= UserProfileTablesSection::kTableCount)
        return false;
    return (tables.Record(tableId).flags & kFirstPlaceBit) != 0;
}

void cMetaCollectionBadges::KeepFirst(Qd::s32 tableId, bool first)
{
    // Fetching the record marks it known (the change mark).
    if (UserProfileTableRecord* r = userProfileSections().tables.AccessRecord(tableId)) {
        if (first)
            r->flags |= kFirstPlaceBit;
        else
            r->flags &= ~kFirstPlaceBit;
    }
}

cMetaCollectionBadges& metaCollectionBadges()
{
    static cMetaCollectionBadges meta;
    return meta;
}

void metaInstallComponentSources()
{
    guiSetCollectionBadgeSource(&metaCollectionBadges());
    cMETROOnlineStateIndicator::avatarSource = &cachedAvatar;
}
