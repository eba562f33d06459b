/*
 * Supplies the storage facts about texel formats and works out how many bytes a texture's mip
 * levels take. A constant table indexed by the format value gives bits and alpha, so lookups check
 * the range first and an unknown format counts as 0 bits. A level's size takes one of two routes:
 * 4x4 block formats count blocks, and the rest multiply texels by bits. Plane and cube textures
 * share that arithmetic but differ in which formats count as blocks, so a caller must use the
 * functions for its kind of texture. The chain functions add up level sizes, and nothing here
 * keeps state.
 */
#include "engine/render/pixel_format.h"

namespace Qd {

namespace {

// A row's position is its format value, so inserting or moving a row would change the size and
// alpha of the formats after it.
struct FormatInfo {
    // For block formats this is the average over a 4x4 block: 4 bits stand for 8-byte blocks and 8
    // bits for 16-byte ones.
    u8 bits;
    // A flag, 0 or 1, not a number of alpha bits.
    u8 alpha;
};

// Bits per texel and alpha flag of every format, in value order. Format 77
// holds 4-byte texels (its only producer writes them as format 73 does), so
// it is sized as 32 bits.
constexpr FormatInfo kInfo[PIXELFORMAT_Count] = {
    {8, 0},  {16, 1}, {16, 1}, {16, 1}, {16, 0}, {16, 0}, {16, 0}, {16, 0}, {16, 0}, {16, 0}, // 0-9
    {16, 0}, {16, 0}, {16, 1}, {16, 1}, {16, 1}, {16, 1}, {16, 1}, {16, 1}, {16, 1}, {16, 1}, // 10-19
    {16, 0}, {16, 0}, {24, 0}, {24, 0}, {32, 0}, {32, 0}, {32, 0}, {32, 0}, {32, 1}, {32, 1}, // 20-29
    {32, 1}, {32, 1}, {4, 0},  {8, 1},  {8, 1},  {8, 1},  {8, 1},  {8, 0},  {2, 0},  {2, 1},  // 30-39
    {4, 0},  {4, 1},  {2, 0},  {2, 1},  {4, 0},  {4, 1},  {4, 0},  {32, 0}, {32, 0}, {32, 1}, // 40-49
    {32, 0}, {32, 0}, {32, 1}, {4, 0},  {8, 1},  {8, 1},  {8, 1},  {8, 1},  {8, 0},  {4, 0},  // 50-59
    {8, 1},  {8, 1},  {8, 1},  {8, 1},  {8, 0},  {32, 0}, {32, 1}, {4, 0},  {8, 1},  {8, 1},  // 60-69
    {8, 1},  {8, 1},  {24, 0}, {32, 1}, {4, 0},  {8, 1},  {24, 0}, {32, 1}, {4, 0},  {8, 1},  // 70-79
    {32, 0}, {32, 1}, {4, 0},  {0, 0},  {8, 1},  {0, 0},  {8, 1},  {32, 0},                   // 80-87
};

} // namespace

// Position equals value only for the first 88 entries; after them the aliases repeat values
// already listed. A search by value from the front therefore meets the primary name first, while a
// search by name can find either spelling.
const PixelFormatName kPixelFormatNames[99] = {
    {0, "PIXELFORMAT_L8"},
    {1, "PIXELFORMAT_L8A8"},
    {2, "PIXELFORMAT_LE_G4R4A4B4"},
    {3, "PIXELFORMAT_BE_G4R4A4B4"},
    {4, "PIXELFORMAT_LE_X1R5G5B5"},
    {5, "PIXELFORMAT_BE_X1R5G5B5"},
    {6, "PIXELFORMAT_LE_X1B5G5R5"},
    {7, "PIXELFORMAT_BE_X1B5G5R5"},
    {8, "PIXELFORMAT_LE_R5G5B5X1"},
    {9, "PIXELFORMAT_BE_R5G5B5X1"},
    {10, "PIXELFORMAT_LE_B5G5R5X1"},
    {11, "PIXELFORMAT_BE_B5G5R5X1"},
    {12, "PIXELFORMAT_LE_A1R5G5B5"},
    {13, "PIXELFORMAT_BE_A1R5G5B5"},
    {14, "PIXELFORMAT_LE_A1B5G5R5"},
    {15, "PIXELFORMAT_BE_A1B5G5R5"},
    {16, "PIXELFORMAT_LE_R5G5B5A1"},
    {17, "PIXELFORMAT_BE_R5G5B5A1"},
    {18, "PIXELFORMAT_LE_B5G5R5A1"},
    {19, "PIXELFORMAT_BE_B5G5R5A1"},
    {20, "PIXELFORMAT_LE_R5G6B5"},
    {21, "PIXELFORMAT_BE_R5G6B5"},
    {22, "PIXELFORMAT_R8G8B8"},
    {23, "PIXELFORMAT_B8G8R8"},
    {24, "PIXELFORMAT_X8R8G8B8"},
    {25, "PIXELFORMAT_X8B8G8R8"},
    {26, "PIXELFORMAT_R8G8B8X8"},
    {27, "PIXELFORMAT_B8G8R8X8"},
    {28, "PIXELFORMAT_A8R8G8B8"},
    {29, "PIXELFORMAT_A8B8G8R8"},
    {30, "PIXELFORMAT_R8G8B8A8"},
    {31, "PIXELFORMAT_B8G8R8A8"},
    {32, "PIXELFORMAT_DXT1"},
    {33, "PIXELFORMAT_DXT2"},
    {34, "PIXELFORMAT_DXT3"},
    {35, "PIXELFORMAT_DXT4"},
    {36, "PIXELFORMAT_DXT5"},
    {37, "PIXELFORMAT_DXN"},
    {38, "PIXELFORMAT_PVRTC2"},
    {39, "PIXELFORMAT_PVRTC2A"},
    {40, "PIXELFORMAT_PVRTC4"},
    {41, "PIXELFORMAT_PVRTC4A"},
    {42, "PIXELFORMAT_PVRTCII2"},
    {43, "PIXELFORMAT_PVRTCII2A"},
    {44, "PIXELFORMAT_PVRTCII4"},
    {45, "PIXELFORMAT_PVRTCII4A"},
    {46, "PIXELFORMAT_ETC1"},
    {47, "PIXELFORMAT_XBOX360_TILED_X8R8G8B8"},
    {48, "PIXELFORMAT_XBOX360_TILED_X8B8G8R8"},
    {49, "PIXELFORMAT_XBOX360_TILED_B8G8R8X8"},
    {50, "PIXELFORMAT_XBOX360_TILED_A8R8G8B8"},
    {51, "PIXELFORMAT_XBOX360_TILED_A8B8G8R8"},
    {52, "PIXELFORMAT_XBOX360_TILED_B8G8R8A8"},
    {53, "PIXELFORMAT_XBOX360_DXT1"},
    {54, "PIXELFORMAT_XBOX360_DXT2"},
    {55, "PIXELFORMAT_XBOX360_DXT3"},
    {56, "PIXELFORMAT_XBOX360_DXT4"},
    {57, "PIXELFORMAT_XBOX360_DXT5"},
    {58, "PIXELFORMAT_XBOX360_DXN"},
    {59, "PIXELFORMAT_XBOX360_TILED_DXT1"},
    {60, "PIXELFORMAT_XBOX360_TILED_DXT2"},
    {61, "PIXELFORMAT_XBOX360_TILED_DXT3"},
    {62, "PIXELFORMAT_XBOX360_TILED_DXT4"},
    {63, "PIXELFORMAT_XBOX360_TILED_DXT5"},
    {64, "PIXELFORMAT_XBOX360_TILED_DXN"},
    {65, "PIXELFORMAT_PSP2_SWIZZLED_X8R8G8B8"},
    {66, "PIXELFORMAT_PSP2_SWIZZLED_R8G8B8A8"},
    {67, "PIXELFORMAT_PSP2_SWIZZLED_DXT1"},
    {68, "PIXELFORMAT_PSP2_SWIZZLED_DXT2"},
    {69, "PIXELFORMAT_PSP2_SWIZZLED_DXT3"},
    {70, "PIXELFORMAT_PSP2_SWIZZLED_DXT4"},
    {71, "PIXELFORMAT_PSP2_SWIZZLED_DXT5"},
    {72, "PIXELFORMAT_CTR_B8G8R8"},
    {73, "PIXELFORMAT_CTR_A8B8G8R8"},
    {74, "PIXELFORMAT_CTR_ETC1"},
    {75, "PIXELFORMAT_CTR_ETC1A4"},
    {76, "PIXELFORMAT_CTR_NORMALMAP_B8G8R8"},
    {77, "PIXELFORMAT_CTR_NORMALMAP_A8B8G8R8"},
    {78, "PIXELFORMAT_CTR_NORMALMAP_ETC1"},
    {79, "PIXELFORMAT_CTR_NORMALMAP_ETC1A4"},
    {80, "PIXELFORMAT_WIIU_SWIZZLED_R8G8B8X8"},
    {81, "PIXELFORMAT_WIIU_SWIZZLED_R8G8B8A8"},
    {82, "PIXELFORMAT_WIIU_SWIZZLED_BC1"},
    {83, "PIXELFORMAT_WIIU_SWIZZLED_dummy1"},
    {84, "PIXELFORMAT_WIIU_SWIZZLED_BC2"},
    {85, "PIXELFORMAT_WIIU_SWIZZLED_dummy2"},
    {86, "PIXELFORMAT_WIIU_SWIZZLED_BC3"},
    {87, "PIXELFORMAT_Depth24X8"},
    {2, "PIXELFORMAT_G4R4A4B4"},
    {4, "PIXELFORMAT_X1R5G5B5"},
    {6, "PIXELFORMAT_X1B5G5R5"},
    {8, "PIXELFORMAT_R5G5B5X1"},
    {10, "PIXELFORMAT_B5G5R5X1"},
    {12, "PIXELFORMAT_A1R5G5B5"},
    {14, "PIXELFORMAT_A1B5G5R5"},
    {16, "PIXELFORMAT_R5G5B5A1"},
    {18, "PIXELFORMAT_B5G5R5A1"},
    {20, "PIXELFORMAT_R5G6B5"},
    {0xFFFFFFFFu, "PIXELFORMAT_Invalid"},
};

bool qdIsValidPixelFormat(s32 format) { return format >= 0 && format < PIXELFORMAT_Count; }
// Gives 0 for a value outside the table, and also for 83 and 85, which are in range but have empty
// rows.
s32 qdPixelFormatBits(s32 format) { return qdIsValidPixelFormat(format) ? kInfo[format].bits : 0; }
// Rounds down, so the 2-bit and 4-bit formats give 0; sizes have to be computed from the bits
// instead.
s32 qdPixelFormatBytes(s32 format) { return qdPixelFormatBits(format) / 8; }
bool qdPixelFormatHasAlpha(s32 format) { return qdIsValidPixelFormat(format) && kInfo[format].alpha; }
bool qdIsWiiUSwizzledFormat(s32 format) { return format >= 80 && format <= 86; }
// n & -n isolates the lowest set bit, which equals n when no other bit is set: 8 gives 8, while 12
// gives 4 and fails. 0 passes too.
bool qdIsPowerOfTwo(s32 n) { return (n & -n) == n; }

// Rounds down, so 8 and 15 both give 3; 1, 0 and negative values skip the loop and give 0.
s32 qdLog2(s32 n)
{
    s32 r = 0;
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

// Counts the levels down to and including 1x1. The longer side decides, as the shorter one waits
// at 1: 8x2, 4x1, 2x1, 1x1 makes 4.
s32 qdMipCountToOne(s32 w, s32 h)
{
    s32 count = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++count;
    }
    return count;
}

bool qdIsPlaneBlockFormat(s32 f)
{
    return (f >= 32 && f <= 37) || (f >= 53 && f <= 58) || (f >= 67 && f <= 71) || f == 46;
}

// The plane set without 37 and 58. Cubes size those two by bits, which agrees with the block rule
// at 4x4 (16 bytes) but not below it: 2x2 gives 4 bytes here and 16 for a plane.
bool qdIsCubeBlockFormat(s32 f)
{
    return (f >= 32 && f <= 36) || (f >= 53 && f <= 57) || (f >= 67 && f <= 71) || f == 46;
}

// Meaningful only for formats in the block sets, since everything not listed falls through to 16.
s32 qdBlockBytes(s32 f) { return f == 32 || f == 53 || f == 67 || f == 46 ? 8 : 16; }

namespace {
// The caller decides whether the block rule applies, which lets planes and cubes share this code.
// For format 32 a 64x32 level is 16 * 8 blocks of 8 bytes, 1024 in all, and a 1x1 level still
// takes one whole block.
s64 levelBytes(bool block, s32 format, s32 w, s32 h)
{
    if (block)
        return s64(qdBlocksAcross(w)) * qdBlocksAcross(h) * qdBlockBytes(format);
    // Multiplies by the bits before dividing by 8, so formats below one byte per texel keep their
    // size: 8x8 at 2 bits is 16 bytes.
    s64 size = s64(w) * h * qdPixelFormatBits(format) / 8;
    // These two formats never take less than 32 bytes a level: 4x4 at 4 bits would come to 8 and
    // is raised to 32.
    if ((format == 40 || format == 41) && size < 32)
        size = 32;
    return size;
}
} // namespace

s64 qdLevelBytes(s32 format, s32 w, s32 h) { return levelBytes(qdIsPlaneBlockFormat(format), format, w, h); }
s64 qdCubeLevelBytes(s32 format, s32 edge) { return levelBytes(qdIsCubeBlockFormat(format), format, edge, edge); }

// Format 32 at 8x8 with 4 levels gives 32 + 8 + 8 + 8 = 56. Levels past 1x1 go on adding the
// smallest size, and a count of 0 or less gives 0.
s64 qdChainBytes(s32 format, s32 width, s32 height, s32 mipCount)
{
    s64 sum = 0;
    for (s32 i = 0; i < mipCount; ++i)
        sum += qdLevelBytes(format, qdLevelSide(width, i), qdLevelSide(height, i));
    return sum;
}

// Adds one edge x edge image per level with no factor for the six faces, so the result is the size
// of a single face's chain.
s64 qdCubeChainBytes(s32 format, s32 edge, s32 mipCount)
{
    s64 sum = 0;
    for (s32 i = 0; i < mipCount; ++i)
        sum += qdCubeLevelBytes(format, qdLevelSide(edge, i));
    return sum;
}

} // namespace Qd
