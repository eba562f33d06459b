#include "game/meta/achievements.h"

#include "game/meta/user_profile.h"
#include "os/online/online.h"

#include <algorithm>

using PlatformLib::SteamAchievement;
using PlatformLib::TrophyInfo;

cDevezezAchievementHandler::cDevezezAchievementHandler()
    : Service("DevezezAchievementHandler"), EventSubscriber(this, &cDevezezAchievementHandler::OnAchievementInfo)
{
}

cDevezezAchievementHandler::~cDevezezAchievementHandler() { Disconnect(); }

Qd::u64 cDevezezAchievementHandler::currentPlayer() const
{
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUser* user = online ? online->user() : nullptr;
    return user && user->loggedOn() ? user->id() : kNoPlayer;
}

bool cDevezezAchievementHandler::Init(double)
{
    const Qd::u64 key = currentPlayer();
    OnPlayerChanged(key == kNoPlayer ? NoPlayer : PlayerSignedIn, key);
    return true;
}

void cDevezezAchievementHandler::Abort()
{
    if (m_active)
        Disconnect();
    Service::Abort();
}

void cDevezezAchievementHandler::LoadTrophyList(const char* path)
{
    trophyGroups = readTrophyList(path);
    loadTrophyTextures(trophyGroups);
    refreshMark = 0.0f;
}

void cDevezezAchievementHandler::Activate()
{
    if (m_active)
        return;
    m_active = true;
    SteamAchievement* service = SteamAchievement::Instance();
    Disconnect();
    Connect(*service);
    const Qd::s32 n = std::min<Qd::s32>(service->GetTrophyCount(0), 256);
    for (Qd::s32 i = 0; i < n; ++i)
        if (TrophyInfo* t = service->GetTrophy(0, static_cast<Qd::u8>(i)))
            entryFor(t->id).unlocked = t->unlocked ? 1 : 0;
}

void cDevezezAchievementHandler::Deactivate()
{
    Disconnect();
    m_active = false;
}

cDevezezAchievementHandler::Entry& cDevezezAchievementHandler::entryFor(Qd::s32 id)
{
    const Qd::s32 at = CacheIndex(id);
    if (at >= 0)
        return cache[static_cast<std::size_t>(at)];
    cache.push_back(Entry{id, 0});
    return cache.back();
}

bool cDevezezAchievementHandler::IsUnlocked(Qd::s32 id)
{
    if (!m_active)
        return false;
    const Qd::s32 at = CacheIndex(id);
    if (at >= 0)
        return cache[static_cast<std::size_t>(at)].unlocked != 0;
    SteamAchievement* service = SteamAchievement::Existing();
    TrophyInfo* t = service ? service->FindTrophy(0, static_cast<Qd::u8>(id)) : nullptr;
    const bool unlocked = t && t->id == id && t->unlocked;
    cache.push_back(Entry{id, static_cast<Qd::u8>(unlocked ? 1 : 0)});
    return unlocked;
}

bool cDevezezAchievementHandler::Update(double)
{
    TakeEndedUnlocks();
    return false;
}

void cDevezezAchievementHandler::TakeEndedUnlocks()
{
    std::erase_if(unlocks, [&](const auto& p) {
        if (p->GetState() != PlatformLib::Process::StateFinished)
            return false;
        if (!p->Failed()) {
            userProfileWriteEnded(UserProfileWriteSource::Trophy, true);
            return true;
        }
        const UserProfileWriteFault fault = userProfileWriteFaultOf(p->WriteStatus());
        userProfileWriteEnded(UserProfileWriteSource::Trophy, false, fault);
        if (fault != UserProfileWriteFault::None &&
            std::find(m_refused.begin(), m_refused.end(), p->Id()) == m_refused.end()) {
            if (m_refused.empty())
                m_writesAtRefusal = userProfileState().writesDone;
            m_refused.push_back(p->Id());
        }
        return true;
    });
    if (!m_refused.empty() && userProfileState().writesDone != m_writesAtRefusal) {
        const std::vector<Qd::s32> again = std::move(m_refused);
        m_refused.clear();
        for (const Qd::s32 id : again)
            unlocks.emplace_back(new PlatformLib::SteamUnlockAchievementProcess(id));
    }
}

void cDevezezAchievementHandler::Unlock(Qd::s32 id)
{
    ++changeCount;
    TakeEndedUnlocks();
    unlocks.emplace_back(new PlatformLib::SteamUnlockAchievementProcess(id));
    const Qd::s32 at = CacheIndex(id);
    if (at >= 0 && cache[static_cast<std::size_t>(at)].unlocked)
        return;
    entryFor(id).unlocked = 1;
    unlockEvent.Raise(id);
}

void cDevezezAchievementHandler::UnlockIfLocked(Qd::s32 id)
{
    if (!IsUnlocked(id))
        Unlock(id);
}

void cDevezezAchievementHandler::OnAchievementInfo(void* self, TrophyInfo& info)
{
    auto* h = static_cast<cDevezezAchievementHandler*>(self);
    h->entryFor(info.id).unlocked = info.unlocked ? 1 : 0;
    if (info.unlocked)
        h->unlockEvent.Raise(info.id);
    ++h->changeCount;
}

void cDevezezAchievementHandler::Refresh()
{
    if (pending) {
        pending->Abort();
        pending = nullptr;
    }
    for (Entry& e : cache)
        e.unlocked = 0;
    if (m_active) {
        SteamAchievement* service = SteamAchievement::Existing();
        for (Entry& e : cache) {
            TrophyInfo* t = service ? service->FindTrophy(0, static_cast<Qd::u8>(e.id)) : nullptr;
            e.unlocked = t && t->unlocked ? 1 : 0;
        }
    }
    ++changeCount;
}

void cDevezezAchievementHandler::OnPlayerChanged(Qd::s32 kind, Qd::u64 key)
{
    if (kind == NoPlayer) {
        playerKey = playerSteamId = kNoPlayer;
        Refresh();
        return;
    }
    if (kind != PlayerSignedIn && kind != PlayerSwitched)
        return;
    if (key == playerKey)
        return;
    playerKey = playerSteamId = key;
    refreshMark = 1.0f;
    Refresh();
}

Qd::s32 cDevezezAchievementHandler::GroupIndex(Qd::s32 groupId) const
{
    for (std::size_t i = 0; i < trophyGroups.size(); ++i)
        if (trophyGroups[i]->ID == groupId)
            return static_cast<Qd::s32>(i);
    return -1;
}

Qd::s32 cDevezezAchievementHandler::CacheIndex(Qd::s32 id) const
{
    for (std::size_t i = 0; i < cache.size(); ++i)
        if (cache[i].id == id)
            return static_cast<Qd::s32>(i);
    return -1;
}

cDevezezInitTrophySystem::cDevezezInitTrophySystem() : Process("cDevezezInitTrophySystem", true)
{
    const bool created = SteamAchievement::Existing() == nullptr;
    SteamAchievement::Instance()->AddChild(this);
    // A service created after the player's statistics arrived has no list
    // yet: the statistics are asked for again, and their answer fills it.
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUserStats* stats = online ? online->userStats() : nullptr;
    Qd::OsOnlineUser* user = online ? online->user() : nullptr;
    if (created && stats && user && user->loggedOn())
        stats->requestCurrentStats();
}

bool cDevezezInitTrophySystem::Update(double)
{
    cDevezezAchievementHandler::Instance()->Activate();
    return true;
}

void achievementsStart(const char* trophyList)
{
    cDevezezAchievementHandler* h = cDevezezAchievementHandler::Instance();
    h->LoadTrophyList(trophyList);
    if (!h->active()) {
        PlatformLib::RCOReference<cDevezezInitTrophySystem> init(new cDevezezInitTrophySystem());
    }
}
