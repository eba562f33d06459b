// The service "Trophy": the game's achievements as the online layer reports
// them, each announced by an event, and the one-shot unlock process.
#pragma once
#include "engine/core/types.h"
#include "os/online/online.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/singleton.h"
#include <string>
#include <string_view>
#include <vector>

namespace PlatformLib {

struct TrophyInfo {
    Qd::s32 id = 0;
    std::string name;
    std::string description;
    std::string secondDescription;
    Qd::s32 value1 = 0;
    Qd::s32 value2 = 0;
    Qd::u8 valid = 0;
    Qd::u8 unlocked = 0;
};

// "ACHIEVEMENT_<id>" and the id read back from a name's last three characters.
std::string AchievementName(Qd::s32 id);
Qd::s32 AchievementIdFromName(std::string_view name);

class TrophyBase : public Service {
public:
    TrophyBase();
    bool Update(double dt) override { return false; }
    virtual Qd::s32 GetTrophyCount(Qd::s32 user) = 0;
    virtual TrophyInfo* GetTrophy(Qd::s32 user, Qd::u8 index) = 0;
    virtual TrophyInfo* FindTrophy(Qd::s32 user, Qd::u8 id);
};

class SteamAchievement : public TrophyBase,
                         public Event<TrophyInfo&>,
                         public Singleton<SteamAchievement>,
                         private Qd::OsOnlineListener {
public:
    SteamAchievement();
    ~SteamAchievement() override;
    void Delete() override { delete this; }

    Qd::s32 GetTrophyCount(Qd::s32 user) override { return static_cast<Qd::s32>(m_list.size()); }
    TrophyInfo* GetTrophy(Qd::s32 user, Qd::u8 index) override;
    virtual TrophyInfo* GetTrophyAt(Qd::s32 user, Qd::u8 index) { return GetTrophy(user, index); }
    virtual bool Unnamed5(Qd::s32, Qd::s32) { return false; }
    // Resets every statistic and achievement, then rebuilds the list.
    void ResetAll();

private:
    void onUserStatsReceived(const Qd::OsUserStatsReceived& e) override;

    std::vector<TrophyInfo> m_list;
    Qd::OsOnline* m_listening = nullptr;
    Qd::u64 m_listeningSerial = 0;
};

// Seconds an unlock waits for the player's statistics before it gives up.
constexpr double kUnlockStatsWaitLimit = 60.0;

class SteamUnlockAchievementProcess : public Process, private Qd::OsOnlineListener {
public:
    explicit SteamUnlockAchievementProcess(Qd::s32 id);
    ~SteamUnlockAchievementProcess() override;
    bool Init(double dt) override { return true; }
    bool Update(double dt) override;

    Qd::s32 Id() const { return m_id; }
    Qd::s32 Step() const { return m_step; }
    // The store's answer when the unlock was not written (Full: no room).
    Qd::OsOnlineStatus WriteStatus() const { return m_writeStatus; }

private:
    void onUserStatsStored(const Qd::OsUserStatsStored& e) override;

    Qd::s32 m_id;
    Qd::s32 m_step = 0;
    Qd::OsOnlineStatus m_writeStatus = Qd::OsOnlineStatus::Ok;
    double m_statsWait = 0.0;
    Qd::OsOnline* m_listening = nullptr;
    Qd::u64 m_listeningSerial = 0;
};

} // namespace PlatformLib
