// The play table's achievements in the game: the game's achievement handler,
// which unlocks over the online layer (the local store or the online service
// records them) and answers from the platform's achievement list.
#pragma once
#include "platform/process.h"
#include "platform/ref_counted.h"
#include "table/scene/play_table.h"

#include <vector>

namespace Qd {

class PlatformTableAchievements : public TableAchievements {
public:
    ~PlatformTableAchievements() override;
    // The handler's answer (unlocked in the platform's list, or asked for).
    bool isUnlocked(s32 id) override;
    void unlock(s32 id) override;
    // The unlocks the table asked for with this store, in order.
    const std::vector<s32>& unlocked() const { return order_; }

private:
    // The handler's cache belongs to one player of one store: another store
    // installed (another player's, another backend) or another player signed
    // in re-reads it. The handler is activated on first use when start-up
    // has not done it yet.
    void followStore();

    const void* store_ = nullptr;
    u64 storeSerial_ = 0;
    std::vector<s32> order_;
};

// The game's one handler.
PlatformTableAchievements& appTableAchievements();

// The achievement ids of the installed table at the package or folder, all
// -1 when the catalogue has no record of it.
std::array<s32, PlayTable::AchievementCount> appTableAchievementIds(const std::string& table);

} // namespace Qd
