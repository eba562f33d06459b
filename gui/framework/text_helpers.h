// Small view and array helpers shared by the GUI framework: prefix and
// inequality tests of {data, length} views, the tail view, and an
// overlap-safe move of 8-byte elements.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

// False when the text is shorter than the prefix; a null text matches only
// an empty prefix.
bool guiStartsWith(Qd::PureString text, Qd::PureString prefix);
// Views differ by length, by one having no data (even at length 0), or by a byte.
bool guiViewsDiffer(Qd::PureString a, Qd::PureString b);
// The last n bytes; n must not exceed the length.
inline Qd::PureString guiRight(Qd::PureString text, Qd::s32 n) { return Qd::PureString(text.data + text.length - n, n); }
// Moves n 8-byte elements, backwards when the destination is at or above the
// source; returns the position after the last element written.
Qd::u64* qdMoveRange8(Qd::s32 n, Qd::u64* destination, const Qd::u64* source);
