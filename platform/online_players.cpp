/*
 * Follows the local players' sign-in by polling the online layer, and fetches the friends list on
 * a job. The manager updates its players, and each player compares its state before and after a
 * step and raises the change through the manager. The friends process starts a job, waits for it
 * to finish and then copies its list.
 */
#include "platform/online_players.h"
#include "os/online/online.h"
#include "platform/data_buffer.h"

namespace PlatformLib {

void OnlineID::Write(WriteBuffer& out) const { out.WriteU64(id); }

bool OnlineID::Read(BufferReader& in)
{
    // Measured before the read, which moves the position. Both halves are overwritten even when
    // fewer than 8 bytes were left, so the caller must check the result.
    bool whole = in.Remaining() >= 8;
    Qd::u64 v = in.ReadU64();
    id = v;
    steamID = v;
    return whole;
}

const char* PlayerLoginStateTextKey(PlayerLoginState state)
{
    switch (state) {
    case NotSignedIn: return "NOT_SIGNED_IN";
    case SigningIn: return "SIGNINGIN";
    default: return nullptr;
    }
}

void SteamPlayer::refreshName(Qd::OsOnline* online)
{
    // A name that was not known yet at sign-in is taken when it arrives.
    if (!m_name.empty())
        return;
    if (Qd::OsOnlineFriends* friends = online ? online->friends() : nullptr)
        m_name = friends->personaName();
}

void SteamPlayer::Update(double)
{
    // Slots 1 to 3 never follow the online user and stay NotSignedIn; slot 0 stands for that user.
    if (m_index > 0)
        return;
    PlayerLoginState previous = m_state;
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUser* user = online ? online->user() : nullptr;
    switch (m_state) {
    case NotSignedIn: {
        // Repeated at each update until sign-in starts; after the first time SetActivePlayer
        // returns early because the index is unchanged.
        PlayerManager::Instance()->SetActivePlayer(m_index);
        Qd::OsOnlineFriends* friends = online ? online->friends() : nullptr;
        if (user && friends) {
            m_id = OnlineID(user->id());
            m_hasId = true;
            m_name = friends->personaName();
            // A user who is already logged on still passes through SigningIn, so listeners see 0
            // to 1 on one update and 1 to 2 on a later one.
            m_state = SigningIn;
        }
        break;
    }
    case SigningIn:
        refreshName(online);
        if (user && user->loggedOn())
            m_state = SignedIn;
        break;
    case SignedIn:
        refreshName(online);
        // A lost connection leads back to SigningIn, not NotSignedIn, so the identity and name
        // taken earlier stay available.
        if (!user || !user->loggedOn())
            m_state = SigningIn;
        break;
    }
    // Raised after the switch, so a listener that asks the manager already sees the new state, id
    // and name.
    if (m_state != previous)
        PlayerManager::Instance()->LoginStateChanged.Raise(m_index, previous, m_state);
}

PlayerManager::PlayerManager() : Service("Player Manager") { SetFrameDivider(6); }

bool PlayerManager::Init(double)
{
    for (Qd::s32 i = 0; i < kPlayerCount; ++i)
        m_players[i].Reset(i);
    return true;
}

bool PlayerManager::Update(double dt)
{
    for (SteamPlayer& p : m_players)
        p.Update(dt);
    return false;
}

bool PlayerManager::UpdateStopping(double)
{
    for (SteamPlayer& p : m_players)
        p.Shutdown();
    return true;
}

PlayerBase* PlayerManager::GetPlayer(Qd::s32 index)
{
    return index >= 0 && index < kPlayerCount ? &m_players[index] : nullptr;
}

void PlayerManager::SetActivePlayer(Qd::s32 index)
{
    if (index == m_active)
        return;
    m_active = index;
    ActivePlayerChanged.Raise(m_primary, index);
    // The first player to become active also becomes primary: from -1, SetActivePlayer(0) raises
    // PrimaryPlayerChanged(-1, 0). Later changes of the active player leave a primary that is
    // already set alone.
    if (m_primary < 0 && m_primary != m_active) {
        Qd::s32 old = m_primary;
        m_primary = m_active;
        PrimaryPlayerChanged.Raise(old, m_primary);
    }
}

void PlayerManager::SetPrimaryPlayer(Qd::s32 index)
{
    if (index == m_primary)
        return;
    Qd::s32 old = m_primary;
    m_primary = index;
    PrimaryPlayerChanged.Raise(old, index);
}

Qd::s32 PlayerManager::FindFirstAvailablePlayer()
{
    for (Qd::s32 i = 0; i < kPlayerCount; ++i)
        if (m_players[i].IsAvailable())
            return i;
    return -1;
}

Qd::s32 PlayerManager::FindFirstSignedInPlayer() const
{
    for (Qd::s32 i = 0; i < kPlayerCount; ++i)
        if (m_players[i].LoginState() == SignedIn)
            return i;
    return -1;
}

Qd::s32 PlayerManager::FindPlayerByOnlineID(const OnlineID& id) const
{
    for (Qd::s32 i = 0; i < kPlayerCount; ++i) {
        // Null for a slot that has no identity yet, so searching for id 0 does not match an empty
        // slot.
        const OnlineID* own = m_players[i].GetOnlineID();
        if (own && own->id == id.id)
            return i;
    }
    return -1;
}

OnlineBase::OnlineBase() : Service("Online") { SetFrameDivider(6); }

FriendsJobBase::FriendsJobBase(Qd::s32 parameter) : Job("FriendsJob"), m_parameter(parameter) { SetPriority(5); }

void SteamFriendsJob::Run()
{
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineFriends* f = online ? online->friends() : nullptr;
    if (!f)
        return;
    Qd::s32 n = f->friendCount();
    // The loop below reads a friend before it checks the count, so an empty list has to leave
    // here.
    if (n <= 0)
        return;
    // The count is asked again after every friend: the list may change while
    // it is read. The bound keeps a list that keeps growing from holding the
    // worker for ever.
    constexpr Qd::s32 kMaxFriends = 65536;
    for (Qd::s32 i = 0; i < kMaxFriends; ++i) {
        friends.push_back(OnlineID(f->friendByIndex(i)));
        if (!(i + 1 < f->friendCount()))
            break;
    }
}

FriendsProcessBase::FriendsProcessBase() : Process("Friends", true) {}

bool FriendsProcessBase::Init(double)
{
    m_job = CreateJob();
    if (m_job)
        m_job->Start("");
    return true;
}

bool FriendsProcessBase::Update(double)
{
    if (m_job && !m_job->IsFinished())
        return false;
    // Copied only after the job has finished, because the worker fills the list without a lock.
    // With no job the process ends at once and the list stays as it was.
    if (m_job)
        friends = m_job->friends;
    return true;
}

bool FriendsProcessBase::UpdateStopping(double)
{
    if (m_job)
        m_job->Cancel();
    return true;
}

RCOReference<FriendsJobBase> SteamFriendsProcess::CreateJob() { return RCOReference<FriendsJobBase>(new SteamFriendsJob(m_parameter)); }

} // namespace PlatformLib
