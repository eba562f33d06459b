// The colour half of a DXT block fitted to 16 texels: a cluster fit over
// the splits of the colours ordered along their principal axis, then a
// search of the neighbouring 5:6:5 endpoints against the palette exactly
// as the decoder builds it. Error is the sum over the texels of the squared
// differences of the decoded bytes (R, G and B alike).
#pragma once
#include "engine/core/types.h"

namespace Qd {

// The best colour block for 16 (R, G, B) byte triples, row by row. With
// threeColour (DXT1 only) the three-colour mode competes as well; its
// fourth, transparent entry is never used. A four-colour block is written
// with c0 > c1, or c0 = c1 and every index 0, so that it reads the same
// in either mode. Returns the block's error.
s32 qdFitColourBlock(const u8* texels, bool threeColour, u8* out8);

// The error of a colour block against 16 (R, G, B) texels, the block read
// as the DXT1 decoder reads it.
s32 qdColourBlockError(const u8* block8, const u8* texels);

} // namespace Qd
