/*
 * Reads lengths, counts and byte blocks so that a false length becomes a SceneLoadError before it
 * can cause a huge allocation. Counts and block sizes are first held against the bytes the stream
 * has left. A block is then read in one piece, or piecewise when the end is unknown and the length
 * exceeds 1 MiB.
 */
#include "engine/scene/scene_read.h"

#include <cstring>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/type_info.h"

namespace Qd {

s64 qdBytesLeft(const InputStream& in) { return in.sizeLimit() - in.position(); }

u32 qdReadBoundedCount(InputStream& in, s32 minBytes, const char* what)
{
    u32 n;
    if (!in.tryReadUInt32(n))
        throw SceneLoadError(std::string("short read of a ") + what + " count");
    // The product is formed in 64 bits: 0x40000000 entries of 8 bytes would wrap to 0 in 32 bits
    // and pass.
    if (n > static_cast<u32>(0x7FFFFFFF) || static_cast<s64>(n) * minBytes > qdBytesLeft(in))
        throw SceneLoadError(std::string(what) + " count " + std::to_string(n) + " runs past the data");
    return n;
}

u8* qdReadNewBytes(InputStream& in, u32 n, const char* what)
{
    if (n > static_cast<u32>(0x7FFFFFFF) || static_cast<s64>(n) > qdBytesLeft(in))
        throw SceneLoadError(std::string(what) + " of " + std::to_string(n) + " bytes runs past the data");
    constexpr u32 kPiece = 1u << 20;
    if (in.sizeLimit() != InputStream::Unlimited || n <= kPiece) {
        u8* block = new u8[n == 0 ? 1 : n];
        if (in.read(block, static_cast<s32>(n)) != static_cast<s32>(n)) {
            delete[] block;
            throw SceneLoadError(std::string("short read of a ") + what);
        }
        return block;
    }
    // The end is unknown: grow with the bytes that really arrive.
    u32 capacity = kPiece, filled = 0;
    u8* block = new u8[capacity];
    while (filled < n) {
        if (filled == capacity) {
            // Comparing with n / 2 keeps the doubling from passing n: a 2.5 MiB block grows 1, 2,
            // 2.5 MiB.
            const u32 grown = capacity > n / 2 ? n : capacity * 2;
            u8* bigger = new u8[grown];
            std::memcpy(bigger, block, filled);
            delete[] block;
            block = bigger;
            capacity = grown;
        }
        const u32 want = capacity - filled;
        if (in.read(block + filled, static_cast<s32>(want)) != static_cast<s32>(want)) {
            delete[] block;
            throw SceneLoadError(std::string("short read of a ") + what);
        }
        filled += want;
    }
    return block;
}

} // namespace Qd
