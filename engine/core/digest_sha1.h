// SHA-1 (FIPS 180-2): the block compression and a one-shot digest into the
// five chaining words.
#pragma once
#include "engine/core/types.h"
#include <cstddef>

namespace Qd {

void qdSha1Block(u32 h[5], const u32 words[16]);
void qdSha1Digest(const void* bytes, u32 out[5], std::size_t length);

} // namespace Qd
