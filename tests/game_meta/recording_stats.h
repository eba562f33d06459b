// The online layer's user statistics kept in two maps, for the play
// statistics' tests; `readable` false answers every read as failed.
#pragma once
#include "game/meta/play_statistics.h"
#include "os/online/online.h"

#include <map>
#include <string>

// Keeps user statistics in two in-memory maps, whole numbers and floats apart, so a test can look
// at what was counted. StatsFixture owns one such object and publishes its address through a
// static pointer, which the telemetry's getter looks up each time it is called. The fixture sets
// that pointer before it configures the telemetry, and its destructor resets and unhooks the
// telemetry before clearing the pointer. The pointer is shared, so fixtures must not overlap in
// time.
class RecordingStats : public Qd::OsOnlineUserStats {
public:
    std::map<std::string, Qd::s32> ints;
    std::map<std::string, float> floats;
    bool readable = true;
    // Counts setStat and setStatFloat calls together, including those that store an unchanged
    // value.
    int writes = 0;

    bool requestCurrentStats() override { return true; }
    Qd::u32 achievementCount() override { return 0; }
    std::string achievementName(Qd::u32) override { return {}; }
    std::string achievementDisplayAttribute(std::string_view, std::string_view) override { return {}; }
    bool getAchievement(std::string_view, bool&) override { return false; }
    bool setAchievement(std::string_view) override { return false; }
    // A name that was never set reads as 0 and still succeeds. With readable false, value is left
    // as the caller had it.
    bool getStat(std::string_view name, Qd::s32& value) override
    {
        if (!readable)
            return false;
        const auto it = ints.find(std::string(name));
        value = it == ints.end() ? 0 : it->second;
        return true;
    }
    bool setStat(std::string_view name, Qd::s32 value) override
    {
        ++writes;
        ints[std::string(name)] = value;
        return true;
    }
    bool getStatFloat(std::string_view name, float& value) override
    {
        if (!readable)
            return false;
        const auto it = floats.find(std::string(name));
        value = it == floats.end() ? 0.0f : it->second;
        return true;
    }
    bool setStatFloat(std::string_view name, float value) override
    {
        ++writes;
        floats[std::string(name)] = value;
        return true;
    }
    bool storeStats() override { return true; }
    bool resetAllStats(bool) override { return true; }

    // Ignores readable, so a test can inspect a stored number even while getStat fails.
    Qd::s32 count(const std::string& name) const
    {
        const auto it = ints.find(name);
        return it == ints.end() ? 0 : it->second;
    }
};

// The play statistics counted into a RecordingStats for one test.
struct StatsFixture {
    static RecordingStats*& current()
    {
        static RecordingStats* stats = nullptr;
        return stats;
    }
    RecordingStats stats;
    // Table ids name their tables "T<id>".
    StatsFixture()
    {
        current() = &stats;
        SteamTelemetry::Reset();
        SteamTelemetry::Configure([] { return static_cast<Qd::OsOnlineUserStats*>(current()); },
                                  [](Qd::s32 id) { return "T" + std::to_string(id); });
    }
    ~StatsFixture()
    {
        SteamTelemetry::Reset();
        SteamTelemetry::Configure(nullptr, nullptr);
        current() = nullptr;
    }
};
