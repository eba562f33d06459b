/*
 * Turns byte runs into 32-bit keys by several schemes that give unrelated values, so a key must be
 * built and looked up with the same one. The two incremental schemes need their init call first,
 * then take bytes in as many pieces as the caller likes; the split does not alter the result.
 * Their finish functions work on copies, so a state can go on growing afterwards. The string,
 * three-word and point functions run such a sequence on a local state, while qdHashWords and
 * qdHashBytes31 keep none.
 */
#include "engine/core/hash.h"
#include "engine/core/vector.h"
#include <cstring>

namespace Qd {

namespace {

inline u32 load32(const u8* p)
{
    u32 v;
    // The copy allows any alignment, which qdHashUpdate needs since its blocks may start at any
    // address.
    std::memcpy(&v, p, 4);
    return v; // little-endian machine
}

// k must be 1 to 31; with 0 the right shift would be by 32, which is undefined.
inline u32 rot(u32 x, int k) { return (x << k) | (x >> (32 - k)); }

inline void addPendingByte(qdHashState& s, u8 byte)
{
    u32 k = s.pending;
    // With pending = 6 the byte is shifted by 16 and added to b, just where load32 would have put
    // byte 6 of a whole block.
    u32 v = static_cast<u32>(byte) << (8 * (k & 3));
    if (k < 4)
        s.a += v;
    else if (k < 8)
        s.b += v;
    else
        s.c += v;
    if (++s.pending == 12) {
        qdHashMix(s.c, s.b, s.a);
        s.pending = 0;
    }
}

inline void lookup3Mix(u32& a, u32& b, u32& c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

inline void lookup3Final(u32& a, u32& b, u32& c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}

} // namespace

void qdHashInit(qdHashState& state)
{
    state.a = kHashGolden;
    state.b = kHashGolden;
    state.c = 0;
    state.pending = 0;
    state.total = 0;
}

// The lanes are passed as c, b, a; callers must keep that order or the hash changes.
u32 qdHashMix(u32& c, u32& b, u32& a)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    return a;
}

void qdHashUpdate(const void* bytes, qdHashState& state, std::size_t length)
{
    const u8* p = static_cast<const u8*>(bytes);
    state.total += static_cast<u32>(length);
    // Fills up a started block first, because the 12-byte loop below may run only on a block
    // boundary. With 5 bytes pending and 20 new ones, 7 complete the block, 12 go in whole and 1
    // is left pending.
    while (length > 0 && state.pending != 0) {
        addPendingByte(state, *p++);
        --length;
    }
    while (length >= 12) {
        state.a += load32(p);
        state.b += load32(p + 4);
        state.c += load32(p + 8);
        qdHashMix(state.c, state.b, state.a);
        p += 12;
        length -= 12;
    }
    while (length > 0) {
        addPendingByte(state, *p++);
        --length;
    }
}

void qdHashUpdateUInt32(qdHashState& state, u32 value)
{
    u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                   static_cast<u8>(value >> 24)};
    qdHashUpdate(bytes, state, 4);
}

u32 qdHashFinish(const qdHashState& state)
{
    // The pending bytes are already in the lanes; the length goes to the top
    // byte of c, where no pending byte can lie.
    u32 a = state.a, b = state.b, c = state.c + (state.total << 24);
    qdHashMix(c, b, a);
    return c;
}

u32 qdHashStringLookup2(const char* bytes, std::size_t length)
{
    qdHashState s;
    qdHashInit(s);
    qdHashUpdate(bytes, s, length);
    return qdHashFinish(s);
}

u32 qdHashThreeWords(u32 w0, u32 w1, u32 w2)
{
    qdHashState s;
    qdHashInit(s);
    qdHashUpdateUInt32(s, w0);
    qdHashUpdateUInt32(s, w1);
    qdHashUpdateUInt32(s, w2);
    return qdHashFinish(s);
}

u32 qdHashWords(const void* data, std::size_t n)
{
    const u8* p = static_cast<const u8*>(data);
    u32 a = 0xAF173990u, b = 0xDEADBEEFu, c = static_cast<u32>(n) + 0x3141592Au;
    std::size_t words = n / 4;
    // Stops with one to three words left, so that the last ones go through lookup3Final instead.
    // For n = 30 there are 7 words: two rounds take 6, one is added to a, and the 2 odd bytes go
    // to a and b.
    while (words > 3) {
        a += load32(p);
        b += load32(p + 4);
        c += load32(p + 8);
        lookup3Mix(a, b, c);
        p += 12;
        words -= 3;
    }
    if (words == 3)
        c += load32(p + 8);
    if (words >= 2)
        b += load32(p + 4);
    if (words >= 1)
        a += load32(p);
    p += 4 * words;
    std::size_t rest = n & 3;
    if (rest >= 1)
        a += p[0];
    if (rest >= 2)
        b += p[1];
    if (rest >= 3)
        c += p[2];
    lookup3Final(a, b, c);
    return c;
}

u32 qdHashBytes31(const void* bytes, std::size_t length)
{
    const u8* p = static_cast<const u8*>(bytes);
    // An empty run gives 5381; the single byte 97 gives 5381 * 31 + 97 = 166908.
    u32 h = 5381;
    for (std::size_t i = 0; i < length; ++i)
        h = h * 31 + p[i];
    return h;
}

void qdByteHashInit(qdByteHashState& state)
{
    state.value = 0x7F45A324u;
    state.count = 0;
}

void qdByteHashAdd(qdByteHashState& state, u8 byte)
{
    u32 h = state.value + byte;
    h ^= h << 13;
    h += h >> 2;
    state.value = h;
    ++state.count;
}

void qdByteHashAddBytes(qdByteHashState& state, const void* bytes, std::size_t length)
{
    const u8* p = static_cast<const u8*>(bytes);
    // Same steps as qdByteHashAdd on a local copy; the two must stay alike for mixed calls to give
    // the same hash.
    u32 h = state.value;
    for (std::size_t i = 0; i < length; ++i) {
        h += p[i];
        h ^= h << 13;
        h += h >> 2;
    }
    state.value = h;
    state.count += static_cast<u32>(length);
}

void qdHashAddFloat(qdByteHashState& state, float value)
{
    u32 bits;
    std::memcpy(&bits, &value, 4);
    u8 bytes[4] = {static_cast<u8>(bits), static_cast<u8>(bits >> 8), static_cast<u8>(bits >> 16),
                   static_cast<u8>(bits >> 24)};
    qdByteHashAddBytes(state, bytes, 4);
}

u32 qdByteHashFinish(const qdByteHashState& state)
{
    // The count enters only here, after the bytes.
    u32 a = state.value + state.count;
    a ^= a << 3;
    a += a >> 7;
    a ^= a << 2;
    a += a >> 17;
    a ^= a << 23;
    return a + (a >> 4);
}

u32 qdHashStringBytes(const char* bytes, std::size_t length)
{
    qdByteHashState s;
    qdByteHashInit(s);
    qdByteHashAddBytes(s, bytes, length);
    return qdByteHashFinish(s);
}

u32 qdHashPoint3(float x, float y, float z)
{
    qdByteHashState s;
    qdByteHashInit(s);
    qdHashAddFloat(s, x);
    qdHashAddFloat(s, y);
    qdHashAddFloat(s, z);
    return qdByteHashFinish(s);
}

u32 qdHashPoint3(const Point3_float& p) { return qdHashPoint3(p.x, p.y, p.z); }

} // namespace Qd
