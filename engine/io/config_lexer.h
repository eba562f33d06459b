// Byte classes of the configuration language.
#pragma once
#include "engine/core/types.h"

namespace Qd {

// The parser counts lines while skipping these bytes, so the line feed has to stay among them.
inline bool configIsWhitespace(u8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Plain ASCII ranges, so the result doesn't depend on the locale and bytes from 128 up are
// refused.
inline bool configIsAlnum(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Member names: letters, digits, underscore and colon.
inline bool configIsNameByte(u8 c) { return configIsAlnum(c) || c == '_' || c == ':'; }

// Unquoted scalars: letters, digits and - + _ . : / \ | % * @.
inline bool configIsWordByte(u8 c)
{
    if (configIsAlnum(c))
        return true;
    switch (c) {
    case '-': case '+': case '_': case '.': case ':': case '/':
    case '\\': case '|': case '%': case '*': case '@':
        return true;
    default:
        return false;
    }
}

inline bool configIsHexDigit(u8 c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Callers must test the byte with configIsHexDigit first, because whatever the first two ranges
// miss is treated as 'A' to 'F'. 'F' gives 5 + 10 = 15.
inline u8 configHexValue(u8 c)
{
    if (c >= '0' && c <= '9')
        return static_cast<u8>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<u8>(c - 'a' + 10);
    return static_cast<u8>(c - 'A' + 10);
}

} // namespace Qd
