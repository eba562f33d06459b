/*
 * Derives a king from the first record of the friends' super-score board. Start requests the
 * board, Update waits for its data or a newer time, and Evaluate chooses the kind, calling SetKing
 * when there is somebody to name. Between fetches, OfferOwnScore can put the player's fresh score
 * in, and RefreshIfOld asks for a newer board. Changes of what is known raise changeCounter, so a
 * reader can compare it with the value it last saw.
 */
#include "game/meta/friends_king.h"

#include <algorithm>

using PlatformLib::OnlineID;
using King = DevezezKingInfoHolder;

King::DevezezKingInfoHolder()
    : Service("DevezezKingInfoHolder"), kingId(friendsNoPlayer()), playerId(friendsNoPlayer()),
      previousKingId(friendsNoPlayer()), previousPlayerId(friendsNoPlayer()),
      m_loginSub(this, friendsPrimaryLoginChanged<King>),
      m_playerSub(this, [](void* self, int, int) { static_cast<King*>(self)->OnPlayerChanged(1); })
{
    friendsFollowPlayers(m_loginSub, m_playerSub);
}

King::~DevezezKingInfoHolder()
{
    m_loginSub.Disconnect();
    m_playerSub.Disconnect();
    node = nullptr;
}

FriendsPlayer King::player() const
{
    // A source that was set wins, then the holder's player, then a direct query.
    if (m_playerSource)
        return m_playerSource();
    const FriendsLBInfoHolder* h = FriendsLBInfoHolder::Existing();
    return h ? h->currentPlayer() : friendsCurrentPlayer();
}

bool King::Init(double)
{
    Start();
    return true;
}

void King::Start()
{
    const FriendsPlayer p = player();
    if (!p.signedIn) {
        StopWatching();
        return;
    }
    if (p.onlineRestricted) {
        ++changeCounter;
        kind = OnlineRestrictedKind;
        state = Restricted;
        return;
    }
    // Another player must not inherit the old king, so everything is dropped first; the id is set
    // afterwards because StopWatching resets it.
    if (!friendsSameId(p.id, playerId)) {
        StopWatching();
        playerId = p.id;
    }
    ++changeCounter;
    kind = Loading;
    node = FriendsLBInfoHolder::Instance()->GetBoard(kBoard, FriendsLBInfoHolder::kRefreshAge);
    state = Waiting;
}

void King::StopWatching()
{
    state = Stopped;
    // The pair is saved before it is cleared, and only if a king was known, so stopping while
    // loading keeps the earlier pair.
    if (kind == FriendKing || kind == PlayerKing) {
        previousKingId = kingId;
        previousPlayerId = playerId;
    }
    kind = Off;
    kingId = friendsNoPlayer();
    playerId = friendsNoPlayer();
    ++changeCounter;
    node = nullptr;
}

void King::OnLoginStateChanged(Qd::s32 k)
{
    // Codes 1 and 3 start over from nothing, 2 only stops, and other codes are ignored.
    if (k == 1 || k == 3) {
        StopWatching();
        Start();
    } else if (k == 2) {
        StopWatching();
    }
}

void King::OnPlayerChanged(Qd::s32) { Start(); }

bool King::Update(double)
{
    switch (state) {
    case Waiting:
        if (node && node->data) {
            Evaluate(node.Get());
            state = Watching;
        }
        break;
    case Watching:
    case Refreshing:
        // A newer time without data still moves dataTime on and ends a refresh, leaving the last
        // king in place.
        if (node && node->time > dataTime) {
            if (node->data)
                Evaluate(node.Get());
            dataTime = node->time;
            if (state == Refreshing)
                state = Watching;
        }
        break;
    default:
        break;
    }
    return false;
}

void King::Evaluate(FriendsLBInfoHolder::FriendLBNode* n)
{
    if (!n || !n->data)
        return;
    const FriendsLBInfoHolder::FriendLBData& d = *n->data;
    if (d.count <= 0) {
        kind = NoKing;
    } else if (d.count == 1 && friendsSameId(d.records[0].id, playerId)) {
        kind = PlayerAlone;
    } else {
        const FriendsLBInfoHolder::FriendLBEntry& best = d.records[0];
        SetKing(best.id, best.name, best.nameLength, best.score);
    }
    ++changeCounter;
    dataTime = n->time;
}

void King::SetKing(const OnlineID& id, const Qd::u16* name, Qd::u32 nameLength, Qd::s64 score)
{
    // The division drops the fraction: 999999 gives 0 and no king, 1000000 gives 1 and qualifies.
    if (score / kKingScore < 1) {
        kind = NoKing;
        return;
    }
    // This reads the kind before it is replaced below. Setting the same king again makes
    // previousKingId equal to kingId.
    if (kind == FriendKing || kind == PlayerKing)
        previousKingId = kingId;
    kingId = id;
    kingNameLength = std::min<Qd::u32>(nameLength, FriendsLBInfoHolder::FriendLBEntry::kNameUnits);
    std::copy(name, name + kingNameLength, kingName);
    // Clearing the rest removes the units of a longer name stored before.
    std::fill(kingName + kingNameLength, kingName + FriendsLBInfoHolder::FriendLBEntry::kNameUnits, Qd::u16(0));
    kingScore = score;
    kind = friendsSameId(kingId, playerId) ? PlayerKing : FriendKing;
}

void King::RefreshIfOld()
{
    if (!node || state != Watching)
        return;
    FriendsLBInfoHolder* h = FriendsLBInfoHolder::Instance();
    if (h->now() > node->time + FriendsLBInfoHolder::kRefreshAge) {
        // Update leaves Refreshing only at a time later than this one, so the old board cannot end
        // the refresh.
        dataTime = node->time;
        state = Refreshing;
        node = h->GetBoard(kBoard, FriendsLBInfoHolder::kRefreshAge);
    }
}

void King::OfferOwnScore(Qd::s64 score)
{
    const FriendsPlayer p = player();
    const Qd::u16* name = reinterpret_cast<const Qd::u16*>(p.name.data());
    const Qd::u32 n = static_cast<Qd::u32>(std::min<size_t>(p.name.size(), FriendsLBInfoHolder::FriendLBEntry::kNameUnits));
    // SetKing applies its own minimum, so a score below a million leaves NoKing as it is.
    if (kind == NoKing)
        SetKing(playerId, name, n, score);
    else if (kind == FriendKing && static_cast<Qd::u64>(kingScore) < static_cast<Qd::u64>(score))
        SetKing(playerId, name, n, score);
    else if (kind == PlayerKing)
        kingScore = score;
    ++changeCounter;
}
