/*
 * Reads the player's settings file into three server strings and derives the data package's
 * address from them. A missing or unreadable file gives the same empty settings as an empty one.
 */
#include "platform/online_settings.h"
#include "platform/string_utils.h"
#include "platform/tss_data.h"
#include "os/core/regular_file.h"

namespace PlatformLib {

namespace {
std::string trimmed(const std::string& s)
{
    std::size_t a = s.find_first_not_of(" \t\r");
    std::size_t b = s.find_last_not_of(" \t\r");
    // For "  a b " the first kept index is 2 and the last 4, giving the 3 characters "a b"; blanks
    // inside stay.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
} // namespace

OnlineSettings ParseOnlineSettings(std::string_view text)
{
    OnlineSettings out;
    if (text.size() > kOnlineSettingsMaxBytes)
        text = text.substr(0, kOnlineSettingsMaxBytes);
    for (int n = 0; n < kOnlineSettingsMaxLines && !text.empty(); ++n) {
        const std::size_t end = text.find('\n');
        // Without a newline, end is npos and substr takes the rest, so an unterminated last line
        // still counts.
        const std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The first '=' splits the line, so a value may itself contain '='.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || trimmed(line).rfind('#', 0) == 0)
            continue;
        std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        if (key == "OnlineService")
            out.onlineService = value;
        else if (key == "PTSDataServer")
            out.dataServer = value;
        else if (key == "PTSDataDebugServer")
            out.debugDataServer = value;
    }
    return out;
}

OnlineSettings ReadOnlineSettings(const std::string& folder)
{
    if (folder.empty())
        return {};
    // A regular file only (a pipe under its name would hold the start), and
    // only as much of it as the parser reads.
    std::string text;
    if (Qd::osReadRegularFile((folder + "/settings.cfg").c_str(), kOnlineSettingsMaxBytes, text) != 0)
        return {};
    return ParseOnlineSettings(text);
}

std::string PTSDataAddress(const OnlineSettings& s)
{
    // An empty choice falls back to the online service, even when the debug option is given and
    // dataServer is set.
    std::string server = FindCommandLineOption("-DebugPTSData") >= 0 ? s.debugDataServer : s.dataServer;
    if (server.empty())
        server = s.onlineService;
    // Trailing slashes go before the fixed path is appended; a server of nothing but slashes
    // yields no address.
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server.empty() ? std::string() : server + kTSSDataPath;
}

} // namespace PlatformLib
