/*
 * Edits pixel chains held in main memory: sizing them, dropping or generating levels, tinting,
 * converting and testing for alpha. Byte counts and level offsets are computed from the size,
 * level count and format fields, so these must agree with the pixels. An operation that changes
 * the layout reads the old chain, fills a new block and passes it to install, which frees the old
 * one. Blocks come from the texture's allocator, or from the heap without one. Several operations
 * end the program on a format they do not handle.
 */
#include "engine/render/texture.h"
#include "engine/render/dxt.h"
#include "os/core/debug.h"
#include "os/gpu/gpu_device.h"
#include "os/texture/pvrtc.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Qd {

void qdTextureBrokenInvariant(const char* what) { osFatal(what); }

u32 qdTwiddleIndex(u32 x, u32 log2w, u32 y, u32 log2h) { return osTwiddleIndex(x, log2w, y, log2h); }

void Bitmap::swapIdentity(Bitmap& other)
{
    // The allocator has to move along, because swapContents also exchanges the pixels and a block
    // must return to the allocator it came from.
    std::swap(slot, other.slot);
    std::swap(name, other.name);
    std::swap(allocator, other.allocator);
}

u8* Texture::allocateBytes(size_t bytes)
{
    if (allocator)
        return static_cast<u8*>(allocator->allocate(bytes));
    // malloc(0) may return null, so an empty request takes one byte.
    return static_cast<u8*>(std::malloc(bytes ? bytes : 1));
}

void Texture::freeBytes(void* block)
{
    if (!block)
        return;
    if (allocator)
        allocator->free(block);
    else
        std::free(block);
}

// ---- Plane textures.

PlaneTexture::~PlaneTexture() { discardSourceData(); }

void PlaneTexture::discardSourceData()
{
    // Size and format stay, so pixelBytes drops to 0 while dataSize still gives the size of the
    // full chain.
    freeBytes(pixels);
    pixels = nullptr;
}

void PlaneTexture::install(u8* chain, s32 newFormat)
{
    // Frees the old block, so chain must be a separate, finished block from this texture's
    // allocateBytes. Size and level count are left to the caller.
    discardSourceData();
    pixels = chain;
    format = newFormat;
}

void PlaneTexture::allocate(s32 w, s32 h, s32 mips, s32 f)
{
    // dataSize reads these four fields, so they are set before the allocation.
    width = w;
    height = h;
    mipCount = mips;
    format = f;
    discardSourceData();
    pixels = allocateBytes(size_t(dataSize()));
}

bool PlaneTexture::setSizeWithMips(s32 w, s32 h)
{
    // A negative side never halves down to 1.
    if (w < 0 || h < 0)
        return false;
    // Each side halves and stops at 1: 5 x 2 goes to 2 x 1 and then 1 x 1, which makes 3 levels.
    s32 levels = 1;
    for (s32 x = w, y = h; !(x == 1 && y == 1); ++levels) {
        x = x >> 1 == 0 ? 1 : x >> 1;
        y = y >> 1 == 0 ? 1 : y >> 1;
    }
    constexpr s32 kReadbackFormat = 31;
    // Measured in 64 bits before anything is stored, since dataSize narrows to s32 and a refusal
    // must leave the texture unchanged.
    const s64 bytes = qdChainBytes(kReadbackFormat, w, h, levels);
    if (bytes > 0x7FFFFFFF)
        return false;
    allocate(w, h, levels, kReadbackFormat);
    return true;
}

bool PlaneTexture::takeReadBack(const GpuImage& image)
{
    // Larger sides would turn negative in the casts below, and too few pixels would be read past
    // their end.
    if (image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu ||
        image.pixels.size() < size_t(image.width) * size_t(image.height))
        return false;
    if (!setSizeWithMips(s32(image.width), s32(image.height)))
        return false;
    // Format 31 stores a texel as the bytes B, G, R, A: the little-endian
    // form of the read-back word.
    for (u32 y = 0; y < image.height; ++y)
        for (u32 x = 0; x < image.width; ++x) {
            // The word 0xFF102030 is stored as the bytes 30 20 10 FF. Only level 0 is written.
            const u32 v = image.at(x, y);
            u8* o = pixels + (size_t(y) * image.width + x) * 4;
            o[0] = u8(v);
            o[1] = u8(v >> 8);
            o[2] = u8(v >> 16);
            o[3] = u8(v >> 24);
        }
    return true;
}

bool PlaneTexture::keepTopLevel()
{
    const s32 size = levelDataSize(0);
    u8* top = allocateBytes(size_t(size));
    if (pixels)
        std::memcpy(top, pixels, size_t(size));
    // Set before the new chain goes in, as dataSize must now describe level 0 alone.
    mipCount = 1;
    install(top, format);
    return true;
}

void PlaneTexture::dropTopLevels(s32 n)
{
    const s32 f = format;
    if (!(f == 22 || f == 24 || f == 26 || f == 28 || f == 30 || (f >= 32 && f <= 36) || (f >= 53 && f <= 57) ||
          (f >= 67 && f <= 79)))
        qdTextureBrokenInvariant("dropTopLevels: unsupported pixel format");
    // Levels run from largest to smallest, so those that stay are the tail of the old chain. For 4
    // x 4 at 4 bytes a texel with 3 levels, n = 1 shrinks 84 bytes to 20, copied from offset 64. n
    // must be below mipCount, which dropTopLevelsClamped ensures.
    const s32 oldSize = dataSize();
    width = qdLevelSide(width, n);
    height = qdLevelSide(height, n);
    mipCount -= n;
    const s32 newSize = dataSize();
    u8* chain = allocateBytes(size_t(newSize));
    std::memcpy(chain, pixels + (oldSize - newSize), size_t(newSize));
    install(chain, format);
}

s32 PlaneTexture::dropTopLevelsClamped(s32 n)
{
    // At least one level stays: with 3 levels a request for 5 drops 2 and returns 2. A negative n
    // drops nothing and returns 0.
    if (n > mipCount - 1)
        n = mipCount - 1;
    if (n > 0)
        dropTopLevels(n);
    return n > 0 ? n : 0;
}

bool PlaneTexture::generateMipChain(std::string&)
{
    // Bytes per texel. The filter averages byte by byte, so it takes only formats with one byte
    // per channel.
    s32 tb = 0;
    if (format == PIXELFORMAT_L8)
        tb = 1;
    else if (format == 22)
        tb = 3;
    else if (format == 28 || format == 30)
        tb = 4;
    else
        qdTextureBrokenInvariant("generateMipChain: unsupported pixel format");
    const s32 count = qdMipCountToOne(width, height);
    size_t total = 0;
    for (s32 i = 0; i < count; ++i)
        total += size_t(qdLevelSide(width, i)) * size_t(qdLevelSide(height, i)) * size_t(tb);
    u8* chain = allocateBytes(total);
    // Levels already present are kept as they are; the loop computes those from mipCount on.
    std::memcpy(chain, pixels, size_t(dataSize()));
    size_t at = 0;
    for (s32 j = 0; j < count; ++j) {
        const s32 wj = qdLevelSide(width, j), hj = qdLevelSide(height, j);
        if (j >= mipCount) {
            // Each new level is averaged from level 0 rather than from the level before, so
            // rounding errors do not add up. A texel covers 2^sx by 2^sy source texels: in an 8 x
            // 2 image, level 2 is 2 x 1, so sx = 2, sy = 1, shift = 3 and round = 4, the rounded
            // mean of 8 texels.
            const s32 sx = width / wj >= 2 ? qdLog2(width / wj) : 0;
            const s32 sy = height / hj >= 2 ? qdLog2(height / hj) : 0;
            const s32 shift = sx + sy;
            const u32 round = shift > 0 ? 1u << (shift - 1) : 0;
            for (s32 y = 0; y < hj; ++y)
                for (s32 x = 0; x < wj; ++x)
                    for (s32 c = 0; c < tb; ++c) {
                        u32 sum = 0;
                        for (s32 v = 0; v < (1 << sy); ++v)
                            for (s32 u = 0; u < (1 << sx); ++u)
                                sum += chain[(size_t((y << sy) + v) * size_t(width) + size_t((x << sx) + u)) * size_t(tb) +
                                             size_t(c)];
                        chain[at + (size_t(y) * size_t(wj) + size_t(x)) * size_t(tb) + size_t(c)] =
                            u8((sum + round) >> shift);
                    }
        }
        // Advances over kept levels too, so at is the start of level j in every pass.
        at += size_t(wj) * size_t(hj) * size_t(tb);
    }
    mipCount = count;
    install(chain, format);
    return true;
}

namespace {

void tintTexel(u8* r, u8* g, u8* b, s32 kind)
{
    // The weights add up to 65536, so white gives y = 255. The chosen channel lands in 128 to 255
    // and the others in 0 to 127: white with kind 0 becomes 255, 127, 127.
    const u32 y = (u32(*r) * 19595 + u32(*g) * 38470 + u32(*b) * 7471 + 32768) >> 16;
    u8* ch[3] = {r, g, b};
    for (s32 c = 0; c < 3; ++c)
        *ch[c] = c == kind ? u8((y >> 1) | 128) : u8((y + *ch[c]) >> 2);
}

u16 tintEndpoint(u16 c, s32 kind)
{
    // Repeating the high bits in the low ones widens to the full range, so 31 and 63 both become
    // 255.
    const s32 r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    u8 r = u8((r5 << 3) | (r5 >> 2)), g = u8((g6 << 2) | (g6 >> 4)), b = u8((b5 << 3) | (b5 >> 2));
    tintTexel(&r, &g, &b, kind);
    // Rounds to the nearest 5-bit or 6-bit step: 132 with m = 31 gives 16.
    auto q = [](u8 v, float m) { return s32(std::floor(float(v) / 255.f * m + 0.5f)); };
    return u16((q(r, 31) << 11) | (q(g, 63) << 5) | q(b, 31));
}

void tintColourBlock(u8* blk, s32 kind)
{
    const u16 c0 = u16(blk[0] | blk[1] << 8), c1 = u16(blk[2] | blk[3] << 8);
    u16 t0 = tintEndpoint(c0, kind), t1 = tintEndpoint(c1, kind);
    // In DXT1 the endpoint order selects the mode: c0 > c1 means four colours, otherwise three
    // colours plus a special index 3. Tinting can reverse the order, so the endpoints are swapped
    // back and the indices adjusted to match.
    if (c0 > c1) {
        if (t0 < t1) {
            std::swap(t0, t1);
            // Flipping the low bit of each 2-bit index exchanges 0 with 1 and 2 with 3, as the
            // swapped endpoints require.
            for (int i = 4; i < 8; ++i)
                blk[i] ^= 0x55;
        } else if (t0 == t1) {
            // Equal endpoints would switch to the three-colour mode, where index 3 is no longer a
            // blend; index 0 gives the one remaining colour everywhere.
            std::memset(blk + 4, 0, 4);
        }
    } else if (t1 < t0) {
        std::swap(t0, t1);
        for (int i = 4; i < 8; ++i) {
            u8 v = 0;
            for (int k = 0; k < 4; ++k) {
                const u8 x = (blk[i] >> (2 * k)) & 3;
                // Only 0 and 1 trade places here: 2 is the midpoint and 3 the special index, and
                // neither depends on the endpoint order.
                v |= u8((x ^ ((~x >> 1) & 1)) << (2 * k));
            }
            blk[i] = v;
        }
    }
    blk[0] = u8(t0);
    blk[1] = u8(t0 >> 8);
    blk[2] = u8(t1);
    blk[3] = u8(t1 >> 8);
}

void swapWords(u8* data, size_t bytes)
{
    // Exchanges the two bytes of each 16-bit word. A second call restores the data, and an odd
    // last byte is left alone.
    for (size_t i = 0; i + 1 < bytes; i += 2)
        std::swap(data[i], data[i + 1]);
}

} // namespace

void PlaneTexture::tintMipLevels()
{
    const s32 f = format;
    for (s32 i = 0; i < mipCount; ++i) {
        u8* level = levelData(i);
        // Level 0 raises the first colour channel, level 1 the second, level 2 the third, and
        // level 3 starts over, so neighbouring levels look different.
        const s32 size = levelDataSize(i), kind = i % 3;
        if (f == 22 || f == 24 || f == 28 || f == 30) {
            // Formats 24 and 28 have their non-colour byte ahead of the three tinted ones, format
            // 30 behind them; it is not changed.
            const s32 tb = f == 22 ? 3 : 4, base = f == 24 || f == 28 ? 1 : 0;
            for (s32 t = 0; t + tb <= size; t += tb)
                tintTexel(level + t + base, level + t + base + 1, level + t + base + 2, kind);
        } else if (f == 32 || f == 53) {
            for (s32 b = 0; b + 8 <= size; b += 8) {
                // Format 53 stores its words byte-swapped. They are put in the order
                // tintColourBlock reads and swapped back afterwards.
                if (f == 53)
                    swapWords(level + b, 8);
                tintColourBlock(level + b, kind);
                if (f == 53)
                    swapWords(level + b, 8);
            }
        } else if ((f >= 33 && f <= 36) || (f >= 54 && f <= 57)) {
            for (s32 b = 0; b + 16 <= size; b += 16) {
                // The colour half is the second 8 bytes of the block; the alpha half before it
                // stays untouched.
                if (f >= 54)
                    swapWords(level + b + 8, 8);
                tintColourBlock(level + b + 8, kind);
                if (f >= 54)
                    swapWords(level + b + 8, 8);
            }
        } else {
            qdTextureBrokenInvariant("tintMipLevels: unsupported pixel format");
        }
    }
}

void PlaneTexture::convertFormat(s32 target)
{
    if (format != PIXELFORMAT_R8G8B8A8 || target != PIXELFORMAT_L8A8)
        qdTextureBrokenInvariant("convertFormat: unsupported format pair");
    // Counts the texels of all levels, so one pass converts the whole chain, with two bytes out
    // for four in.
    const s32 texels = dataSize() / 4;
    u8* chain = allocateBytes(size_t(texels) * 2);
    for (s32 i = 0; i < texels; ++i) {
        const u8* s = pixels + 4 * i;
        chain[2 * i] = u8((u32(s[2]) * 7471 + u32(s[1]) * 38470 + u32(s[0]) * 19595 + 32678) >> 16);
        chain[2 * i + 1] = s[3];
    }
    install(chain, PIXELFORMAT_L8A8);
}

bool PlaneTexture::isOpaque() const
{
    const s32 f = format, size = dataSize();
    // No pixels count as opaque here, whereas texelsKnownOpaque answers false for them.
    if (!pixels)
        return true;
    switch (f) {
    case 28:
    case 73:
    case 30:
        for (s32 t = 0; t + 4 <= size; t += 4)
            if (pixels[t + (f == 30 ? 3 : 0)] != 255)
                return false;
        return true;
    case 33: case 34: case 68: case 69: case 35: case 36: case 70: case 71:
        return !qdBlockDataHasAlpha(pixels, f, size);
    case 54: case 55: case 56: case 57: {
        u8 a[16];
        for (s32 b = 0; b + 16 <= size; b += 16) {
            u8 half[8];
            // The alpha half is swapped in a local copy, since a const query must not alter the
            // pixels.
            std::memcpy(half, pixels + b, 8);
            swapWords(half, 8);
            if (f <= 55)
                qdDecodeDxt3Alpha(half, a);
            else
                qdDxt5AlphaPalette(half, a);
            for (u8 v : a)
                if (v != 255)
                    return false;
        }
        return true;
    }
    case 39: case 41: case 43: case 45: case 75: case 77: case 79: case 81: case 84: case 86:
        // Decided by format alone, so false does not mean a transparent texel was found.
        return false;
    default:
        qdTextureBrokenInvariant("isOpaque: unsupported pixel format");
    }
}

bool PlaneTexture::texelsKnownOpaque() const
{
    if (!pixels)
        return false;
    if (!qdPixelFormatHasAlpha(format))
        return true;
    // Other formats with alpha get false here, because the default branch of isOpaque would end
    // the program.
    switch (format) {
    case 28: case 73: case 30:
    case 33: case 34: case 68: case 69: case 35: case 36: case 70: case 71:
    case 54: case 55: case 56: case 57:
        return isOpaque();
    default:
        return false;
    }
}

void PlaneTexture::dropAlpha()
{
    const s32 f = format, size = dataSize();
    if (f == 28 || f == 30) {
        // Alpha comes first in format 28, so its colour starts at byte 1; in format 30 it starts
        // at byte 0.
        const s32 texels = size / 4, from = f == 28 ? 1 : 0;
        u8* chain = allocateBytes(size_t(texels) * 3);
        for (s32 i = 0; i < texels; ++i)
            std::memcpy(chain + 3 * i, pixels + 4 * i + from, 3);
        install(chain, PIXELFORMAT_R8G8B8);
    } else if (f >= 33 && f <= 36) {
        // Each 16-byte block keeps its last 8 bytes, the colour half, which has the size of a DXT1
        // block: 64 bytes become 32.
        u8* chain = allocateBytes(size_t(size) / 2);
        for (s32 b = 0; b < size / 16; ++b)
            std::memcpy(chain + 8 * b, pixels + 16 * b + 8, 8);
        install(chain, PIXELFORMAT_DXT1);
    } else {
        qdTextureBrokenInvariant("dropAlpha: unsupported pixel format");
    }
}

void PlaneTexture::swapContents(PlaneTexture& other)
{
    swapIdentity(other);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(mipCount, other.mipCount);
    std::swap(format, other.format);
    std::swap(pixels, other.pixels);
}

void PlaneTexture::flipRows()
{
    // Rows are swapped as 32-bit words, which needs 4-byte texels.
    if (format != 24 && format != 28 && format != 30)
        qdTextureBrokenInvariant("flipRows: unsupported pixel format");
    for (s32 i = 0; i < mipCount; ++i) {
        const s32 w = qdLevelSide(width, i), h = qdLevelSide(height, i);
        u32* rows = reinterpret_cast<u32*>(levelData(i));
        // Rows trade places with their mirror: with h = 5, row 0 swaps with 4 and 1 with 3, and
        // row 2 stays.
        for (s32 r = 0; r < h / 2; ++r)
            for (s32 x = 0; x < w; ++x)
                std::swap(rows[size_t(r) * size_t(w) + size_t(x)], rows[size_t(h - 1 - r) * size_t(w) + size_t(x)]);
    }
}

s32 PlaneTexture::rowBytes(s32 level) const
{
    if (format != 29)
        qdTextureBrokenInvariant("rowBytes: unsupported pixel format");
    return 4 * qdLevelSide(width, level);
}

// ---- Cube textures.

CubeTexture::~CubeTexture() { discardSourceData(); }

void CubeTexture::discardSourceData()
{
    freeBytes(pixels);
    pixels = nullptr;
}

void CubeTexture::install(u8* chains, s32 newFormat)
{
    discardSourceData();
    pixels = chains;
    format = newFormat;
}

void CubeTexture::allocate(s32 e, s32 mips, s32 f)
{
    edge = e;
    mipCount = mips;
    format = f;
    discardSourceData();
    // dataSize covers one face; the six chains share a single block.
    const size_t bytes = 6 * size_t(dataSize());
    pixels = allocateBytes(bytes);
    std::memset(pixels, 0, bytes);
}

// Drops the n largest levels of every face (the edge halves n times).
void CubeTexture::dropTopLevels(s32 n)
{
    // An n that would leave no level is ignored, so the chain keeps at least one.
    if (n <= 0 || n >= mipCount)
        return;
    const s32 oldFace = dataSize();
    edge = qdLevelSide(edge, n);
    mipCount -= n;
    const s32 newFace = dataSize();
    u8* chains = allocateBytes(6 * size_t(newFace));
    // Every face has its own chain, so the tail is taken six times. With oldFace 84 and newFace
    // 20, face 2 is copied from 168 + 64 = 232 to 40.
    for (s32 f = 0; f < 6; ++f)
        std::memcpy(chains + size_t(f) * size_t(newFace), pixels + size_t(f) * size_t(oldFace) + (oldFace - newFace),
                    size_t(newFace));
    install(chains, format);
}

s32 CubeTexture::dropTopLevelsClamped(s32 n)
{
    if (n > mipCount - 1)
        n = mipCount - 1;
    if (n > 0)
        dropTopLevels(n);
    return n > 0 ? n : 0;
}

void CubeTexture::convertFormat(s32) { qdTextureBrokenInvariant("convertFormat: not offered for cube textures"); }

} // namespace Qd
