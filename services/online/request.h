// The service's requests as typed values, read from their JSON bodies and
// query values. Every reader refuses (false and a reason) rather than
// guessing: wrong types, missing fields, names that are not valid, counts
// past their limits.
#pragma once
#include "os/online/online.h"
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Kv2Online {

using Qd::s32;
using Qd::u64;

// Bodies of JSON requests are at most this large; file bodies up to the
// remote-file limit.
constexpr std::size_t kJsonBodyMax = 64 * 1024;
constexpr std::size_t kPersonaMaxBytes = 64;
constexpr std::size_t kStatsMax = 1024;

struct RegisterRequest {
    std::string persona;
};
struct FriendRequest {
    u64 user = 0;
};
struct StatsRequest {
    std::map<std::string, s32> stats;
    std::map<std::string, double> floats; // finite values
    std::vector<std::string> achievements; // unlocked
};
struct ResetRequest {
    bool achievements = false;
};
struct BoardFindRequest {
    std::string name;
};
struct BoardDownloadRequest {
    u64 board = 0;
    Qd::OsBoardRange range = Qd::OsBoardRange::Global;
    s32 first = 1;
    s32 last = 0;
};
struct BoardUsersRequest {
    u64 board = 0;
    std::vector<u64> users;
};
struct BoardUploadRequest {
    u64 board = 0;
    s32 score = 0;
    std::vector<s32> details;
};

bool parseRegister(std::string_view body, RegisterRequest& out, std::string& why);
bool parseFriend(std::string_view body, FriendRequest& out, std::string& why);
bool parseStats(std::string_view body, StatsRequest& out, std::string& why);
bool parseReset(std::string_view body, ResetRequest& out, std::string& why);
bool parseBoardFind(std::string_view body, BoardFindRequest& out, std::string& why);
bool parseBoardDownload(std::string_view body, BoardDownloadRequest& out, std::string& why);
bool parseBoardUsers(std::string_view body, BoardUsersRequest& out, std::string& why);
bool parseBoardUpload(std::string_view body, BoardUploadRequest& out, std::string& why);
// A decimal 64-bit id (no sign, no spaces, not 0).
bool parseId(std::string_view text, u64& id);
// The credentials header "Bearer <id>:<64 hex digits>".
bool parseCredentials(std::string_view header, u64& id, std::string& token);

} // namespace Kv2Online
