// Strings made inside a block allocator: shared (not owned) strings whose text
// lives as long as the allocator. Each reserves a terminator unit and writes
// it when the allocator's terminateStrings flag is set.
#pragma once
#include "logic/core/block_allocator.h"
#include "logic/core/gl_string.h"

// A copy of a counted text.
template <int N>
GLStr glMakeStr(GLBlockAllocator& allocator, const GLCountedText<char, N>& counted);
// A copy of n bytes; a null source reserves the room and sets the length.
GLStr glMakeStr(GLBlockAllocator& allocator, const char* data, Qd::s32 n);
inline GLStr glMakeStr(GLBlockAllocator& allocator, Qd::PureString text) {
    return glMakeStr(allocator, text.data, text.length);
}
// The UTF-8 form of a 16-bit text.
GLStr glMakeStrFromUcs2(GLBlockAllocator& allocator, const GLUcs2& s);
// A copy of n units (null gives the empty string).
GLUcs2 glMakeUcs2(GLBlockAllocator& allocator, const Qd::u16* units, Qd::s32 n);
// 8-bit text widened unit by unit (bytes taken as unsigned, 0xE9 -> U+00E9).
GLUcs2 glMakeUcs2FromText(GLBlockAllocator& allocator, Qd::PureString text);

template <int N>
GLStr glMakeStr(GLBlockAllocator& allocator, const GLCountedText<char, N>& counted) {
    return glMakeStr(allocator, counted.chars, counted.length);
}
