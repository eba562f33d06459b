// The player's online settings file ("settings.cfg") on arbitrary bytes:
// the read never passes the text, keeps its bounds, gives values without
// line breaks or surrounding blanks, and a file written from what it read
// reads back to the same settings.
#include "fuzz/fuzz_check.h"
#include "platform/online_settings.h"

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>

namespace {
using kvfuzz::check;

bool clean(const std::string& v)
{
    if (v.find('\n') != std::string::npos || v.size() > PlatformLib::kOnlineSettingsMaxBytes)
        return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    return v.empty() || (!blank(v.front()) && !blank(v.back()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace PlatformLib;
    const OnlineSettings s = ParseOnlineSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string* v : {&s.onlineService, &s.dataServer, &s.debugDataServer})
        check(clean(*v));
    // Written one line a key, the values read back the same (a value may
    // hold '=' and '#').
    std::string text;
    for (const auto& [key, value] : {std::pair{"OnlineService", &s.onlineService}, std::pair{"PTSDataServer", &s.dataServer},
                                     std::pair{"PTSDataDebugServer", &s.debugDataServer}})
        if (!value->empty())
            text += std::string(key) + "=" + *value + "\n";
    if (text.size() > kOnlineSettingsMaxBytes)
        return 0;
    const OnlineSettings again = ParseOnlineSettings(text);
    check(again.onlineService == s.onlineService && again.dataServer == s.dataServer &&
          again.debugDataServer == s.debugDataServer);
    return 0;
}
