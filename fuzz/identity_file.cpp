// max_len: 4096
// The local store's identity file ("identity.cfg") as an arbitrary file: the
// player it names is read without a crash, and a new store started beside
// it takes that player or a fresh one, never failing on the file's content.
#include "fuzz/fuzz_scratch.h"
#include "os/online/online.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = fuzzScratchFolder("identity_file");
    if (folder.empty() ||
        !fuzzWriteScratchInput(folder, "identity.cfg", data, size, {"online.db", "online.db-wal", "online.db-shm"}))
        return 0;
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
