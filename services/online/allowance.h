// Allowances kept in memory: buckets by key that refill one at a time. The
// SQLite store keeps the registration allowances here (one process serves a
// SQLite database, so its memory is the one place they are taken from).
#pragma once
#include "os/core/os_types.h"
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Kv2Online {

class AllowanceBuckets {
public:
    // One from key's bucket of burst that gains one every intervalMs; false
    // when less than one is left.
    bool take(const std::string& key, int burst, int intervalMs)
    {
        using namespace std::chrono;
        const Qd::s64 t = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        const double interval = std::max(1, intervalMs);
        auto level = [&](const Bucket& b) {
            return std::min<double>(burst, b.tokens + static_cast<double>(t - b.at) / interval);
        };
        std::lock_guard<std::mutex> g(m_lock);
        // Keys whose bucket is full again are forgotten.
        if (m_buckets.size() > 100000)
            std::erase_if(m_buckets, [&](const auto& b) { return b.second.at + b.second.fullAfterMs <= t; });
        auto [it, fresh] = m_buckets.try_emplace(key, Bucket{static_cast<double>(burst), t, 0});
        const double have = level(it->second);
        if (have < 1.0)
            return false;
        it->second = {have - 1.0, t, static_cast<Qd::s64>((burst - have + 1.0) * interval)};
        return true;
    }

private:
    struct Bucket {
        double tokens;
        Qd::s64 at;
        Qd::s64 fullAfterMs;
    };
    std::mutex m_lock;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace Kv2Online
