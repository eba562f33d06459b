/*
 * Keeps the friends' leaderboards current in the background. GetBoard returns a counted node at
 * once and queues its board when the data is missing or old. Update then drives one fetch at a
 * time through idle, running and cooling steps, and fillNode writes the page into the node and
 * raises boardChanged. Pages fetched by other processes and fresh own scores land in the same
 * nodes. A node's reference count tells whether anyone outside holds the board, which decides what
 * is refreshed; sign-in changes stop or restart the whole.
 */
#include "game/meta/friends_boards.h"

#include "engine/core/clock.h"
#include "engine/core/string.h"
#include "game/meta/friends_list.h"
#include "game/meta/score_fetches.h"
#include "game/meta/user_profile.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>

using PlatformLib::OnlineID;
using PlatformLib::RCOReference;
using PlatformLib::ScoreboardCache;
using Holder = FriendsLBInfoHolder;

PlatformLib::OnlineID friendsNoPlayer()
{
    OnlineID id;
    id.id = ~Qd::u64(0);
    id.steamID = ~Qd::u64(0);
    return id;
}

// A record made here has rank 0, so it wins a tie: at 5,000 points each, rank 0 stands before a
// fetched rank 12.
bool friendsBoardBefore(const FriendsLBInfoHolder::FriendLBEntry& a, const FriendsLBInfoHolder::FriendLBEntry& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return a.rank < b.rank;
}

// Without a manager, a primary player, a sign-in or an id the default comes back, which reads as
// not signed in. onlineRestricted keeps its default of false here.
FriendsPlayer friendsCurrentPlayer()
{
    FriendsPlayer p;
    PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing();
    if (!m || m->PrimaryIndex() < 0)
        return p;
    PlatformLib::PlayerBase* player = m->GetPrimaryPlayer();
    if (!player || player->LoginState() != PlatformLib::SignedIn || !player->GetOnlineID())
        return p;
    p.signedIn = true;
    p.id = *player->GetOnlineID();
    Qd::Utf8DecodeBuffer units;
    const std::string& name = player->Name();
    Qd::qdUtf8DecodeToBuffer(name.data(), static_cast<Qd::s32>(std::min<size_t>(name.size(), 256)), units);
    p.name.assign(units.units, units.units + std::min<Qd::u32>(units.count, FriendsLBInfoHolder::FriendLBEntry::kNameUnits));
    return p;
}

namespace {

// The player as the holder sees it (tests give the holder their own).
FriendsPlayer signedInPlayer()
{
    const FriendsLBInfoHolder* h = FriendsLBInfoHolder::Existing();
    return h ? h->currentPlayer() : friendsCurrentPlayer();
}

void setName(FriendsLBInfoHolder::FriendLBEntry& e, const Qd::u16* units, size_t n)
{
    e.nameLength = static_cast<Qd::u32>(std::min<size_t>(n, FriendsLBInfoHolder::FriendLBEntry::kNameUnits));
    std::copy(units, units + e.nameLength, e.name);
    // Entries are reused from fill to fill, so the tail is zeroed to clear a longer earlier name.
    // A name of 32 units has no closing zero; readers need nameLength.
    std::fill(e.name + e.nameLength, e.name + FriendsLBInfoHolder::FriendLBEntry::kNameUnits, Qd::u16(0));
}

void decodeName(FriendsLBInfoHolder::FriendLBEntry& e, const std::string& utf8)
{
    Qd::Utf8DecodeBuffer units;
    // 32 units take at most 128 bytes; more input adds nothing kept.
    Qd::qdUtf8DecodeToBuffer(utf8.data(), static_cast<Qd::s32>(std::min<size_t>(utf8.size(), 256)), units);
    setName(e, units.units, units.count);
}

} // namespace

// ---- FriendLBData

Holder::FriendLBData::FriendLBData(Qd::s32 board) : boardId(board) {}

Qd::s32 Holder::FriendLBData::FindEntry(const OnlineID& id) const
{
    for (Qd::s32 i = 0; i < count; ++i)
        if (friendsSameId(records[i].id, id))
            return i;
    return -1;
}

void Holder::FriendLBData::sortRecords(const OnlineID& ownId)
{
    if (count > 1)
        std::stable_sort(records, records + count, friendsBoardBefore);
    // Sorting moves the entries, so the own index is searched for again.
    ownIndex = FindEntry(ownId);
}

void Holder::FriendLBData::Fill(const ScoreboardCache* results, const OnlineID& ownId, bool keepFetchedOrder)
{
    count = 0;
    ownIndex = -1;
    // Null results make an empty board, which can still gain the local best below; a page of 150
    // entries is cut to 101.
    const Qd::u32 n = results ? std::min<Qd::u32>(results->Count(), kMaxRecords) : 0;
    for (Qd::u32 i = 0; i < n; ++i) {
        const PlatformLib::ScoreboardCacheEntry& src = results->Entry(i);
        FriendsLBInfoHolder::FriendLBEntry& e = records[count];
        e.id.id = src.id;
        e.id.steamID = src.steamId;
        // The fetched rank is 64 bits wide and is clamped, not truncated: 3,000,000,000 becomes
        // 2,147,483,647 instead of wrapping to a negative rank that would sort first in a tie.
        e.rank = static_cast<Qd::s32>(std::clamp<Qd::s64>(src.rank, INT32_MIN, INT32_MAX));
        e.score = src.score;
        decodeName(e, src.name);
        if (friendsSameId(e.id, ownId)) {
            if (ownIndex < 0)
                ownIndex = count;
            // Runs before MergeLocalBest, so the merge sees the score list after this online score
            // has been checked against it.
            friendsNoteOwnOnlineScore(results, boardId, count);
        }
        ++count;
    }
    // A merged score can break the fetched order, so it forces a sort even with keepFetchedOrder.
    // With 4,000 online and 5,000 in the score list, the own entry becomes 5,000 and may move up.
    const bool merged = MergeLocalBest(ownId);
    if (merged || !keepFetchedOrder)
        sortRecords(ownId);
}

void Holder::FriendLBData::FillFromFriends(const FriendsHandler* handler, const OnlineID& ownId)
{
    count = 0;
    ownIndex = -1;
    std::vector<OnlineID> ids;
    friendsCopyFriendIds(handler, ids);
    for (const OnlineID& id : ids) {
        if (count >= kMaxRecords)
            break;
        records[count] = FriendsLBInfoHolder::FriendLBEntry{};
        records[count].id = id;
        ++count;
    }
    ownIndex = FindEntry(ownId);
    if (MergeLocalBest(ownId))
        sortRecords(ownId);
}

// Raises the own entry, or appends one when the player is not on the board yet. A lower score
// changes nothing and returns false; an equal one counts as merged. With noSort the entry stays
// where it is, so the caller has to sort afterwards.
bool Holder::FriendLBData::MergeScore(Qd::s64 score, const OnlineID& id, bool noSort)
{
    if (ownIndex >= 0 && ownIndex < count) {
        if (records[ownIndex].score > score)
            return false;
        records[ownIndex].score = score;
    } else if (count < kMaxRecords) {
        ownIndex = count;
        FriendsLBInfoHolder::FriendLBEntry& e = records[count++];
        e = FriendsLBInfoHolder::FriendLBEntry{};
        e.id = id;
        e.score = score;
        const FriendsPlayer p = signedInPlayer();
        setName(e, reinterpret_cast<const Qd::u16*>(p.name.data()), p.name.size());
    }
    if (!noSort)
        sortRecords(id);
    return true;
}

// Returns true only when an entry from the score list went in, which tells the callers to sort. A
// missing entry or a score of 0 or less leaves the board as it was.
bool Holder::FriendLBData::MergeLocalBest(const OnlineID& ownId)
{
    const ScoreListHandler& list = userProfileSections().scoreList;
    const Qd::s32 i = list.Find(static_cast<Qd::u32>(boardId));
    if (i < 0)
        return false;
    const Qd::s64 score = list.entries[i].score;
    if (score <= 0)
        return false;
    return MergeScore(score, ownId, true);
}

void Holder::FriendLBNode::Clear()
{
    data = nullptr;
    time = 0.0f;
}

// ---- the holder

Holder::FriendsLBInfoHolder()
    : Service("FriendsLBInfoHolder"), m_friends(FriendsHandler::Instance()), m_playerId(friendsNoPlayer()),
      m_loginSub(this, friendsPrimaryLoginChanged<Holder>),
      m_playerSub(this, [](void* self, int, int) { static_cast<Holder*>(self)->OnPlayerChanged(1); })
{
    friendsFollowPlayers(m_loginSub, m_playerSub);
    // Friends' pages other processes fetched land on the held boards too.
    OnlinePlayerState::scoresFetched.Subscribe(
        this, [](void* self, PlatformLib::Process* sender, const sLBDataInfo& info, ScoreboardCache* page) {
            static_cast<Holder*>(self)->OnScoresFetched(sender, static_cast<Qd::s32>(info.leaderboardId), info.kind,
                                                        page);
        });
}

Holder::~FriendsLBInfoHolder()
{
    OnlinePlayerState::scoresFetched.Unsubscribe(this);
    m_loginSub.Disconnect();
    m_playerSub.Disconnect();
    if (m_fetch)
        m_fetch->Abort();
    m_fetch = nullptr;
    m_nodes.clear();
    m_queue.clear();
    m_friends = nullptr;
}

float Holder::now() const
{
    if (m_clock)
        return m_clock();
    // The clock counts 16,777,216 ticks to the second, so 33,554,432 ticks give 2.0. The scaling
    // is done in double to keep digits that a float would lose.
    return static_cast<float>(static_cast<double>(Qd::qdGetTime()) * (1.0 / 16777216.0));
}

bool Holder::running() const { return m_state == Running && GetState() == StateWorking; }

bool Holder::Init(double)
{
    const FriendsPlayer p = currentPlayer();
    if (m_state == Stopped || p.signedIn)
        Start();
    return true;
}

bool Holder::Update(double)
{
    if (m_state != Running)
        return false;
    // A changed friends list makes the held boards out of date whatever their age, so they are
    // queued again.
    if (m_friends && m_friends->listVersion() != m_seenFriendsVersion) {
        m_seenFriendsVersion = m_friends->listVersion();
        QueueHeldBoards();
    }
    stepFetch();
    return false;
}

// Does not wait: a new node comes back without data and is filled in place later. The reference
// returned also marks the board as held, so keeping it keeps the board refreshed. A negative
// maxAge asks for the node without queueing a fetch.
Holder::NodeRef Holder::GetBoard(Qd::s32 boardId, float maxAge)
{
    Qd::s32 i = FindNode(boardId);
    if (i < 0) {
        NodeRef n(new FriendLBNode());
        n->boardId = boardId;
        m_nodes.push_back(n);
        i = static_cast<Qd::s32>(m_nodes.size()) - 1;
    }
    NodeRef node = m_nodes[i];
    if (m_state == OnlineRestricted)
        return node;
    if (m_fetch && !m_fetch->Failed() && m_fetch->board == boardId)
        return node;
    const Qd::s32 q = FindQueued(boardId);
    if (q >= 0) {
        // The queue is served from its back, so moving the board there makes it the next one
        // fetched.
        m_queue.erase(m_queue.begin() + q);
        m_queue.push_back(boardId);
        return node;
    }
    if (maxAge >= 0.0f && running()) {
        // Data exactly maxAge old is already stale: at 1000 s with a maxAge of 300, a node from
        // 700 s is queued and one from 701 s is not.
        if (!node->data || !(now() - maxAge < node->time))
            QueueBoard(boardId);
    }
    return node;
}

// Also called while already running, on a sign-in or a change of primary player. A new player id
// drops all data of the old one; the same id keeps what is there and queues the held boards again.
void Holder::Start()
{
    const FriendsPlayer p = currentPlayer();
    if (!p.signedIn) {
        StopFetching();
        return;
    }
    if (p.onlineRestricted) {
        m_state = OnlineRestricted;
        return;
    }
    if (!friendsSameId(p.id, m_playerId)) {
        StopFetching();
        m_playerId = p.id;
        // The flag belongs to the player, so a new one gets a round of table requests of their
        // own.
        s_allTablesRequested = false;
    }
    // Ends a cooling step early: the next update counts down to -1 and returns to idle.
    m_cooldown = 0;
    m_seenFriendsVersion = m_friends ? m_friends->listVersion() : 0;
    // Has to come before RequestAllTables, because GetBoard queues nothing unless the holder is
    // running.
    m_state = Running;
    QueueHeldBoards();
    RequestAllTables(-1);
}

void Holder::StopFetching()
{
    m_state = Stopped;
    // The nodes are emptied but stay in the list, so references held outside remain valid and are
    // filled again after a restart.
    for (NodeRef& n : m_nodes)
        n->Clear();
    m_queue.clear();
    m_step = FetchIdle;
    if (m_fetch) {
        m_fetch->Abort();
        m_fetch = nullptr;
    }
}

void Holder::OnLoginStateChanged(Qd::s32 kind)
{
    if (kind == 1 || kind == 3)
        Start();
    else if (kind == 2)
        StopFetching();
}

void Holder::OnPlayerChanged(Qd::s32) { Start(); }

// Nodes are only appended until the destructor clears the list, so an index found here, or sent
// with boardChanged, keeps meaning the same board.
Qd::s32 Holder::FindNode(Qd::s32 boardId) const
{
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i]->boardId == boardId)
            return static_cast<Qd::s32>(i);
    return -1;
}

Qd::s32 Holder::FindQueued(Qd::s32 boardId) const
{
    for (size_t i = 0; i < m_queue.size(); ++i)
        if (m_queue[i] == boardId)
            return static_cast<Qd::s32>(i);
    return -1;
}

Qd::s32 Holder::QueueBoard(Qd::s32 boardId)
{
    // Catalogue entries without a board carry a negative id: there is
    // nothing to fetch, and a fetch of it fails and is retried for good.
    if (boardId < 0)
        return -1;
    const Qd::s32 q = FindQueued(boardId);
    if (q >= 0)
        return q;
    m_queue.push_back(boardId);
    return static_cast<Qd::s32>(m_queue.size()) - 1;
}

bool Holder::IsBoardBusy(Qd::s32 boardId) const
{
    if (FindQueued(boardId) >= 0)
        return true;
    return m_fetch && !m_fetch->Failed() && m_fetch->board == boardId;
}

void Holder::QueueHeldBoards()
{
    // The list itself counts as one reference; any more means somebody outside holds the board.
    for (const NodeRef& n : m_nodes)
        if (n->RefCount() != 1)
            QueueBoard(n->boardId);
}

void Holder::startFetch(Qd::s32 boardId)
{
    if (m_fetchFactory)
        m_fetch = m_fetchFactory(boardId);
    else
        m_fetch = RCOReference<PlatformLib::GetScoreProcess>(
            new PlatformLib::GetFriendsScoreProcessDefaultImpl(boardId, {}));
    m_step = FetchRunning;
}

Holder::FriendLBNode* Holder::GetFetchedNode()
{
    const Qd::s32 board = m_fetch->board;
    Qd::s32 i = FindNode(board);
    if (i < 0) {
        NodeRef n(new FriendLBNode());
        n->boardId = board;
        m_nodes.push_back(n);
        i = static_cast<Qd::s32>(m_nodes.size()) - 1;
    }
    return m_nodes[i].Get();
}

void Holder::fillNode(Qd::s32 index, const ScoreboardCache* results)
{
    FriendLBNode* node = m_nodes[index].Get();
    node->time = now();
    // An existing data object is refilled in place, so whoever holds a reference to it sees the
    // new records. A new one is made only for a new or cleared node.
    if (!node->data)
        node->data = RCOReference<FriendLBData>(new FriendLBData(node->boardId));
    node->data->Fill(results, m_playerId, false);
    // Raised after the fill, so listeners read the finished board.
    boardChanged.Raise(index);
}

// One step per Update while running. Queued boards go before the age refresh, and at most one
// fetch is started per step.
void Holder::stepFetch()
{
    switch (m_step) {
    case FetchIdle: {
        if (!m_queue.empty()) {
            const Qd::s32 board = m_queue.back();
            m_queue.pop_back();
            startFetch(board);
            break;
        }
        // At 1000 s the limit is 700: a held board from 699 s is fetched again, one from 700 s
        // waits. Boards nobody holds are not refreshed by age.
        const float limit = now() - kRefreshAge;
        for (const NodeRef& n : m_nodes)
            if (n->RefCount() > 1 && n->time < limit && n->boardId >= 0) {
                startFetch(n->boardId);
                break;
            }
        break;
    }
    case FetchRunning: {
        if (!m_fetch) {
            m_step = FetchIdle;
            break;
        }
        if (m_fetch->GetState() < StateFinished)
            break;
        // The local reference keeps the process alive while its board and page are read after
        // m_fetch is cleared.
        RCOReference<PlatformLib::GetScoreProcess> fetch = m_fetch;
        m_step = FetchIdle;
        if (fetch->Failed() || fetch->AbortRequested() || !fetch->page) {
            const Qd::s32 i = FindNode(fetch->board);
            // Cleared before IsBoardBusy is asked: an aborted fetch that has not failed would
            // still count as busy and keep its board from being queued again.
            m_fetch = nullptr;
            if (i >= 0 && m_nodes[i]->RefCount() > 1 && !IsBoardBusy(fetch->board))
                QueueBoard(fetch->board);
            m_step = FetchCooling;
            // Counted in updates, not seconds, and it holds back every board: the 300th cooling
            // step returns to idle and the one after it may fetch again.
            m_cooldown = kFailureCooldown;
        } else {
            // GetFetchedNode reads the board from m_fetch, so it has to run before the reference
            // is cleared.
            FriendLBNode* node = GetFetchedNode();
            m_fetch = nullptr;
            fillNode(FindNode(node->boardId), fetch->page.Get());
        }
        break;
    }
    case FetchCooling:
        if (--m_cooldown <= 0)
            m_step = FetchIdle;
        break;
    }
}

void Holder::TakeResults(const ScoreboardCache* results, Qd::s32 boardId)
{
    Qd::s32 i = FindNode(boardId);
    if (i < 0) {
        NodeRef n(new FriendLBNode());
        n->boardId = boardId;
        m_nodes.push_back(n);
        i = static_cast<Qd::s32>(m_nodes.size()) - 1;
    }
    fillNode(i, results);
    // Looked up only after the fill, which can itself add boards to the queue. The page just taken
    // makes a waiting fetch of this board needless.
    const Qd::s32 q = FindQueued(boardId);
    if (q >= 0)
        m_queue.erase(m_queue.begin() + q);
}

void Holder::OnScoresFetched(const PlatformLib::Process* sender, Qd::s32 boardId, Qd::u8 kind,
                             const ScoreboardCache* results)
{
    // The holder's own fetch is left out because stepFetch takes its page; handling it here too
    // would fill the board twice.
    if (sender == m_fetch.Get() || m_state == Stopped || GetState() != StateWorking || kind != 2)
        return;
    TakeResults(results, boardId);
}

// Touches only boards that already have data; for others the score list's entry is merged when
// they are filled. A merge also renews the node's time, which puts off the next refresh by age.
void Holder::OfferOwnScore(Qd::s32 boardId, Qd::s64 score)
{
    if (GetState() != StateWorking)
        return;
    const Qd::s32 i = FindNode(boardId);
    if (i < 0 || !m_nodes[i]->data)
        return;
    if (m_nodes[i]->data->MergeScore(score, m_playerId, false)) {
        m_nodes[i]->time = now();
        boardChanged.Raise(i);
    }
}

// Runs once per player: the flag stays set until Start meets a different player id. A skipIndex of
// -1 leaves no table out.
void Holder::RequestAllTables(Qd::s32 skipIndex)
{
    if (s_allTablesRequested)
        return;
    s_allTablesRequested = true;
    const Qd::s32 n = tableCatalogCount();
    for (Qd::s32 i = 0; i < n; ++i) {
        if (i == skipIndex)
            continue;
        cTableInfoBase* table = tableCatalogGetAt(i);
        if (!table)
            continue;
        // The board id is read before the release, since the table may not be used once its
        // reference is given back.
        const Qd::s32 board = table->allTimeLeaderboardId;
        tableInfoRelease(table);
        // The reference is let go at once, so these boards are fetched but, unless somebody else
        // holds them, neither refreshed by age nor retried after a failure.
        NodeRef dropped = GetBoard(board, kRefreshAge);
    }
}

void friendsOfferOwnScore(Qd::s32 boardId, Qd::s64 score) { Holder::Instance()->OfferOwnScore(boardId, score); }

void friendsNoteOwnOnlineScore(const ScoreboardCache* results, Qd::s32 boardId, Qd::s32 entryIndex)
{
    if (!results || entryIndex < 0 || static_cast<Qd::u32>(entryIndex) >= results->Count())
        return;
    const Qd::s64 score = results->Entry(entryIndex).score;
    const Qd::s32 n = tableCatalogCount();
    Qd::s32 index = -1;
    Qd::s32 profileIndex = -1;
    // Stops at the first table whose all-time board matches, releasing each table on the way, the
    // match included. A board that belongs to no table changes nothing.
    for (Qd::s32 i = 0; i < n && index < 0; ++i) {
        cTableInfoBase* table = tableCatalogGetAt(i);
        if (!table)
            continue;
        if (table->allTimeLeaderboardId == boardId) {
            index = i;
            profileIndex = table->tableId;
        }
        tableInfoRelease(table);
    }
    if (index < 0)
        return;
    bool raised = false;
    if (UserProfileTableRecord* record = userProfileSections().tables.AccessRecord(profileIndex)) {
        if (static_cast<Qd::u64>(score) > static_cast<Qd::u64>(record->bestScore)) {
            record->bestScore = score;
            raised = true;
        }
    }
    // Done whether or not the best was raised, since the list may hold an entry for a score the
    // profile already knows.
    userProfileSections().scoreList.RemoveIfNotAbove(static_cast<Qd::u32>(boardId), score);
    // This table is left out because its results are the ones in hand. The call only queues
    // boards, so it cannot start another fill from within this one.
    if (raised)
        Holder::Instance()->RequestAllTables(index);
}
