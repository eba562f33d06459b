// The 4 x 4 block codec of the DXT formats: colour blocks (5:6:5 endpoints,
// 2-bit indices), explicit 4-bit alpha and interpolated 3-bit alpha. The
// encoders try several fits and keep the one with the least error: the sum
// of the squared differences of the decoded bytes (R, G, B alike; alpha on
// its own).
#pragma once
#include "engine/core/types.h"

namespace Qd {

struct DxtTables {
    u8 table5[256][2];
    u8 table6[256][2];
    u8 table4[256];
};

void qdInitDxtTables();
void qdEnsureDxtTables();
const DxtTables& qdDxtTables();

// Encoders: texels are 16 (R, G, B) byte triples, row by row; alphas 16 bytes.
// The colour encoders keep the better of the average colour from the tables
// and the fit of dxt_colour_fit.h; DXT1 may use three-colour mode (never its
// transparent entry), a DXT5 colour half never does. The alpha encoders
// search the endpoints of their mode from the values' range (eight values)
// or from the best pair of the values (six values).
float qdCompressDxtBlock(const u8* texels, u8* out8);
void qdCompressDxt5Block(const u8* alphas, u8* out16, const u8* texels);
s32 qdEncodeDxt5AlphaInterpolated(const u8* values, u8* out8);
s32 qdEncodeDxt5AlphaSixValue(u8* out8, const u8* values);
s32 qdEncodeDxt5Alpha(const u8* values, u8* out8);
s32 qdEncodeDxt3Alpha(const u8* values, u8* out8);

// Decoders.
void qdDecodeDxtColourBlock(const u8* block, u8* out48);
void qdDecodeDxt3Alpha(const u8* block, u8* out16);
void qdDxt5AlphaPalette(const u8* block, u8* out16);
void qdDecodeDxt3Block(const u8* block, u8* alphas, u8* texels);
void qdDecodeDxt5Block(const u8* block, u8* alphas, u8* texels);

// True when some alpha of the blocks (DXT3 kinds 33, 34, 68, 69, 84; DXT5
// kinds 35, 36, 70, 71, 86; byte-swapped DXT5 56, 57) is not 255.
bool qdBlockDataHasAlpha(const u8* blocks, s32 format, s64 bytes);

// Whole levels, the blocks clipped at the level's edge: DXT1 into 3-byte
// texels, DXT3 and DXT5 into 4-byte (R, G, B, A), DXN into 2-byte texels.
void qdDecodeDxt1Level(u8* out, const u8* blocks, s32 width, s32 height);
void qdDecodeDxt3Level(u8* out, const u8* blocks, s32 width, s32 height);
void qdDecodeDxt5Level(u8* out, const u8* blocks, s32 width, s32 height);
void qdDecodeDxnLevel(u8* out, const u8* blocks, s32 width, s32 height);

} // namespace Qd
