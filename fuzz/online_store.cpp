// max_len: 65536
// The local online store on an arbitrary database file: opening refuses a
// damaged or foreign file with a status (or sets a damaged one aside and
// starts anew), and an accepted one answers every read without a crash. Each input is written as the store of a folder of
// its own process.
#include "os/online/online.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = "/tmp/kv_fuzz_online_store_" + std::to_string(::getpid());
    static const bool made = Qd::osMakeFolders(folder);
    if (!made)
        return 0;
    const std::string db = folder + "/online.db";
    for (const char* part : {"-wal", "-shm", ".damaged", ".damaged-wal", ".damaged-shm"})
        std::remove((db + part).c_str());
    if (FILE* f = std::fopen(db.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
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
