// texdump: decodes one level of a texture file (engine image, TGA or DDS,
// read through the program's image loaders) and writes it as a PNG.
//
//   texdump IN OUT.png [--level N] [--face F] [--info]
//
// The PNG is written here with zlib's deflate and CRC: 8-bit RGBA, filter 0.
#include "engine/scene/texel.h"
#include "engine/io/input_stream.h"
#include "engine/render/bitmap_loader.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

using namespace Qd;

namespace {

// Reads the input file into memory, lets the loader recognise it, and reduces a plane texture or
// one face of a cube to a single PlaneTexture. That plane is checked, decompressed in place,
// converted to RGBA by toRgba() and packed into PNG chunks by writePng(). The order matters:
// level, format and side checks come before decompress(), and toRgba() reads the format that
// decompress() leaves. The loaded texture is given back through release(), not delete, on every
// way out of main().
struct Released {
    void operator()(Texture* t) const { if (t) t->release(); }
};

// Tested on the format as loaded, so the list is wider than the switch in toRgba(): the formats
// that have no case there depend on decompress() to turn them into one that has. A new entry needs
// one or the other.
bool dumpable(s32 f)
{
    switch (f) {
    case 0: case 1: case 22: case 24: case 26: case 28: case 30: case 32: case 34: case 36: case 37: case 40:
    case 41: case 46: case 53: case 55: case 57: case 66: case 67: case 69: case 71: case 72: case 73: case 74:
    case 75:
        return true;
    default:
        return false;
    }
}

// Level `level` of a linear texel chain as RGBA.
std::vector<u8> toRgba(const PlaneTexture& t, s32 level)
{
    const s32 w = qdLevelSide(t.width, level), h = qdLevelSide(t.height, level);
    const u8* s = t.levelData(level);
    std::vector<u8> out(size_t(w) * size_t(h) * 4);
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) {
            // Texels are packed without row padding, so on a level 4 wide, x 1 and y 2 give texel
            // 9 and output byte 36.
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            u8* o = out.data() + 4 * i;
            const u8* p;
            // The cases differ in byte order and in which byte is alpha: 24 and 28 both keep
            // colour in bytes 1 to 3, but only 28 uses byte 0 as alpha. Formats without alpha get
            // 255, fully opaque.
            switch (t.format) {
            case 0: o[0] = o[1] = o[2] = s[i], o[3] = 255; break;
            case 1: o[0] = o[1] = o[2] = s[2 * i], o[3] = s[2 * i + 1]; break;
            case 22: p = s + 3 * i, o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255; break;
            case 24: p = s + 4 * i, o[0] = p[1], o[1] = p[2], o[2] = p[3], o[3] = 255; break;
            case 26: p = s + 4 * i, o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255; break;
            case 28: p = s + 4 * i, o[0] = p[1], o[1] = p[2], o[2] = p[3], o[3] = p[0]; break;
            case 30: std::memcpy(o, s + 4 * i, 4); break;
            case 72: {
                // This format is stored in tiles, so the texel's place comes from the helper
                // instead of i, and its three bytes run blue, green, red.
                const size_t at = size_t(qdTiledTexelOffset(h, w, x, y));
                p = s + 3 * at, o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
                break;
            }
            }
        }
    return out;
}

void chunk(std::vector<u8>& png, const char* type, const std::vector<u8>& data)
{
    // PNG numbers are big-endian, and the length counts the data alone, without type or CRC.
    const u32 n = u32(data.size());
    const u8 len[4] = {u8(n >> 24), u8(n >> 16), u8(n >> 8), u8(n)};
    png.insert(png.end(), len, len + 4);
    // Taken after the length is written, because the CRC covers type and data but not the length.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
    const u8 c[4] = {u8(crc >> 24), u8(crc >> 16), u8(crc >> 8), u8(crc)};
    png.insert(png.end(), c, c + 4);
}

bool writePng(const std::string& path, s32 w, s32 h, const std::vector<u8>& rgba)
{
    std::vector<u8> raw;
    raw.reserve((size_t(w) * 4 + 1) * size_t(h));
    for (s32 y = 0; y < h; ++y) {
        // Every row starts with its filter type; 0 means the bytes follow unchanged. A 2 x 2 image
        // thus gives 2 * (8 + 1) = 18 raw bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + ptrdiff_t(y) * w * 4, rgba.begin() + ptrdiff_t(y + 1) * w * 4);
    }
    // Goes into compress2 as the room available, here the worst case, and comes back as the bytes
    // used, so idat must be cut to it before it is written.
    uLongf packed = compressBound(uLong(raw.size()));
    std::vector<u8> idat(packed);
    if (compress2(idat.data(), &packed, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    idat.resize(packed);
    std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // After the two sides come bit depth 8, colour type 6 (RGBA), and zeros for deflate, the
    // standard filter set and no interlacing.
    std::vector<u8> ihdr = {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w), u8(h >> 24), u8(h >> 16), u8(h >> 8), u8(h),
                            8, 6, 0, 0, 0};
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(out);
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "texdump: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: texdump IN OUT.png [--level N] [--face F] [--info]\n");
        return 2;
    }
    s32 level = 0, face = 0;
    bool info = false;
    for (int i = 3; i < argc; ++i) {
        const std::string o = argv[i];
        // An option given last without its number fails this test and is reported as unknown.
        if ((o == "--level" || o == "--face") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // 31 is only a first bound for both options; the real limits are tested once the
            // texture is loaded.
            if (!end || *end || v < 0 || v > 31)
                return fail("bad number for " + o);
            (o == "--level" ? level : face) = s32(v);
        } else if (o == "--info") {
            info = true;
        } else {
            return fail("unknown option " + o);
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        return fail(std::string("cannot read ") + argv[1]);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The limit of 2^30 bytes also keeps the size within s32 for the stream below.
    if (bytes.size() > size_t(1) << 30)
        return fail("the file is too large");
    MemoryInputStream stream(bytes.data(), s32(bytes.size()));
    std::unique_ptr<Texture, Released> loaded;
    try {
        loaded.reset(qdLoadBitmap(stream, nullptr));
    } catch (const BitmapLoaderException& e) {
        return fail(std::string(argv[1]) + ": " + e.what());
    }
    if (!loaded)
        return fail(std::string(argv[1]) + ": not a texture file any loader reads, or a damaged one");
    PlaneTexture plane;
    if (auto* p = dynamic_cast<PlaneTexture*>(loaded.get())) {
        plane.swapContents(*p);
    } else {
        // The cast relies on the loader giving either a plane or a cube texture. The face option
        // matters only here and is ignored for a plane.
        auto* c = static_cast<CubeTexture*>(loaded.get());
        if (face > 5)
            return fail("a cube has faces 0 to 5");
        plane.allocate(c->edge, c->edge, c->mipCount, c->format);
        // The copy below takes the cube's dataSize() into the plane's own buffer, so both sizes
        // must agree first.
        if (plane.dataSize() != c->dataSize())
            return fail("the cube's pixel format cannot be dumped");
        std::memcpy(plane.pixels, c->faceData(face), size_t(c->dataSize()));
    }
    // Printed before the level and format checks, so a texture that cannot be dumped is still
    // described. The PNG is written as well when those checks pass.
    if (info)
        std::printf("%d x %d, %d levels, pixel format %d (%s)\n", plane.width, plane.height, plane.mipCount,
                    plane.format, kPixelFormatNames[plane.format].name);
    if (level >= plane.mipCount)
        return fail("the texture has " + std::to_string(plane.mipCount) + " levels");
    if (!dumpable(plane.format))
        return fail(std::string("pixel format ") + kPixelFormatNames[plane.format].name + " cannot be dumped");
    // For formats 66 to 71, 64 x 32 passes and 48 x 32 does not; this must be settled before the
    // texels are rearranged.
    const bool pow2 = qdIsPowerOfTwo(plane.width) && qdIsPowerOfTwo(plane.height);
    if ((plane.format == 66 || (plane.format >= 67 && plane.format <= 71)) && !pow2)
        return fail("a twiddled texture needs power-of-two sides");
    if (plane.format == 66) {
        TextureTargetRequest linear;
        std::string ignored;
        plane.prepareForTarget(linear, ignored);
    }
    plane.decompress();
    // Same side calculation as in toRgba(), so the buffer holds exactly the w * h * 4 bytes
    // writePng() slices into rows.
    const s32 w = qdLevelSide(plane.width, level), h = qdLevelSide(plane.height, level);
    if (!writePng(argv[2], w, h, toRgba(plane, level)))
        return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
