/*
 * Computes the CRC-32 of a stream's next bytes through one fixed buffer.
 */
#include "engine/core/crc32.h"
#include "engine/io/input_stream.h"

namespace Qd {

bool qdCrc32Stream(InputStream& stream, s64 length, u32& out)
{
    u8 piece[4096];
    u32 crc = kCrc32Start;
    // A length of zero or less skips the loop and gives 0.
    while (length > 0) {
        s32 want = length < static_cast<s64>(sizeof piece) ? static_cast<s32>(length) : static_cast<s32>(sizeof piece);
        s32 got = stream.read(piece, want);
        if (got > 0)
            crc = qdCrc32Update(crc, static_cast<std::size_t>(got), piece);
        // A short read returns before out is written.
        if (got != want)
            return false;
        length -= got;
    }
    out = ~crc;
    return true;
}

} // namespace Qd
