// Payload encoders of the compressed chunk kinds; each output decodes through
// the matching decoder of engine/io/lz_decode.h. Used by the member packer.
#pragma once
#include "engine/core/types.h"
#include <cstddef>
#include <vector>

namespace Qd {

// Kind 1: encodes data[start, end); the up to 4096 bytes before start are the
// history already in the ring (the member's earlier content).
void qdzEncodeFlagged(const u8* data, size_t start, size_t end, std::vector<u8>& out);

// Kind 2: encodes data[start, end) with up to 32768 bytes of history before
// start. level 1-9 sets the match search effort.
void qdzEncodeHuffman(const u8* data, size_t start, size_t end, int level, std::vector<u8>& out);

// Kinds 3 and 4: the block format. blockSize 0 cuts the input into blocks of
// at most 512 KiB; otherwise into blocks of blockSize bytes (at most 16 MiB - 1).
// level 1-9 sets the match search effort.
void qdzEncodeBlocks(const u8* data, size_t size, int level, size_t blockSize, std::vector<u8>& out);

// Kinds 13 and 14: the mode format at compression level 1-9.
void qdzEncodeModes(const u8* data, size_t size, int level, std::vector<u8>& out);

} // namespace Qd
