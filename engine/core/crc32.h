// CRC-32 with the reflected polynomial 0xEDB88320. Callers start the register
// at 0xFFFFFFFF and complement it at the end; qdCrc32 does both. The system's
// libdeflate computes it; the calls are inline so that short buffers (frames,
// directory entries) pay for no second call.
#pragma once
#include "engine/core/types.h"
#include <cstddef>
#include <libdeflate.h>

namespace Qd {

class InputStream;

constexpr u32 kCrc32Start = 0xFFFFFFFFu;

// The register after the bytes (no complement at either end). The library
// works on the complemented value at both ends, so the register is
// complemented on the way in and on the way out.
inline u32 qdCrc32Update(u32 crc, std::size_t length, const void* bytes)
{
    return length == 0 ? crc : ~static_cast<u32>(libdeflate_crc32(~crc, bytes, length));
}
// The standard CRC-32 of the bytes.
inline u32 qdCrc32(const void* bytes, std::size_t length)
{
    return static_cast<u32>(libdeflate_crc32(0, bytes, length));
}
// The CRC-32 of the words taken as their little-endian bytes.
u32 qdCrc32Words(std::size_t count, const u32* words);
// Reads length bytes from the stream in pieces of at most 4096 and writes
// their CRC-32; false when the stream delivers fewer bytes.
bool qdCrc32Stream(InputStream& stream, s64 length, u32& out);

inline void qdCrc32Init(u32& crc) { crc = kCrc32Start; }
inline void qdCrc32Add(u32& crc, const void* bytes, std::size_t length) { crc = qdCrc32Update(crc, length, bytes); }
// Adds the value's four bytes, lowest first.
void qdCrc32AddUInt32(u32& crc, u32 value);

} // namespace Qd
