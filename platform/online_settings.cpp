#include "platform/online_settings.h"
#include "platform/string_utils.h"
#include "platform/tss_data.h"
#include <fstream>

namespace PlatformLib {

namespace {
std::string trimmed(const std::string& s)
{
    std::size_t a = s.find_first_not_of(" \t\r");
    std::size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
} // namespace

OnlineSettings ReadOnlineSettings(const std::string& folder)
{
    OnlineSettings out;
    if (folder.empty())
        return out;
    std::ifstream in(folder + "/settings.cfg");
    std::string line;
    for (int n = 0; n < 1000 && std::getline(in, line); ++n) {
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

std::string PTSDataAddress(const OnlineSettings& s)
{
    std::string server = FindCommandLineOption("-DebugPTSData") >= 0 ? s.debugDataServer : s.dataServer;
    if (server.empty())
        server = s.onlineService;
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server.empty() ? std::string() : server + kTSSDataPath;
}

} // namespace PlatformLib
