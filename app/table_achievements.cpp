/*
 * Routes a table's achievement queries and unlocks to the process-wide handler. Both calls run
 * followStore first, so the handler is matched to the current online store and player before it
 * answers or unlocks. Separately, a table's path is resolved to its achievement ids through the
 * installed table list.
 */
#include "app/table_achievements.h"

#include "app/table_game.h"
#include "game/meta/achievements.h"
#include "os/online/online.h"
#include "platform/achievements.h"
#include "platform/logger.h"
#include "table/catalogue/table_catalogue.h"

namespace Qd {

PlatformTableAchievements::~PlatformTableAchievements() = default;

void PlatformTableAchievements::followStore()
{
    cDevezezAchievementHandler* h = cDevezezAchievementHandler::Instance();
    OsOnline* current = osOnline();
    const u64 serial = current ? current->serial() : 0;
    // The serial is compared as well as the pointer, since a new store could reuse the old one's
    // address. Deactivating here lets the end of this function activate the handler again for the
    // new store.
    if (store_ != current || storeSerial_ != serial) {
        store_ = current;
        storeSerial_ = serial;
        order_.clear();
        h->Deactivate();
        h->OnPlayerChanged(cDevezezAchievementHandler::NoPlayer, cDevezezAchievementHandler::kNoPlayer);
    }
    OsOnline* online = osOnline();
    OsOnlineUser* user = online ? online->user() : nullptr;
    // A missing store, a missing user and a logged-off user all give the same no-player key.
    const u64 key = user && user->loggedOn() ? user->id() : cDevezezAchievementHandler::kNoPlayer;
    if (key != h->playerKey)
        h->OnPlayerChanged(key == cDevezezAchievementHandler::kNoPlayer ? cDevezezAchievementHandler::NoPlayer
                                                                        : cDevezezAchievementHandler::PlayerSwitched,
                           key);
    if (!h->active() && online)
        h->Activate();
}

bool PlatformTableAchievements::isUnlocked(s32 id)
{
    followStore();
    return cDevezezAchievementHandler::Instance()->IsUnlocked(id);
}

void PlatformTableAchievements::unlock(s32 id)
{
    followStore();
    // Repeated requests are listed again; only a change of store empties the list.
    order_.push_back(id);
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "Achievement %n unlocked", id);
    cDevezezAchievementHandler::Instance()->Unlock(id);
}

PlatformTableAchievements& appTableAchievements()
{
    static PlatformTableAchievements handler;
    return handler;
}

std::array<s32, PlayTable::AchievementCount> appTableAchievementIds(const std::string& table)
{
    std::array<s32, PlayTable::AchievementCount> ids;
    // Filled before the lookup, so an unknown table still returns defined ids.
    ids.fill(-1);
    const s32 i = tableListIndexOfRoot(tablePackagePrefix(table));
    if (i >= 0)
        for (s32 k = 0; k < PlayTable::AchievementCount; ++k)
            ids[size_t(k)] = installedTables[size_t(i)].achievements[size_t(k)];
    return ids;
}

} // namespace Qd
