// The player's online settings: the file "settings.cfg" in the player's data
// folder, lines "Key = value". OnlineService names the online service the game
// talks to (none: the local store, offline); PTSDataServer and
// PTSDataDebugServer name the download servers of the data package (the
// second with "-DebugPTSData"); without them the package comes from the
// online service when one is set.
#pragma once
#include <string>
#include <string_view>

namespace PlatformLib {

struct OnlineSettings {
    std::string onlineService;
    std::string dataServer;
    std::string debugDataServer;
};

// What a settings file holds: its first kOnlineSettingsMaxLines lines within
// its first kOnlineSettingsMaxBytes bytes; keys and values are trimmed of
// blanks, tabs and carriage returns; later lines of a key win.
inline constexpr std::size_t kOnlineSettingsMaxBytes = 64 * 1024;
inline constexpr int kOnlineSettingsMaxLines = 1000;
OnlineSettings ParseOnlineSettings(std::string_view text);
OnlineSettings ReadOnlineSettings(const std::string& folder);
// The data package's address by the settings and the command line (empty: none).
std::string PTSDataAddress(const OnlineSettings& settings);

} // namespace PlatformLib
