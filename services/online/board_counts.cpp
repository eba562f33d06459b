/*
 * Works out changes to, and sums over, trees of counts in which each level groups keys by a
 * shorter prefix. boardCountDeltas gives the node changes for one entry's move. The two SQL
 * fragments rank an entry by adding whole nodes, and the query around them must name the entry's
 * row e.
 */
#include "services/online/store.h"
#include <map>

namespace Kv2Online {

std::vector<BoardCountDelta> boardCountDeltas(const u64* from, u64 to)
{
    // Prefixes both keys share cancel to 0 and are dropped: from 0x25 to 0x27, at 4 bits a level,
    // only level 0 changes.
    std::map<std::pair<int, u64>, int> sum;
    for (int level = 0; level < kBoardLevels; ++level) {
        sum[{level, to >> (kBoardBits * level)}] += 1;
        if (from)
            sum[{level, *from >> (kBoardBits * level)}] -= 1;
    }
    std::vector<BoardCountDelta> out;
    for (const auto& [at, delta] : sum)
        if (delta != 0)
            out.push_back({at.first, at.second, delta});
    return out;
}

const std::string& boardAboveSql()
{
    static const std::string sql = [] {
        const std::string key = "(e.score + 2147483648)";
        std::string out = "(0";
        for (int level = kBoardLevels - 1; level >= 0; --level) {
            out += " + (SELECT COALESCE(SUM(c.n), 0) FROM board_counts c WHERE c.leaderboard = e.leaderboard AND "
                   "c.level = " + std::to_string(level) + " AND c.prefix > (" + key + " >> " +
                   std::to_string(kBoardBits * level) + ")";
            // Stays under the key's own parent, as higher levels count the rest: key 0x25 takes
            // 0x26 to 0x2f at level 0.
            if (level < kBoardLevels - 1)
                out += " AND c.prefix < (((" + key + " >> " + std::to_string(kBoardBits * (level + 1)) + ") + 1) << " +
                       std::to_string(kBoardBits) + ")";
            out += ")";
        }
        return out + ")";
    }();
    return sql;
}

const std::string& boardTiesBeforeSql()
{
    static const std::string sql = [] {
        std::string out = "(0";
        for (int level = kBoardLevels - 1; level >= 0; --level) {
            out += " + (SELECT COALESCE(SUM(t.n), 0) FROM board_ties t WHERE t.leaderboard = e.leaderboard AND "
                   "t.score = e.score AND t.level = " + std::to_string(level) + " AND t.prefix < (e.seq >> " +
                   std::to_string(kBoardBits * level) + ")";
            // The same bound for earlier writes: seq 0x25 takes 0x20 to 0x24 at level 0.
            if (level < kBoardLevels - 1)
                out += " AND t.prefix >= ((e.seq >> " + std::to_string(kBoardBits * (level + 1)) + ") << " +
                       std::to_string(kBoardBits) + ")";
            out += ")";
        }
        return out + ")";
    }();
    return sql;
}

} // namespace Kv2Online
