// The two blob keys (profile, saved games) from the game configuration's
// "Storage" struct, each 32 hexadecimal digits. The values belong to the
// build's configuration; they are never logged.
#pragma once
#include "platform/secure_blob.h"

#include <string_view>

namespace Qd {
class ConfigStruct;
}

namespace PlatformLib {

struct StorageKeys {
    BlobKey profile;
    BlobKey savedGames;
};

enum class StorageKeysStatus { Ok, Missing, Malformed };

inline constexpr char kProfileKeySetting[] = "Storage.ProfileKey";
inline constexpr char kSaveGameKeySetting[] = "Storage.SaveGameKey";

// Exactly 32 hexadecimal digits (either case).
bool ParseBlobKey(std::string_view hex, BlobKey& key);
// Both keys, or the first problem met (keys left as they were).
StorageKeysStatus ReadStorageKeys(Qd::ConfigStruct& config, StorageKeys& keys);

} // namespace PlatformLib
