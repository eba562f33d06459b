/*
 * Keeps up to 20 leaderboard entries and writes them into the text nodes of a list box. ShowBoard,
 * ShowOwnEntry and BuildWithScore fill the entries; BuildWithScore also compares the standings
 * before and after the new score and lays out a move from fromRow to toRow. AnimateMove and
 * ShiftRows then slide the texts, and CommitMove puts the entries into their final order and
 * clears the offsets. Rows must be bound before a board is built, because the visible row count
 * decides which entries are chosen. In a refresh, the FillRow calls gather the widest rank for
 * EndRefresh to align by.
 */
#include "game/menus/result_leaderboard.h"

#include "engine/scene/transformable.h"
#include "gui/framework/gui.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/util/text_format.h"

#include <algorithm>
#include <cstdio>
#include <limits>

using Qd::s32;
using Qd::s64;

namespace {

constexpr s32 kSortThreshold = 7;
// Rank given to an entry made up for a player the board does not list. On equal scores it sorts
// behind every friend whose stored rank is lower.
constexpr s32 kAbsentRank = 101;
constexpr const char* kParts[3] = {"Rank", "Name", "Score"};

// The kind is tested before the static_cast, so a null node or one of another kind gives null, and
// callers need just one check.
cGUIQDTextNode* textNodeOf(cGUIQDMovieNode* n)
{
    return n && n->kind == cGUIQDMovieNode::kTextKind ? static_cast<cGUIQDTextNode*>(n) : nullptr;
}

Qd::PureUcs2 view(const std::u16string& s)
{
    return Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(s.data()), static_cast<s32>(s.size()));
}

void swapRange(ResultLBEntry* e, s32 a, s32 b)
{
    if (a != b)
        guiSwapLBEntries(e[a], e[b]);
}

// Sorts best entry first, in place. An empty range such as [lo, lo - 1], which arises when the
// pivot ends at an edge, passes through both loops untouched.
void sortRange(ResultLBEntry* e, s32 lo, s32 hi) // [lo, hi]
{
    while (hi - lo + 1 > kSortThreshold) {
        // Median of three of the first, the middle and a quarter point.
        const s32 mid = lo + (hi - lo) / 2;
        const s32 quarter = lo + (hi - lo) / 4;
        s32 a = lo, b = quarter, c = mid;
        // Three compares leave the index of the median in b. With scores 10 at lo, 30 at quarter
        // and 20 at mid, a becomes quarter, then b becomes mid, whose 20 is the median.
        if (guiCompareLBEntries(e[b], e[a]))
            std::swap(a, b);
        if (guiCompareLBEntries(e[c], e[b]))
            std::swap(b, c);
        if (guiCompareLBEntries(e[b], e[a]))
            std::swap(a, b);
        // The pivot waits at hi, outside the partition loop, and moves to store afterwards.
        // Everything before store then beats it, so it has its final place and both later ranges
        // leave it out.
        swapRange(e, b, hi);
        const ResultLBEntry pivot = e[hi];
        s32 store = lo;
        for (s32 i = lo; i < hi; ++i)
            if (guiCompareLBEntries(e[i], pivot))
                swapRange(e, i, store++);
        swapRange(e, store, hi);
        // The smaller side recursively, the larger one in the loop.
        if (store - lo < hi - store) {
            sortRange(e, lo, store - 1);
            lo = store + 1;
        } else {
            sortRange(e, store + 1, hi);
            hi = store - 1;
        }
    }
    // Selection sort: the greatest remaining entry forward.
    for (s32 i = lo; i < hi; ++i) {
        s32 best = i;
        for (s32 j = i + 1; j <= hi; ++j)
            if (guiCompareLBEntries(e[j], e[best]))
                best = j;
        swapRange(e, i, best);
    }
}

// An absent holder and an absent board both give an empty reference, which callers treat as having
// no data.
PlatformLib::RCOReference<FriendsLBInfoHolder::FriendLBData> defaultBoard(s32 boardId)
{
    FriendsLBInfoHolder* h = FriendsLBInfoHolder::Existing();
    if (!h)
        return {};
    FriendsLBInfoHolder::NodeRef node = h->GetBoard(boardId, -1.0f);
    return node ? node->data : PlatformLib::RCOReference<FriendsLBInfoHolder::FriendLBData>();
}

void defaultPlayer(PlatformLib::OnlineID& id, std::u16string& name)
{
    FriendsPlayer p = friendsCurrentPlayer();
    id = p.signedIn ? p.id : friendsNoPlayer();
    name = p.name;
}

ResultLBEntry makeEntry(const PlatformLib::OnlineID& id, const std::u16string& name, s64 score)
{
    ResultLBEntry e;
    e.id = id;
    e.score = score;
    e.rank = kAbsentRank;
    // Names longer than kNameUnits are cut. nameLength carries the length, so readers must use it
    // and not look for a terminator.
    e.nameLength = static_cast<Qd::u32>(std::min<size_t>(name.size(), ResultLBEntry::kNameUnits));
    for (Qd::u32 i = 0; i < e.nameLength; ++i)
        e.name[i] = static_cast<Qd::u16>(name[i]);
    return e;
}

} // namespace

bool guiCompareLBEntries(const ResultLBEntry& a, const ResultLBEntry& b)
{
    // A strict order: entries equal in both score and rank compare false both ways, as the sort
    // needs. A score of 500 at rank 3 comes before 500 at rank 7.
    if (a.score != b.score)
        return a.score > b.score;
    return a.rank < b.rank;
}

void guiSwapLBEntries(ResultLBEntry& a, ResultLBEntry& b) { std::swap(a, b); }

void guiSortLBEntries(ResultLBEntry* entries, s32 count)
{
    if (entries && count > 1)
        sortRange(entries, 0, count - 1);
}

cResultBoardSource& resultBoardSource()
{
    static cResultBoardSource s;
    return s;
}

PlatformLib::OnlineID resultBoardPlayer()
{
    // The holder's player counts only if its id is set and is not the no-player value. Otherwise
    // the hook or the default is asked, and the name it returns is dropped.
    if (FriendsLBInfoHolder* h = FriendsLBInfoHolder::Existing())
        if (h->playerId().IsSet() && !friendsSameId(h->playerId(), friendsNoPlayer()))
            return h->playerId();
    PlatformLib::OnlineID id;
    std::u16string name;
    cResultBoardSource& src = resultBoardSource();
    (src.localPlayer ? src.localPlayer : defaultPlayer)(id, name);
    return id;
}

std::u16string guiScoreText(s64 value)
{
    Qd::FixedText16<Qd::kScoreTextCapacity> t;
    // The array writes into the storage of t, so the text is copied into the returned string
    // before t goes out of scope.
    Qd::StaticArrayBase<Qd::u16> out(t.units, t.capacity);
    Qd::textFormatScore(value, out, std::numeric_limits<s64>::max());
    return std::u16string(reinterpret_cast<const char16_t*>(out.data), static_cast<size_t>(out.count));
}

SingleResultLBDesc::SingleResultLBDesc() = default;

SingleResultLBDesc::~SingleResultLBDesc()
{
    for (cGUIQDMovieNodeOwner& o : rowTexts)
        o.Unbind();
}

// Call this after changing what the rows show. It raises the local counter and the inherited
// dataVersion together.
void SingleResultLBDesc::Changed()
{
    ++changeCounter;
    ++dataVersion;
}

// Empties the entry list while the bound text nodes stay attached, so the next board can be filled
// without another BindRows.
void SingleResultLBDesc::Reset()
{
    entryCount = 0;
    moved = false;
    boardId = -1;
    highlightedRow = -1;
    Changed();
}

s32 SingleResultLBDesc::CreateRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                                   cGUIQDMovieNodeOwner& node)
{
    // The rows are bound first, then the state of the last fill is dropped. A direct BindRows call
    // leaves the highlighted row as it was.
    const s32 n = BindRows(rows, handlers, node);
    rankWidth = 0.0f;
    highlightedRow = -1;
    return n;
}

s32 SingleResultLBDesc::BindRows(GUI::cGUIComponentGroup&, GUI::cGUITouchHandlerList&, cGUIQDMovieNodeOwner& node)
{
    for (cGUIQDMovieNodeOwner& o : rowTexts)
        o.Unbind();
    rowTexts.clear();
    if (!node.node)
        return 0;
    // Owners are bound after the vector stops growing (they are not moved).
    std::vector<cGUIQDMovieNode*> found;
    // Rows are found by counting up from "Row01", and the first missing number ends the search. If
    // Row04 is missing, Row05 is not used.
    for (s32 n = 1; n <= kMaxRows; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "Row%02d", static_cast<int>(n));
        cGUIQDMovieNode* row = node.FindChild(Qd::qdStringFromText(name));
        if (!row)
            break;
        // A missing part is stored as null so that each row keeps three slots. The index is row *
        // 3 + part: the score of row 2 is at 2 * 3 + 2 = 8.
        for (const char* part : kParts)
            found.push_back(guiFindChild(row, Qd::qdStringFromText(part)));
    }
    rowTexts = std::vector<cGUIQDMovieNodeOwner>(found.size());
    rowOffsets.assign(found.size(), 0.0f);
    shownTexts.assign(found.size() / 3, RowText{});
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i])
            rowTexts[i].Bind(node.movie.Get(), found[i]);
    return VisibleRows();
}

bool SingleResultLBDesc::IsLocalPlayer(const ResultLBEntry& entry) const
{
    // Reads m_localId, so that must be refreshed before entries are appended. With no local
    // player, nothing matches and no row is highlighted here.
    return !friendsSameId(m_localId, friendsNoPlayer()) && m_localId.id == entry.id.id;
}

void SingleResultLBDesc::AppendEntry(const ResultLBEntry& entry, s32 shownRank)
{
    // Further entries are dropped silently once 20 are held, which protects the fixed array
    // whatever the caller's loop allows.
    if (entryCount >= kMaxEntries)
        return;
    if (IsLocalPlayer(entry))
        highlightedRow = entryCount;
    entries[entryCount] = entry;
    // The shown rank replaces the stored one, because callers pass the rank the row should have
    // after the new score.
    entries[entryCount].rank = shownRank;
    ++entryCount;
}

void SingleResultLBDesc::ShowOwnEntry(s32 id, const PlatformLib::OnlineID& player, s64 score,
                                      const std::u16string& unnamed)
{
    if (entryCount > 0)
        return;
    cResultBoardSource& src = resultBoardSource();
    (src.localPlayer ? src.localPlayer : defaultPlayer)(m_localId, m_localName);
    ResultLBEntry own;
    // With no player passed in, the local id stands in, and the score is still shown under
    // whatever name is available.
    own.id = friendsSameId(player, friendsNoPlayer()) ? m_localId : player;
    own.score = score;
    const std::u16string& name = m_localName.empty() ? unnamed : m_localName;
    own.nameLength = static_cast<Qd::u32>(std::min<size_t>(name.size(), ResultLBEntry::kNameUnits));
    for (Qd::u32 i = 0; i < own.nameLength; ++i)
        own.name[i] = static_cast<Qd::u16>(name[i]);
    moved = false;
    boardId = id;
    highlightedRow = -1;
    AppendEntry(own, 1);
    // Set outright, because AppendEntry highlights nothing if the player is not signed in or is
    // not the local one.
    highlightedRow = 0;
    Changed();
}

void SingleResultLBDesc::ShowBoard(s32 id)
{
    cResultBoardSource& src = resultBoardSource();
    (src.localPlayer ? src.localPlayer : defaultPlayer)(m_localId, m_localName);
    // The old entries go before the lookup, so a board without data shows an empty list.
    entryCount = 0;
    highlightedRow = -1;
    auto data = (src.board ? src.board : defaultBoard)(id);
    if (!data)
        return;
    boardId = id;
    moved = false;
    // Fewer rows than the top rows need: no window around the player.
    const s32 R = VisibleRows(), T = topRows, H = std::max((R - T - 1) / 2, 0);
    const s32 count = std::clamp(data->count, 0, FriendsLBInfoHolder::kMaxRecords);
    const s32 own = data->ownIndex;
    const auto& rec = data->records;
    // A player below the visible rows gets the top T entries and then a window starting H places
    // above. With R = 10 and T = 3, H is 3; a player at index 12 gives ranks 1 to 3, then 10
    // onward, and stands in row 6.
    if (own >= R && own < count && rec[own].score != 0) {
        for (s32 i = 0; i < count && entryCount < kMaxEntries && rec[i].score > 0 && i < T; ++i)
            AppendEntry(rec[i], i + 1);
        for (s32 i = std::max(own - H, 0); entryCount < kMaxEntries && i < count && rec[i].score > 0; ++i)
            AppendEntry(rec[i], i + 1);
    } else {
        // The first score of zero or less ends the list, so unplayed records after it do not show.
        for (s32 i = 0; i < count && rec[i].score > 0 && entryCount < kMaxEntries; ++i)
            AppendEntry(rec[i], i + 1);
    }
    Changed();
}

bool SingleResultLBDesc::BuildWithScore(s32 id, const PlatformLib::OnlineID& player, s64 previous, s64 score)
{
    cResultBoardSource& src = resultBoardSource();
    (src.localPlayer ? src.localPlayer : defaultPlayer)(m_localId, m_localName);
    const s32 R = VisibleRows(), T = topRows;
    // Fewer rows than the top rows need: no window around the player.
    const s32 H = std::max((R - T - 1) / 2, 0);
    auto data = (src.board ? src.board : defaultBoard)(id);
    if (!data)
        return false;
    const s32 count = std::clamp(data->count, 0, FriendsLBInfoHolder::kMaxRecords);
    // An index outside the clamped count is treated as not listed, so the code below can index
    // with own once it is not negative.
    const s32 own = data->ownIndex >= 0 && data->ownIndex < count ? data->ownIndex : -1;
    const auto& rec = data->records;
    auto findPlayer = [&](const std::vector<ResultLBEntry>& list, s32 missing) {
        for (size_t i = 0; i < list.size(); ++i)
            if (friendsSameId(list[i].id, player))
                return static_cast<s32>(i);
        return missing;
    };

    // N holds the standings with the new score and O those with the previous one. Both are copies,
    // so the held board is not changed.
    std::vector<ResultLBEntry> N(rec, rec + count);
    if (own < 0)
        N.push_back(makeEntry(player, m_localName, score));
    else
        N[static_cast<size_t>(own)].score = score;
    guiSortLBEntries(N.data(), static_cast<s32>(N.size()));
    const s32 n = findPlayer(N, 102);

    std::vector<ResultLBEntry> O(rec, rec + count);
    s32 o;
    if (own < 0) {
        // An unlisted player starts below every friend, whatever the previous score was, so O is
        // left unsorted with the entry at its end.
        o = count;
        O.push_back(makeEntry(player, m_localName, previous));
    } else {
        O[static_cast<size_t>(own)].score = previous;
        guiSortLBEntries(O.data(), static_cast<s32>(O.size()));
        o = findPlayer(O, static_cast<s32>(O.size()) - 1);
    }
    const s32 nCount = static_cast<s32>(N.size()), oCount = static_cast<s32>(O.size());
    // A smaller index is a better place. Without a gain in place, rows already on show are kept
    // and the call still reports success.
    const bool isMove = n < o;
    if (isMove) {
        moved = true;
    } else if (entryCount > 0) {
        return true;
    }
    entryCount = 0;
    boardId = id;
    highlightedRow = -1;

    // Both places are visible, so the old order is laid out with final ranks. For n = 2 and o = 5,
    // rows 2 to 4 show ranks 4 to 6 and the player in row 5 shows rank 3; after CommitMove the
    // ranks run 1 to 6.
    if (isMove && n < R && o < R) {
        for (s32 i = 0; i < oCount && entryCount < kMaxEntries; ++i)
            AppendEntry(O[static_cast<size_t>(i)], (i >= n && i < o) ? i + 2 : i + 1);
        if (o < entryCount) {
            entries[o].rank = n + 1;
            fromRow = o;
            toRow = n;
            if (score > previous)
                entries[o].score = score;
        } else {
            AppendEntry(N[static_cast<size_t>(n)], n + 1);
            fromRow = entryCount - 1;
            toRow = n;
        }
    } else if (isMove && n < R) {
        // The old place is out of view, so the player starts in the last visible row. With R = 10
        // and n = 4, rows 0 to 8 show ranks 1 to 4 and 6 to 10, and row 9 shows rank 5. The limit
        // of 18 leaves room for the player's entry.
        for (s32 i = 0; i < oCount && i < R - 1 && entryCount <= 18; ++i)
            AppendEntry(O[static_cast<size_t>(i)], i + 1 >= n + 1 ? i + 2 : i + 1);
        AppendEntry(N[static_cast<size_t>(n)], n + 1);
        fromRow = R - 1;
        toRow = n;
    } else if (isMove) {
        // The new place is itself below the visible rows: the top T come first, then the H friends
        // just above the player, which makes H + T the target row.
        for (s32 i = 0; i < T && i < nCount && entryCount <= 19; ++i)
            AppendEntry(N[static_cast<size_t>(i)], i + 1);
        for (s32 i = std::max(n - H, 0); i < n && entryCount < R - 1; ++i)
            AppendEntry(N[static_cast<size_t>(i)], i + 1);
        // The old place lies beyond the window, so the player enters from the last visible row.
        // With R = 10, T = 3, n = 20 and o = 40, the rows show ranks 1 to 3, 18 to 20 and 22 to
        // 24, then rank 21 in row 9, which moves to row 6.
        if (n + H < o) {
            for (s32 i = n + 1; entryCount < R - 1 && i < nCount; ++i)
                AppendEntry(N[static_cast<size_t>(i)], i + 1);
            AppendEntry(N[static_cast<size_t>(n)], n + 1);
            fromRow = entryCount - 1;
        } else {
            // The old place is near, so just the passed friends come between. For n = 20 and o =
            // 22, ranks 22 and 23 fill rows 6 and 7 and the player starts in row 8. Entries after
            // o keep their places and follow from O.
            for (s32 i = n + 1; i <= o && i < nCount && entryCount < R - 1; ++i)
                AppendEntry(N[static_cast<size_t>(i)], i + 1);
            AppendEntry(N[static_cast<size_t>(n)], n + 1);
            fromRow = entryCount - 1;
            for (s32 i = o + 1; i < oCount && entryCount <= 19; ++i)
                AppendEntry(O[static_cast<size_t>(i)], i + 1);
        }
        toRow = H + T;
    } else if (o < R) {
        for (s32 i = 0; i < oCount && entryCount < kMaxEntries; ++i)
            AppendEntry(O[static_cast<size_t>(i)], i + 1);
        // The score rose without passing anyone, so the row stays put and just takes the new
        // number.
        if (score > previous && o < entryCount)
            entries[o].score = score;
    } else {
        for (s32 i = 0; i < T && i < nCount && entryCount <= 19; ++i)
            AppendEntry(N[static_cast<size_t>(i)], i + 1);
        // Starting H places above the player puts the player's entry in row H + T, which is where
        // the score is replaced below.
        for (s32 i = std::max(o - H, 0); i < oCount && entryCount <= 19; ++i)
            AppendEntry(O[static_cast<size_t>(i)], i + 1);
        if (score > previous && H + T < entryCount)
            entries[H + T].score = score;
    }
    // A move that no row shows (the rows were cut) is no move.
    if (moved && (fromRow < 0 || fromRow >= entryCount || toRow < 0 || toRow > fromRow))
        moved = false;
    Changed();
    return true;
}

void SingleResultLBDesc::CommitMove()
{
    if (moved) {
        // Turns the range by one: the player's entry goes to toRow and each passed entry moves
        // down a row, matching what the slide showed.
        const ResultLBEntry taken = entries[fromRow];
        for (s32 i = fromRow; i > toRow; --i)
            entries[i] = entries[i - 1];
        entries[toRow] = taken;
        moved = false;
    }
    if (rowsAnimating) {
        // The new order now carries the move, so offsets left in place would displace the rows a
        // second time.
        for (s32 r = 0; r < VisibleRows(); ++r)
            PlaceRow(r, 0.0f);
        rowsAnimating = false;
    }
    Changed();
    highlightedRow = toRow;
}

void SingleResultLBDesc::PlaceRow(s32 row, float offsetPitches)
{
    for (s32 p = 0; p < 3; ++p) {
        const size_t i = static_cast<size_t>(row) * 3 + static_cast<size_t>(p);
        if (i >= rowTexts.size())
            return;
        if (i >= rowOffsets.size())
            rowOffsets.resize(rowTexts.size(), 0.0f);
        // Stored even if the text cannot be placed yet, so that EndRefresh can apply the same
        // offset later.
        rowOffsets[i] = offsetPitches;
        cGUIQDTextNode* t = textNodeOf(rowTexts[i].node);
        if (!t || !t->textObject || !t->rectangle)
            continue;
        // The matrix is taken afresh from the rectangle each time, so the offset is absolute and
        // does not add up over calls. An offset of 2 on a length of 0.1 shifts by 2 * 1.15 * 0.1 =
        // 0.23 along the matrix's second axis.
        Qd::Matrix_float world = t->rectangle->getWorldMatrix();
        const float shift = offsetPitches * kRowPitch * t->rectangle->length;
        for (s32 k = 0; k < 3; ++k)
            world.m[3][k] += world.m[1][k] * shift;
        t->textObject->UpdateTransform(world);
    }
}

void SingleResultLBDesc::AnimateMove(s32 row, float fraction)
{
    rowsAnimating = true;
    const size_t i = static_cast<size_t>(row) * 3;
    // PlaceRow gives a row's three texts the same offset, so the first one speaks for all. The
    // fraction is added to it, and repeated calls carry the row further up.
    const float now = i < rowOffsets.size() ? rowOffsets[i] : 0.0f;
    PlaceRow(row, now + fraction);
}

void SingleResultLBDesc::ShiftRows(s32 first, s32 last, float fraction)
{
    rowsAnimating = true;
    // The end row is left out, so the range from toRow to fromRow covers the passed rows without
    // the player's own.
    for (s32 r = first; r < last; ++r) {
        const size_t i = static_cast<size_t>(r) * 3;
        const float now = i < rowOffsets.size() ? rowOffsets[i] : 0.0f;
        PlaceRow(r, now - fraction);
    }
}

float SingleResultLBDesc::RowOffset(s32 row) const
{
    const size_t i = static_cast<size_t>(row) * 3;
    return i < rowOffsets.size() ? rowOffsets[i] : 0.0f;
}

void SingleResultLBDesc::FillRow(GUI::cGUIComponentGroup&, s32 row, s32 data, bool)
{
    if (row < 0 || row >= VisibleRows())
        return;
    cGUIQDTextNode* t[3];
    for (s32 p = 0; p < 3; ++p)
        t[p] = textNodeOf(rowTexts[static_cast<size_t>(row) * 3 + static_cast<size_t>(p)].node);
    // A visible row with no entry behind it is blanked, or it would keep the text of an earlier
    // fill.
    if (data < 0 || data >= entryCount) {
        shownTexts[static_cast<size_t>(row)] = RowText{};
        for (cGUIQDTextNode* n : t)
            if (n && n->textObject)
                n->textObject->SetText(Qd::PureUcs2(), n->VAlign, n->HAlign);
        return;
    }
    const ResultLBEntry& e = entries[data];
    const std::u16string rank = guiScoreText(e.rank) + u".";
    const std::u16string name(reinterpret_cast<const char16_t*>(e.name),
                              std::min<Qd::u32>(e.nameLength, ResultLBEntry::kNameUnits));
    // Board 1 shows its scores divided by 1000000 with the remainder dropped, so 12345678 appears
    // as 12. The entry itself keeps the full value for sorting.
    const std::u16string score = guiScoreText(boardId == 1 ? e.score / 1000000 : e.score);
    for (cGUIQDTextNode* n : t) {
        if (!n || !n->textObject)
            continue;
        float rgb[3];
        const bool hi = data == highlightedRow;
        hi ? n->GetSelectionColorRGB(rgb) : n->GetColorRGB(rgb);
        n->textObject->SetColor(rgb[0], rgb[1], rgb[2]);
        // A negative SelectionAlpha means the node sets none, and the highlighted row then uses
        // the normal alpha.
        const float alpha = hi && n->SelectionAlpha >= 0.0f ? n->SelectionAlpha : n->Alpha;
        if (n->textObject->GetAlpha() != alpha)
            n->textObject->SetAlpha(alpha);
    }
    // Reads textObject without a test, so each use below comes after the null check on that node.
    auto size = [](cGUIQDTextNode* n) { return n->FontSize > 0 ? n->FontSize : n->textObject->fontSize; };
    if (t[0] && t[0]->textObject) {
        t[0]->textObject->SetTextFitted(view(rank), t[0]->VAlign, t[0]->HAlign, size(t[0]), 8.0f);
        // Keeps the widest rank of this refresh, which EndRefresh needs. Every row therefore has
        // to be filled before EndRefresh runs.
        rankWidth = std::max(rankWidth, t[0]->textObject->Measured().width);
    }
    if (t[1] && t[1]->textObject)
        t[1]->textObject->SetTextSingleLine(view(name), t[1]->VAlign, t[1]->HAlign, size(t[1]), 8.0f, true, false);
    if (t[2] && t[2]->textObject)
        t[2]->textObject->SetTextFitted(view(score), t[2]->VAlign, t[2]->HAlign, size(t[2]), 8.0f);
    shownTexts[static_cast<size_t>(row)] = {rank, name, score};
}

void SingleResultLBDesc::ClearRows()
{
    for (cGUIQDMovieNodeOwner& o : rowTexts)
        if (cGUIQDTextNode* n = textNodeOf(o.node); n && n->textObject)
            n->textObject->SetText(Qd::PureUcs2(), n->VAlign, n->HAlign);
    for (RowText& t : shownTexts)
        t = RowText{};
}

void SingleResultLBDesc::EndRefresh()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    // Mirrored layouts keep their own text offsets, but the gathered width is still cleared at the
    // end.
    if (!(holder && holder->IsMirrored())) {
        for (s32 r = 0; r < VisibleRows(); ++r) {
            cGUIQDTextNode* rank = textNodeOf(rowTexts[static_cast<size_t>(r) * 3].node);
            cGUIQDTextNode* name = textNodeOf(rowTexts[static_cast<size_t>(r) * 3 + 1].node);
            if (!rank || !rank->textObject || !rank->rectangle)
                continue;
            const float h = rank->rectangle->width * 0.5f;
            // Offset plus own width is rankWidth - h for every row, so the ranks share a right
            // edge. With a widest rank of 0.30, h = 0.10 and a rank 0.10 wide, the offset is 0.10
            // and the edge 0.20; the name starts at 0.25.
            rank->textObject->offsetX = rankWidth - rank->textObject->Measured().width - h;
            if (name && name->textObject)
                name->textObject->offsetX = rankWidth - h + 0.05f;
            // Applies the transform again with the row's current offset, so a refresh in the
            // middle of a slide does not make the row jump back.
            PlaceRow(r, RowOffset(r));
        }
    }
    // Starts the next refresh from zero, so the rank column can become narrower again.
    rankWidth = 0.0f;
}
