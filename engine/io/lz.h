// Compressed package members: chunk kinds, compression profiles and the
// member packer that writes the chunk sequence QdzInputStream reads.
#pragma once
#include "engine/core/types.h"
#include <cstddef>
#include <vector>

namespace Qd {

// Chunk kinds of a compressed member (the first byte of each chunk).
enum QdzChunkKind : int {
    QdzChunkStored = 0,      // stored bytes, fed to the history ring
    QdzChunkFlagged = 1,     // flag-byte LZ over the 4 KiB ring
    QdzChunkHuffman = 2,     // Huffman LZ over the 32 KiB ring
    QdzChunkBlocks = 3,      // block Huffman LZ, exactly 524288 content bytes
    QdzChunkBlocksSized = 4, // block Huffman LZ with a content size field
    QdzChunkModes = 13,      // mode LZ, exactly 65536 content bytes
    QdzChunkModesSized = 14, // mode LZ with a content size field
    QdzChunkReference16 = 64,
    QdzChunkReference32 = 65,
};

inline constexpr s32 QdzBlocksChunkSize = 524288;
inline constexpr s32 QdzModesChunkSize = 65536;

// Bits of a member's directory flags byte.
inline constexpr u8 QdzFlagProfileMask = 0x07;
inline constexpr u8 QdzFlagReference = 0x40;
inline constexpr u8 QdzFlagChecked = 0x80;

// One compression profile: content buffer (largest chunk content), input
// buffer (largest packed payload) and history ring (0: none).
struct QdzProfile {
    s32 blockSize;
    s32 inputSize;
    s32 ringSize;
};

// Profiles 1-4; null for any other value.
const QdzProfile* qdzProfile(int profile);

// Whether a member of this profile may carry a chunk of this kind with this
// content size (kinds 3 and 13 have their fixed size).
bool qdzChunkFitsProfile(int kind, int profile, s64 contentSize);

struct QdzPackOptions {
    // Chunk kind of the content: 0 (stored; profiles 1 and 3), 1 (profile 1),
    // 2 (profile 3), 3 (profile 2), 4, 13 (profiles 2 and 4) or 14. Kinds 3
    // and 13 write their sized twin for a short last chunk; kinds 1 and 2 fall
    // back to a stored chunk where packing does not pay.
    int kind = QdzChunkModesSized;
    // 1 (fast) to 9 (smallest).
    int level = 6;
    // Checked member: CRC-32 and check bytes on every chunk.
    bool checked = false;
};

// Directory flags byte of a member packed with this profile and options.
u8 qdzMemberFlags(int profile, const QdzPackOptions& options);

// Appends the chunk sequence of a member holding data[0, size) to out.
// Returns false (out unchanged) when the kind does not fit the profile or
// the level is outside 1-9.
bool qdzPackMember(const u8* data, size_t size, int profile, const QdzPackOptions& options,
                   std::vector<u8>& out);

} // namespace Qd
