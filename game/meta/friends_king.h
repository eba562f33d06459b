// The king among the signed-in player's friends: the best of the super-score
// board (board 1), condensed into what the king pane shows. Main thread only.
#pragma once
#include "game/meta/friends_boards.h"

// The state says what Update is waiting for and the kind says what is known; they move separately,
// so a refresh keeps the last kind on show.
class DevezezKingInfoHolder : public PlatformLib::Service, public PlatformLib::Singleton<DevezezKingInfoHolder> {
public:
    static constexpr Qd::s32 kBoard = 1;
    // The least score that makes a king.
    static constexpr Qd::s64 kKingScore = 1000000;
    enum State : Qd::u8 { Stopped = 0, Waiting = 1, Watching = 2, Restricted = 3, Refreshing = 255 };
    enum Kind : Qd::s32 { Off = 0, OnlineRestrictedKind = 1, Loading = 2, NoKing = 3, PlayerAlone = 4, FriendKing = 5, PlayerKing = 6 };

    DevezezKingInfoHolder();
    ~DevezezKingInfoHolder() override;
    void Delete() override { delete this; }

    bool Init(double dt) override;
    bool Update(double dt) override;

    void Start();
    void Stop();
    void OnLoginStateChanged(Qd::s32 kind);
    void OnPlayerChanged(Qd::s32 value);
    void RefreshIfOld();
    void OfferOwnScore(Qd::s64 score);

    // The player source; the default reads the player manager.
    void setPlayerSource(FriendsLBInfoHolder::PlayerSource source) { m_playerSource = std::move(source); }

    Qd::s32 changeCounter = 0;
    State state = Stopped;
    // Holds a Kind value.
    Qd::s32 kind = Off;
    // The time of the node last taken in; Update evaluates again only when the node's time is
    // later.
    float dataTime = 0.0f;
    Qd::s64 kingScore = 0;
    // The valid units of kingName. A name that fills the array has no terminating zero.
    Qd::u32 kingNameLength = 0;
    Qd::u16 kingName[FriendsLBInfoHolder::FriendLBEntry::kNameUnits] = {};
    // Describes the king only while kind is FriendKing or PlayerKing; NoKing can leave an earlier
    // id here.
    PlatformLib::OnlineID kingId;
    PlatformLib::OnlineID playerId;
    PlatformLib::OnlineID previousKingId;
    PlatformLib::OnlineID previousPlayerId;
    // Null after StopWatching, and replaced by the result of each board request.
    FriendsLBInfoHolder::NodeRef node;

private:
    void Evaluate(FriendsLBInfoHolder::FriendLBNode* n);
    void SetKing(const PlatformLib::OnlineID& id, const Qd::u16* name, Qd::u32 nameLength, Qd::s64 score);
    FriendsPlayer player() const;

    FriendsLBInfoHolder::PlayerSource m_playerSource;
    PlatformLib::EventSubscriber<int, PlatformLib::PlayerLoginState, PlatformLib::PlayerLoginState> m_loginSub;
    PlatformLib::EventSubscriber<int, int> m_playerSub;
};
