// The service backend's settings file ("service.cfg"): the player's id and
// token, lines "user = ID" and "token = TOKEN".
#pragma once
#include "os/core/os_types.h"

#include <string>
#include <string_view>

namespace Qd {

// Longest settings file read; the file holds two short lines.
inline constexpr std::size_t kServiceSettingsMaxBytes = 4096;
inline constexpr std::size_t kServiceTokenLength = 64;

// The id (decimal digits, not 0, within 64 bits) and the token (64 bytes,
// none of them a control byte or a blank) of the text's last "user = " and
// "token = " lines; false when either is missing or malformed.
bool osReadServiceSettings(std::string_view text, u64& id, std::string& token);
std::string osWriteServiceSettings(u64 id, const std::string& token);

} // namespace Qd
