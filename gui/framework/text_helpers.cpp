/*
 * Compares length-counted string views, where a view may hold no data, and moves runs of 8-byte
 * elements within overlapping storage.
 */
#include "gui/framework/text_helpers.h"

#include <cstring>

bool guiStartsWith(Qd::PureString text, Qd::PureString prefix)
{
    if (text.length < prefix.length)
        return false;
    if (!text.data)
        return prefix.length == 0;
    return prefix.length == 0 || std::memcmp(text.data, prefix.data, static_cast<size_t>(prefix.length)) == 0;
}

bool guiViewsDiffer(Qd::PureString a, Qd::PureString b)
{
    if (a.length != b.length)
        return true;
    // Settled before memcmp, which must not be given a null pointer even for zero bytes.
    if (!a.data || !b.data)
        return a.data != b.data;
    return std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) != 0;
}

Qd::u64* qdMoveRange8(Qd::s32 n, Qd::u64* destination, const Qd::u64* source)
{
    if (n <= 0)
        return destination;
    // Moving 3 elements up by one must write index 3 first; ascending order would overwrite unread
    // source elements.
    if (destination >= source) {
        for (Qd::s32 i = n - 1; i >= 0; --i)
            destination[i] = source[i];
    } else {
        for (Qd::s32 i = 0; i < n; ++i)
            destination[i] = source[i];
    }
    return destination + n;
}
