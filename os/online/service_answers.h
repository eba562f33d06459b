// The service backend's readers of the service's answers. Each field is read
// with its type and range checked; an answer that does not fit is refused
// whole (false), never half-read, and never throws.
#pragma once
#include "os/online/online.h"
#include <string>
#include <utility>
#include <vector>

namespace Qd {

// JSON answers past this size, or nested deeper than a few levels, are refused
// unread.
constexpr std::size_t kOsServiceAnswerMaxBytes = 4u << 20;

struct OsServiceRegistered {
    u64 user = 0;
    std::string token;
};
struct OsServiceMe {
    std::string persona;
    std::vector<u64> friends;
    bool hasTime = false;
    u64 time = 0;
};
struct OsServiceStats {
    std::vector<std::pair<std::string, s32>> stats;
    std::vector<std::pair<std::string, float>> floats;
    std::vector<std::pair<std::string, bool>> achievements;
};

// A token as the service makes them: 64 lower-case hex digits. Nothing else
// is kept or sent back in a header.
bool osServiceTokenValid(std::string_view token);

bool osReadRegisterAnswer(const std::string& body, OsServiceRegistered& out);
bool osReadMeAnswer(const std::string& body, OsServiceMe& out);
bool osReadStatsAnswer(const std::string& body, OsServiceStats& out);
bool osReadSizeAnswer(const std::string& body, u64& size);
bool osReadBoardAnswer(const std::string& body, u64& board);
bool osReadChangedAnswer(const std::string& body, bool& changed);
// The reason of a refusal ({"error": "..."}), empty when there is none.
std::string osReadErrorAnswer(const std::string& body);

} // namespace Qd
