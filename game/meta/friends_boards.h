// The friends' leaderboards: per board the signed-in player's friends who
// have a score on it plus the player's own best, best first. The holder
// keeps one node per board the game looks at, fetches the boards one at a
// time in the background, refreshes held boards older than their age and
// merges a fresh own score at once. Main thread only.
#pragma once
#include "engine/core/types.h"
#include "platform/event.h"
#include "platform/online_players.h"
#include "platform/ref_counted.h"
#include "platform/scoreboard.h"
#include "platform/service.h"
#include "platform/singleton.h"

#include <functional>
#include <vector>

class FriendsHandler;

// The value with all bits set: no player.
PlatformLib::OnlineID friendsNoPlayer();
// Ids are compared by their first word.
inline bool friendsSameId(const PlatformLib::OnlineID& a, const PlatformLib::OnlineID& b) { return a.id == b.id; }

// The primary player's sign-in changes, as the holders take them: kind 1
// signed in, 2 signed out; other players' changes are not theirs.
template <class Holder>
void friendsPrimaryLoginChanged(void* self, int index, PlatformLib::PlayerLoginState,
                                PlatformLib::PlayerLoginState now)
{
    PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing();
    if (m && index != m->PrimaryIndex())
        return;
    if (now == PlatformLib::SignedIn)
        static_cast<Holder*>(self)->OnLoginStateChanged(1);
    else if (now == PlatformLib::NotSignedIn)
        static_cast<Holder*>(self)->OnLoginStateChanged(2);
}

// Connects a holder's two subscriptions to the player manager, when there
// is one.
template <class LoginSub, class PlayerSub> void friendsFollowPlayers(LoginSub& login, PlayerSub& player)
{
    if (PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing()) {
        login.Disconnect();
        login.Connect(m->LoginStateChanged);
        player.Disconnect();
        player.Connect(m->PrimaryPlayerChanged);
    }
}

// The signed-in player, as the friends' parts see it.
struct FriendsPlayer {
    bool signedIn = false;
    bool onlineRestricted = false;
    PlatformLib::OnlineID id;
    std::u16string name;
};
// The primary player of the player manager (not signed in when none).
FriendsPlayer friendsCurrentPlayer();

class FriendsLBInfoHolder;

class FriendsLBInfoHolder : public PlatformLib::Service, public PlatformLib::Singleton<FriendsLBInfoHolder> {
public:
    static constexpr Qd::s32 kMaxRecords = 101;
    static constexpr float kRefreshAge = 300.0f;
    static constexpr Qd::s32 kFailureCooldown = 300;
    enum State : Qd::u8 { Stopped = 0, Running = 1, OnlineRestricted = 2 };
    enum FetchStep : Qd::u8 { FetchIdle = 0, FetchRunning = 1, FetchCooling = 2 };

    // One player on a friends' board.
    struct FriendLBEntry {
        static constexpr Qd::u32 kNameUnits = 32;
        PlatformLib::OnlineID id;
        Qd::s64 score = 0;
        Qd::s32 rank = 0; // the board's global rank; 0 for a record made here
        Qd::u32 nameLength = 0;
        Qd::u16 name[kNameUnits] = {};
    };

    class FriendLBData : public PlatformLib::ReferenceCountedObject {
    public:
        explicit FriendLBData(Qd::s32 boardId);
        virtual void FillFromFriends(const FriendsHandler* handler, const PlatformLib::OnlineID& ownId);
        virtual void Fill(const PlatformLib::ScoreboardCache* results, const PlatformLib::OnlineID& ownId,
                          bool keepFetchedOrder);
        virtual bool MergeScore(Qd::s64 score, const PlatformLib::OnlineID& id, bool noSort);
        Qd::s32 FindEntry(const PlatformLib::OnlineID& id) const;
        bool MergeLocalBest(const PlatformLib::OnlineID& ownId);

        FriendLBEntry records[kMaxRecords];
        Qd::s32 count = 0;
        Qd::s32 ownIndex = -1;
        Qd::s32 boardId = 0;

    protected:
        void sortRecords(const PlatformLib::OnlineID& ownId);
    };

    class FriendLBNode : public PlatformLib::ReferenceCountedObject {
    public:
        void Clear();
        float time = 0.0f;
        Qd::s32 boardId = 0;
        PlatformLib::RCOReference<FriendLBData> data;
    };
    using NodeRef = PlatformLib::RCOReference<FriendLBNode>;

    // Starts a friends' score fetch of a board (added to the process
    // manager); the program's default asks the leaderboard service.
    using FetchFactory = std::function<PlatformLib::RCOReference<PlatformLib::GetScoreProcess>(Qd::s32 boardId)>;
    // The signed-in player; the default reads the player manager.
    using PlayerSource = std::function<FriendsPlayer()>;

    FriendsLBInfoHolder();
    ~FriendsLBInfoHolder() override;
    void Delete() override { delete this; }

    bool Init(double dt) override;
    bool Update(double dt) override;

    NodeRef GetBoard(Qd::s32 boardId, float maxAge);
    void Start();
    // Drops every board's data and the queue (not the Process's stop).
    void StopFetching();
    void OnLoginStateChanged(Qd::s32 kind);
    void OnPlayerChanged(Qd::s32 value);
    // Friends' results fetched by another process (kind 2: friends' scores).
    void OnScoresFetched(const PlatformLib::Process* sender, Qd::s32 boardId, Qd::u8 kind,
                         const PlatformLib::ScoreboardCache* results);
    void OfferOwnScore(Qd::s32 boardId, Qd::s64 score);
    void RequestAllTables(Qd::s32 skipIndex);

    Qd::s32 FindNode(Qd::s32 boardId) const;
    Qd::s32 QueueBoard(Qd::s32 boardId);
    Qd::s32 FindQueued(Qd::s32 boardId) const;
    bool IsBoardBusy(Qd::s32 boardId) const;
    void QueueHeldBoards();

    void setFetchFactory(FetchFactory factory) { m_fetchFactory = std::move(factory); }
    void setPlayerSource(PlayerSource source) { m_playerSource = std::move(source); }
    // The engine clock in seconds; tests move it.
    void setClock(std::function<float()> clock) { m_clock = std::move(clock); }
    float now() const;
    // The signed-in player through the player source.
    FriendsPlayer currentPlayer() const { return m_playerSource ? m_playerSource() : friendsCurrentPlayer(); }

    State state() const { return m_state; }
    FetchStep fetchStep() const { return m_step; }
    Qd::s32 cooldown() const { return m_cooldown; }
    const PlatformLib::OnlineID& playerId() const { return m_playerId; }
    const std::vector<NodeRef>& nodes() const { return m_nodes; }
    const std::vector<Qd::s32>& queue() const { return m_queue; }
    PlatformLib::GetScoreProcess* currentFetch() const { return m_fetch.Get(); }
    static bool allTablesRequested() { return s_allTablesRequested; }

    PlatformLib::Event<Qd::s32> boardChanged;

private:
    void stepFetch();
    void startFetch(Qd::s32 boardId);
    bool running() const;
    FriendLBNode* GetFetchedNode();
    void TakeResults(const PlatformLib::ScoreboardCache* results, Qd::s32 boardId);
    void fillNode(Qd::s32 index, const PlatformLib::ScoreboardCache* results);

    State m_state = Stopped;
    FetchStep m_step = FetchIdle;
    Qd::s32 m_cooldown = 0;
    Qd::s32 m_seenFriendsVersion = 0;
    PlatformLib::RCOReference<PlatformLib::GetScoreProcess> m_fetch;
    PlatformLib::RCOReference<FriendsHandler> m_friends;
    PlatformLib::OnlineID m_playerId;
    std::vector<NodeRef> m_nodes;
    std::vector<Qd::s32> m_queue;
    FetchFactory m_fetchFactory;
    PlayerSource m_playerSource;
    std::function<float()> m_clock;
    PlatformLib::EventSubscriber<int, PlatformLib::PlayerLoginState, PlatformLib::PlayerLoginState> m_loginSub;
    PlatformLib::EventSubscriber<int, int> m_playerSub;
    inline static bool s_allTablesRequested = false;
};

// Merges the end of a game's score into the board at once.
void friendsOfferOwnScore(Qd::s32 boardId, Qd::s64 score);
// The player's own entry in fetched results: raises the table's best, lets
// the score list drop a confirmed entry, asks for every other table once.
void friendsNoteOwnOnlineScore(const PlatformLib::ScoreboardCache* results, Qd::s32 boardId, Qd::s32 entryIndex);
// Board order: higher score first, then lower rank.
bool friendsBoardBefore(const FriendsLBInfoHolder::FriendLBEntry& a, const FriendsLBInfoHolder::FriendLBEntry& b);
