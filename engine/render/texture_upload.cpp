// Uploads of engine textures into device textures, level by level, in a
// format the device shows (A8R8G8B8, X8R8G8B8 or a DXT block format).
#include "engine/scene/texel.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "os/core/debug.h"
#include "os/texture/pvrtc.h"
#include <cstring>
#include <vector>

namespace Qd {

namespace {

// The row is a sub-block's 3-bit table code, the column selects the small or large step; the sign
// comes from the texel's high index bit.
const s32 kEtc1Modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

inline u8 clampByte(s32 v) { return u8(v < 0 ? 0 : v > 255 ? 255 : v); }

// One ETC1 block in its standard byte order into 16 (R, G, B) texels, texel
// (x, y) at 3 (4 y + x).
void decodeEtc1Block(const u8* b, u8* out)
{
    // One base colour for each half of the block.
    s32 base[2][3];
    const bool diff = (b[3] & 2) != 0, flip = (b[3] & 1) != 0;
    for (s32 c = 0; c < 3; ++c) {
        if (diff) {
            // Differential mode stores a 5-bit colour and a signed 3-bit step to the second one.
            // Byte 0x87 gives v = 16 and d = 7 - 8 = -1, so v2 = 15; repeating the top bits widens
            // them to 132 and 123.
            const s32 v = b[c] >> 3;
            s32 d = b[c] & 7;
            if (d >= 4)
                d -= 8;
            const s32 v2 = (v + d) & 31;
            base[0][c] = (v << 3) | (v >> 2);
            base[1][c] = (v2 << 3) | (v2 >> 2);
        } else {
            // Individual mode has two 4-bit colours per byte, and times 17 stretches 0..15 to
            // exactly 0..255.
            base[0][c] = (b[c] >> 4) * 17;
            base[1][c] = (b[c] & 15) * 17;
        }
    }
    const s32 table[2] = {(b[3] >> 5) & 7, (b[3] >> 2) & 7};
    // The selectors form one big-endian word: low index bits in the lower half, high index bits in
    // the upper half.
    const u32 bits = u32(b[4]) << 24 | u32(b[5]) << 16 | u32(b[6]) << 8 | u32(b[7]);
    for (s32 x = 0; x < 4; ++x)
        for (s32 y = 0; y < 4; ++y) {
            // Texels are numbered down the columns, so texel (2, 1) is n = 9 and reads bits 9 and
            // 25.
            const s32 n = x * 4 + y;
            // The flip bit splits the block into top and bottom halves instead of left and right
            // ones.
            const s32 sub = flip ? (y >= 2) : (x >= 2);
            const s32 idx = s32(((bits >> (n + 16)) & 1) << 1 | ((bits >> n) & 1));
            const s32 m = kEtc1Modifiers[table[sub]][idx & 1];
            // With table 0, indices 0 to 3 give +2, +8, -2 and -8. The sum can leave the byte
            // range, hence the clamp below.
            const s32 delta = idx & 2 ? -m : m;
            for (s32 c = 0; c < 3; ++c)
                out[3 * (4 * y + x) + c] = clampByte(base[sub][c] + delta);
        }
}

} // namespace

// Decodes a level to four bytes per texel, fetching blocks in the order they are shown and
// computing where each is stored. Any format other than PIXELFORMAT_ETC1 is read in the CTR
// layout: rows bottom up, blocks grouped two by two, colour bytes reversed.
void qdDecodeEtc1Level(s32 pitch, const u8* source, s32 format, s32 width, s32 height, u8* destination,
                       bool blueFirst)
{
    const s32 bw = qdBlocksAcross(width), bh = qdBlocksAcross(height);
    const s32 blockBytes = format == PIXELFORMAT_CTR_ETC1A4 ? 16 : 8;
    const bool ctr = format != PIXELFORMAT_ETC1;
    const s64 available = qdLevelBytes(format, width, height);
    for (s32 by = 0; by < bh; ++by)
        for (s32 bx = 0; bx < bw; ++bx) {
            s64 index = s64(by) * bw + bx;
            if (ctr) {
                const s32 u = bh - 1 - by;
                // In a level of 4 by 4 blocks, the block at bx = 2, by = 2 has u = 1 and index 0 +
                // 4 + 2 + 0 = 6.
                index = s64(u >> 1) * 2 * bw + s64(bx >> 1) * 4 + (u & 1) * 2 + (bx & 1);
            }
            // A block that would end past the level's bytes is skipped, and its texels keep what
            // the destination already held.
            if ((index + 1) * blockBytes > available)
                continue;
            const u8* src = source + index * blockBytes;
            u8 block[8];
            // In the 16-byte form the alpha nibbles come first and the colour block follows.
            const u8* colour = src + (blockBytes == 16 ? 8 : 0);
            // Reversing the CTR bytes gives the standard order decodeEtc1Block expects.
            for (s32 i = 0; i < 8; ++i)
                block[i] = ctr ? colour[7 - i] : colour[i];
            u8 texels[48];
            decodeEtc1Block(block, texels);
            for (s32 y = 0; y < 4; ++y)
                for (s32 x = 0; x < 4; ++x) {
                    // Rows inside a CTR block are also bottom up; together with the reversed block
                    // rows this turns the whole level over.
                    const s32 dy = by * 4 + (ctr ? 3 - y : y), dx = bx * 4 + x;
                    // Blocks overhang levels whose sides are not multiples of 4, and those texels
                    // must not be written.
                    if (dx >= width || dy >= height)
                        continue;
                    u8 alpha = 255;
                    if (blockBytes == 16) {
                        // Alpha is numbered by column like the colour selectors, with the even
                        // texel in the low nibble. Texel (1, 2) is n = 6, the low half of src[3].
                        // It uses y before the flip, so alpha stays with its colour.
                        const s32 n = 4 * x + y;
                        alpha = u8(((src[n / 2] >> ((n & 1) * 4)) & 15) * 17);
                    }
                    const u8* t = texels + 3 * (4 * y + x);
                    u8* o = destination + size_t(dy) * size_t(pitch) + size_t(dx) * 4;
                    o[0] = blueFirst ? t[2] : t[0];
                    o[1] = t[1];
                    o[2] = blueFirst ? t[0] : t[2];
                    o[3] = alpha;
                }
        }
}

void qdDecodePvrtcLevel(const u8* source, s32 format, s32 width, s32 height, u8* destination, s32 pitch)
{
    if (format != PIXELFORMAT_PVRTC4 && format != PIXELFORMAT_PVRTC4A)
        qdTextureBrokenInvariant("qdDecodePvrtcLevel: unsupported pixel format");
    // Levels with a side under 8 are not decoded, and the destination stays untouched.
    if (width < 8 || height < 8)
        return;
    if (!osDecodePvrtc4(source, size_t(qdLevelBytes(format, width, height)), u32(width), u32(height),
                        format == PIXELFORMAT_PVRTC4A, destination, size_t(pitch)))
        qdTextureBrokenInvariant("qdDecodePvrtcLevel: the level cannot be decoded");
    // Exchanges the first and third byte in place, giving the blue-first order the other level
    // writers produce for the device.
    for (s32 y = 0; y < height; ++y)
        for (s32 x = 0; x < width; ++x) {
            u8* t = destination + size_t(y) * size_t(pitch) + size_t(x) * 4;
            std::swap(t[0], t[2]);
        }
}

namespace {

// Wii U block index of the block shown at block column x of block row y.
s32 wiiuBlockIndex(s32 format, s32 x, s32 y, s32 bw)
{
    static const s32 kT[32] = {0, 3, 4, 7, 1, 2, 5, 6, 4, 7, 0, 3, 5, 6, 1, 2,
                               2, 1, 6, 5, 3, 0, 7, 4, 6, 5, 2, 1, 7, 4, 3, 0};
    // Picks one of 8 rows by bits 3 to 5 of y and one of 4 columns by bits 3 and 4 of x. Block (8,
    // 16) reads entry 2 * 4 + 1 = 9, which is 7.
    const s32 t = kT[((y >> 3) & 7) * 4 + ((x >> 3) & 3)];
    if (format == 82) {
        const s32 q = (y & 1) | ((y & 2) << 2) | ((y & 4) << 5);
        // The shift rounds bw / 8 up, so a partly filled group of 8 columns still counts as a
        // whole one.
        const s32 p4 = ((4 * bw + 31) >> 5) * (y >> 4) * 4;
        return (x & 1) + 2 * ((x & 6) + q + 8 * ((x & ~31) + 2 * (t + p4)));
    }
    const s32 yy = ((y & 6) << 6) | (y & 1);
    // For bw = 32 and y = 16 this is 4 * 1 * 8 = 32; at x = 0 the table gives 4, so the block
    // index is 2 * 8 * 36 = 576.
    const s32 p8 = ((4 * bw + 31) >> 5) * (y >> 4) * 8;
    return yy + 2 * ((x & 7) + 8 * ((x & ~31) + t + p8));
}

} // namespace

// Copies a level without decompressing it, only putting blocks into row order and bytes into
// device order. The pitch is the distance between rows of blocks, not rows of texels. Note that
// the height comes first and the width fourth.
void qdCopyDxtLevel(s32 h, const u8* source, s32 format, s32 w, u8* destination, s32 pitch)
{
    const s32 bw = qdBlocksAcross(w), bh = qdBlocksAcross(h);
    const s32 bb = qdBlockBytes(format);
    const s64 available = qdLevelBytes(format, w, h);
    for (s32 y = 0; y < bh; ++y) {
        u8* row = destination + size_t(y) * size_t(pitch);
        if ((format >= 32 && format <= 36)) {
            std::memcpy(row, source + size_t(y) * size_t(bw) * size_t(bb), size_t(bw) * size_t(bb));
        } else if (format >= 53 && format <= 57) {
            const u8* s = source + size_t(y) * size_t(bw) * size_t(bb);
            // Swaps the bytes of each 16-bit word, the same conversion PlaneTexture::writeDds
            // makes for these formats.
            for (s32 i = 0; i < bw * bb; i += 2) {
                row[i] = s[i + 1];
                row[i + 1] = s[i];
            }
        } else if ((format >= 67 && format <= 71) || format == 82 || format == 84 || format == 86) {
            for (s32 x = 0; x < bw; ++x) {
                // Formats 67 to 71 are twiddled over the block grid, so the logarithms are of
                // block counts, not of texel sides.
                const s64 index = format <= 71 ? s64(qdTwiddleIndex(u32(x), u32(qdLog2(bw)), u32(y), u32(qdLog2(bh))))
                                               : s64(wiiuBlockIndex(format, x, y, bw));
                // The computed index may fall outside a small level; such a block is left
                // unwritten rather than read past the level's data.
                if ((index + 1) * bb <= available)
                    std::memcpy(row + size_t(x) * size_t(bb), source + index * bb, size_t(bb));
            }
        } else {
            qdTextureBrokenInvariant("qdCopyDxtLevel: unsupported pixel format");
        }
    }
}

namespace {

GpuFormat dxtDeviceFormat(s32 dxt)
{
    // DXT2 and DXT4 (premultiplied) keep their own tags.
    static constexpr GpuFormat kinds[] = {GpuFormat::Dxt1, GpuFormat::Dxt2, GpuFormat::Dxt3, GpuFormat::Dxt4,
                                          GpuFormat::Dxt5};
    // No range check: the index must be the 0 to 4 that isDxtFamily yields.
    return kinds[dxt];
}

// Each range of five formats maps to 0 to 4 in the order of dxtDeviceFormat's table, so 34, 55, 69
// and 84 all give 2, which is DXT3. On false, dxt is left as it was.
bool isDxtFamily(s32 f, s32& dxt)
{
    if (f >= 32 && f <= 36)
        dxt = f - 32;
    else if (f >= 53 && f <= 57)
        dxt = f - 53;
    else if (f >= 67 && f <= 71)
        dxt = f - 67;
    else if (f >= 82 && f <= 86)
        dxt = f - 82;
    else
        return false;
    return true;
}

// Writes one level of a texel format as (B, G, R, A) device texels.
void writeTexelLevel(s32 format, const u8* src, s32 w, s32 h, u8* dst, s32 pitch)
{
    const u32 lw = u32(qdLog2(w)), lh = u32(qdLog2(h));
    for (s32 y = 0; y < h; ++y) {
        u8* row = dst + size_t(y) * size_t(pitch);
        for (s32 x = 0; x < w; ++x) {
            const size_t linear = size_t(y) * size_t(w) + size_t(x);
            u8* o = row + 4 * size_t(x);
            const u8* s;
            switch (format) {
            case 0:
                // Single-channel texels are spread over all three colours to show as grey.
                o[0] = o[1] = o[2] = src[linear];
                o[3] = 255;
                break;
            case 1:
                s = src + 2 * linear;
                o[0] = o[1] = o[2] = s[0];
                o[3] = s[1];
                break;
            case 22:
                s = src + 3 * linear;
                o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = 255;
                break;
            case 24:
                // Byte 0 is skipped and alpha set to 255, since the device format for 24 does have
                // an alpha channel.
                s = src + 4 * linear;
                o[0] = s[3], o[1] = s[2], o[2] = s[1], o[3] = 255;
                break;
            case 28:
                s = src + 4 * linear;
                o[0] = s[3], o[1] = s[2], o[2] = s[1], o[3] = s[0];
                break;
            case 30:
                s = src + 4 * linear;
                o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = s[3];
                break;
            case 66:
                // Same byte order as format 30, but texels are stored in twiddled order, which
                // needs the logarithms of the sides.
                s = src + 4 * size_t(qdTwiddleIndex(u32(x), lw, u32(y), lh));
                o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = s[3];
                break;
            case 72:
            case 73: {
                // The offset counts texels, so it is scaled by 3 or 4 below. The helper takes
                // height before width.
                const size_t at = size_t(qdTiledTexelOffset(h, w, x, y));
                if (format == 72) {
                    s = src + 3 * at;
                    o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = 255;
                } else {
                    s = src + 4 * at;
                    o[0] = s[1], o[1] = s[2], o[2] = s[3], o[3] = s[0];
                }
                break;
            }
            default:
                qdTextureBrokenInvariant("upload: unsupported pixel format");
            }
        }
    }
}

bool isTexelUploadFormat(s32 f)
{
    // This list must match the cases of writeTexelLevel; a format added here alone would reach its
    // default branch.
    return f == 0 || f == 1 || f == 22 || f == 24 || f == 28 || f == 30 || f == 66 || f == 72 || f == 73;
}

// Fills the levels of a device texture's face from one chain (source level
// `skip` onward). False when a level cannot be locked.
bool fillLevels(GpuTexture& t, u32 face, s32 format, const u8* chain, s32 width, s32 height, s32 skip)
{
    s32 dxt = 0;
    // Starts past the skipped levels. With skip = 1, device level 0 is filled from source level 1.
    s64 offset = qdChainBytes(format, width, height, skip);
    for (u32 i = 0; i < t.levels(); ++i) {
        const s32 lw = qdLevelSide(width, skip + s32(i)), lh = qdLevelSide(height, skip + s32(i));
        const u8* src = chain + offset;
        GpuLockedRect r;
        // A failed lock ends the fill at once; the levels before it are already filled and
        // unlocked.
        if (t.lockFace(face, i, r, 0) != GpuResult::Ok || !r.bits)
            return false;
        u8* bits = static_cast<u8*>(r.bits);
        // The final branch takes whatever the others did not, so callers must first screen the
        // format with deviceFormatFor.
        if (isTexelUploadFormat(format))
            writeTexelLevel(format, src, lw, lh, bits, r.pitch);
        else if (isDxtFamily(format, dxt))
            qdCopyDxtLevel(lh, src, format, lw, bits, r.pitch);
        else if (format == 46 || format == 74 || format == 75)
            qdDecodeEtc1Level(r.pitch, src, format, lw, lh, bits, true);
        else
            qdDecodePvrtcLevel(src, format, lw, lh, bits, r.pitch);
        t.unlockFace(face, i);
        offset += qdLevelBytes(format, lw, lh);
    }
    return true;
}

bool deviceFormatFor(s32 format, GpuFormat& out)
{
    s32 dxt = 0;
    // Tested first because isTexelUploadFormat accepts these two as well and would give them an
    // alpha channel.
    if (format == 22 || format == 72)
        out = GpuFormat::X8R8G8B8;
    else if (isTexelUploadFormat(format) || format == 46 || format == 74 || format == 75 || format == 40 ||
             format == 41)
        out = GpuFormat::A8R8G8B8;
    else if (isDxtFamily(format, dxt) && format != 83 && format != 85)
        out = dxtDeviceFormat(dxt);
    else
        return false;
    return true;
}

} // namespace

// The entry's state counts the users of this texture on one device. The first call uploads, later
// ones just add a user, and each counted call is matched by one releaseDeviceObjects.
void PlaneTexture::createDeviceObjects(RenderDevice& device, bool discardAfterwards)
{
    if (slot < 0 || !device.direct())
        return;
    RenderDevice::DeviceTexture& entry = device.textureEntry(slot);
    if (entry.state == 0) {
        // Leaves before anything is counted, so a later call tries the upload again.
        if (!pixels) {
            osDebugOutput("texture upload: the texture holds no pixels\n");
            return;
        }
        GpuFormat deviceFormat;
        if (!deviceFormatFor(format, deviceFormat))
            qdTextureBrokenInvariant("upload: unsupported pixel format");
        // Counts devices with at least one user, not users; it rises even if the device then
        // refuses the texture.
        ++deviceObjectCount;
        const GpuCaps& caps = device.caps();
        s32 w = width, h = height, skip = 0, last = mipCount - 1;
        // Both sides are halved together to keep the proportions. With a limit of 2048, a 4096 by
        // 1024 texture becomes 2048 by 512 with skip = 1.
        while (u32(w) > caps.maxTextureWidth || u32(h) > caps.maxTextureHeight) {
            w /= 2;
            h /= 2;
            ++skip;
        }
        // Sides that are not powers of two get a single level, the first one that fits.
        if (!qdIsPowerOfTwo(w) || !qdIsPowerOfTwo(h))
            last = skip;
        const s32 levels = last - skip + 1;
        std::unique_ptr<GpuTexture> t;
        // The chain may hold no level small enough: mipCount = 1 with skip = 1 gives 0 levels and
        // no texture is created.
        if (levels > 0 && device.direct()->createTexture(u32(w), u32(h), u32(levels), 0, deviceFormat,
                                                         GpuPool::Managed, t) == GpuResult::Ok && t) {
            if (!fillLevels(*t, 0, format, pixels, width, height, skip))
                qdTextureBrokenInvariant("upload: a texture level cannot be locked");
        }
        // Has to be set before the move below empties t; -1 stands for no device texture.
        opaqueTexels = t ? s8(texelsKnownOpaque() ? 1 : 0) : s8(-1);
        entry.texture = std::move(t);
    }
    // Counted even without a texture, so releases stay balanced and a refused upload is not
    // repeated while users remain.
    ++entry.state;
    // Must follow the upload, which reads the source pixels. It also applies to calls that only
    // added a user.
    if (discardAfterwards)
        discardSourceData();
}

void PlaneTexture::releaseDeviceObjects(RenderDevice& device)
{
    if (slot < 0)
        return;
    RenderDevice::DeviceTexture& entry = device.textureEntry(slot);
    // A release without a matching create is ignored, keeping the count from going negative.
    if (entry.state <= 0)
        return;
    if (--entry.state == 0) {
        --deviceObjectCount;
        entry.texture.reset();
    }
}

// Six face chains on one device cube, every level, at the texture's own
// edge (no reduction: a cube over the device's limit gets no device
// texture); the 82 to 86 formats hold one chain that every face shows.
void CubeTexture::createDeviceObjects(RenderDevice& device, bool discardAfterwards)
{
    if (slot < 0 || !device.direct())
        return;
    RenderDevice::DeviceTexture& entry = device.textureEntry(slot);
    if (entry.state == 0) {
        if (!pixels) {
            osDebugOutput("cube texture upload: the texture holds no pixels\n");
            return;
        }
        GpuFormat deviceFormat;
        // The cube accepts fewer formats than the plane; of the plain texel formats just 22 and 30
        // remain.
        if (!deviceFormatFor(format, deviceFormat) || (format == 0 || format == 1 || format == 24 || format == 28 ||
                                                        format == 66 || format == 72 || format == 73))
            qdTextureBrokenInvariant("cube upload: unsupported pixel format");
        // A face level is filled by the plane writers: formats whose cube
        // level size differs from the plane one cannot be read that way.
        if (qdIsPlaneBlockFormat(format) != qdIsCubeBlockFormat(format))
            qdTextureBrokenInvariant("cube upload: unsupported pixel format");
        ++deviceObjectCount;
        std::unique_ptr<GpuTexture> t;
        if (device.direct()->createCubeTexture(u32(edge), u32(mipCount), 0, deviceFormat, GpuPool::Managed, t) ==
                GpuResult::Ok && t) {
            const bool oneChain = format >= 82 && format <= 86;
            for (u32 face = 0; face < kGpuCubeFaces; ++face)
                if (!fillLevels(*t, face, format, faceData(oneChain ? 0 : s32(face)), edge, edge, 0))
                    qdTextureBrokenInvariant("cube upload: a face level cannot be locked");
        } else {
            // A refusal is just logged: the entry stays empty but is still counted as in use.
            osDebugOutput("cube texture upload: the device refused the cube\n");
        }
        entry.texture = std::move(t);
    }
    ++entry.state;
    if (discardAfterwards)
        discardSourceData();
}

void CubeTexture::releaseDeviceObjects(RenderDevice& device)
{
    if (slot < 0)
        return;
    RenderDevice::DeviceTexture& entry = device.textureEntry(slot);
    // The order of the two tests matters: the count is lowered only when it is above zero, and the
    // texture goes with its last user.
    if (entry.state > 0 && --entry.state == 0) {
        --deviceObjectCount;
        entry.texture.reset();
    }
}

} // namespace Qd
