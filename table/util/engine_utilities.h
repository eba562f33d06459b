// Small engine services kept with table play: the 64-bit byte swap of
// big-endian storage and the vector normalisation that reports the length.
// (The little-endian must-read, the byte-array release, the light base's
// empty snapshot defaults, the scene-tree unlink and the input layer's start
// state live with their own types.)
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

namespace Qd {

// The eight bytes in reverse order.
constexpr u64 qdByteSwap64(u64 value) { return __builtin_bswap64(value); }

// Scales v to unit length and returns its length before scaling. A vector
// of length 0 (or one whose length is not a finite positive number) is left
// as it is and its length returned: table data may hold one.
float qdNormalizeGetLength(Point3_float& v);

} // namespace Qd
