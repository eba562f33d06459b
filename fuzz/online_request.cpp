// max_len: 70000
// The online service's request readers on arbitrary bodies: the first byte
// picks the reader; an accepted request keeps within the service's limits.
#include "services/online/display_name.h"
#include "fuzz/fuzz_check.h"
#include "services/online/request.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no reader to pick, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string why;
    using namespace Kv2Online;
    // The remainder picks the reader and the body starts at byte 1: a first byte of 23 gives 3,
    // the reset reader. Remainder 9 falls to the default, the plain id.
    switch (data[0] % 10) {
    case 0: {
        RegisterRequest r;
        if (parseRegister(body, r, why)) {
            // An accepted name must already be trimmed: trimming it again may not change it.
            check(!r.persona.empty() && r.persona.size() <= kPersonaMaxBytes && r.persona == trimmedName(r.persona));
            // Every accepted name has a key, a few times its length at most.
            const std::string key = displayNameKey(r.persona);
            check(!key.empty() && key.size() <= 18 * kPersonaMaxBytes);
        }
        break;
    }
    case 1: {
        FriendRequest r;
        // No limit is checked for this request, so the result is dropped and the call only has to
        // return.
        parseFriend(body, r, why);
        break;
    }
    case 2: {
        StatsRequest r;
        if (parseStats(body, r, why)) {
            check(r.stats.size() <= kStatsMax && r.floats.size() <= kStatsMax && r.achievements.size() <= kStatsMax);
            // An accepted float must be neither infinite nor NaN.
            for (const auto& [name, v] : r.floats)
                check(std::isfinite(v));
        }
        break;
    }
    case 3: {
        ResetRequest r;
        parseReset(body, r, why);
        break;
    }
    case 4: {
        BoardFindRequest r;
        if (parseBoardFind(body, r, why))
            check(Qd::osBoardNameValid(r.name));
        break;
    }
    case 5: {
        BoardDownloadRequest r;
        // The range is compared as a number, because an enum variable can hold a value that none
        // of its names has.
        if (parseBoardDownload(body, r, why))
            check(static_cast<int>(r.range) >= 0 && static_cast<int>(r.range) <= 2);
        break;
    }
    case 6: {
        BoardUsersRequest r;
        if (parseBoardUsers(body, r, why))
            check(r.users.size() <= Qd::kOsBoardUsersMax);
        break;
    }
    case 7: {
        BoardUploadRequest r;
        if (parseBoardUpload(body, r, why))
            check(r.details.size() <= Qd::kOsBoardDetailsMax);
        break;
    }
    case 8: {
        Qd::u64 id = 0;
        std::string token;
        // Acceptance means both a nonzero id and a token of exactly 64 characters.
        if (parseCredentials(body, id, token))
            check(id != 0 && token.size() == 64);
        break;
    }
    default: {
        Qd::u64 id = 0;
        if (parseId(body, id))
            check(id != 0);
        break;
    }
    }
    return 0;
}
