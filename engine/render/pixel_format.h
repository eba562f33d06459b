// The engine's pixel formats (0 to 87, -1 none) with their bits per texel,
// alpha flags and names, and the size rules every mip chain computation uses.
#pragma once
#include "engine/core/types.h"

namespace Qd {

enum PixelFormat : s32 {
    PIXELFORMAT_Invalid = -1,
    PIXELFORMAT_L8 = 0,
    PIXELFORMAT_L8A8 = 1,
    PIXELFORMAT_R8G8B8 = 22,
    PIXELFORMAT_B8G8R8 = 23,
    PIXELFORMAT_X8R8G8B8 = 24,
    PIXELFORMAT_X8B8G8R8 = 25,
    PIXELFORMAT_R8G8B8X8 = 26,
    PIXELFORMAT_B8G8R8X8 = 27,
    PIXELFORMAT_A8R8G8B8 = 28,
    PIXELFORMAT_A8B8G8R8 = 29,
    PIXELFORMAT_R8G8B8A8 = 30,
    PIXELFORMAT_B8G8R8A8 = 31,
    PIXELFORMAT_DXT1 = 32,
    PIXELFORMAT_DXT2 = 33,
    PIXELFORMAT_DXT3 = 34,
    PIXELFORMAT_DXT4 = 35,
    PIXELFORMAT_DXT5 = 36,
    PIXELFORMAT_DXN = 37,
    PIXELFORMAT_PVRTC2 = 38,
    PIXELFORMAT_PVRTC2A = 39,
    PIXELFORMAT_PVRTC4 = 40,
    PIXELFORMAT_PVRTC4A = 41,
    PIXELFORMAT_ETC1 = 46,
    PIXELFORMAT_XBOX360_DXT1 = 53,
    PIXELFORMAT_XBOX360_DXT5 = 57,
    PIXELFORMAT_XBOX360_DXN = 58,
    PIXELFORMAT_PSP2_SWIZZLED_R8G8B8A8 = 66,
    PIXELFORMAT_PSP2_SWIZZLED_DXT1 = 67,
    PIXELFORMAT_PSP2_SWIZZLED_DXT5 = 71,
    PIXELFORMAT_CTR_B8G8R8 = 72,
    PIXELFORMAT_CTR_A8B8G8R8 = 73,
    PIXELFORMAT_CTR_ETC1 = 74,
    PIXELFORMAT_CTR_ETC1A4 = 75,
    PIXELFORMAT_CTR_NORMALMAP_B8G8R8 = 76,
    PIXELFORMAT_CTR_NORMALMAP_A8B8G8R8 = 77,
    PIXELFORMAT_WIIU_SWIZZLED_BC1 = 82,
    PIXELFORMAT_WIIU_SWIZZLED_BC3 = 86,
    PIXELFORMAT_Depth24X8 = 87,
    PIXELFORMAT_Count = 88,
};

struct PixelFormatName {
    u32 value;
    const char* name;
};
// The 88 primary names in value order, the ten aliases, then Invalid (value
// 0xFFFFFFFF).
extern const PixelFormatName kPixelFormatNames[99];

bool qdIsValidPixelFormat(s32 format);
s32 qdPixelFormatBits(s32 format);
s32 qdPixelFormatBytes(s32 format);
bool qdPixelFormatHasAlpha(s32 format);
bool qdIsWiiUSwizzledFormat(s32 format);
bool qdIsPowerOfTwo(s32 n);
s32 qdLog2(s32 n);
s32 qdMipCountToOne(s32 w, s32 h);
inline s32 qdBlocksAcross(s32 n) { return n / 4 > 1 ? n / 4 : 1; }
inline s32 qdBlockCount(s32 w, s32 h) { return qdBlocksAcross(w) * qdBlocksAcross(h); }

// Block formats of plane and cube textures and their block size (8 or 16).
bool qdIsPlaneBlockFormat(s32 format);
bool qdIsCubeBlockFormat(s32 format);
s32 qdBlockBytes(s32 format);

// Bytes of one w x h level; the cube form applies the cube's block set.
// 64-bit so that hostile sizes cannot wrap.
s64 qdLevelBytes(s32 format, s32 w, s32 h);
s64 qdCubeLevelBytes(s32 format, s32 edge);
// Sum over levels 0 .. mipCount - 1 of width x height (halved, never below 1).
s64 qdChainBytes(s32 format, s32 width, s32 height, s32 mipCount);
s64 qdCubeChainBytes(s32 format, s32 edge, s32 mipCount);

// The level sides of a chain.
inline s32 qdLevelSide(s32 side, s32 level) { return level < 31 && (side >> level) > 1 ? (side >> level) : 1; }

} // namespace Qd
