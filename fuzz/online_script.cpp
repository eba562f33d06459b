// max_len: 65536
// fuzz_args: -close_fd_mask=2
// The scripted online backend's plan text on arbitrary input: a plan it
// accepts stays within its bounds and drives the backend for a few pumps.
// The configuration parser reports errors on stderr, which the runs close.
#include "fuzz/fuzz_check.h"
#include "os/online/online.h"
#include "platform/scripted/online_script.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Qd::OsScriptedConfig config;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!PlatformLib::ParseOnlineScript(text, config, error)) {
        check(!error.empty());
        return 0;
    }
    check(config.friends.size() <= 4096 && config.achievements.size() <= 4096);
    check(config.initFailures >= 0 && config.latency >= 0);
    std::unique_ptr<Qd::OsScriptedOnline> online = Qd::osCreateScriptedOnline(config);
    for (int i = 0; i < 4 && !online->init(); ++i) {
    }
    if (Qd::OsOnlineUserStats* stats = online->userStats()) {
        stats->requestCurrentStats();
        for (Qd::u32 i = 0; i < stats->achievementCount() && i < 64; ++i)
            stats->setAchievement(stats->achievementName(i));
        stats->storeStats();
    }
    if (Qd::OsOnlineFriends* friends = online->friends())
        for (Qd::s32 i = 0; i < friends->friendCount() && i < 64; ++i)
            friends->friendByIndex(i);
    for (int i = 0; i < 8; ++i)
        online->runCallbacks();
    return 0;
}
