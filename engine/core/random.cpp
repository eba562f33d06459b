/*
 * Implements the seeding and derived draws of the Random generator, a linear congruential byte and
 * word filler, and a smaller two-word Tausworthe generator. The seeding functions set low bits in
 * the state words so that none can get stuck at zero, then discard 32 steps. Clock seeding hashes
 * the engine time first. The fillers work on a state passed by the caller and write it back once
 * at the end.
 */
#include "engine/core/random.h"
#include "engine/core/clock.h"
#include <cstring>

namespace Qd {

Random qdSharedRandom;
u32 qdRandomSeed = 0;
Tausworthe2 qdTausworthe2;

namespace {

// n must be 1 to 31, since a shift by 32 is undefined.
u32 rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }
u32 ror(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

u32 stepTausworthe2(Tausworthe2& t)
{
    u32 b = ((t.z1 << 6) ^ t.z1) >> 13;
    t.z1 = ((t.z1 & 0xFFFFFFFEu) << 18) ^ b;
    b = ((t.z2 << 2) ^ t.z2) >> 27;
    t.z2 = ((t.z2 & 0xFFFFFFF8u) << 2) ^ b;
    return t.z1 ^ t.z2;
}

u32 clockSeedNow() { return qdClockSeed(static_cast<u32>(qdGetTime())); }

} // namespace

u64 Random::next64()
{
    // Separate statements fix the draw order, which a single expression would leave open.
    u64 hi = next();
    u64 lo = next();
    return (hi << 32) | lo;
}

u64 Random::uniform64(u64 n)
{
    // Smears the top set bit downwards: n = 5 gives m = 7, so 6 and 7 are redrawn. More than half
    // of the attempts succeed.
    u64 m = n;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    m |= m >> 32;
    const u32 mh = static_cast<u32>(m >> 32), ml = static_cast<u32>(m);
    const u32 nh = static_cast<u32>(n >> 32), nl = static_cast<u32>(n);
    for (;;) {
        u32 h = next();
        u32 l = next();
        h &= mh;
        if (h > nh)
            continue;
        l &= ml;
        if (h < nh || l <= nl)
            return (static_cast<u64>(h) << 32) | l;
    }
}

u64 Random::uniformRange64(u64 lo, u64 hi) { return lo + uniform64(hi - lo); }

float Random::uniformFloat()
{
    // The exponent bits of 1.0 with 23 random mantissa bits give a float in [1, 2).
    u32 bits = (next() >> 9) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

float Random::uniformFloatRange(float a, float b) { return a + (b - a) * uniformFloat(); }

void Random::warmUp()
{
    for (int i = 0; i < 32; i += 4) {
        next();
        next();
        next();
        next();
    }
}

void Random::seed(u32 v)
{
    z1 = (v << 16) | 2u;
    z2 = v | 8u;
    z3 = 16u;
    z4 = 128u;
    warmUp();
}

void Random::seed2(u32 a, u32 b)
{
    // With a = 0 this gives the same state as seed(b).
    z1 = (b << 16) | 2u;
    z2 = b | 8u;
    z3 = (a << 16) | 16u;
    z4 = a | 128u;
    warmUp();
}

void Random::seed3(u32 a, u32 b, u32 c)
{
    z1 = (c << 2) | 2u;
    z2 = (b << 4) | 8u;
    z3 = (a << 5) | 16u;
    // The bits the shifts push out: a's top 5 in bits 8-12, b's top 4 in
    // 13-16, c's top 2 in 17-18; bit 7 keeps the word valid. Data scrambled
    // with this seeding depends on this layout: never change it.
    z4 = 128u | ((a >> 27) << 8) | ((b >> 28) << 13) | ((c >> 30) << 17);
    warmUp();
}

void Random::seedFromClock() { seed(clockSeedNow()); }

u32 qdClockSeed(u32 s)
{
    s = s - ror(s, 9);
    s = s ^ rol(s, 15);
    s = s + rol(s, 20);
    s = s ^ rol(s, 4);
    s = s - rol(s, 18);
    return s ^ rol(s, 7);
}

// Uses one draw whatever x is; x <= 0 is never true and x >= 1 always is.
bool qdRandomChance(float x) { return qdSharedRandom.uniformFloat() < x; }

void qdSeedRandomFromClock() { qdRandomSeed = clockSeedNow(); }

u8* qdRandomFillBytes(u32* state, std::size_t n, u8* out)
{
    u32 s = *state;
    // Written as i + 1 < n because n - 1 would wrap when n is 0.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        s = qdLcgStep(s);
        *out++ = static_cast<u8>(s >> 16);
        *out++ = static_cast<u8>(s >> 24);
    }
    if (n & 1) {
        s = qdLcgStep(s);
        *out++ = static_cast<u8>(s >> 16);
    }
    *state = s;
    return out;
}

void qdRandomFillWords(u32* state, std::size_t n, u32* out)
{
    u32 s = *state;
    for (std::size_t i = 0; i < n / 4; ++i) {
        s = qdLcgStep(s);
        out[i] = s;
    }
    *state = s;
}

Tausworthe2 qdTausworthe2Reset()
{
    qdTausworthe2 = Tausworthe2{};
    return qdTausworthe2;
}

u32 qdTausworthe2Next() { return stepTausworthe2(qdTausworthe2); }

void qdTausworthe2Seed(u32 v)
{
    // Same start words and step count as z1 and z2 in Random::seed.
    qdTausworthe2.z1 = (v << 16) | 2u;
    qdTausworthe2.z2 = v | 8u;
    for (int i = 0; i < 32; ++i)
        stepTausworthe2(qdTausworthe2);
}

void qdTausworthe2SeedFromClock() { qdTausworthe2Seed(clockSeedNow()); }

} // namespace Qd
