/*
 * Runs 32-bit words through the byte-wise CRC-32, either a whole array at once or one value into a
 * running register.
 */
#include "engine/core/crc32.h"

#include <bit>

namespace Qd {

// The words' memory already holds their little-endian bytes.
static_assert(std::endian::native == std::endian::little);

u32 qdCrc32Words(std::size_t count, const u32* words) { return qdCrc32(words, count * sizeof(u32)); }

void qdCrc32AddUInt32(u32& crc, u32 value)
{
    // 0x11223344 goes in as 44 33 22 11.
    const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                         static_cast<u8>(value >> 24)};
    crc = qdCrc32Update(crc, sizeof bytes, bytes);
}

} // namespace Qd
