// How both stores read a board's pages: down the count tree to the score at
// a rank and down that score's tie tree to the entry, the page read on from
// there in rank order, the listed users' own ranks, and the three ranges a
// download asks for. A store gives the queries in its own SQL through
// BoardReads, inside its transaction; the walks, bounds and orders are here.
// Every walk reads at most 16 rows a level (the top level of a tie tree: one
// row per 2^28 writes), kBoardLevels levels deep.
#pragma once
#include "services/online/store.h"

#include <functional>

namespace Kv2Online {

// A row of a count or tie tree: a node's prefix and the entries under it.
struct BoardNode {
    s64 prefix = 0;
    s64 n = 0;
};
// Takes a level's rows in walk order; false once it has the one it wanted,
// so that the rest are not read.
using BoardNodeSink = std::function<bool(const BoardNode&)>;

// One board's queries. Each answers false when the store failed (the store
// keeps why); entries come with user, score, details and name.
class BoardReads {
public:
    virtual ~BoardReads() = default;
    // The count rows at level under parent (a key >> kBoardBits (level + 1)),
    // highest prefix first.
    virtual bool counts(int level, u64 parent, const BoardNodeSink& take) = 0;
    // The tie rows of score at level under parent, lowest prefix first; at
    // the top level, all of them.
    virtual bool ties(s64 score, int level, s64 parent, const BoardNodeSink& take) = 0;
    // Appends up to n entries of score from write number seq on, in write order.
    virtual bool entriesFrom(s64 score, s64 seq, s64 n, std::vector<Qd::OsBoardEntry>& out) = 0;
    // Appends up to n entries below score, in rank order.
    virtual bool entriesBelow(s64 score, s64 n, std::vector<Qd::OsBoardEntry>& out) = 0;
    // Appends the entries of the users in ids ("1,2,3"), ranks included, in
    // any order.
    virtual bool ranked(const std::string& ids, std::vector<Qd::OsBoardEntry>& out) = 0;
    virtual bool friendsOf(u64 user, std::vector<u64>& out) = 0;
};

// The entry queries up to their WHERE: user, score, details and name of
// the entries e (with the players p), in the columns BoardReads reads; the
// ranked ones add each entry's rank from the trees as a fifth.
const std::string& boardEntriesSql();
const std::string& boardRankedEntriesSql();

// Entries ranked first to last, at most kOsBoardRowsMax of them.
bool boardRankRange(BoardReads& reads, s64 first, s64 last, std::vector<Qd::OsBoardEntry>& out);
// The entries of the first kOsBoardUsersMax users listed, by rank.
bool boardUsers(BoardReads& reads, const std::vector<u64>& users, std::vector<Qd::OsBoardEntry>& out);
// A download's entries: ranks first to last, the ranks first to last about
// user's own, or user's and their friends'. Also false for a range that is
// none of these.
bool boardRange(BoardReads& reads, u64 user, Qd::OsBoardRange range, s32 first, s32 last,
                std::vector<Qd::OsBoardEntry>& out);

} // namespace Kv2Online
