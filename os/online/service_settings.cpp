/*
 * Reads and writes the player's id and token as two text lines. The reader walks the text line by
 * line, skips lines it does not know, and checks both values before it touches the caller's
 * variables.
 */
#include "os/online/service_settings.h"

namespace Qd {

namespace {

bool readId(std::string_view digits, u64& id)
{
    if (digits.empty() || digits.size() > 20)
        return false;
    u64 v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const u64 d = static_cast<u64>(c - '0');
        // Tests before multiplying, so v never wraps: after 1844674407370955161 a final 5 still
        // fits 64 bits and a 6 is refused.
        if (v > (~u64{0} - d) / 10)
            return false;
        v = v * 10 + d;
    }
    id = v;
    return v != 0;
}

bool tokenBytes(std::string_view t)
{
    if (t.size() != kServiceTokenLength)
        return false;
    // The unsigned cast lets bytes from 0x80 up pass where char is signed.
    for (char c : t)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

} // namespace

bool osReadServiceSettings(std::string_view text, u64& id, std::string& token)
{
    if (text.size() > kServiceSettingsMaxBytes)
        return false;
    std::string_view idText, tokenText;
    bool sawId = false, sawToken = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // With CRLF line ends the carriage return would otherwise make the token 65 bytes long and
        // refuse it.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, 7) == "user = ") {
            idText = line.substr(7);
            sawId = true;
        } else if (line.substr(0, 8) == "token = ") {
            tokenText = line.substr(8);
            sawToken = true;
        }
    }
    u64 v = 0;
    if (!sawId || !sawToken || !readId(idText, v) || !tokenBytes(tokenText))
        return false;
    id = v;
    token.assign(tokenText);
    return true;
}

std::string osWriteServiceSettings(u64 id, const std::string& token)
{
    return "user = " + std::to_string(id) + "\ntoken = " + token + "\n";
}

} // namespace Qd
