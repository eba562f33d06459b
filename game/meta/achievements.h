// The game's view of the signed-in player's achievements: a cache of (id,
// unlocked) filled from the platform's achievement service and kept current
// by its notices, unlocks through the online layer, an event for every
// unlock, and the trophy groups the menus show. Screens poll the change
// count. Main thread only.
#pragma once
#include "game/meta/trophy_list.h"
#include "platform/achievements.h"
#include "platform/event.h"
#include "platform/service.h"
#include "platform/singleton.h"

#include <memory>
#include <vector>

class cDevezezAchievementHandler : public PlatformLib::Service,
                                   public PlatformLib::Singleton<cDevezezAchievementHandler>,
                                   private PlatformLib::EventSubscriber<PlatformLib::TrophyInfo&> {
public:
    struct Entry {
        Qd::s32 id = 0;
        Qd::u8 unlocked = 0;
    };
    enum PlayerChange : Qd::s32 { PlayerSignedIn = 1, NoPlayer = 2, PlayerSwitched = 3 };
    static constexpr Qd::u64 kNoPlayer = ~Qd::u64{0};

    cDevezezAchievementHandler();
    ~cDevezezAchievementHandler() override;
    void Delete() override { delete this; }

    bool Init(double dt) override;
    // Takes the outcome of the unlocks that ended.
    bool Update(double dt) override;
    void Abort() override;

    // Reads the trophy groups from the game's configuration package; a
    // missing or broken list leaves no groups.
    void LoadTrophyList(const char* path = kTrophyListPath);
    void Activate();
    // The online store the handler followed went away: it leaves the
    // achievement service and activates afresh on the next Activate.
    void Deactivate();
    bool IsUnlocked(Qd::s32 id);
    void Unlock(Qd::s32 id);
    void UnlockIfLocked(Qd::s32 id);
    void Refresh();
    // The player whose achievements the cache holds changed (kinds 1 and 3
    // with the new player's key, 2 for no player).
    void OnPlayerChanged(Qd::s32 kind, Qd::u64 playerKey);
    Qd::s32 GroupIndex(Qd::s32 groupId) const;
    Qd::s32 CacheIndex(Qd::s32 id) const;

    bool active() const { return m_active; }
    Qd::u32 changeCount = 0;
    Qd::u64 playerKey = kNoPlayer;
    Qd::u64 playerSteamId = kNoPlayer;
    float refreshMark = 0.0f;
    std::vector<Entry> cache;
    PlatformLib::RCOReference<PlatformLib::Process> pending;
    PlatformLib::Event<Qd::s32> unlockEvent;
    std::vector<std::unique_ptr<cDevezezSocialTrophyGroup>> trophyGroups;
    // The unlock processes started, the finished ones dropped as new start.
    std::vector<PlatformLib::RCOReference<PlatformLib::SteamUnlockAchievementProcess>> unlocks;

private:
    // Each ended unlock's outcome goes to the profile's notice of saves not
    // written; one the disk refused is sent again once a later save was
    // written.
    void TakeEndedUnlocks();
    std::vector<Qd::s32> m_refused;
    Qd::u32 m_writesAtRefusal = 0;

    static void OnAchievementInfo(void* self, PlatformLib::TrophyInfo& info);
    Entry& entryFor(Qd::s32 id);
    Qd::u64 currentPlayer() const;

    bool m_active = false;
};

// Activates the achievement handler once the platform's achievement service
// is running (the service is the process's parent).
class cDevezezInitTrophySystem : public PlatformLib::Process {
public:
    cDevezezInitTrophySystem();
    bool Update(double dt) override;
};

// Start-up: the handler created, its trophy list read, and its activation
// started unless it is active already.
void achievementsStart(const char* trophyList = kTrophyListPath);
