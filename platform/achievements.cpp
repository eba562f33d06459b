/*
 * Mirrors the online layer's achievements in a local list and unlocks single achievements on
 * request. SteamAchievement listens to the layer: an accepted statistics answer rebuilds m_list
 * and raises an event per entry, and lookups then read that list. An unlock runs as a process of
 * its own, which writes the achievement from Update and ends once the layer's stored answer has
 * come back through its listener. Both classes keep the layer's pointer and serial from
 * construction so that they can unregister correctly.
 */
#include "platform/achievements.h"
#include "platform/logger.h"
#include "platform/online_players.h"
#include "platform/system_service.h"

namespace PlatformLib {

namespace {
bool isThisApplication(Qd::OsOnline* online, Qd::u64 gameId)
{
    // A null layer or null utils gives false, so handlers that return on false may use the layer
    // afterwards without testing it again.
    Qd::OsOnlineUtils* utils = online ? online->utils() : nullptr;
    return utils && gameId == static_cast<Qd::u64>(utils->appId());
}

// The lists hold at most this many entries however many the layer reports.
constexpr Qd::u32 kMaxAchievements = 4096;
} // namespace

// The id is printed as unsigned, so -1 becomes "ACHIEVEMENT_4294967295" and no minus sign appears
// in a name.
std::string AchievementName(Qd::s32 id) { return "ACHIEVEMENT_" + std::to_string(static_cast<Qd::u32>(id)); }

Qd::s32 AchievementIdFromName(std::string_view name)
{
    // Only digits among the last three characters count: "ACHIEVEMENT_7" leaves "T_7" and gives 7,
    // while "ACHIEVEMENT_1234" leaves "234" and gives 234. Ids 0 to 999 therefore survive the
    // round trip through AchievementName; a name without digits there gives 0.
    std::size_t from = name.size() > 3 ? name.size() - 3 : 0;
    Qd::s32 value = 0;
    for (std::size_t i = from; i < name.size(); ++i)
        if (name[i] >= '0' && name[i] <= '9')
            value = value * 10 + (name[i] - '0');
    return value;
}

TrophyBase::TrophyBase() : Service("Trophy") { SetFrameDivider(6); }

TrophyInfo* TrophyBase::FindTrophy(Qd::s32 user, Qd::u8 id)
{
    Qd::s32 n = GetTrophyCount(user);
    // The index is passed on as 8 bits, so the bound of 256 stops it from wrapping back to entry
    // 0.
    for (Qd::s32 i = 0; i < n && i < 256; ++i) {
        TrophyInfo* t = GetTrophy(user, static_cast<Qd::u8>(i));
        if (t && t->id == id)
            return t;
    }
    return nullptr;
}

SteamAchievement::SteamAchievement()
{
    SteamSystem::Instance()->AddChild(this);
    if (Qd::OsOnline* online = Qd::osOnline()) {
        online->addListener(this);
        m_listening = online;
        m_listeningSerial = online->serial();
    }
}

SteamAchievement::~SteamAchievement()
{
    // The stored pointer is dereferenced only once it equals the current layer. The serial then
    // tells a new layer at the same address from the one this object registered with.
    if (m_listening && m_listening == Qd::osOnline() && m_listening->serial() == m_listeningSerial)
        m_listening->removeListener(this);
}

TrophyInfo* SteamAchievement::GetTrophy(Qd::s32 user, Qd::u8 index)
{
    // Only users whose low byte is 0 have entries. The pointer returned goes into m_list, so it
    // must not be kept across a rebuild.
    if ((user & 0xff) != 0 || index >= m_list.size())
        return nullptr;
    return &m_list[index];
}

void SteamAchievement::onUserStatsReceived(const Qd::OsUserStatsReceived& e)
{
    Qd::OsOnline* online = Qd::osOnline();
    if (!isThisApplication(online, e.gameId))
        return;
    Qd::OsOnlineUserStats* stats = online->userStats();
    if (!stats || e.result != Qd::kOsResultOk)
        return;
    // Cleared only after the checks above, so an answer for another application or a failed one
    // leaves the previous list in place.
    m_list.clear();
    Qd::u32 n = stats->achievementCount();
    if (n == 0)
        return;
    for (Qd::u32 i = 0; i < kMaxAchievements; ++i) {
        if (m_list.size() == m_list.capacity())
            m_list.reserve(m_list.empty() ? 1 : m_list.capacity() * 2);
        m_list.emplace_back();
        std::string api = stats->achievementName(i);
        TrophyInfo& t = m_list.back();
        t.id = AchievementIdFromName(api);
        t.value1 = 2;
        t.value2 = 0;
        t.name = stats->achievementDisplayAttribute(api, "name");
        t.description = stats->achievementDisplayAttribute(api, "desc");
        t.secondDescription = t.description;
        bool achieved = false;
        t.unlocked = stats->getAchievement(api, achieved) && achieved ? 1 : 0;
        t.valid = 1;
        // Listeners get a copy, so what they change in it does not reach the stored entry.
        TrophyInfo copy = t;
        Raise(copy);
        // The count is asked again after each event instead of relying on n. As this test follows
        // the body, the zero case had to be handled before the loop.
        if (!(i + 1 < stats->achievementCount()))
            break;
    }
}

void SteamAchievement::ResetAll()
{
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUserStats* stats = online ? online->userStats() : nullptr;
    if (!stats)
        return;
    stats->resetAllStats(true);
    Qd::OsOnlineUtils* utils = online->utils();
    Qd::OsOnlineUser* user = online->user();
    // A successful answer is made up here, so the list is rebuilt and announced before ResetAll
    // returns. Without utils the handler's application check fails and the list stays as it was.
    Qd::OsUserStatsReceived e;
    e.gameId = utils ? utils->appId() : 0;
    e.result = Qd::kOsResultOk;
    e.userId = user ? user->id() : 0;
    onUserStatsReceived(e);
}

SteamUnlockAchievementProcess::SteamUnlockAchievementProcess(Qd::s32 id)
    : Process("SteamUnlockAchievement", true), m_id(id)
{
    if (Qd::OsOnline* online = Qd::osOnline()) {
        online->addListener(this);
        m_listening = online;
        m_listeningSerial = online->serial();
    }
}

SteamUnlockAchievementProcess::~SteamUnlockAchievementProcess()
{
    if (m_listening && m_listening == Qd::osOnline() && m_listening->serial() == m_listeningSerial)
        m_listening->removeListener(this);
}

bool SteamUnlockAchievementProcess::Update(double dt)
{
    // Step 0 has still to write, step 1 waits for the stored answer, and step 2 has received it
    // and ends the process.
    if (m_step == 2)
        return true;
    if (m_step != 0)
        return false;
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUserStats* stats = online ? online->userStats() : nullptr;
    if (!stats)
        return false;
    PlayerManager* players = PlayerManager::Existing();
    PlayerBase* active = players ? players->GetActivePlayer() : nullptr;
    if (!active || active->LoginState() == NotSignedIn) {
        SetError(-1);
        return true;
    }
    // An unlock earned before the player's statistics arrived would fail its
    // set and be lost on the backend: it waits for them, for a bounded time.
    if (!stats->statsLoaded()) {
        m_statsWait += dt;
        if (m_statsWait < kUnlockStatsWaitLimit)
            return false;
        if (SteamLogger* log = SteamLogger::Existing())
            LogLine(*log, "Achievement %n not unlocked: the statistics never arrived", m_id);
        SetError(-1);
        return true;
    }
    std::string name = AchievementName(m_id);
    // The store is requested only if the set succeeded; a failure of either ends the process with
    // -1 and keeps the layer's last write status.
    if (stats->setAchievement(name) && stats->storeStats()) {
        m_step = 1;
        return false;
    }
    m_writeStatus = online->lastWriteStatus();
    SetError(-1);
    return true;
}

void SteamUnlockAchievementProcess::onUserStatsStored(const Qd::OsUserStatsStored& e)
{
    if (!isThisApplication(Qd::osOnline(), e.gameId))
        return;
    // A missing connection is not treated as an error: the unlock then finishes like a stored one.
    if (e.result != Qd::kOsResultOk && e.result != Qd::kOsResultNoConnection)
        SetError(e.result);
    // Set after an error too, since Update ends the process only at step 2 once the write has been
    // made.
    m_step = 2;
}

} // namespace PlatformLib
