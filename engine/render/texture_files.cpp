// The writers of the engine's own image file and of DDS files.
#include "engine/io/output_stream.h"
#include "engine/render/texture.h"
#include <vector>

namespace Qd {

namespace {

constexpr u8 kMagic[4] = {'Q', 'D', 0x1A, 0xCD};

// Maps an engine pixel format to the code stored in the image file, or -1 when there is none.
// Ranges keep their order, so 55 becomes 55 - 54 + 81 = 82. Formats 24 and 26 share code 24
// because both are written as three-byte texels.
s32 planeFileCode(s32 f)
{
    switch (f) {
    case 22: return 20;
    case 24: case 26: return 24;
    case 28: return 23;
    case 30: return 22;
    case 32: return 64;
    case 46: return 138;
    case 53: return 80;
    case 66: return 192;
    case 67: return 96;
    case 80: return 224;
    case 81: return 225;
    case 82: return 240;
    case 84: return 242;
    case 86: return 244;
    default:
        if (f >= 33 && f <= 36)
            return f - 33 + 65;
        if (f >= 38 && f <= 45)
            return f - 38 + 128;
        if (f >= 54 && f <= 57)
            return f - 54 + 81;
        if (f >= 68 && f <= 71)
            return f - 68 + 97;
        if (f >= 72 && f <= 75)
            return f - 72 + 144;
        if (f >= 76 && f <= 79)
            return f - 76 + 160;
        return -1;
    }
}

// Every format accepted here also has a code in planeFileCode, which is why the cube writer passes
// that code on without testing for -1. Keep the two in step when adding a format.
bool cubeWritable(s32 f)
{
    return (f >= 32 && f <= 36) || (f >= 38 && f <= 46) || (f >= 53 && f <= 57) || (f >= 67 && f <= 79) ||
           f == 82 || f == 84 || f == 86;
}

void writeHeader(BufferedOutputStream& out, u32 kind, s32 code)
{
    out.writeBytes(kMagic, 4);
    out.writeUnit32(kind);
    out.writeUnit32(u32(code));
}

// Every block's bytes [from, from + n) in chain order.
void writePlane(BufferedOutputStream& out, const u8* chain, s32 size, s32 blockBytes, s32 from, s32 n)
{
    // A trailing partial block is dropped. With 16 bytes of 8-byte blocks, a pass from 0 writes
    // bytes 0-3 and 8-11, and a pass from 4 writes 4-7 and 12-15.
    for (s32 b = 0; b + blockBytes <= size; b += blockBytes)
        out.writeBytes(chain + b + from, n);
}

} // namespace

void PlaneTexture::writeEngineImage(BufferedOutputStream& out) const
{
    const s32 code = planeFileCode(format);
    if (code < 0)
        qdTextureBrokenInvariant("writeEngineImage: the pixel format has no file code");
    writeHeader(out, 16, code);
    out.writeUnit32(u32(width));
    out.writeUnit32(u32(height));
    out.writeUnit32(u32(mipCount));
    if (qdIsWiiUSwizzledFormat(format))
        qdTextureBrokenInvariant("writeEngineImage: swizzled formats are not written");
    const s32 size = dataSize(), f = format;
    if (f == 24 || f == 26) {
        // The unused byte comes first in format 24 and last in 26, so the start offset differs
        // while three bytes are kept from each four.
        const s32 from = f == 24 ? 1 : 0;
        for (s32 t = 0; t + 4 <= size; t += 4)
            out.writeBytes(pixels + t + from, 3);
    } else if (f == 32 || f == 53 || f == 67) {
        // DXT1 blocks are split into two planes, all colour endpoints first and then all selector
        // words.
        writePlane(out, pixels, size, 8, 0, 4);
        writePlane(out, pixels, size, 8, 4, 4);
    } else if ((f >= 33 && f <= 36) || (f >= 54 && f <= 57) || (f >= 68 && f <= 71)) {
        // The 16-byte blocks give three planes: the 8 alpha bytes, the colour endpoints, then the
        // colour selectors.
        writePlane(out, pixels, size, 16, 0, 8);
        writePlane(out, pixels, size, 16, 8, 4);
        writePlane(out, pixels, size, 16, 12, 4);
    } else {
        out.writeBytes(pixels, size);
    }
}

bool CubeTexture::engineImageWritable(s32 format) { return cubeWritable(format) && !qdIsWiiUSwizzledFormat(format); }

void CubeTexture::writeEngineImage(BufferedOutputStream& out) const
{
    if (!cubeWritable(format))
        qdTextureBrokenInvariant("writeEngineImage: the cube's pixel format has no file code");
    writeHeader(out, 18, planeFileCode(format));
    out.writeUnit32(u32(edge));
    out.writeUnit32(u32(mipCount));
    if (qdIsWiiUSwizzledFormat(format))
        qdTextureBrokenInvariant("writeEngineImage: swizzled formats are not written");
    // Six face chains follow each other, dataSize() being the size of one. Unlike the plane
    // writer, blocks stay whole here.
    out.writeBytes(pixels, 6 * dataSize());
}

void PlaneTexture::writeDds(BufferedOutputStream& out) const
{
    const s32 f = format;
    // Zero marks a format that cannot be written, including the premultiplied DXT2 and DXT4
    // variants.
    const s32 dxt = f == 32 || f == 53 ? 1 : f == 34 || f == 55 ? 3 : f == 36 || f == 57 ? 5 : 0;
    if (!dxt)
        qdTextureBrokenInvariant("writeDds: only DXT1, DXT3 and DXT5 are written");
    out.writeBytes("DDS ", 4);
    // DXT1 takes half a byte per texel and the others one, so a 64 by 64 top level gives 2048 or
    // 4096.
    const u32 linear = dxt == 1 ? u32(width) * u32(height) / 2 : u32(width) * u32(height);
    // The 124 bytes counted by the first word are these 7 words, 11 zero words, the 32-byte pixel
    // format block and 5 closing words.
    const u32 head[] = {124, 0xA1007, u32(height), u32(width), linear, 0, u32(mipCount)};
    for (u32 v : head)
        out.writeUnit32(v);
    for (int i = 0; i < 11; ++i)
        out.writeUnit32(0);
    out.writeUnit32(32);
    out.writeUnit32(4);
    out.writeUnit32(u32('D') | u32('X') << 8 | u32('T') << 16 | u32('0' + dxt) << 24);
    for (int i = 0; i < 5; ++i)
        out.writeUnit32(0);
    out.writeUnit32(0x401008);
    for (int i = 0; i < 4; ++i)
        out.writeUnit32(0);
    const s32 size = dataSize();
    if (f >= 53) {
        // Formats from 53 up hold their 16-bit words in the opposite byte order to DDS, so the
        // swap is done on a copy and the texture's own pixels stay unchanged.
        std::vector<u8> swapped(pixels, pixels + size);
        for (size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        out.writeBytes(swapped.data(), size);
    } else {
        out.writeBytes(pixels, size);
    }
}

void CubeTexture::writeDds(BufferedOutputStream&) const
{
    qdTextureBrokenInvariant("writeDds: cube textures are not written");
}

} // namespace Qd
