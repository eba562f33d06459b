// Whole-texture conversions: block decoding and encoding, and the rewrites
// into the memory layouts of other targets (byte-swapped, twiddled, tiled)
// and back into the linear layout.
#include "engine/scene/texel.h"
#include "engine/render/dxt.h"
#include "engine/render/texture.h"
#include "os/texture/pvrtc.h"
#include <cstring>
#include <string>

namespace Qd {

namespace {

// Swaps the two bytes of each 16-bit word in place: 1 2 3 4 becomes 2 1 4 3. Applying it twice
// restores the data, so the same routine serves both directions. An odd last byte stays as it is.
void swapWords(u8* data, size_t bytes)
{
    for (size_t i = 0; i + 1 < bytes; i += 2)
        std::swap(data[i], data[i + 1]);
}


std::string nameOf(const Bitmap& t) { return t.name.data ? std::string(t.name.data, size_t(t.name.length)) : ""; }

// Gathers the 16 texels of block (x0, y0) of a w x h level, wrapping so
// that levels smaller than a block repeat their texels.
void gatherBlock(const u8* level, s32 w, s32 h, s32 tb, s32 x0, s32 y0, s32 rgbAt, s32 alphaAt, u8* rgb, u8* alpha)
{
    // `tb` is the size of a texel in bytes, and rgbAt and alphaAt are offsets inside it. Either
    // output may be null to skip it. In a level 2 texels wide, the four columns of a block read
    // texels 0, 1, 0, 1.
    for (s32 j = 0; j < 4; ++j)
        for (s32 i = 0; i < 4; ++i) {
            const u8* t = level + (size_t((y0 + j) % h) * size_t(w) + size_t((x0 + i) % w)) * size_t(tb);
            const s32 n = 4 * j + i;
            if (rgb)
                std::memcpy(rgb + 3 * n, t + rgbAt, 3);
            if (alpha)
                alpha[n] = t[alphaAt];
        }
}

// Encodes one level of a texel format into blocks of the target format.
void compressLevel(const u8* level, s32 format, s32 w, s32 h, u8* out)
{
    // Blocks are written row by row without gaps, 8 or 16 bytes each. A format outside the cases
    // writes nothing, so compress() has to filter the formats first.
    const s32 bw = qdBlocksAcross(w), bh = qdBlocksAcross(h);
    u8 rgb[48], alpha[16], second[16];
    for (s32 by = 0; by < bh; ++by)
        for (s32 bx = 0; bx < bw; ++bx) {
            switch (format) {
            case 22:
            case 26:
            case 24: {
                // Format 22 has 3 bytes per texel, the other two have 4. In format 24 the colour
                // starts at byte 1, behind a filler byte. The fourth byte of 24 and 26 is not
                // encoded.
                const s32 tb = format == 22 ? 3 : 4;
                gatherBlock(level, w, h, tb, bx * 4, by * 4, format == 24 ? 1 : 0, 0, rgb, nullptr);
                qdCompressDxtBlock(rgb, out);
                out += 8;
                break;
            }
            case 28:
            case 30:
                // Formats 28 and 30 differ only in where alpha sits: first byte or last. The
                // colour offset shifts to match, so both give the same blocks for the same image.
                gatherBlock(level, w, h, 4, bx * 4, by * 4, format == 28 ? 1 : 0, format == 28 ? 0 : 3, rgb, alpha);
                qdCompressDxt5Block(alpha, out, rgb);
                out += 16;
                break;
            case 1: {
                // The two channels are gathered apart and each becomes an 8-byte block of the DXT5
                // alpha kind, 16 bytes in all per block.
                gatherBlock(level, w, h, 2, bx * 4, by * 4, 0, 0, nullptr, alpha);
                gatherBlock(level, w, h, 2, bx * 4, by * 4, 0, 1, nullptr, second);
                for (const u8* values : {alpha, second}) {
                    u8 a8[8], a6[8];
                    // Both ways of building the alpha block are tried, and the one whose encoder
                    // returns the lower value is kept. On a tie the six-value block is taken.
                    const s32 e8 = qdEncodeDxt5AlphaInterpolated(values, a8);
                    const s32 e6 = qdEncodeDxt5AlphaSixValue(a6, values);
                    std::memcpy(out, e8 < e6 ? a8 : a6, 8);
                    out += 8;
                }
                break;
            }
            }
        }
}

// Decodes one level of a block or packed format into linear texels of `to`.
void decodeLevel(s32 format, const u8* src, s32 w, s32 h, u8* out)
{
    switch (format) {
    case 32:
        qdDecodeDxt1Level(out, src, w, h);
        break;
    case 34:
        qdDecodeDxt3Level(out, src, w, h);
        break;
    case 36:
        qdDecodeDxt5Level(out, src, w, h);
        break;
    case 37:
        qdDecodeDxnLevel(out, src, w, h);
        break;
    case 40:
    case 41:
        // Levels under 8 texels on a side are not passed to the decoder, so the clearing is what
        // defines their content: all zero bytes. The 4 bytes per texel match formats 26 and 30,
        // which decodedFormat() gives for these two.
        std::memset(out, 0, size_t(w) * size_t(h) * 4);
        if (w >= 8 && h >= 8)
            osDecodePvrtc4(src, size_t(qdLevelBytes(format, w, h)), u32(w), u32(h), format == 41, out, size_t(w) * 4);
        break;
    case 46:
    case 74:
    case 75:
        std::memset(out, 0, size_t(w) * size_t(h) * 4);
        qdDecodeEtc1Level(w * 4, src, format, w, h, out, false);
        break;
    case 73:
        for (s32 y = 0; y < h; ++y)
            for (s32 x = 0; x < w; ++x) {
                // Reads each texel from its tiled position and reverses its four bytes, undoing
                // what the tiled case of PlaneTexture::prepareForTarget() does for format 30. Both
                // places must pass the height before the width to the offset function.
                const size_t at = size_t(qdTiledTexelOffset(h, w, x, y));
                const u8* s = src + 4 * at;
                u8* o = out + 4 * (size_t(y) * size_t(w) + size_t(x));
                o[0] = s[3], o[1] = s[2], o[2] = s[1], o[3] = s[0];
            }
        break;
    }
}

// Gives the linear texel format that decodeLevel() writes for a source format, which also sets the
// size of the output. The two switches must stay in step. -1 means that there is no decoder.
s32 decodedFormat(s32 format)
{
    switch (format) {
    case 32: return 22;
    case 34: case 36: return 30;
    case 37: return 1;
    case 40: return 26;
    case 41: return 30;
    case 46: case 74: return 26;
    case 75: return 30;
    case 73: return 30;
    default: return -1;
    }
}

// Moves every texel or block of a level between the linear and the
// twiddled order (unit bytes each).
void twiddleLevel(const u8* src, u8* dst, s32 w, s32 h, s32 unit, bool toTwiddled)
{
    // The index is built from the logarithms of the sides, so both must be powers of two. For
    // block formats the sides count blocks and `unit` is the size of a block, which moves whole
    // with its content unchanged.
    const u32 lw = u32(qdLog2(w)), lh = u32(qdLog2(h));
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) {
            const size_t linear = size_t(y) * size_t(w) + size_t(x);
            // Only one of the two indexes changes sides with the direction. In a level 8 wide, the
            // unit at x 3, y 2 has linear index 19; its twiddled index is the target when
            // twiddling and the source when going back.
            const size_t twiddled = qdTwiddleIndex(u32(x), lw, u32(y), lh);
            std::memcpy(dst + (toTwiddled ? twiddled : linear) * size_t(unit),
                        src + (toTwiddled ? linear : twiddled) * size_t(unit), size_t(unit));
        }
}

// Rewrites a chain level by level; texel formats pass texel sides, block
// formats block counts.
template <class Level>
u8* rewriteChain(Texture& t, const u8* pixels, s32 fromFormat, s32 toFormat, s32 width, s32 height, s32 mips,
                 Level level)
{
    // The new chain is returned, not installed: the texture keeps its old pixels, which `level`
    // reads, until the caller passes the result to install().
    u8* chain = t.allocateBytes(size_t(qdChainBytes(toFormat, width, height, mips)));
    s64 in = 0, out = 0;
    for (s32 i = 0; i < mips; ++i) {
        // `level` gets texel sides for every format; callbacks that work on blocks turn them into
        // block counts themselves. The two offsets advance separately because a level may differ
        // in size between the formats.
        const s32 w = qdLevelSide(width, i), h = qdLevelSide(height, i);
        level(pixels + in, chain + out, w, h);
        in += qdLevelBytes(fromFormat, w, h);
        out += qdLevelBytes(toFormat, w, h);
    }
    return chain;
}

u8* toX8R8G8B8(Texture& t, const u8* pixels, s32 width, s32 height, s32 mips)
{
    // Puts a filler byte of 255 before the three colour bytes, which keep their order: 10 20 30
    // becomes 255 10 20 30. A 4x4 level thus grows from 48 to 64 bytes.
    return rewriteChain(t, pixels, 22, 24, width, height, mips, [](const u8* s, u8* d, s32 w, s32 h) {
        for (s32 i = 0; i < w * h; ++i) {
            d[4 * i] = 255;
            std::memcpy(d + 4 * i + 1, s + 3 * i, 3);
        }
    });
}

// The sign tests refuse empty and negative sides, whatever the power-of-two helper answers for
// them.
bool isTexelPowerOfTwo(s32 w, s32 h) { return qdIsPowerOfTwo(w) && qdIsPowerOfTwo(h) && w > 0 && h > 0; }

} // namespace

void PlaneTexture::decompress()
{
    qdEnsureDxtTables();
    // The layout is undone before decoding, since the decoders expect linear blocks in normal byte
    // order. Byte-swapped formats lie 21 above their plain ones: 57 becomes 36, which is then
    // decoded to 30.
    if (format >= 53 && format <= 58) {
        swapWords(pixels, size_t(dataSize()));
        format -= 21;
    }
    if ((format >= 67 && format <= 71) || (format >= 80 && format <= 86)) {
        TextureTargetRequest linear;
        linear.kind = TargetLinear;
        std::string ignored;
        prepareForTarget(linear, ignored);
    }
    const s32 f = format;
    // These formats hold plain texels, not blocks, and are left as they are.
    if (f == 22 || f == 24 || f == 26 || f == 28 || f == 30 || f == 66 || f == 72)
        return;
    const s32 to = decodedFormat(f);
    // Caught before the chain is sized, because -1 is no format to compute a size from.
    if (to < 0)
        qdTextureBrokenInvariant("decompress: unsupported pixel format");
    u8* chain = rewriteChain(*this, pixels, f, to, width, height, mipCount,
                             [f](const u8* s, u8* d, s32 w, s32 h) { decodeLevel(f, s, w, h, d); });
    install(chain, to);
}

void PlaneTexture::compress()
{
    qdEnsureDxtTables();
    const s32 f = format;
    // Formats that already hold blocks are left alone, whether linear, byte-swapped (53 to 57) or
    // twiddled (67 to 71), so a repeated call does no harm to them.
    if ((f >= 32 && f <= 36) || (f >= 53 && f <= 57) || (f >= 67 && f <= 71) || f == 82 || f == 84 || f == 86)
        return;
    s32 to;
    // The target follows from the channels to keep: colour alone takes DXT1 at 8 bytes per block,
    // colour with alpha DXT5 at 16, and the two-channel format DXN at 16. The fourth byte of
    // format 26 is lost.
    if (f == 22 || f == 24 || f == 26)
        to = PIXELFORMAT_DXT1;
    else if (f == 28 || f == 30)
        to = PIXELFORMAT_DXT5;
    else if (f == 1)
        to = PIXELFORMAT_DXN;
    else
        qdTextureBrokenInvariant("compress: unsupported pixel format");
    u8* chain = rewriteChain(*this, pixels, f, to, width, height, mipCount,
                             [f](const u8* s, u8* d, s32 w, s32 h) { compressLevel(s, f, w, h, d); });
    install(chain, to);
}

// PVRTC and ETC1 encoding needs an encoder this system does not carry; the
// paths that need none (already in the target form, or ETC1 requested of
// an alpha texture) complete, the others report it.
bool PlaneTexture::transcodePvrtc(s32 target, std::string& error)
{
    if (target == format || (format == 39 && target == 38) || (format == 41 && target == 40))
        return true;
    // From here on the texture is decoded and stays so, even when the method then returns false.
    decompress();
    if (format == 30 && target == 46)
        return true;
    if ((format != 22 && format != 30) || (target != 38 && target != 40 && target != 46))
        qdTextureBrokenInvariant("transcodePvrtc: unsupported format or target");
    // A texture that is not square gets both messages, the shape first. ETC1, target 46, has no
    // such demand.
    if (target != 46 && width != height)
        error += nameOf(*this) + ": not square\n";
    error += nameOf(*this) + ": no PVRTC or ETC1 encoder is available\n";
    return false;
}

bool PlaneTexture::prepareForTarget(const TextureTargetRequest& request, std::string& error)
{
    // The optional encoding steps come first and the layout last, because the layout cases work on
    // whatever format those steps leave behind.
    if (request.compressFirst)
        compress();
    if (request.pvrtcFirst && !transcodePvrtc(PIXELFORMAT_PVRTC4, error))
        return false;
    if (request.etc1 && request.kind == TargetEtc1) {
        if (format == PIXELFORMAT_ETC1)
            return true;
        decompress();
        // Only the format without alpha would need the encoder. Textures decoded to other formats
        // go on to the switch, where this target falls to the default case and succeeds.
        if (format == 22 && !transcodePvrtc(PIXELFORMAT_ETC1, error))
            return false;
    }
    // Read only now, as the steps above may have replaced the pixels and the format.
    const s32 f = format, size = dataSize();
    switch (request.kind) {
    case TargetByteSwapped:
        if (f == 22) {
            install(toX8R8G8B8(*this, pixels, width, height, mipCount), 24);
        } else if (f == 30) {
            // Moves alpha from the last byte of each texel to the first: 10 20 30 40 becomes 40 10
            // 20 30. This needs a new buffer, while the block formats below are swapped in place
            // and only raise their format by 21.
            u8* chain = allocateBytes(size_t(size));
            for (s32 i = 0; i + 4 <= size; i += 4) {
                chain[i] = pixels[i + 3];
                std::memcpy(chain + i + 1, pixels + i, 3);
            }
            install(chain, 28);
        } else if (f >= 32 && f <= 37) {
            swapWords(pixels, size_t(size));
            format += 21;
        } else if (!(f >= 53 && f <= 57)) {
            qdTextureBrokenInvariant("prepareForTarget: unsupported pixel format");
        }
        return true;
    case TargetLinear:
        if (f == 22) {
            install(toX8R8G8B8(*this, pixels, width, height, mipCount), 24);
        } else if (f >= 53 && f <= 57) {
            swapWords(pixels, size_t(size));
            // Going back to linear reverses both encodings of the layout in the format number:
            // minus 21 for byte-swapped, minus 35 for twiddled. The exception is 66, the twiddled
            // form of 30.
            format -= 21;
        } else if ((f == 66 || (f >= 67 && f <= 71)) && isTexelPowerOfTwo(width, height)) {
            // Format 66 moves single texels of 4 bytes, the others whole blocks: a 16x8 level is
            // then handled as 4x2 blocks. If a side is not a power of two, the texture keeps its
            // format and the call still succeeds.
            const bool block = f != 66;
            u8* chain = rewriteChain(*this, pixels, f, f, width, height, mipCount, [&](const u8* s, u8* d, s32 w, s32 h) {
                if (block)
                    twiddleLevel(s, d, qdBlocksAcross(w), qdBlocksAcross(h), qdBlockBytes(f), false);
                else
                    twiddleLevel(s, d, w, h, 4, false);
            });
            install(chain, f == 66 ? 30 : f - 35);
        }
        return true;
    case TargetTwiddled:
        if (f == 22) {
            install(toX8R8G8B8(*this, pixels, width, height, mipCount), 24);
        } else if (f == 30) {
            // Texel textures with other sides stay linear in format 30, and that counts as
            // success. Block formats are stricter: they fail with a message.
            if (isTexelPowerOfTwo(width, height))
                install(rewriteChain(*this, pixels, 30, 30, width, height, mipCount,
                                     [](const u8* s, u8* d, s32 w, s32 h) { twiddleLevel(s, d, w, h, 4, true); }),
                        66);
        } else if (f >= 32 && f <= 36) {
            if (!isTexelPowerOfTwo(width, height)) {
                error += "texture '" + nameOf(*this) + "' is not power-of-2 size\n";
                return false;
            }
            if (width > 4096 || height > 4096) {
                error += "texture '" + nameOf(*this) + "' is too big (" + std::to_string(width) + "x" +
                         std::to_string(height) + "), max. 4096\n";
                return false;
            }
            install(rewriteChain(*this, pixels, f, f, width, height, mipCount,
                                 [f](const u8* s, u8* d, s32 w, s32 h) {
                                     twiddleLevel(s, d, qdBlocksAcross(w), qdBlocksAcross(h), qdBlockBytes(f), true);
                                 }),
                    f + 35);
        } else if (f >= 53 && f <= 57) {
            // Byte-swapped blocks are first brought back to 32 to 36, and then the original
            // request twiddles them. Format 53 thus goes to 32 and ends as 67.
            TextureTargetRequest linear = request;
            linear.kind = TargetLinear;
            prepareForTarget(linear, error);
            prepareForTarget(request, error);
        }
        return true;
    case TargetTiled:
        if (!isTexelPowerOfTwo(width, height)) {
            error += "texture '" + nameOf(*this) + "' is not power-of-2 size\n";
            return false;
        }
        if (width < 8 || height < 8) {
            error += "texture '" + nameOf(*this) + "' is smaller than 8x8\n";
            return false;
        }
        // Gives up the largest levels until the texture fits. A 4096x512 texture with three levels
        // loses two and becomes 1024x128; a 2048x2048 one with a single level has nothing to drop
        // and fails below.
        while ((width > 1024 || height > 1024) && mipCount > 1)
            dropTopLevels(1);
        if (width > 1024 || height > 1024) {
            error += "texture '" + nameOf(*this) + "' is too big (" + std::to_string(width) + "x" +
                     std::to_string(height) + ") and has no smaller level\n";
            return false;
        }
        if (request.etc1 && (format == 22 || format == 28 || format == 30) && width >= 16 && height >= 16) {
            // The ETC1 packager is an outside program this system does not have:
            // the texture stays as it is.
            error += "cannot exec the texture packager\n";
            return true;
        }
        if (format == 22 || format == 30) {
            const bool rgb = format == 22, normal = request.normalMap != 0;
            u8* chain = rewriteChain(*this, pixels, format, format, width, height, mipCount,
                                     [&](const u8* s, u8* d, s32 w, s32 h) {
                                         for (s32 y = 0; y < h; ++y)
                                             for (s32 x = 0; x < w; ++x) {
                                                 const size_t lin = size_t(y) * size_t(w) + size_t(x);
                                                 // Source texels are read in row order and written to
                                                 // their tiled place with the bytes reversed. For a
                                                 // normal map, the first channel is also inverted: 10
                                                 // 20 30 becomes 30 20 245. The inversion applies to
                                                 // format 22 only; with alpha the flag has no effect.
                                                 const size_t at = size_t(qdTiledTexelOffset(h, w, x, y));
                                                 if (rgb) {
                                                     const u8* t = s + 3 * lin;
                                                     u8* o = d + 3 * at;
                                                     o[0] = t[2], o[1] = t[1], o[2] = normal ? u8(255 - t[0]) : t[0];
                                                 } else {
                                                     const u8* t = s + 4 * lin;
                                                     u8* o = d + 4 * at;
                                                     o[0] = t[3], o[1] = t[2], o[2] = t[1], o[3] = t[0];
                                                 }
                                             }
                                     });
            install(chain, rgb ? (normal ? 76 : 72) : 73);
        } else if ((format >= 32 && format <= 36) || (format >= 53 && format <= 57) || (format >= 67 && format <= 71)) {
            decompress();
            return prepareForTarget(request, error);
        }
        return true;
    case TargetNoSdk:
        // Replaces the text collected so far, where the other cases append to it.
        error = "cafe sdk is not available";
        return false;
    default:
        return true;
    }
}

// ---- Cube textures.

void CubeTexture::decompress()
{
    qdEnsureDxtTables();
    if (format >= 53 && format <= 58) {
        // dataSize() covers one face with all its levels, and the six faces follow one another,
        // hence the factor of 6.
        swapWords(pixels, 6 * size_t(dataSize()));
        format -= 21;
    }
    if (format >= 67 && format <= 71) {
        TextureTargetRequest linear;
        linear.kind = TargetLinear;
        std::string ignored;
        prepareForTarget(linear, ignored);
    }
    const s32 f = format;
    // Only these three formats are decoded. Others return unchanged and without a report, unlike
    // in a plane texture; the tiled case below depends on that for DXT2 and DXT4.
    if (f != 32 && f != 34 && f != 36)
        return;
    const s32 to = decodedFormat(f);
    const s64 inFace = dataSize(), outFace = qdCubeChainBytes(to, edge, mipCount);
    u8* chains = allocateBytes(size_t(6 * outFace));
    for (s32 face = 0; face < 6; ++face) {
        // Each face starts at its own multiple of the face size, in the source and in the output.
        // Inside a face the levels follow from largest to smallest, and the two offsets advance by
        // the level sizes of their formats.
        s64 in = face * inFace, out = face * outFace;
        for (s32 i = 0; i < mipCount; ++i) {
            const s32 e = qdLevelSide(edge, i);
            decodeLevel(f, pixels + in, e, e, chains + out);
            in += qdCubeLevelBytes(f, e);
            out += qdCubeLevelBytes(to, e);
        }
    }
    install(chains, to);
}

void CubeTexture::compress() { qdEnsureDxtTables(); }

bool CubeTexture::transcodePvrtc(s32 target, std::string& error)
{
    // A texture already in the target format, or in 39 for 38 or 41 for 40, passes before any
    // decoding. A cube face has a single edge, so there is no check for being square.
    if (target == format || (format == 39 && target == 38) || (format == 41 && target == 40))
        return true;
    decompress();
    if (format == 30 && target == 46)
        return true;
    error += nameOf(*this) + ": no PVRTC or ETC1 encoder is available\n";
    return false;
}

bool CubeTexture::prepareForTarget(const TextureTargetRequest& request, std::string& error)
{
    if (request.compressFirst)
        compress();
    if (request.pvrtcFirst && !transcodePvrtc(PIXELFORMAT_PVRTC4, error))
        return false;
    if (request.etc1 && request.kind == TargetEtc1) {
        if (format == PIXELFORMAT_ETC1)
            return true;
        // Faces that already hold plain texels skip the decoding; only format 22 then asks for the
        // encoder and fails.
        if (format != 22 && format != 30)
            decompress();
        if (format == 22 && !transcodePvrtc(PIXELFORMAT_ETC1, error))
            return false;
    }
    const s32 f = format;
    const size_t all = 6 * size_t(dataSize());
    // Reorders all faces and levels in blocks, so it suits block formats only. One offset serves
    // source and result, since twiddling does not change any size. The buffer is returned for the
    // caller to install with the new format number.
    auto twiddleFaces = [&](bool toTwiddled) {
        u8* chains = allocateBytes(all);
        size_t at = 0;
        for (s32 face = 0; face < 6; ++face)
            for (s32 i = 0; i < mipCount; ++i) {
                const s32 e = qdLevelSide(edge, i), b = qdBlocksAcross(e);
                twiddleLevel(pixels + at, chains + at, b, b, qdBlockBytes(f), toTwiddled);
                at += size_t(qdCubeLevelBytes(f, e));
            }
        return chains;
    };
    switch (request.kind) {
    case TargetByteSwapped:
        if (f >= 32 && f <= 36) {
            swapWords(pixels, all);
            format += 21;
        } else if (!(f >= 53 && f <= 57)) {
            qdTextureBrokenInvariant("prepareForTarget: unsupported cube pixel format");
        }
        return true;
    case TargetLinear:
        if (f >= 53 && f <= 57) {
            swapWords(pixels, all);
            format -= 21;
        } else if (f >= 67 && f <= 71) {
            // An edge that is not a power of two has no twiddled index, so such faces keep their
            // format, and the call still returns true. The twiddled target treats them the same
            // way.
            if (qdIsPowerOfTwo(edge))
                install(twiddleFaces(false), f - 35);
        } else if (!(f >= 32 && f <= 36)) {
            qdTextureBrokenInvariant("prepareForTarget: unsupported cube pixel format");
        }
        return true;
    case TargetTwiddled:
        if (f >= 32 && f <= 36) {
            if (qdIsPowerOfTwo(edge))
                install(twiddleFaces(true), f + 35);
        } else if (!((f >= 53 && f <= 57) || (f >= 67 && f <= 71))) {
            qdTextureBrokenInvariant("prepareForTarget: unsupported cube pixel format");
        }
        return true;
    case TargetTiled:
        if (!qdIsPowerOfTwo(edge) || edge <= 0) {
            error += "texture '" + nameOf(*this) + "' is not power-of-2 size\n";
            return false;
        }
        if (edge < 8) {
            error += "texture '" + nameOf(*this) + "' is smaller than 8x8\n";
            return false;
        }
        // The tiled target takes edges up to 1024: the larger levels go.
        while (edge > 1024 && mipCount > 1)
            dropTopLevels(1);
        if (edge > 1024) {
            error += "texture '" + nameOf(*this) + "' is too big (" + std::to_string(edge) + "x" +
                     std::to_string(edge) + ") and has no smaller level\n";
            return false;
        }
        if (request.etc1 && (format == 22 || format == 30) && edge >= 16) {
            error += "cannot exec the texture packager\n";
            return true;
        }
        if ((format >= 32 && format <= 36) || (format >= 53 && format <= 57) || (format >= 67 && format <= 71)) {
            // The earlier format shows whether decompress() achieved anything; without the
            // comparison an undecodable format would recurse forever. Format 54 first becomes 33
            // and goes round again; there 33 stays 33, and the call ends with true.
            const s32 before = format;
            decompress();
            // DXT2 and DXT4 faces stay encoded: nothing further to do.
            return format == before || prepareForTarget(request, error);
        }
        return true;
    case TargetNoSdk:
        error = "cafe sdk is not available";
        return false;
    default:
        return true;
    }
}

} // namespace Qd
