/*
 * Turns a wanted range of a board into rows in rank order, through the queries a store supplies as
 * BoardReads. A page by rank walks the count tree to a score, then that score's tie tree to a
 * write number, and reads entries on from there. Pages by user let the store work out the ranks
 * and sort by them. Throughout, false means the store failed, while a range with no entries is
 * true with an empty list.
 */
#include "services/online/board_pages.h"

#include <algorithm>

namespace Kv2Online {

namespace {

// Down a tree from its top: at each level, of the reached node's children
// (read by children), the one holding the entry left places on, left less
// the entries of the children passed over. found is false when the tree
// holds too few.
template <class Children>
bool walkDown(s64& left, s64& at, bool& found, Children&& children)
{
    found = false;
    at = 0;
    for (int level = kBoardLevels - 1; level >= 0; --level) {
        bool inside = false;
        s64 parent = at;
        if (!children(level, parent, [&](const BoardNode& node) {
                // left counts entries still to pass, from 0. With left 5 and nodes of 3 and 4, the
                // first is passed, leaving 2, and the second is entered. After the last level,
                // left is the offset inside the leaf.
                if (left < node.n) {
                    at = node.prefix;
                    inside = true;
                    return false;
                }
                left -= node.n;
                return true;
            }))
            return false;
        if (!inside)
            return true;
    }
    found = true;
    return true;
}

} // namespace

const std::string& boardEntriesSql()
{
    static const std::string sql = "SELECT e.user_id, e.score, e.details, COALESCE(p.persona, '') FROM "
                                   "leaderboard_entries e LEFT JOIN players p ON p.id = e.user_id";
    return sql;
}

const std::string& boardRankedEntriesSql()
{
    // The fragments count the entries ahead, so 1 is added to make the best rank 1.
    static const std::string sql = "SELECT e.user_id, e.score, e.details, COALESCE(p.persona, ''), 1 + " +
                                   boardAboveSql() + " + " + boardTiesBeforeSql() +
                                   " FROM leaderboard_entries e LEFT JOIN players p ON p.id = e.user_id";
    return sql;
}

bool boardRankRange(BoardReads& reads, s64 first, s64 last, std::vector<Qd::OsBoardEntry>& out)
{
    out.clear();
    // A window reaching above the top is cut, not moved: ranks -2 to 8 give 1 to 8.
    first = std::max<s64>(first, 1);
    if (last < first)
        return true;
    s64 count = std::min<s64>(last - first + 1, Qd::kOsBoardRowsMax);
    s64 left = first - 1;
    s64 key = 0;
    bool found = false;
    if (!walkDown(left, key, found, [&](int level, s64 parent, const BoardNodeSink& take) {
            return reads.counts(level, static_cast<u64>(parent), take);
        }))
        return false;
    if (!found)
        return true;
    // Undoes the offset that made the tree's keys start at 0.
    s64 score = key - 2147483648LL;
    // left entries of the score come before rank first: its tie tree finds
    // the write number of the entry at first.
    s64 from = INT64_MIN;
    // With nothing to skip, from keeps its lowest value and the score is read from its first
    // write.
    if (left > 0) {
        if (!walkDown(left, from, found, [&](int level, s64 parent, const BoardNodeSink& take) {
                return reads.ties(score, level, parent, take);
            }))
            return false;
        if (!found)
            return true;
    }
    if (!reads.entriesFrom(score, from, count, out))
        return false;
    // The score's own entries come first and lower scores fill what remains; the ranks set below
    // rely on this order.
    s64 rest = count - static_cast<s64>(out.size());
    if (rest > 0 && !reads.entriesBelow(score, rest, out))
        return false;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].rank = static_cast<s32>(std::min<s64>(first + static_cast<s64>(i), INT32_MAX));
    return true;
}

bool boardUsers(BoardReads& reads, const std::vector<u64>& users, std::vector<Qd::OsBoardEntry>& out)
{
    out.clear();
    if (users.empty())
        return true;
    std::string ids;
    // Ids are written as signed 64-bit numbers, so one of 2^63 or more appears negative in the
    // list.
    for (std::size_t i = 0; i < users.size() && i < Qd::kOsBoardUsersMax; ++i)
        ids += (i ? "," : "") + std::to_string(static_cast<s64>(users[i]));
    if (!reads.ranked(ids, out))
        return false;
    std::sort(out.begin(), out.end(), [](const Qd::OsBoardEntry& a, const Qd::OsBoardEntry& b) {
        return a.rank < b.rank;
    });
    return true;
}

bool boardRange(BoardReads& reads, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                std::vector<Qd::OsBoardEntry>& out)
{
    out.clear();
    switch (range) {
    case Qd::OsBoardRange::Global: return boardRankRange(reads, first, last, out);
    case Qd::OsBoardRange::AroundUser: {
        std::vector<Qd::OsBoardEntry> mine;
        if (!boardUsers(reads, {user}, mine))
            return false;
        // A user without an entry has no rank to centre on, which gives an empty page and not a
        // failure.
        if (mine.empty())
            return true;
        // Held in 64 bits so that adding the signed offsets cannot overflow.
        s64 rank = mine[0].rank;
        return boardRankRange(reads, rank + first, rank + last, out);
    }
    case Qd::OsBoardRange::Friends: {
        // The user goes first, so the cap on listed users can drop friends but not them. first and
        // last play no part in this range.
        std::vector<u64> users{user};
        std::vector<u64> friends;
        if (!reads.friendsOf(user, friends))
            return false;
        for (u64 f : friends)
            if (users.size() < Qd::kOsBoardUsersMax)
                users.push_back(f);
        return boardUsers(reads, users, out);
    }
    }
    return false;
}

} // namespace Kv2Online
