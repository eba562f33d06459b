#include "app/table_achievements.h"

#include "app/table_game.h"
#include "os/online/online.h"
#include "platform/achievements.h"
#include "platform/logger.h"
#include "table/catalogue/table_catalogue.h"

namespace Qd {

PlatformTableAchievements::~PlatformTableAchievements() = default;

void PlatformTableAchievements::followStore()
{
    if (store_ == osOnline())
        return;
    store_ = osOnline();
    asked_.clear();
    order_.clear();
}

bool PlatformTableAchievements::isUnlocked(s32 id)
{
    followStore();
    if (asked_.count(id))
        return true;
    OsOnline* online = osOnline();
    OsOnlineUserStats* stats = online ? online->userStats() : nullptr;
    bool achieved = false;
    return stats && stats->getAchievement(PlatformLib::AchievementName(id), achieved) && achieved;
}

void PlatformTableAchievements::unlock(s32 id)
{
    followStore();
    if (!asked_.insert(id).second)
        return;
    order_.push_back(id);
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "Achievement %n unlocked", id);
    // The process joins the platform's process manager and ends with the
    // store's answer; finished ones are dropped as new ones start.
    std::erase_if(processes_, [](const auto& p) { return p->GetState() == PlatformLib::Process::StateFinished; });
    processes_.emplace_back(new PlatformLib::SteamUnlockAchievementProcess(id));
}

PlatformTableAchievements& appTableAchievements()
{
    static PlatformTableAchievements handler;
    return handler;
}

std::array<s32, PlayTable::AchievementCount> appTableAchievementIds(const std::string& table)
{
    std::array<s32, PlayTable::AchievementCount> ids;
    ids.fill(-1);
    const s32 i = tableListIndexOfRoot(appTablePackagePrefix(table));
    if (i >= 0)
        for (s32 k = 0; k < PlayTable::AchievementCount; ++k)
            ids[size_t(k)] = installedTables[size_t(i)].achievements[size_t(k)];
    return ids;
}

} // namespace Qd
