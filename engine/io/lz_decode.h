// Payload decoders of the compressed chunk kinds. Each produces exactly
// outSize bytes from a payload of payloadSize bytes and returns false, having
// stayed inside its buffers, when the payload is not valid: a code table that
// cannot be built, a run passing the end of an alphabet, a distance before the
// first available byte, a match past the output size, or a payload that ends
// early. The caller treats false as bad data.
#pragma once
#include "engine/core/types.h"
#include <cstddef>

namespace Qd {

// History ring of a member (kinds 1 and 2): every byte produced is also
// written at counter & mask, then the counter grows. counter also bounds how
// far back a match may reach: never before the member's first byte.
struct QdzRing {
    u8* data = nullptr;
    u32 mask = 0; // ring size - 1 (0xFFF for kind 1, 0x7FFF for kind 2)
    u32 counter = 0;
};

// Kind 1: flag-byte LZ, 12-bit distances over the 4 KiB ring.
bool qdzDecodeFlagged(QdzRing& ring, u8* destination, const u8* payload, size_t payloadSize,
                      size_t outSize);
// Kind 2: Huffman LZ with deflate length and distance codes over the 32 KiB ring.
bool qdzDecodeHuffman(u8* destination, const u8* payload, size_t payloadSize, QdzRing& ring,
                      size_t outSize);
// Kinds 3 and 4: block Huffman LZ with four repeat distances.
bool qdzDecodeBlocks(const u8* payload, size_t payloadSize, u8* destination, size_t outSize);
// Kinds 13 and 14: byte-oriented LZ with sixteen block modes.
bool qdzDecodeModes(const u8* payload, size_t payloadSize, u8* destination, size_t outSize);

} // namespace Qd
