/*
 * Builds the sorted list of scores a player can try to beat, from the player's own bests and the
 * friends' boards, and picks targets from it. Rebuild reads the services, lets the add functions
 * fill m_targets, sorts it and finds the followed target again; FindBeaten and FindNext then walk
 * the list from the lowest target up. m_current is an index into that list, so whatever replaces
 * the list must also reset or recompute it. The own bests are only raised between rebuilds, and
 * are forgotten when the player changes.
 */
#include "table/play/challenge_tracker.h"

#include "engine/io/format.h"
#include "table/util/text_list.h"

#include <algorithm>
#include <limits>

namespace {

using Qd::s32;
using Qd::s64;
using Qd::u16;

// The superscore is counted in whole millions, both for its goals and for the values shown.
constexpr s64 kMillion = 1000000;
constexpr s64 kNoLimit = std::numeric_limits<s64>::max();

// The kinds' stems of the text ids, in kind order.
constexpr const char* kKindStems[ChallengeKindCount] = {
    "OWN_ALLTIME",      "OWN_WEEKLY",          "OWN_SUPERSCORE",      "OWN_TOURNAMENT", "OPPONENT_ALLTIME",
    "OPPONENT_WEEKLY",  "OPPONENT_SUPERSCORE", "OPPONENT_TOURNAMENT", "OPPONENT_LOCAL",
};

// Takes differences and sums worked out in 128 bits back to s64, holding them at the limit instead
// of wrapping.
s64 clampToS64(__int128 v)
{
    if (v > std::numeric_limits<s64>::max())
        return std::numeric_limits<s64>::max();
    if (v < std::numeric_limits<s64>::min())
        return std::numeric_limits<s64>::min();
    return static_cast<s64>(v);
}

// Names in the unsigned 16-bit order, a prefix first.
bool nameLess(const ChallengeName& a, const ChallengeName& b)
{
    return std::lexicographical_compare(a.units, a.units + a.count, b.units, b.units + b.count);
}

bool nameEqual(const ChallengeName& a, const ChallengeName& b)
{
    return a.count == b.count && std::equal(a.units, a.units + a.count, b.units);
}

// Lowest target first, which FindBeaten and FindNext rely on to stop at the first match. Kind and
// name settle equal scores, so the order does not hang on which board was read first.
bool targetLess(const ChallengeTarget& a, const ChallengeTarget& b)
{
    if (a.target != b.target)
        return a.target < b.target;
    if (a.kind != b.kind)
        return a.kind < b.kind;
    return nameLess(a.name, b.name);
}

// Recognises a target after a rebuild. The rank is left out, so a friend who moves on the board is
// still followed, while a friend with a new score counts as a new target.
bool sameTarget(const ChallengeTarget& a, const ChallengeTarget& b)
{
    return a.kind == b.kind && a.target == b.target && nameEqual(a.name, b.name);
}

// The entries a rebuild reads and the player's valid index among them.
struct BoardView {
    const FriendLBEntry* entries = nullptr;
    s32 count = 0;
    s32 ownIndex = -1;
};

// The view points into the board's own vector, so the board must be held while it is used. An own
// index beyond the entry limit becomes -1, as if the player were absent.
BoardView viewOf(const FriendLBData& board)
{
    BoardView v;
    v.entries = board.entries.data();
    const auto size = static_cast<s64>(board.entries.size());
    v.count = static_cast<s32>(std::min<s64>(size, ChallengeTracker::kMaxBoardEntries));
    if (board.ownIndex >= 0 && board.ownIndex < v.count)
        v.ownIndex = board.ownIndex;
    return v;
}

// The player's own entry raises best (a score of 0 or less counts for nothing).
void raiseOwnBest(const BoardView& board, s64& best)
{
    if (board.ownIndex < 0)
        return;
    const s64 own = board.entries[board.ownIndex].score;
    if (own > 0 && own > best)
        best = own;
}

// Each friend's entry scoring above best, with its rank (1 the first).
template <typename Visit>
void forEachOpponent(const BoardView& board, s64 best, Visit visit)
{
    // Ranks count the player's own row too: with the player at index 1, the friends at 0 and 2 get
    // ranks 1 and 3. The test for a positive score matters while best is still -1.
    for (s32 i = 0; i < board.count; ++i) {
        const FriendLBEntry& e = board.entries[i];
        if (i != board.ownIndex && e.score > 0 && e.score > best)
            visit(e, i + 1);
    }
}

// Leaves the rank at its default; callers whose targets have one set it themselves.
ChallengeTarget opponentTarget(ChallengeKind kind, const FriendLBEntry& e)
{
    ChallengeTarget t;
    t.kind = kind;
    t.target = e.score;
    t.displayValue = e.score;
    t.name = challengeBoundedName(e.name);
    t.player = e.player;
    return t;
}

} // namespace

ChallengeName challengeBoundedName(const ChallengeName& name)
{
    ChallengeName r;
    // A count of 40 becomes 32 and one of -1 becomes 0, so the copy below stays inside both
    // arrays.
    r.count = std::clamp<s32>(name.count, 0, ChallengeName::capacity);
    std::copy(name.units, name.units + r.count, r.units);
    return r;
}

ChallengeName challengeNameOf(Qd::PureUcs2 text)
{
    ChallengeName r;
    // A null text gives an empty name, whatever length it claims.
    r.count = text.data == nullptr ? 0 : std::clamp<s32>(text.length, 0, ChallengeName::capacity);
    std::copy(text.data, text.data + r.count, r.units);
    return r;
}

ChallengeTextId challengeTextId(ChallengeText family, s32 kind, s32 line)
{
    ChallengeTextId id;
    auto put = [&id](const char* s) {
        while (*s != '\0' && id.length < static_cast<s32>(sizeof id.text))
            id.text[id.length++] = *s++;
    };
    put("CH_");
    if (family == ChallengeText::Attempt)
        put("ATTEMPT_");
    else if (family == ChallengeText::Congratulation)
        put("CONG_");
    // An unknown kind falls back to the nearest stem instead of reading past the table.
    put(kKindStems[std::clamp<s32>(kind, 0, ChallengeKindCount - 1)]);
    put(line == 0 ? "_0" : "_1");
    return id;
}

// Leaves text and length as they are; valid at 0 is what marks them stale and makes the next
// RenderProgress start afresh.
void ChallengeProgressText::Clear()
{
    target = -1;
    shownScore = -1;
    valid = 0;
    kind = 255;
    updates = 0;
}

// Formats the text anew only when the target, the player or the score differs from what is shown;
// updates moves with each new text.
void ChallengeTarget::RenderProgress(ChallengeProgressText& progress, s64 score, const Qd::TextList& texts) const
{
    const auto kindByte = static_cast<Qd::u8>(kind);
    if (progress.valid == 0) {
        progress.target = target;
        progress.player = player;
        progress.valid = 1;
        progress.shownScore = -1;
        progress.kind = kindByte;
        progress.updates = 0;
    } else if (progress.target != target || !(progress.player == player)) {
        // Forgets the shown score, so that a new target is drawn even if the score has not moved.
        progress.shownScore = -1;
        progress.target = target;
        progress.player = player;
        progress.kind = kindByte;
    }
    if (score == progress.shownScore)
        return;
    // The counter only has to move; it wraps rather than overflows.
    progress.updates = static_cast<s32>(static_cast<Qd::u32>(progress.updates) + 1u);
    progress.kind = kindByte;
    progress.shownScore = score;

    u16 neededUnits[Qd::kScoreTextCapacity];
    Qd::StaticArrayBase<u16> needed(neededUnits, Qd::kScoreTextCapacity);
    Qd::textFormatScore(clampToS64(static_cast<__int128>(target) - score), needed, kNoLimit);
    const Qd::PureUcs2 neededText(neededUnits, needed.count);
    const s32 zero = 0;

    // Line 1 keeps one unit free for the line feed between the lines.
    Qd::StaticArrayBase<u16> line1(progress.text, ChallengeProgressText::kTextCapacity - 1);
    Qd::qdFormatUcs2InPlace4(line1, texts.GetText(challengeTextId(ChallengeText::Progress, kind, 0).view()).view(),
                             Qd::qdArg16(name.view()), Qd::qdArg16(zero), Qd::qdArg16(zero), Qd::qdArg16(rank));
    progress.text[line1.count] = u'\n';
    const s32 start = line1.count + 1;
    Qd::StaticArrayBase<u16> line2(progress.text + start, ChallengeProgressText::kTextCapacity - start);
    Qd::qdFormatUcs2InPlace4(line2, texts.GetText(challengeTextId(ChallengeText::Progress, kind, 1).view()).view(),
                             Qd::qdArg16(neededText), Qd::qdArg16(zero), Qd::qdArg16(zero), Qd::qdArg16(rank));
    progress.length = start + line2.count;
}

ChallengeTracker::ChallengeTracker(const ChallengeServices& services) : m_services(services) {}

ChallengeTracker::~ChallengeTracker()
{
    // The event holds this object as its context and must not call it once it is gone.
    if (m_userEvent != nullptr)
        m_userEvent->Unsubscribe(this);
    m_targets.freeStorage();
    m_sortScratch.freeStorage();
}

void ChallengeTracker::onUserChanged(void* context, s32 /*reason*/)
{
    static_cast<ChallengeTracker*>(context)->Reset();
}

void ChallengeTracker::Attach()
{
    // Read before subscribing, so that Reset has a player to compare with when the first change
    // arrives.
    m_player = m_services.users.CurrentUser();
    // A second Attach replaces the subscription instead of adding another.
    if (m_userEvent != nullptr)
        m_userEvent->Unsubscribe(this);
    m_userEvent = &m_services.users.UserChanged();
    m_userEvent->Subscribe(this, &ChallengeTracker::onUserChanged);
}

// -1 lies below every score that counts, so the next rebuild replaces it even with a best of 0.
void ChallengeTracker::forgetBests()
{
    m_ownSuperscoreBest = -1;
    m_ownAllTimeBest = -1;
    m_ownTournamentBest = -1;
}

void ChallengeTracker::Reset()
{
    const OnlineId user = m_services.users.CurrentUser();
    // The bests are otherwise only raised, so a former player's higher ones would stay. For the
    // same player they are kept, since they still hold in a new game.
    if (user.value != m_player.value) {
        forgetBests();
        m_player = user;
    }
    m_current = -1;
    // Back to 0, so that targets beaten in the last game are congratulated again in the next.
    m_lastBeaten = 0;
    m_invalidation = 0;
    m_targets.clear();
}

void ChallengeTracker::SetTable(const ChallengeTableRecord& table)
{
    m_table = table;
    m_hasTable = true;
}

// The target list stays until the next Rebuild, which adds nothing to it while the cause is
// positive.
void ChallengeTracker::Invalidate(s32 cause)
{
    m_invalidation = cause;
    m_current = -1;
}

void ChallengeTracker::ClearTargets()
{
    m_targets.clear();
    m_current = -1;
}

// Also repairs: an index past the end of the list clears both, so a true result means
// m_targets[m_current] can be read.
bool ChallengeTracker::HasCurrent()
{
    if (m_current < 0)
        return false;
    if (m_current >= m_targets.count()) {
        ClearTargets();
        return false;
    }
    return true;
}

bool ChallengeTracker::FindBeaten(s64 score)
{
    m_current = -1;
    for (s32 i = 0; i < m_targets.count(); ++i) {
        const ChallengeTarget& t = m_targets[i];
        // The score must pass the target, not just equal it. m_lastBeaten keeps a target from
        // being found twice: with targets 100, 200 and 300 and a score of 250, the calls find 100,
        // then 200, then nothing.
        if (t.target < score && t.target > m_lastBeaten) {
            m_lastBeaten = t.target;
            m_lastBeatenPlayer = t.player;
            m_current = i;
            return true;
        }
    }
    return false;
}

void ChallengeTracker::FindNext(s64 score)
{
    for (s32 i = 0; i < m_targets.count(); ++i) {
        const ChallengeTarget& t = m_targets[i];
        // Only the first target above the score is considered; the return below ends the search
        // even when that target is not taken yet.
        if (t.target <= score)
            continue;
        switch (t.kind) {
        case ChallengeOpponentAllTime:
        case ChallengeOpponentWeekly:
        case ChallengeOpponentSuperscore:
        case ChallengeOpponentLocal:
            m_current = i;
            break;
        default:
            // The player's own bests, like a friend's tournament score, wait until the score has
            // reached the share kAnnounceShare of the target. The other friends' targets above are
            // taken at once.
            if (static_cast<double>(score) >= static_cast<double>(kAnnounceShare) * static_cast<double>(t.target))
                m_current = i;
            break;
        }
        return;
    }
}

void ChallengeTracker::add(const ChallengeTarget& t) { m_targets.append(t); }

void ChallengeTracker::addSuperscoreTargets(const FriendLBData& data, bool tournamentRuns, __int128 othersSum)
{
    const BoardView board = viewOf(data);
    if (board.ownIndex >= 0) {
        const s64 own = board.entries[board.ownIndex].score;
        // Must precede the calls of needed below, which start from this best.
        if (own >= 0 && own > m_ownSuperscoreBest)
            m_ownSuperscoreBest = own;
    }
    const s64 bonus = m_services.profile.TournamentBonus();
    // The table score that lifts the superscore (the sum of the table bests)
    // to the million above s; half of it while a tournament runs, unless the
    // tournament bonus already covers that half.
    auto needed = [&](s64 s) -> s64 {
        // With s at 12345678 and other tables worth 10000000, the goal is 13000000 and n is
        // 3000000. A tournament halves that to 1500000 when the bonus is below it; with a bonus of
        // 2000000, n stays 3000000. An exact 12000000 also aims for 13000000, and the starting
        // best of -1 for the first million.
        __int128 n = (static_cast<__int128>(s / kMillion) + 1) * kMillion - othersSum;
        if (tournamentRuns) {
            const __int128 half = (n + 1) / 2;
            if (half > bonus)
                n = half;
        }
        return clampToS64(n);
    };
    const s64 ownNeeded = needed(m_ownSuperscoreBest);
    // Zero or less means the other tables alone already reach the goal, so there is nothing to
    // beat here.
    if (ownNeeded > 0) {
        ChallengeTarget t;
        t.kind = ChallengeOwnSuperscore;
        t.target = ownNeeded;
        t.displayValue = m_ownSuperscoreBest / kMillion;
        t.player = m_player;
        add(t);
    }
    // Rows before the player's own are the friends ahead: own index 3 leaves rows 0 to 2. A player
    // who is not on the board has the whole board ahead.
    const s32 above = board.ownIndex >= 0 ? board.ownIndex : board.count;
    for (s32 i = 0; i < above; ++i) {
        const FriendLBEntry& e = board.entries[i];
        if (e.score <= 0)
            continue;
        const s64 n = needed(e.score);
        if (n <= 0)
            continue;
        ChallengeTarget t;
        t.kind = ChallengeOpponentSuperscore;
        t.target = n;
        t.displayValue = e.score / kMillion;
        t.rank = i + 1;
        t.name = challengeBoundedName(e.name);
        t.player = e.player;
        add(t);
    }
}

void ChallengeTracker::addTableTargets(const FriendLBData& data)
{
    const BoardView board = viewOf(data);
    // Raised first, so that friends the player has already passed are not added as targets.
    raiseOwnBest(board, m_ownAllTimeBest);
    forEachOpponent(board, m_ownAllTimeBest, [&](const FriendLBEntry& e, s32 rank) {
        ChallengeTarget t = opponentTarget(ChallengeOpponentAllTime, e);
        t.rank = rank;
        add(t);
    });
}

void ChallengeTracker::addTournamentTargets(const FriendLBData& data, const ChallengeName& tableName)
{
    const BoardView board = viewOf(data);
    raiseOwnBest(board, m_ownTournamentBest);
    // This best comes from the tournament board alone; until the player has a score there, the own
    // target is left out.
    if (m_ownTournamentBest > 0) {
        ChallengeTarget t;
        t.kind = ChallengeOwnTournament;
        t.target = m_ownTournamentBest;
        t.displayValue = m_ownTournamentBest;
        t.tournamentTableName = tableName;
        t.player = m_player;
        add(t);
    }
    // Tournament targets carry no rank.
    forEachOpponent(board, m_ownTournamentBest, [&](const FriendLBEntry& e, s32) {
        ChallengeTarget t = opponentTarget(ChallengeOpponentTournament, e);
        t.tournamentTableName = tableName;
        add(t);
    });
}

// A stable bottom-up merge sort through the kept scratch array: the rebuild
// runs every few frames and allocates nothing once the scratch has grown
// (the library's stable sort takes a new buffer each call).
void ChallengeTracker::sortTargets()
{
    const s32 n = m_targets.count();
    if (n < 2)
        return;
    // Only grows, and its old contents do not matter: each pass writes all n elements before the
    // next one reads them.
    if (m_sortScratch.count() < n)
        m_sortScratch.resize(n);
    ChallengeTarget* from = m_targets.data();
    ChallengeTarget* to = m_sortScratch.data();
    // Each pass merges sorted runs of the given width into runs twice as long; std::min cuts the
    // last ones at n. Five targets take widths 1, 2 and 4.
    for (s32 width = 1; width < n; width *= 2) {
        for (s32 lo = 0; lo < n; lo += 2 * width) {
            const s32 mid = std::min(lo + width, n);
            const s32 hi = std::min(lo + 2 * width, n);
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, targetLess);
        }
        std::swap(from, to);
    }
    // After an odd number of passes, such as the three for five targets, the result lies in the
    // scratch and must be copied back.
    if (from != m_targets.data())
        std::copy(from, from + n, m_targets.data());
}

void ChallengeTracker::Rebuild()
{
    ChallengeTarget followed;
    const bool hadCurrent = HasCurrent();
    // Copied by value, because clearing the list takes the element away and its index means
    // nothing in the new list.
    if (hadCurrent)
        followed = m_targets[m_current];
    m_targets.clear();
    m_current = -1;
    if (!m_hasTable)
        return;

    const s32 tableId = m_table.tableId;
    const bool knownTable = tableId >= 0 && tableId < ChallengeProfile::kTableRecords;
    ChallengeTournament tournament;
    const bool tournamentRuns = m_services.tournaments.FindCurrentTournament(tableId, tournament);

    // An id outside the profile's records has no best of its own.
    const s64 tableBest = knownTable ? m_services.profile.TableBestScore(tableId) : 0;
    // Keeps a higher best that an earlier rebuild took from the board.
    m_ownAllTimeBest = std::max(m_ownAllTimeBest, tableBest);
    __int128 othersSum = 0;
    for (s32 i = 0; i < ChallengeProfile::kTableRecords; ++i)
        othersSum += m_services.profile.TableBestScore(i);
    // The sum ran over all records, the played table's included; taking its best out leaves what
    // the other tables contribute. For an unknown table tableBest is 0 and nothing is taken out.
    othersSum -= tableBest;

    // The boards are asked for even while the game is invalid, so that their
    // data stays fresh.
    const bool valid = m_invalidation <= 0;
    // The reference lives until the end of the function, so the entries stay in place while
    // targets are read from them.
    FriendBoardRef superscore = m_services.boards.GetBoard(kSuperscoreBoard, kBoardMaxAgeSeconds);
    if (valid && superscore && superscore->hasData)
        addSuperscoreTargets(superscore->data, tournamentRuns, othersSum);
    FriendBoardRef table = m_services.boards.GetBoard(m_table.allTimeLeaderboardId, kBoardMaxAgeSeconds);
    if (valid && table && table->hasData)
        addTableTargets(table->data);
    if (valid && m_ownAllTimeBest > 0) {
        ChallengeTarget t;
        t.kind = ChallengeOwnAllTime;
        t.target = m_ownAllTimeBest;
        t.displayValue = m_ownAllTimeBest;
        t.player = m_player;
        add(t);
    }
    // Unlike the two boards above, this one is not asked for while a cause is set.
    if (tournamentRuns && m_invalidation == 0) {
        FriendBoardRef board = m_services.boards.GetBoard(tournament.leaderboardId, kBoardMaxAgeSeconds);
        if (board && board->hasData)
            addTournamentTargets(board->data, challengeNameOf(tournament.tableName));
    }

    sortTargets();
    // Searched after the sort, since m_current must be the final position. If the followed target
    // is gone, for instance because the friend's score changed, m_current stays -1 and a later
    // search can pick another.
    if (hadCurrent) {
        for (s32 i = 0; i < m_targets.count(); ++i) {
            if (sameTarget(m_targets[i], followed)) {
                m_current = i;
                break;
            }
        }
    }
}
