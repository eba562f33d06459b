// Match copies and history-ring feeding shared by the payload decoders.
#pragma once
#include "engine/core/types.h"
#include "engine/io/lz_decode.h"

#include <cstddef>
#include <cstring>

namespace Qd {

// Copies a match of len bytes starting dist bytes back (dist >= 1, the
// source inside the output); overlapping copies repeat the pattern. limit is
// the end of the writable output (at least out + len). With room behind the
// match the copy goes in whole 16- or 8-byte pieces, writing up to 15 bytes
// past the match that the next items overwrite.
inline void lzCopyMatch(u8* out, size_t dist, size_t len, const u8* limit) {
    const u8* from = out - dist;
    const size_t room = static_cast<size_t>(limit - out);
    u8* const end = out + len;
    if (dist >= 16 && room >= len + 16) {
        // The pieces run in order, so a piece may read what the one before
        // it wrote: dist >= 16 keeps each piece's source behind its target.
        do {
            u8 piece[16];
            std::memcpy(piece, from, 16);
            std::memcpy(out, piece, 16);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (dist >= 8 && room >= len + 8) {
        do {
            u64 v;
            std::memcpy(&v, from, 8);
            std::memcpy(out, &v, 8);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (room >= len + 8) {
        if (dist == 1 || dist == 2 || dist == 4) {
            // A period dividing eight: one 8-byte pattern repeats.
            u64 v;
            if (dist == 1) {
                v = *from * 0x0101010101010101ull;
            } else if (dist == 2) {
                u16 h;
                std::memcpy(&h, from, 2);
                v = h * 0x0001000100010001ull;
            } else {
                u32 w;
                std::memcpy(&w, from, 4);
                v = w * 0x0000000100000001ull;
            }
            do {
                std::memcpy(out, &v, 8);
                out += 8;
            } while (out < end);
        } else {
            // Each 8-byte piece has its first dist bytes right (the rest is
            // still unwritten) and the next piece starts dist further on, so
            // the pattern repeats.
            do {
                u64 v;
                std::memcpy(&v, from, 8);
                std::memcpy(out, &v, 8);
                out += dist;
                from += dist;
            } while (out < end);
        }
    } else if (dist == 1) {
        std::memset(out, *from, len);
    } else {
        for (size_t i = 0; i < len; ++i)
            out[i] = from[i];
    }
}

// The most bytes lzCopyMatchFast writes from its target on: a match of up to
// 257 bytes rounded up to whole 32-byte steps.
inline constexpr size_t LzCopyFastReach = 288;

// A match at distance 16 or more in 16-byte pieces, the first three without
// a test of the length, so that the common short match takes no branch that
// depends on its length; the room for the pieces' overrun is the caller's to
// ensure.
[[gnu::always_inline]] inline void lzCopyFarPieces(u8* out, const u8* from, size_t len) {
    // A piece may read what the one before it wrote: a distance of 16 or
    // more keeps each piece's source behind its target.
    auto piece = [&](size_t at) {
        u8 v[16];
        std::memcpy(v, from + at, 16);
        std::memcpy(out + at, v, 16);
    };
    piece(0);
    piece(16);
    piece(32);
    if (len > 48) [[unlikely]] {
        for (size_t at = 48; at < len; at += 32) {
            piece(at);
            piece(at + 16);
        }
    }
}

// lzCopyMatch for a match of 2-257 bytes with at least LzCopyFastReach
// writable bytes from out on: whole pieces without a test of the room, the
// first without a test of the length. A run of one byte, the most common
// long match, stores its byte's pattern over the whole reach without a test
// of the length.
[[gnu::always_inline]] inline void lzCopyMatchFast(u8* out, size_t dist, size_t len) {
    const u8* from = out - dist;
    if (dist >= 16) {
        lzCopyFarPieces(out, from, len);
        return;
    }
    if (dist == 1) {
        const u64 run = *from * 0x0101010101010101ull;
        u8 pattern[32];
        for (int i = 0; i < 32; i += 8)
            std::memcpy(pattern + i, &run, 8);
        static_assert(LzCopyFastReach % 32 == 0);
#pragma GCC unroll 16
        for (size_t at = 0; at < LzCopyFastReach; at += 32)
            std::memcpy(out + at, pattern, 32);
        return;
    }
    u64 v;
    if (dist >= 8) {
        auto piece = [&](size_t at) {
            std::memcpy(&v, from + at, 8);
            std::memcpy(out + at, &v, 8);
        };
        piece(0);
        piece(8);
        piece(16);
        piece(24);
        for (size_t at = 32; at < len; at += 8)
            piece(at);
        return;
    }
    if (dist == 2 || dist == 4) {
        // A period dividing eight: one 16-byte pattern repeats.
        if (dist == 2) {
            u16 h;
            std::memcpy(&h, from, 2);
            v = h * 0x0001000100010001ull;
        } else {
            u32 w;
            std::memcpy(&w, from, 4);
            v = w * 0x0000000100000001ull;
        }
        u8 pattern[16];
        std::memcpy(pattern, &v, 8);
        std::memcpy(pattern + 8, &v, 8);
        for (size_t at = 0; at < len; at += 32) {
            std::memcpy(out + at, pattern, 16);
            std::memcpy(out + at + 16, pattern, 16);
        }
        return;
    }
    // Each 8-byte piece has its first dist bytes right and the next piece
    // starts dist further on, so the pattern repeats.
    u8* const end = out + len;
    do {
        std::memcpy(&v, from, 8);
        std::memcpy(out, &v, 8);
        out += dist;
        from += dist;
    } while (out < end);
}

// Writes the n bytes just produced at the ring's counter onwards, as if each
// had been written there as it was produced; the counter grows by n. Only
// the last ring-size bytes can survive, so only they are written.
inline void lzFeedRing(QdzRing& ring, const u8* produced, size_t n) {
    if (n == 0)
        return;
    const size_t size = static_cast<size_t>(ring.mask) + 1;
    u32 counter = ring.counter + static_cast<u32>(n);
    if (n > size) {
        produced += n - size;
        n = size;
    }
    size_t at = (counter - static_cast<u32>(n)) & ring.mask;
    const size_t first = n < size - at ? n : size - at;
    std::memcpy(ring.data + at, produced, first);
    std::memcpy(ring.data, produced + first, n - first);
    ring.counter = counter;
}

} // namespace Qd
