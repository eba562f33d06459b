#include "engine/core/digest_sha1.h"
#include <cstring>

namespace Qd {

namespace {

inline u32 rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline u32 loadBigEndian(const u8* p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

void blockFromBytes(u32 h[5], const u8* p)
{
    u32 words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = loadBigEndian(p + 4 * i);
    qdSha1Block(h, words);
}

} // namespace

void qdSha1Block(u32 h[5], const u32 words[16])
{
    u32 w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = words[i];
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        u32 f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        u32 t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void qdSha1Digest(const void* bytes, u32 out[5], std::size_t length)
{
    const u8* p = static_cast<const u8*>(bytes);
    out[0] = 0x67452301u;
    out[1] = 0xEFCDAB89u;
    out[2] = 0x98BADCFEu;
    out[3] = 0x10325476u;
    out[4] = 0xC3D2E1F0u;
    std::size_t whole = length & ~static_cast<std::size_t>(63);
    for (std::size_t off = 0; off < whole; off += 64)
        blockFromBytes(out, p + off);
    u8 last[128] = {};
    std::size_t tail = length - whole;
    std::memcpy(last, p + whole, tail);
    last[tail] = 0x80;
    std::size_t total = tail > 55 ? 128 : 64;
    u64 bits = static_cast<u64>(length) * 8;
    for (int i = 0; i < 8; ++i)
        last[total - 1 - i] = static_cast<u8>(bits >> (8 * i));
    for (std::size_t off = 0; off < total; off += 64)
        blockFromBytes(out, last + off);
}

} // namespace Qd
