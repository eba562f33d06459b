// max_len: 4096
// The local store's identity file ("identity.cfg") as an arbitrary file: the
// player it names is read without a crash, and a new store started beside
// it takes that player or a fresh one, never failing on the file's content.
#include "os/online/online.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = "/tmp/kv_fuzz_identity_file_" + std::to_string(::getpid());
    static const bool made = Qd::osMakeFolders(folder);
    if (!made)
        return 0;
    for (const char* part : {"/online.db", "/online.db-wal", "/online.db-shm"})
        std::remove((folder + part).c_str());
    if (FILE* f = std::fopen((folder + "/identity.cfg").c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    Qd::OsLocalOnlineOptions options;
    options.busyTimeoutMs = 0;
    std::unique_ptr<Qd::OsOnline> online = Qd::osCreateLocalOnline(folder, options);
    const Qd::u64 named = online->knownUserId();
    if (!online->init())
        return 0;
    const Qd::u64 id = online->user()->id();
    if (id == 0 || (named != 0 && id != named))
        __builtin_trap();
    if (!Qd::osPersonaNameValid(online->friends()->personaName()))
        __builtin_trap();
    online->shutdown();
    return 0;
}
