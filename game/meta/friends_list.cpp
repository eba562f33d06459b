/*
 * Keeps the friends sorted by id, each with a value. Update starts a fetch once the online service
 * works, takes the ids when it finishes, then rests until an unknown friend's value is set or a
 * friend is removed, which asks for a refetch. TakeFriendList moves known values into the new list
 * and raises the version. Ids are copied out only after a first list has been taken.
 */
#include "game/meta/friends_list.h"

#include <algorithm>

using PlatformLib::OnlineID;

namespace {
// Ascending by the low half of the first word, as a signed difference.
bool friendBefore(const FriendsHandler::Friend& a, const FriendsHandler::Friend& b)
{
    // The subtraction wraps, so ids are ordered by distance: 0xFFFFFFFE minus 5 gives -7 and sorts
    // before 5.
    const Qd::s32 d = static_cast<Qd::s32>(static_cast<Qd::u32>(a.id.id) - static_cast<Qd::u32>(b.id.id));
    return d < 0;
}
} // namespace

FriendsHandler::FriendsHandler() : Service("FriendsHandler"), m_online(PlatformLib::SteamOnline::Instance()) {}

FriendsHandler::~FriendsHandler()
{
    m_online = nullptr;
    m_fetch = nullptr;
}

void FriendsHandler::startFetch()
{
    m_fetch = PlatformLib::RCOReference<PlatformLib::FriendsProcessBase>(new PlatformLib::SteamFriendsProcess());
    m_state = Fetching;
}

bool FriendsHandler::Update(double)
{
    switch (m_state) {
    case WaitingForOnline:
        if (m_online && m_online->GetState() == PlatformLib::Process::StateWorking)
            startFetch();
        break;
    case Fetching:
        if (m_fetch && m_fetch->GetState() >= PlatformLib::Process::StateFinished) {
            // A failed fetch leaves the old list, its values and its version untouched.
            if (!m_fetch->Failed())
                TakeFriendList(m_fetch->friends);
            m_fetch = nullptr;
            m_state = Idle;
        } else if (!m_fetch) {
            m_state = Idle;
        }
        break;
    case Idle:
        break;
    case RefetchRequested:
        // A fetch still running is waited for, but its ids are not taken: the state is no longer
        // Fetching, and a new fetch replaces it.
        if (!m_fetch || m_fetch->GetState() >= PlatformLib::Process::StateFinished)
            startFetch();
        break;
    }
    return false;
}

Qd::s32 FriendsHandler::FindFriend(const OnlineID& id) const
{
    // Only the first word of the id is compared. The scan is linear and returns the first match.
    for (size_t i = 0; i < m_friends.size(); ++i)
        if (m_friends[i].id.id == id.id)
            return static_cast<Qd::s32>(i);
    return -1;
}

Qd::s32 FriendsHandler::GetFriendValue(const OnlineID& id) const
{
    const Qd::s32 i = FindFriend(id);
    // An unknown friend and a stored 0 give the same answer.
    return i < 0 ? 0 : m_friends[i].value;
}

void FriendsHandler::SetFriendValue(const OnlineID& id, Qd::s32 value)
{
    // Counts calls, even those that store the value already there.
    ++m_valueChanges;
    const Qd::s32 i = FindFriend(id);
    if (i >= 0) {
        m_friends[i].value = value;
        return;
    }
    // The unknown friend is listed at once so that the value has a place; it survives the refetch
    // only if the fetched ids include this one.
    m_state = RefetchRequested;
    m_friends.push_back(Friend{id, value});
    sortFriends();
}

void FriendsHandler::RemoveFriend(const OnlineID& id)
{
    const Qd::s32 i = FindFriend(id);
    if (i >= 0)
        m_friends.erase(m_friends.begin() + i);
    // The refetch is requested even when the id was not in the list.
    m_state = RefetchRequested;
}

void FriendsHandler::TakeFriendList(const std::vector<OnlineID>& ids)
{
    std::vector<Friend> list;
    const size_t n = std::min<size_t>(ids.size(), kMaxFriends);
    list.reserve(n);
    // The values are read from the old list, so it must stay until the loop ends: with A at 7, the
    // ids A and B give 7 and 0.
    for (size_t i = 0; i < n; ++i)
        list.push_back(Friend{ids[i], GetFriendValue(ids[i])});
    m_friends = std::move(list);
    sortFriends();
    ++m_listVersion;
    m_listValid = true;
}

// Friends with equal low halves keep the order they had.
void FriendsHandler::sortFriends() { std::stable_sort(m_friends.begin(), m_friends.end(), friendBefore); }

Qd::s32 friendsCopyFriendIds(const FriendsHandler* handler, std::vector<OnlineID>& destination)
{
    destination.clear();
    if (!handler || !handler->listValid())
        return 0;
    for (const FriendsHandler::Friend& f : handler->friends()) {
        if (static_cast<Qd::s32>(destination.size()) >= FriendsHandler::kMaxCopied)
            break;
        destination.push_back(f.id);
    }
    return static_cast<Qd::s32>(destination.size());
}
