// Deterministic pseudo-random sources. None is thread-safe: each generator
// belongs to one owner, and the process-wide ones are used on the main thread.
#pragma once
#include "engine/core/types.h"
#include <cstddef>

namespace Qd {

// Four-component combined Tausworthe generator (LFSR113). A state is valid
// when z1 >= 2, z2 >= 8, z3 >= 16 and z4 >= 128; every seeding keeps it so.
class Random {
public:
    u32 z1 = 2;
    u32 z2 = 8;
    u32 z3 = 16;
    u32 z4 = 128;

    // Advances all four components one step; the exclusive or of the new words.
    u32 next()
    {
        u32 b = ((z1 << 6) ^ z1) >> 13;
        z1 = ((z1 & 0xFFFFFFFEu) << 18) ^ b;
        b = ((z2 << 2) ^ z2) >> 27;
        z2 = ((z2 & 0xFFFFFFF8u) << 2) ^ b;
        b = ((z3 << 13) ^ z3) >> 21;
        z3 = ((z3 & 0xFFFFFFF0u) << 7) ^ b;
        b = ((z4 << 3) ^ z4) >> 12;
        z4 = ((z4 & 0xFFFFFF80u) << 13) ^ b;
        return z1 ^ z2 ^ z3 ^ z4;
    }

    // (first draw << 32) | second draw.
    u64 next64();
    // Uniform in [0, n], both ends included, by rejection under the smallest
    // mask 2^k - 1 >= n; two draws per attempt.
    u64 uniform64(u64 n);
    // lo + uniform64(hi - lo), wrapping.
    u64 uniformRange64(u64 lo, u64 hi);
    // [0, 1) with 23 random mantissa bits.
    float uniformFloat();
    float uniformFloatRange(float a, float b);

    // Each sets the words from its values and discards 32 draws.
    void seed(u32 v);
    void seed2(u32 a, u32 b);
    void seed3(u32 a, u32 b, u32 c);
    // seed() with the clock seed of the current engine time.
    void seedFromClock();

private:
    void warmUp();
};

// Hash of the low 32 bits of a tick count, used to seed from the clock.
u32 qdClockSeed(u32 ticks);

// The program-wide generator; never seeded, the same sequence in every run.
extern Random qdSharedRandom;
// True when a draw of qdSharedRandom in [0, 1) is below x.
bool qdRandomChance(float x);

// ---- The process-wide linear congruential state (x * 1664525 + 1013904223).
constexpr u32 kLcgMultiplier = 1664525u;
constexpr u32 kLcgIncrement = 1013904223u;
// Two steps at once.
constexpr u32 kLcgMultiplier2 = 389569705u;
constexpr u32 kLcgIncrement2 = 1196435762u;

extern u32 qdRandomSeed;
inline u32 qdLcgStep(u32 state) { return state * kLcgMultiplier + kLcgIncrement; }
void qdSeedRandomFromClock();
// Two bytes per step (bits 16-23, then 24-31 of the new state); an odd last
// byte takes one more step. Returns the position after the last byte.
u8* qdRandomFillBytes(u32* state, std::size_t n, u8* out);
// n / 4 words, each the new state after one step; the last n mod 4 bytes are
// not written.
void qdRandomFillWords(u32* state, std::size_t n, u32* out);

// ---- The process-wide two-component Tausworthe pair.
struct Tausworthe2 {
    u32 z1 = 2;
    u32 z2 = 8;
};
extern Tausworthe2 qdTausworthe2;
Tausworthe2 qdTausworthe2Reset();
u32 qdTausworthe2Next();
void qdTausworthe2Seed(u32 v);
void qdTausworthe2SeedFromClock();

} // namespace Qd
