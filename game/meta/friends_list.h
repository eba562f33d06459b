// The signed-in player's friends list: fetched once in the background as
// soon as the online service runs, each friend with a value kept across
// refetches. The friends' boards watch the list's version. Main thread only.
#pragma once
#include "engine/core/types.h"
#include "platform/online_players.h"
#include "platform/service.h"
#include "platform/singleton.h"

#include <vector>

class FriendsHandler : public PlatformLib::Service, public PlatformLib::Singleton<FriendsHandler> {
public:
    static constexpr Qd::s32 kMaxFriends = 100;
    // friendsCopyFriendIds copies at most this many ids.
    static constexpr Qd::s32 kMaxCopied = 101;
    enum State : Qd::u8 { WaitingForOnline = 0, Fetching = 1, Idle = 2, RefetchRequested = 3 };

    struct Friend {
        PlatformLib::OnlineID id;
        Qd::s32 value = 0;
    };

    FriendsHandler();
    ~FriendsHandler() override;
    void Delete() override { delete this; }

    bool Update(double dt) override;

    Qd::s32 FindFriend(const PlatformLib::OnlineID& id) const;
    Qd::s32 GetFriendValue(const PlatformLib::OnlineID& id) const;
    void SetFriendValue(const PlatformLib::OnlineID& id, Qd::s32 value);
    void RemoveFriend(const PlatformLib::OnlineID& id);
    // Builds the list from a finished fetch's ids (at most 100, in order).
    void TakeFriendList(const std::vector<PlatformLib::OnlineID>& ids);

    State state() const { return m_state; }
    bool listValid() const { return m_listValid; }
    Qd::s32 listVersion() const { return m_listVersion; }
    Qd::s32 valueChanges() const { return m_valueChanges; }
    const std::vector<Friend>& friends() const { return m_friends; }
    PlatformLib::FriendsProcessBase* currentFetch() const { return m_fetch.Get(); }

private:
    void sortFriends();
    void startFetch();

    State m_state = WaitingForOnline;
    bool m_listValid = false;
    Qd::s32 m_listVersion = 0;
    Qd::s32 m_valueChanges = 0;
    PlatformLib::RCOReference<PlatformLib::FriendsProcessBase> m_fetch;
    PlatformLib::RCOReference<PlatformLib::SteamOnline> m_online;
    std::vector<Friend> m_friends;
};

// The ids of the list in order (at most 101) when it is valid; their number,
// 0 when the list has not been fetched.
Qd::s32 friendsCopyFriendIds(const FriendsHandler* handler, std::vector<PlatformLib::OnlineID>& destination);
