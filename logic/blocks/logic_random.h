// The table logic's bounded draws: each engine holds its own generator
// (GLEngine::random, seeded at table start); the weighted choice draws from
// the program-wide one (Qd::qdSharedRandom).
#pragma once
#include "engine/core/random.h"

// Uniform in 0 to n inclusive: draws masked by the smallest 2^k - 1 that is
// at least n until one is at most n, one step per try.
inline Qd::u32 glUniform32(Qd::Random& r, Qd::u32 n) {
    Qd::u32 mask = n;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    for (;;) {
        Qd::u32 x = r.next() & mask;
        if (x <= n)
            return x;
    }
}
