// The scripted online backend: everything in memory, driven by a plan
// counted in pumps, so tests replay the same timeline every run. A test
// double: kv_online_scripted, which the suites and fuzz targets link and the
// game does not.
#pragma once
#include "os/online/online.h"

namespace Qd {

// The scripted backend's plan, in plain values (its text form is read by
// platform/scripted/online_script.h). Times are counted in pumps
// (runCallbacks calls).
struct OsScriptedAchievement {
    std::string name; // "ACHIEVEMENT_7"
    std::string displayName;
    std::string description;
    bool achieved = false;
};
struct OsScriptedConfig {
    u32 appId = 1;
    u64 userId = 0x0110000100000001ull;
    s32 initFailures = 0;          // init answers false this many times first
    bool hasUser = true;           // the user and friends parts exist
    bool hasUserStats = true;
    bool hasUtils = true;
    bool hasApps = true;
    bool hasRemoteStorage = true;
    std::string language = "english";
    std::string personaName = "Player";
    s32 personaNameAfter = 0;      // pumps before the name is known (empty before)
    std::vector<s32> logonToggles; // pumps at which the logged-on flag flips (starts logged on)
    bool loggedOnAtStart = true;
    std::vector<u64> friends;
    std::vector<OsScriptedAchievement> achievements;
    u32 serverTime = 1373000000;
    s32 latency = 1;               // pumps between a request and its answer
    std::vector<s32> statsResults; // results of successive stats requests; then kOsResultOk
    std::vector<s32> storeResults; // results of successive stores; then kOsResultOk
    std::vector<std::string> storageFailures; // names whose writes fail (Full)
    std::vector<s32> overlayToggles; // pumps at which the overlay opens or closes
    // Leaderboards: entries every board starts with (other players'), and
    // whether board calls answer at all (false: Unavailable, as after a wait
    // that ran out).
    std::vector<OsBoardEntry> boardEntries;
    bool boardsAnswer = true;
    bool hasBoards = true;
    // Avatars: pumps during which an avatar is still on its way; an image that
    // replaces the generated ones when set.
    s32 avatarLatency = 0;
    OsAvatarImage avatarImage;
};
// The scripted backend, with a few hooks the tests drive.
class OsScriptedOnline : public OsOnline {
public:
    virtual s32 initCalls() const = 0;
    virtual s32 statsRequests() const = 0;
    virtual s32 pumps() const = 0;
    // Answers the next store as if the connection were lost.
    virtual void loseConnection(bool lost) = 0;
    // From now on, writes of these names fail (Full): a disk that fills
    // or gets room again.
    virtual void setStorageFailures(std::vector<std::string> names) = 0;
    // Sends an unsolicited callback (another application's, or an unload).
    virtual void inject(const OsUserStatsReceived& e) = 0;
    virtual void inject(const OsUserStatsUnloaded& e) = 0;
};
std::unique_ptr<OsScriptedOnline> osCreateScriptedOnline(const OsScriptedConfig& config);

} // namespace Qd
