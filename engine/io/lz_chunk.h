// Chunk header check bytes and words, shared by the member packer and
// QdzInputStream.
#pragma once
#include "engine/core/types.h"
#include "engine/io/io_limits.h"

namespace Qd {

// The six check bytes of a checked chunk of kind 3, 4, 13 or 14.
inline void qdzCheckBytes(u32 contentSize, u32 packedLength, u8* out) {
    const u8 size[6] = {static_cast<u8>(contentSize >> 16), static_cast<u8>(contentSize >> 8),
                        static_cast<u8>(contentSize),       static_cast<u8>(packedLength >> 16),
                        static_cast<u8>(packedLength >> 8), static_cast<u8>(packedLength)};
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<u8>(~(size[i] ^ QdzCheckByteKeys[i]));
}

inline u16 qdzCheckWord16(int index, u16 value) {
    return static_cast<u16>(~value ^ QdzCheckWord16Keys[index]);
}
inline u32 qdzCheckWord32(int index, u32 value) { return ~value ^ QdzCheckWord32Keys[index]; }

} // namespace Qd
