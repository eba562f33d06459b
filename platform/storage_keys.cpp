/*
 * Turns the two hexadecimal key settings into binary keys: each text is looked up in the
 * configuration, decoded two digits at a time, and reported as missing or malformed when it cannot
 * be used. Results are built in locals and copied out at the end, so a failure leaves the caller's
 * keys untouched.
 */
#include "platform/storage_keys.h"

#include "engine/io/config.h"

namespace PlatformLib {

namespace {

int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

StorageKeysStatus readKey(Qd::ConfigStruct& config, const char* path, BlobKey& key)
{
    const Qd::PureString text = config.findText(Qd::qdStringFromText(path));
    if (text.data == nullptr || text.length == 0)
        return StorageKeysStatus::Missing;
    return ParseBlobKey(std::string_view(text.data, static_cast<size_t>(text.length)), key)
               ? StorageKeysStatus::Ok
               : StorageKeysStatus::Malformed;
}

} // namespace

bool ParseBlobKey(std::string_view hex, BlobKey& key)
{
    if (hex.size() != 32)
        return false;
    BlobKey k;
    for (size_t i = 0; i < 16; ++i) {
        const int hi = digit(hex[2 * i]);
        const int lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63.
        k.bytes[i] = static_cast<Qd::u8>(hi << 4 | lo);
    }
    key = k;
    return true;
}

StorageKeysStatus ReadStorageKeys(Qd::ConfigStruct& config, StorageKeys& keys)
{
    StorageKeys k;
    StorageKeysStatus s = readKey(config, kProfileKeySetting, k.profile);
    // The second key is read only if the first was Ok, so the status names the first failure.
    if (s == StorageKeysStatus::Ok)
        s = readKey(config, kSaveGameKeySetting, k.savedGames);
    if (s == StorageKeysStatus::Ok)
        keys = k;
    return s;
}

} // namespace PlatformLib
