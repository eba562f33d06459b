// The play table's achievement handler in the game: unlocks go to the
// platform's achievements over the online layer (the local store or the
// online service records them), one unlock process per achievement.
#pragma once
#include "platform/process.h"
#include "platform/ref_counted.h"
#include "table/scene/play_table.h"

#include <set>
#include <vector>

namespace PlatformLib {
class SteamUnlockAchievementProcess;
}

namespace Qd {

class PlatformTableAchievements : public TableAchievements {
public:
    ~PlatformTableAchievements() override;
    // Unlocked in the online layer's statistics, or asked for in this process.
    bool isUnlocked(s32 id) override;
    void unlock(s32 id) override;
    // The unlocks started so far, in order.
    const std::vector<s32>& unlocked() const { return order_; }

private:
    // The unlocks asked for belong to one store: another store installed
    // (another player's, another backend) is asked afresh.
    void followStore();

    const void* store_ = nullptr;
    std::set<s32> asked_;
    std::vector<s32> order_;
    std::vector<PlatformLib::RCOReference<PlatformLib::SteamUnlockAchievementProcess>> processes_;
};

// The game's one handler.
PlatformTableAchievements& appTableAchievements();

// The achievement ids of the installed table at the package or folder, all
// -1 when the catalogue has no record of it.
std::array<s32, PlayTable::AchievementCount> appTableAchievementIds(const std::string& table);

} // namespace Qd
