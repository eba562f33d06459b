// max_len: 65536
// The local online store on an arbitrary database file: opening refuses a
// damaged or foreign file with a status (or sets a damaged one aside and
// starts anew), and an accepted one answers every read without a crash. Each input is written as the store of a folder of
// its own process.
#include "fuzz/fuzz_scratch.h"
#include "os/online/online.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = fuzzScratchFolder("online_store");
    if (folder.empty() ||
        !fuzzWriteScratchInput(folder, "online.db", data, size,
                               {"online.db-wal", "online.db-shm", "online.db.damaged", "online.db.damaged-wal",
                                "online.db.damaged-shm"}))
        return 0;
    Qd::OsLocalOnlineOptions options;
    options.busyTimeoutMs = 0;
    std::unique_ptr<Qd::OsOnline> online = Qd::osCreateLocalOnline(folder, options);
    if (!online->init()) {
        if (online->initStatus() == Qd::OsOnlineStatus::Ok)
            __builtin_trap();
        return 0;
    }
    if (Qd::OsRemoteStorage* rs = online->remoteStorage()) {
        std::vector<Qd::u8> bytes;
        Qd::u64 n = 0;
        for (const char* name : {"Profile.dat", "Profile_backup.dat", "SAVEGAMES/1/TABLE.DAT"}) {
            rs->read(name, bytes);
            rs->size(name, n);
        }
        rs->write("Profile.dat", std::vector<Qd::u8>(16, 1));
    }
    if (Qd::OsOnlineUserStats* stats = online->userStats()) {
        stats->requestCurrentStats();
        for (Qd::u32 i = 0; i < stats->achievementCount() && i < 16; ++i) {
            std::string name = stats->achievementName(i);
            bool achieved = false;
            stats->getAchievement(name, achieved);
            stats->achievementDisplayAttribute(name, "name");
        }
    }
    online->runCallbacks();
    online->shutdown();
    return 0;
}
