/*
 * Answers the challenges' questions about the current user, the friends' boards, the profile's
 * scores and a table's tournament. Boards go out as reference-counted copies: GetBoard takes one
 * from the free list and fills it, and its last release puts it back, so both ends of that cycle
 * share m_freeBoards and m_freeCount. Login and player events are reduced to the codes 1 to 3 on
 * one user-changed event. The destructor treats copies still held and free ones differently, since
 * a copy may outlive the services.
 */
#include "game/meta/friends_challenge.h"

#include "game/meta/user_profile.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"

#include <algorithm>

// The owner decides how a copy ends: with one it goes back to that owner's free list, without one
// it deletes itself.
class FriendsHeldBoard : public FriendBoardNode {
public:
    explicit FriendsHeldBoard(FriendsChallengeServices* owner) : owner(owner) {}

    // The last release: a pooled copy lets go of the holder's node and goes
    // back to its pool with its storage; one without a pool is freed.
    void Delete() override
    {
        held.Release();
        // GetBoard sets the flag and appends entries only when the holder has data, so whatever
        // stayed here would show up in the next reader's copy.
        hasData = false;
        data.entries.clear();
        data.ownIndex = -1;
        if (!owner) {
            delete this;
            return;
        }
        // Only the kPooledBoards copies made in the constructor have an owner, so the index stays
        // inside the array.
        owner->m_freeBoards[owner->m_freeCount++] = this;
    }

    FriendsLBInfoHolder::NodeRef held;
    FriendsChallengeServices* owner;
};

OnlineId friendsChallengeId(const PlatformLib::OnlineID& id) { return OnlineId{id.id, id.steamID}; }

FriendsChallengeServices::FriendsChallengeServices()
    : m_loginSub(this,
                 [](void* self, int index, PlatformLib::PlayerLoginState, PlatformLib::PlayerLoginState now) {
                     PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing();
                     // Logins of players other than the primary one are dropped; with no manager
                     // to ask, the event passes.
                     if (m && index != m->PrimaryIndex())
                         return;
                     if (now == PlatformLib::SignedIn)
                         static_cast<FriendsChallengeServices*>(self)->m_userChanged.Raise(1);
                     else if (now == PlatformLib::NotSignedIn)
                         static_cast<FriendsChallengeServices*>(self)->m_userChanged.Raise(2);
                 }),
      m_playerSub(this,
                  [](void* self, int, int) { static_cast<FriendsChallengeServices*>(self)->m_userChanged.Raise(3); }),
      m_services{*this, *this, *this, *this}
{
    // m_pooled keeps all copies for the destructor, while m_freeBoards lists just those nobody
    // holds.
    for (int i = 0; i < kPooledBoards; ++i) {
        m_pooled[i] = new FriendsHeldBoard(this);
        m_freeBoards[m_freeCount++] = m_pooled[i];
    }
    if (PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing()) {
        m_loginSub.Connect(m->LoginStateChanged);
        m_playerSub.Connect(m->PrimaryPlayerChanged);
    }
}

FriendsChallengeServices::~FriendsChallengeServices()
{
    m_loginSub.Disconnect();
    m_playerSub.Disconnect();
    // Copies still held free themselves at their last release.
    for (FriendsHeldBoard* b : m_pooled)
        b->owner = nullptr;
    // Held copies are not in the free list, so this deletes none that a reader still uses.
    for (int i = 0; i < m_freeCount; ++i)
        delete m_freeBoards[i];
}

OnlineId FriendsChallengeServices::CurrentUser() const
{
    const FriendsLBInfoHolder* h = FriendsLBInfoHolder::Existing();
    // The holder's player is preferred, so that the user agrees with the one its boards belong to;
    // Existing() is used because asking for the user need not create a holder.
    const FriendsPlayer p = h ? h->currentPlayer() : friendsCurrentPlayer();
    return p.signedIn ? friendsChallengeId(p.id) : OnlineId{};
}

FriendBoardRef FriendsChallengeServices::GetBoard(Qd::s32 leaderboardId, Qd::s32 maxAgeSeconds)
{
    // More copies held at once than the pool has: the extra one is freed at
    // its release.
    PlatformLib::RCOReference<FriendsHeldBoard> out(m_freeCount > 0 ? m_freeBoards[--m_freeCount]
                                                                    : new FriendsHeldBoard(nullptr));
    out->held = FriendsLBInfoHolder::Instance()->GetBoard(leaderboardId, static_cast<float>(maxAgeSeconds));
    const FriendsLBInfoHolder::FriendLBData* d = out->held->data.Get();
    if (d) {
        out->hasData = true;
        // The count is brought into range before it bounds the loop: a negative one gives no
        // entries.
        const Qd::s32 n = std::clamp<Qd::s32>(d->count, 0, FriendsLBInfoHolder::kMaxRecords);
        out->data.entries.reserve(n);
        for (Qd::s32 i = 0; i < n; ++i) {
            const FriendsLBInfoHolder::FriendLBEntry& r = d->records[i];
            ChallengeName name;
            // A longer name is cut to the capacity, and no terminator is written, so readers must
            // go by count.
            name.count = static_cast<Qd::s32>(std::min<Qd::u32>(r.nameLength, ChallengeName::capacity));
            std::copy(r.name, r.name + name.count, name.units);
            out->data.entries.push_back({friendsChallengeId(r.id), r.score, name});
        }
        // The entries keep the order of the records, so the index carries over unchanged.
        out->data.ownIndex = d->ownIndex;
    }
    // The returned reference is made before out lets go of its own, so the copy is not released in
    // between.
    return FriendBoardRef(out.Get());
}

Qd::s64 FriendsChallengeServices::TableBestScore(Qd::s32 tableId) const
{
    if (tableId < 0 || tableId >= UserProfileTablesSection::kTableCount)
        return 0;
    return userProfileSections().tables.Record(tableId).bestScore;
}

Qd::s64 FriendsChallengeServices::TournamentBonus() const { return userProfileSections().steam->tournamentBest; }

bool FriendsChallengeServices::InGameChallenges() const { return userProfileSections().arcadeFX->inGameChallenge; }

bool FriendsChallengeServices::FindCurrentTournament(Qd::s32 tableId, ChallengeTournament& out)
{
    const cTournamentInfo* t = ptsFindCurrentTournament(tableId);
    if (!t)
        return false;
    // The name is fetched again when either the record or its table id differs from the last one
    // found.
    if (t != m_namedTournament || t->TableContextID != m_namedTable) {
        m_tournamentTableName = t->GetTableName();
        m_namedTournament = t;
        m_namedTable = t->TableContextID;
    }
    out.leaderboardId = t->LargeLBID;
    // This view points into the member, so it lasts only until a call for another tournament
    // replaces the text.
    out.tableName = m_tournamentTableName.view();
    return true;
}
