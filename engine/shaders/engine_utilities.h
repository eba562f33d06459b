// Small engine services kept with the shader layer: the simple shaders'
// byte-wise colour comparison and colour unpacking, and the path separator
// of the general file system.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

// 1 when any of bytes 0..3 of the packed colours differ (compared in that
// order, stopping at the first difference), else 0.
u32 qdColorDiffers(const u32* a, const u32* b);

// out[k] = byte k of the colour times the float nearest 1/255.
void qdUnpackColor(float out[4], u32 colour);

// One backslash: the separator the general file system joins a folder and
// an entry name with (the file layer takes it like a slash).
extern const PureString qdPathSeparator;

} // namespace Qd
