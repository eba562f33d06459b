#include "engine/core/crc32.h"
#include <cstdint>
#include <cstring>

namespace Qd {

namespace {

// Table k advances a byte through k further zero bytes, so eight bytes fold
// in one step (slicing by eight) with the same result as eight byte steps.
struct Crc32Tables {
    u32 t[8][256];
};

constexpr Crc32Tables makeTables()
{
    Crc32Tables tables{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables.t[0][i] = c;
    }
    for (u32 i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFFu];
    return tables;
}

constexpr Crc32Tables kTables = makeTables();

inline u32 byteStep(u32 crc, u8 b) { return kTables.t[0][(crc ^ b) & 0xFFu] ^ (crc >> 8); }

inline u32 load32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v; // little-endian machine
}

} // namespace

u32 qdCrc32Update(u32 crc, std::size_t length, const void* bytes)
{
    const u8* p = static_cast<const u8*>(bytes);
    while (length > 0 && (reinterpret_cast<std::uintptr_t>(p) & 3u) != 0) {
        crc = byteStep(crc, *p++);
        --length;
    }
    const auto& t = kTables.t;
    while (length >= 8) {
        u32 lo = load32(p) ^ crc;
        u32 hi = load32(p + 4);
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    if (length >= 4) {
        u32 w = load32(p) ^ crc;
        crc = t[3][w & 0xFFu] ^ t[2][(w >> 8) & 0xFFu] ^ t[1][(w >> 16) & 0xFFu] ^ t[0][w >> 24];
        p += 4;
        length -= 4;
    }
    while (length > 0) {
        crc = byteStep(crc, *p++);
        --length;
    }
    return crc;
}

u32 qdCrc32(const void* bytes, std::size_t length) { return ~qdCrc32Update(kCrc32Start, length, bytes); }

u32 qdCrc32Words(std::size_t count, const u32* words)
{
    u32 crc = kCrc32Start;
    for (std::size_t i = 0; i < count; ++i)
        qdCrc32AddUInt32(crc, words[i]);
    return ~crc;
}

void qdCrc32AddUInt32(u32& crc, u32 value)
{
    u32 w = crc ^ value;
    const auto& t = kTables.t;
    crc = t[3][w & 0xFFu] ^ t[2][(w >> 8) & 0xFFu] ^ t[1][(w >> 16) & 0xFFu] ^ t[0][w >> 24];
}

} // namespace Qd
