#include "engine/core/aes.h"

#include <array>
#include <cstring>

namespace Qd {

namespace {

constexpr u8 xtime(u8 x) { return static_cast<u8>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00)); }

constexpr u8 gmul(u8 a, u8 b)
{
    u8 r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr u32 rotr8(u32 w) { return (w >> 8) | (w << 24); }

struct Tables {
    u8 sbox[256] = {};
    u8 inv[256] = {};
    u32 te[4][256] = {};
    u32 td[4][256] = {};
};

constexpr Tables makeTables()
{
    Tables t;
    // Powers and logarithms of the generator 3 give the multiplicative
    // inverses in GF(2^8); 0 maps to 0.
    u8 power[255] = {};
    u8 logOf[256] = {};
    u8 g = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = g;
        logOf[g] = static_cast<u8>(i);
        g = static_cast<u8>(g ^ xtime(g));
    }
    for (int x = 0; x < 256; ++x) {
        const u8 invx = x == 0 ? 0 : power[(255 - logOf[x]) % 255];
        u8 s = invx;
        for (int k = 1; k < 5; ++k)
            s ^= static_cast<u8>((invx << k) | (invx >> (8 - k)));
        s ^= 0x63;
        t.sbox[x] = s;
        t.inv[s] = static_cast<u8>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const u8 s = t.sbox[x];
        const u32 e = (u32(gmul(s, 2)) << 24) | (u32(s) << 16) | (u32(s) << 8) | u32(gmul(s, 3));
        const u8 i = t.inv[x];
        const u32 d = (u32(gmul(i, 14)) << 24) | (u32(gmul(i, 9)) << 16) | (u32(gmul(i, 13)) << 8) | u32(gmul(i, 11));
        t.te[0][x] = e;
        t.td[0][x] = d;
        for (int k = 1; k < 4; ++k) {
            t.te[k][x] = rotr8(t.te[k - 1][x]);
            t.td[k][x] = rotr8(t.td[k - 1][x]);
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();

inline u32 load(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]); }

inline void store(u8* p, u32 w)
{
    p[0] = static_cast<u8>(w >> 24);
    p[1] = static_cast<u8>(w >> 16);
    p[2] = static_cast<u8>(w >> 8);
    p[3] = static_cast<u8>(w);
}

inline u8 byte(u32 w, int i) { return static_cast<u8>(w >> (24 - 8 * i)); }

u32 subWord(u32 w)
{
    return (u32(kTables.sbox[byte(w, 0)]) << 24) | (u32(kTables.sbox[byte(w, 1)]) << 16) |
           (u32(kTables.sbox[byte(w, 2)]) << 8) | u32(kTables.sbox[byte(w, 3)]);
}

// InvMixColumns of one word: the decryption tables hold InvMixColumns of the
// inverse S-box, so going through the S-box first cancels that substitution.
u32 invMixColumn(u32 w)
{
    const auto& td = kTables.td;
    const u8* sb = kTables.sbox;
    return td[0][sb[byte(w, 0)]] ^ td[1][sb[byte(w, 1)]] ^ td[2][sb[byte(w, 2)]] ^ td[3][sb[byte(w, 3)]];
}

} // namespace

void qdAes128ExpandKey(const u8 key[kAes128KeyBytes], u8 schedule[kAes128ScheduleBytes])
{
    u32 w[44];
    for (int i = 0; i < 4; ++i)
        w[i] = load(key + 4 * i);
    u8 rcon = 1;
    for (int i = 4; i < 44; ++i) {
        u32 t = w[i - 1];
        if (i % 4 == 0) {
            t = subWord((t << 8) | (t >> 24)) ^ (u32(rcon) << 24);
            rcon = xtime(rcon);
        }
        w[i] = w[i - 4] ^ t;
    }
    for (int i = 0; i < 44; ++i)
        store(schedule + 4 * i, w[i]);
}

void qdAes128ExpandDecryptKey(const u8 key[kAes128KeyBytes], u8 schedule[kAes128ScheduleBytes])
{
    u8 enc[kAes128ScheduleBytes];
    qdAes128ExpandKey(key, enc);
    for (int round = 0; round <= 10; ++round) {
        const u8* src = enc + 16 * (10 - round);
        u8* dst = schedule + 16 * round;
        for (int c = 0; c < 4; ++c) {
            u32 word = load(src + 4 * c);
            if (round != 0 && round != 10)
                word = invMixColumn(word);
            store(dst + 4 * c, word);
        }
    }
}

void qdAes128EncryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes])
{
    const auto& te = kTables.te;
    const u8* rk = schedule;
    u32 s0 = load(block) ^ load(rk), s1 = load(block + 4) ^ load(rk + 4);
    u32 s2 = load(block + 8) ^ load(rk + 8), s3 = load(block + 12) ^ load(rk + 12);
    for (int round = 1; round < 10; ++round) {
        rk += 16;
        const u32 t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xFF] ^ te[2][(s2 >> 8) & 0xFF] ^ te[3][s3 & 0xFF] ^ load(rk);
        const u32 t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xFF] ^ te[2][(s3 >> 8) & 0xFF] ^ te[3][s0 & 0xFF] ^ load(rk + 4);
        const u32 t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xFF] ^ te[2][(s0 >> 8) & 0xFF] ^ te[3][s1 & 0xFF] ^ load(rk + 8);
        const u32 t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xFF] ^ te[2][(s1 >> 8) & 0xFF] ^ te[3][s2 & 0xFF] ^ load(rk + 12);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 16;
    const u8* sb = kTables.sbox;
    auto last = [&](u32 a, u32 b, u32 c, u32 d, const u8* k) {
        return ((u32(sb[a >> 24]) << 24) | (u32(sb[(b >> 16) & 0xFF]) << 16) | (u32(sb[(c >> 8) & 0xFF]) << 8) |
                u32(sb[d & 0xFF])) ^
               load(k);
    };
    store(block, last(s0, s1, s2, s3, rk));
    store(block + 4, last(s1, s2, s3, s0, rk + 4));
    store(block + 8, last(s2, s3, s0, s1, rk + 8));
    store(block + 12, last(s3, s0, s1, s2, rk + 12));
}

void qdAes128DecryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes])
{
    const auto& td = kTables.td;
    const u8* rk = schedule;
    u32 s0 = load(block) ^ load(rk), s1 = load(block + 4) ^ load(rk + 4);
    u32 s2 = load(block + 8) ^ load(rk + 8), s3 = load(block + 12) ^ load(rk + 12);
    for (int round = 1; round < 10; ++round) {
        rk += 16;
        const u32 t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xFF] ^ td[2][(s2 >> 8) & 0xFF] ^ td[3][s1 & 0xFF] ^ load(rk);
        const u32 t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xFF] ^ td[2][(s3 >> 8) & 0xFF] ^ td[3][s2 & 0xFF] ^ load(rk + 4);
        const u32 t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xFF] ^ td[2][(s0 >> 8) & 0xFF] ^ td[3][s3 & 0xFF] ^ load(rk + 8);
        const u32 t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xFF] ^ td[2][(s1 >> 8) & 0xFF] ^ td[3][s0 & 0xFF] ^ load(rk + 12);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 16;
    const u8* ib = kTables.inv;
    auto last = [&](u32 a, u32 b, u32 c, u32 d, const u8* k) {
        return ((u32(ib[a >> 24]) << 24) | (u32(ib[(b >> 16) & 0xFF]) << 16) | (u32(ib[(c >> 8) & 0xFF]) << 8) |
                u32(ib[d & 0xFF])) ^
               load(k);
    };
    store(block, last(s0, s3, s2, s1, rk));
    store(block + 4, last(s1, s0, s3, s2, rk + 4));
    store(block + 8, last(s2, s1, s0, s3, rk + 8));
    store(block + 12, last(s3, s2, s1, s0, rk + 12));
}

void qdAes128CbcEncrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer)
{
    u8 schedule[kAes128ScheduleBytes];
    qdAes128ExpandKey(key, schedule);
    u8 chain[kAes128BlockBytes] = {};
    for (u32 off = 0; off + kAes128BlockBytes <= length; off += kAes128BlockBytes) {
        u8* block = buffer + off;
        for (int i = 0; i < kAes128BlockBytes; ++i)
            block[i] ^= chain[i];
        qdAes128EncryptBlock(schedule, block);
        std::memcpy(chain, block, kAes128BlockBytes);
    }
}

void qdAes128CbcDecrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer)
{
    u8 schedule[kAes128ScheduleBytes];
    qdAes128ExpandDecryptKey(key, schedule);
    u8 chain[kAes128BlockBytes] = {};
    for (u32 off = 0; off + kAes128BlockBytes <= length; off += kAes128BlockBytes) {
        u8* block = buffer + off;
        u8 cipher[kAes128BlockBytes];
        std::memcpy(cipher, block, kAes128BlockBytes);
        qdAes128DecryptBlock(schedule, block);
        for (int i = 0; i < kAes128BlockBytes; ++i)
            block[i] ^= chain[i];
        std::memcpy(chain, cipher, kAes128BlockBytes);
    }
}

} // namespace Qd
