#include "services/online/store.h"
#include <map>

namespace Kv2Online {

std::vector<BoardCountDelta> boardCountDeltas(const u64* from, u64 to)
{
    std::map<std::pair<int, u64>, int> sum;
    for (int level = 0; level < kBoardLevels; ++level) {
        sum[{level, to >> (8 * level)}] += 1;
        if (from)
            sum[{level, *from >> (8 * level)}] -= 1;
    }
    std::vector<BoardCountDelta> out;
    for (const auto& [at, delta] : sum)
        if (delta != 0)
            out.push_back({at.first, at.second, delta});
    return out;
}

} // namespace Kv2Online
