/*
 * Starts, drives and ends the platform layer. The start opens the log, checks the data files,
 * installs an online backend, creates the services and runs the hooks. The process manager then
 * does the work of each update. To end, call platformBeginShutdown, repeat platformShutdownWait
 * until platformShutdownDone answers true, then call platformShutdown.
 */
#include "platform/platform.h"
#include "os/online/online.h"
#include "platform/logger.h"
#include "platform/online_players.h"
#include "platform/online_settings.h"
#include "platform/profile_storage.h"
#include "os/core/regular_file.h"
#include "platform/scoreboard.h"
#include "platform/tss_data.h"
#include "platform/system_service.h"
#include "platform/shutdownable.h"
#include <ctime>
#include <thread>
#include <vector>

namespace PlatformLib {

Qd::u64 platformNoUserId = 0;
Qd::u64 platformNoUserId2 = 0;
float platformShutdownClock = 0.0f;

namespace {
// Local to a function so that a hook added during static initialization finds the vector already
// built.
std::vector<PlatformStartHook>& startHooks()
{
    static std::vector<PlatformStartHook> hooks;
    return hooks;
}
} // namespace

void platformAddStartHook(PlatformStartHook hook) { startHooks().push_back(hook); }

namespace {
std::vector<std::string>& setAside()
{
    static std::vector<std::string> names;
    return names;
}

// Before anything reads them: a data file that is no file would be passed
// over at every start (and one a folder holds never replaced).
void setAsideSpecialDataFiles(const std::string& folder)
{
    // Cleared even when there is no folder, so the list describes the latest start alone.
    setAside().clear();
    if (folder.empty())
        return;
    for (const char* name : {"settings.cfg", "identity.cfg", kProfileBackupFileName}) {
        const std::string path = folder + "/" + name;
        bool failed = false;
        const std::string aside = Qd::osSetAsideSpecialFile(path, &failed);
        SteamLogger* log = SteamLogger::Existing();
        if (!aside.empty()) {
            setAside().push_back(aside);
            if (log)
                LogLine(*log, "%n is no file: kept as %n", path, aside);
        } else if (failed && log) {
            // An empty name without the failed flag means nothing was moved and nothing is
            // reported.
            LogLine(*log, "%n is no file, and it could not be moved aside: it is not used", path);
        }
    }
}
} // namespace

const std::vector<std::string>& platformDataFilesSetAside() { return setAside(); }

void platformStart()
{
    // Opened first so that the messages about data files and the online backend below have a log
    // to go to.
    SteamLogger::Instance()->Open();
    PPlatform::Instance()->GetProcessManager().ResetClock();
    // All 64 bits set; until the start has run, both values are 0.
    platformNoUserId = ~Qd::u64{0};
    platformNoUserId2 = ~Qd::u64{0};
    // The player's own store is the online layer unless another backend was
    // installed first (tests, tools).
    setAsideSpecialDataFiles(Qd::osOnlineDataFolder());
    OnlineSettings settings = ReadOnlineSettings(Qd::osOnlineDataFolder());
    if (!Qd::osOnline()) {
        std::string why;
        // The check runs only for an address that was given, so an empty setting leaves why empty
        // and the local store is used without a refusal in the log.
        if (!settings.onlineService.empty() && Qd::osServiceAddressValid(settings.onlineService, &why))
            Qd::osOnlineInstall(Qd::osCreateServiceOnline(settings.onlineService, Qd::osOnlineDataFolder()));
        else
            Qd::osOnlineInstall(Qd::osCreateLocalOnline(Qd::osOnlineDataFolder()));
        if (!why.empty())
            if (SteamLogger* log = SteamLogger::Existing())
                LogLine(*log, "Online service address refused (%n): playing offline", why.c_str());
    }
    if (SteamLogger* log = SteamLogger::Existing())
        LogLine(*log, "Online layer: %n", Qd::osOnline()->backendName());
    SteamSystem::Instance();
    PlayerManager::Instance();
    SteamLeaderboard::Instance();
    SteamTSSData::Instance()->SetDownloadAddress(PTSDataAddress(settings));
    // The online services built on this layer create their singletons here.
    for (PlatformStartHook hook : startHooks())
        hook();
}

void platformUpdate() { PPlatform::Instance()->GetProcessManager().Update(); }
void platformBroadcast1() { PPlatform::Instance()->GetProcessManager().Broadcast1(); }
void platformBroadcast2() { PPlatform::Instance()->GetProcessManager().Broadcast2(); }
void platformBroadcast3() { PPlatform::Instance()->GetProcessManager().Broadcast3(); }

void platformBeginShutdown()
{
    platformShutdownClock = 0.0f;
    PPlatform::Instance()->GetProcessManager().Shutdown();
}

void platformShutdownWait()
{
    // Counts calls rather than measured time: the limit of 5.0 is passed after about 500 calls,
    // each sleeping at least 9 ms, so roughly 4.5 seconds or more.
    platformShutdownClock += 0.01f;
    std::this_thread::sleep_for(std::chrono::milliseconds(9));
}

bool platformShutdownDone()
{
    // True once no process is running, or when the limit has passed with some still running, so
    // one that hangs cannot block the exit.
    return platformShutdownClock > 5.0f || PPlatform::Instance()->GetProcessManager().RunningCount() == 0;
}

void platformShutdown()
{
    Shutdownable::ShutdownAll();
    // The file is closed before the platform is destroyed, while the logger object is released
    // after it. It is looked up afresh there instead of trusting this pointer across
    // DestroyInstance.
    if (SteamLogger* log = SteamLogger::Existing())
        log->CloseLogFile();
    // The process manager releases whatever is still listed.
    PPlatform::DestroyInstance();
    if (SteamLogger* log = SteamLogger::Existing())
        log->Release();
}

} // namespace PlatformLib
