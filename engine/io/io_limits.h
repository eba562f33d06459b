// Fixed check constants and limits of the engine's stored formats. Packer and
// reader both take them from here, so a constant is named once.
#pragma once
#include "engine/core/types.h"

namespace Qd {

// ---- Compressed member chunks.
// Check bytes of chunk kinds 3, 4, 13 and 14: check byte i is the complement
// of (size byte i xor key i), where the size bytes are the content size (most
// significant first) and then the packed length (most significant first),
// three bytes each.
inline constexpr u8 QdzCheckByteKeys[6] = {0x5A, 0xC3, 0x17, 0x9E, 0x6D, 0xB4};
// Check words of chunk kind 64 (16-bit) and 65 (32-bit): the complemented
// content size and the complemented skip distance, each xor its key.
inline constexpr u16 QdzCheckWord16Keys[2] = {0x3C71, 0xA58E};
inline constexpr u32 QdzCheckWord32Keys[2] = {0x6B2D94E1u, 0xD1497C3Au};

// Packed payloads of compressed chunks are never longer than the profile's
// input buffer (see QdzProfile::inputSize in engine/io/lz.h).

// ---- Package limits.
// Package files: magic bytes, format version and the two kinds.
inline constexpr u8 PackageMagic[4] = {'Q', 'D', 0x1A, 0xCD};
inline constexpr u32 PackageVersion = 5;
inline constexpr u32 PackageKindPlain = 1;
inline constexpr u32 PackageKindChecked = 2;
// Header sizes up to the directory of the two kinds.
inline constexpr s32 PackageHeaderSizePlain = 20;
inline constexpr s32 PackageHeaderSizeChecked = 40;
// Check words of checked packages: each word xor its key equals the
// directory size.
inline constexpr u32 PackageCheckWordKeys[3] = {0x9D3B5A17u, 0x46E2C08Bu, 0xB17F3C65u};
// Directory entries start on 4-byte boundaries; the fixed part is the data
// offset, member size, flags and name length.
inline constexpr s32 PackageEntryAlign = 4;
inline constexpr s32 PackageEntryFixedSize = 10;
// Open packages across all file systems, and the cached directories.
inline constexpr s32 PackageSlotCount = 4;
inline constexpr s32 PackageDirectoryCount = 4;
// Largest directory a reader accepts (the directory is read whole).
inline constexpr s32 PackageMaxDirectorySize = 64 * 1024 * 1024;
// The general file system's stream pool at engine start and the read buffer
// of each of its file streams.
inline constexpr s32 FileStreamPoolSize = 1024;
inline constexpr s32 FileStreamBufferSize = 16384;

} // namespace Qd
