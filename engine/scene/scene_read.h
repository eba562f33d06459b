// Bounded reads of lengths and counts from model files: nothing is
// allocated for more than the stream can still deliver. A stream whose end
// is unknown (size limit unlimited) gets its blocks in growing pieces, so a
// false length costs at most twice the bytes actually present.
#pragma once
#include "engine/core/types.h"

namespace Qd {

class InputStream;

// Bytes still readable from the stream (its size limit less its position).
s64 qdBytesLeft(const InputStream& in);
// A count whose entries take at least minBytes each: more than the stream
// still holds is a load error.
u32 qdReadBoundedCount(InputStream& in, s32 minBytes, const char* what);
// A new[] block of n bytes (at least one allocated) filled from the stream;
// a short read is a load error and frees it.
u8* qdReadNewBytes(InputStream& in, u32 n, const char* what);

} // namespace Qd
