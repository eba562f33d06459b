// The loader list and the built-in readers of the engine's own image file,
// TGA and DDS. Every size, level count and format code read from a file is
// checked against the bytes the stream still holds before pixel memory is
// allocated.
#include "engine/core/log.h"
#include "engine/core/log_sections.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/render/bitmap_loader.h"
#include "os/core/debug.h"
#include <cstring>
#include <vector>

namespace Qd {

namespace {

// The list is built during static initialisation, before anything reads it.
constinit BitmapLoader* g_head = nullptr;
// Constant initialisation matters here: the loaders' constructors link themselves through these
// pointers, and a later dynamic initialiser would wipe what they had built.
constinit BitmapLoader* g_tail = nullptr;

// The largest side and chain a file may describe (1 GiB of pixels).
constexpr s32 kMaxSide = 32768;
constexpr s64 kMaxChainBytes = s64(1) << 30;

// Reads in pieces of at most 16 MiB so that each count fits an s32. One short piece fails the
// whole read, with the earlier pieces already written to out.
bool readExact(InputStream& s, void* out, s64 n)
{
    u8* p = static_cast<u8*>(out);
    while (n > 0) {
        const s32 chunk = n > (1 << 24) ? (1 << 24) : s32(n);
        if (s.read(p, chunk) != chunk)
            return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

bool readU32(InputStream& s, u32& v) { return s.tryReadUInt32(v); }

// True when at least n more bytes can be read; the position is kept.
bool hasBytes(InputStream& s, s64 n)
{
    if (n <= 0)
        return true;
    const s64 at = s.position();
    u8 b;
    // Reading the last wanted byte proves the rest are there: at position 100 with n = 10 it is
    // byte 109. The seek alone is not taken as proof.
    const bool ok = s.seek(at + n - 1) && s.read(&b, 1) == 1;
    s.seek(at);
    return ok;
}

// Puts the position back even after a short read, so that the next loader's canLoad starts at the
// same byte. A failed seek back also counts as failure.
bool peek(InputStream& s, void* out, s32 n)
{
    const s64 at = s.position();
    const bool ok = s.read(out, n) == n;
    return s.seek(at) && ok;
}

bool sideOk(s64 v) { return v >= 1 && v <= kMaxSide; }

// ---- The engine's own image file.

s32 planeFormatOfCode(u32 code)
{
    // Maps the file's format codes to the engine's format numbers, run by run: code 82 gives 82 -
    // 80 + 53 = 55. Unlisted codes give -1, which the caller must test before asking for sizes.
    if (code == 20) return 22;
    if (code == 22) return 30;
    if (code == 23) return 28;
    if (code == 24) return 24;
    if (code >= 64 && code <= 68) return s32(code) - 64 + 32;
    if (code >= 80 && code <= 84) return s32(code) - 80 + 53;
    if (code >= 96 && code <= 100) return s32(code) - 96 + 67;
    if (code >= 128 && code <= 131) return s32(code) - 128 + 38;
    if (code == 138) return 46;
    if (code >= 144 && code <= 147) return s32(code) - 144 + 72;
    if (code >= 160 && code <= 163) return s32(code) - 160 + 76;
    if (code == 192) return 66;
    return -1;
}

// The cube table is not the plane table: it takes 128 to 135 where planes stop at 131, and refuses
// the codes 20 to 24, 160 to 163 and 192.
s32 cubeFormatOfCode(u32 code)
{
    if (code >= 64 && code <= 68) return s32(code) - 64 + 32;
    if (code >= 80 && code <= 84) return s32(code) - 80 + 53;
    if (code >= 96 && code <= 100) return s32(code) - 96 + 67;
    if (code >= 128 && code <= 135) return s32(code) - 128 + 38;
    if (code == 138) return 46;
    if (code >= 144 && code <= 147) return s32(code) - 144 + 72;
    return -1;
}

// Reads `n` bytes of one block plane into bytes [from, from + unit) of every
// block of blockBytes.
bool readPlane(InputStream& s, u8* chain, s64 size, s32 blockBytes, s32 from, s32 unit)
{
    // At most 4096 blocks go through the buffer at a time, so it stays at 32 KiB for an 8-byte
    // unit whatever the size of the image.
    std::vector<u8> run(size_t(unit) * 4096);
    const s64 blocks = size / blockBytes;
    for (s64 b = 0; b < blocks;) {
        const s64 n = blocks - b < 4096 ? blocks - b : 4096;
        if (!readExact(s, run.data(), n * unit))
            return false;
        for (s64 i = 0; i < n; ++i)
            std::memcpy(chain + (b + i) * blockBytes + from, run.data() + i * unit, size_t(unit));
        b += n;
    }
    return true;
}

// The two failures differ for reload: after BadCode the old texture is left as it was, after Short
// its source data is discarded. load treats them alike.
enum class BodyResult { Ok, BadCode, Short };

// The plane body after magic and kind: header fields checked, texture
// allocated, data read.
BodyResult readPlaneBody(InputStream& s, PlaneTexture& t)
{
    u32 code, w, h, mips;
    if (!readU32(s, code) || !readU32(s, w) || !readU32(s, h) || !readU32(s, mips))
        return BodyResult::Short;
    const s32 format = planeFormatOfCode(code);
    if (format < 0)
        return BodyResult::BadCode;
    // The sides are widened to s64 for the test, so a huge unsigned value fails instead of turning
    // negative. They are tested first, so the mip count is only computed from sides within range.
    if (!sideOk(w) || !sideOk(h) || mips < 1 || mips > u32(qdMipCountToOne(s32(w), s32(h))))
        return BodyResult::Short;
    const s64 size = qdChainBytes(format, s32(w), s32(h), s32(mips));
    // Code 24 is stored with three bytes a texel but takes four in memory, so the file needs only
    // three quarters of the chain size: 4096 bytes in memory are 3072 in the file.
    const s64 stored = code == 24 ? size / 4 * 3 : size;
    if (size > kMaxChainBytes || !hasBytes(s, stored))
        return BodyResult::Short;
    t.allocate(s32(w), s32(h), s32(mips), format);
    bool ok;
    if (code == 24) {
        ok = readExact(s, t.pixels, stored);
        // Widens three bytes to four in place, from the last texel down. Texel i is read at 3i and
        // written at 4i, so a write never reaches the unread bytes of a lower texel; going upwards
        // would overwrite them. The copy in rgb is needed because the two places overlap for small
        // i: texel 1 is read from bytes 3 to 5 and written to 4 to 7.
        for (s64 i = size / 4 - 1; ok && i >= 0; --i) {
            u8 rgb[3];
            std::memcpy(rgb, t.pixels + 3 * i, 3);
            t.pixels[4 * i] = 255;
            std::memcpy(t.pixels + 4 * i + 1, rgb, 3);
        }
    } else if (code == 64 || code == 80 || code == 96) {
        // The file keeps the first halves of all the 8-byte blocks together and then all the
        // second halves; the two passes interleave them again.
        ok = readPlane(s, t.pixels, size, 8, 0, 4) && readPlane(s, t.pixels, size, 8, 4, 4);
    } else if ((code >= 65 && code <= 68) || (code >= 81 && code <= 84) || (code >= 97 && code <= 100)) {
        // Blocks of 16 bytes are split into three planes over the whole chain: bytes 0 to 7 of
        // every block, then bytes 8 to 11, then 12 to 15. The passes must follow that order
        // because the stream is read straight through.
        ok = readPlane(s, t.pixels, size, 16, 0, 8) && readPlane(s, t.pixels, size, 16, 8, 4) &&
             readPlane(s, t.pixels, size, 16, 12, 4);
    } else {
        ok = readExact(s, t.pixels, size);
    }
    if (!ok) {
        t.discardSourceData();
        return BodyResult::Short;
    }
    return BodyResult::Ok;
}

constexpr u8 kQdMagic[4] = {'Q', 'D', 0x1A, 0xCD};

class BitmapLoader_Qd : public BitmapLoader {
public:
    // Priority 100 puts this loader ahead of the two with priority 0, so it is asked first.
    BitmapLoader_Qd() : BitmapLoader(PureString("Qd", 2), 100) {}

    bool canLoad(InputStream& s) override
    {
        u8 head[8];
        if (!peek(s, head, 8) || std::memcmp(head, kQdMagic, 4) != 0)
            return false;
        const u32 kind = u32(head[4]) | u32(head[5]) << 8 | u32(head[6]) << 16 | u32(head[7]) << 24;
        return kind == 16 || kind == 18;
    }

    Texture* load(InputStream& s, PixelAllocator* pixels) override
    {
        u8 magic[4];
        u32 kind;
        if (s.read(magic, 4) != 4 || !readU32(s, kind) || std::memcmp(magic, kQdMagic, 4) != 0)
            return nullptr;
        if (kind == 16) {
            auto* t = new PlaneTexture;
            // Set before readPlaneBody, which allocates the pixels.
            t->allocator = pixels;
            if (readPlaneBody(s, *t) != BodyResult::Ok) {
                t->release();
                return nullptr;
            }
            return t;
        }
        if (kind != 18)
            return nullptr;
        u32 code;
        s32 edge, mips;
        // Edge and level count are read as signed here, so negative values are caught by the lower
        // bounds of the check below.
        if (!readU32(s, code) || !s.tryReadInt32(edge) || !s.tryReadInt32(mips))
            return nullptr;
        const s32 format = cubeFormatOfCode(code);
        if (format < 0 || !sideOk(edge) || mips < 1 || mips > qdMipCountToOne(edge, edge))
            return nullptr;
        // Bytes of one face with all its levels. The six faces follow each other in the file as
        // they do in memory, so a single read fills them and no planes are interleaved.
        const s64 face = qdCubeChainBytes(format, edge, mips);
        if (6 * face > kMaxChainBytes || !hasBytes(s, 6 * face))
            return nullptr;
        auto* t = new CubeTexture;
        t->allocator = pixels;
        t->allocate(edge, mips, format);
        if (!readExact(s, t->pixels, 6 * face)) {
            t->release();
            return nullptr;
        }
        return t;
    }

    bool reload(InputStream& s, Texture& texture) override
    {
        u8 magic[4];
        u32 kind;
        auto* plane = dynamic_cast<PlaneTexture*>(&texture);
        if (s.read(magic, 4) != 4 || !readU32(s, kind) || std::memcmp(magic, kQdMagic, 4) != 0 || kind != 16 ||
            !plane)
            throw BitmapLoaderException("not a plane engine image");
        // The new image is read into a temporary and swapped in only once it is complete, so the
        // caller's object keeps its address and name and never holds a half-read image. Both use
        // the same allocator, since after the swap each holds pixels the other allocated.
        PlaneTexture fresh;
        fresh.allocator = plane->allocator;
        const BodyResult r = readPlaneBody(s, fresh);
        if (r == BodyResult::BadCode)
            return false;
        if (r == BodyResult::Short) {
            plane->discardSourceData();
            return false;
        }
        std::swap(plane->width, fresh.width);
        std::swap(plane->height, fresh.height);
        std::swap(plane->mipCount, fresh.mipCount);
        std::swap(plane->format, fresh.format);
        std::swap(plane->pixels, fresh.pixels);
        return true;
    }
};

// ---- TGA.

struct TgaHeader {
    u8 idLength, colourMapType, imageType;
    u16 mapFirst, mapLength;
    u8 mapEntrySize;
    u16 xOrigin, yOrigin, width, height;
    u8 depth, descriptor;
};

class BitmapLoader_Tga : public BitmapLoader {
public:
    BitmapLoader_Tga() : BitmapLoader(PureString("Tga", 3), 0) {}

    // The format has no signature at its start, so only the map type and image type are tested.
    // This is wider than load, which throws for types 1, 9 and 11. Files of the other two loaders
    // fail on their second byte, 'D', which is above 1.
    bool canLoad(InputStream& s) override
    {
        u8 head[3];
        if (!peek(s, head, 3))
            return false;
        const u8 type = head[2];
        return head[1] <= 1 && (type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11);
    }

    Texture* load(InputStream& s, PixelAllocator*) override
    {
        u8 raw[18];
        if (s.read(raw, 18) != 18)
            return nullptr;
        TgaHeader h;
        h.idLength = raw[0];
        h.colourMapType = raw[1];
        h.imageType = raw[2];
        h.mapLength = u16(raw[5] | raw[6] << 8);
        h.mapEntrySize = raw[7];
        h.width = u16(raw[12] | raw[13] << 8);
        h.height = u16(raw[14] | raw[15] << 8);
        h.depth = raw[16];
        h.descriptor = raw[17];
        if (!s.skip(h.idLength))
            return nullptr;
        // A colour map may be present even when the texels do not use it, and has to be skipped to
        // reach them: 256 entries of 24 bits are 768 bytes.
        if (h.colourMapType != 0) {
            if (h.mapEntrySize != 16 && h.mapEntrySize != 24 && h.mapEntrySize != 32)
                throw BitmapLoaderException("TGA colour map entry size");
            if (!s.skip(s64(h.mapLength) * h.mapEntrySize / 8))
                return nullptr;
        }
        s32 format, bpp;
        if (h.imageType == 3 && h.depth == 8) {
            // Greyscale: one byte per texel, loaded as a luminance texture.
            format = PIXELFORMAT_L8;
            bpp = 1;
        } else if ((h.imageType == 2 || h.imageType == 10) && (h.depth == 24 || h.depth == 32)) {
            format = h.depth == 24 ? PIXELFORMAT_R8G8B8 : PIXELFORMAT_R8G8B8A8;
            bpp = h.depth / 8;
        } else {
            throw BitmapLoaderException("TGA image type or depth");
        }
        if (h.descriptor & 0x10)
            throw BitmapLoaderException("TGA right-to-left image");
        if (h.width == 0 || h.height == 0)
            return nullptr;
        const s64 texels = s64(h.width) * h.height;
        // A run packet of 1 + bpp bytes yields at most 128 texels.
        const s64 least = h.imageType == 10 ? (texels + 127) / 128 * (1 + bpp) : texels * bpp;
        // For run-length data the minimum is only a lower bound: 300 texels of 3 bytes need at
        // least 3 packets of 4 bytes, so 12. A file that passes can still end early, which
        // readPixels reports.
        if (texels * bpp > kMaxChainBytes || !hasBytes(s, least))
            return nullptr;
        auto* t = new PlaneTexture;
        t->allocate(h.width, h.height, 1, format);
        if (!readPixels(s, h, bpp, texels, t->pixels)) {
            t->release();
            return nullptr;
        }
        // Without bit 0x20 the file's first row is the bottom one, so the rows are swapped about
        // the middle. With height 5 rows 0 and 4 and rows 1 and 3 change places, and row 2 stays.
        if (!(h.descriptor & 0x20)) {
            const size_t pitch = size_t(h.width) * size_t(bpp);
            std::vector<u8> row(pitch);
            for (s32 r = 0; r < h.height / 2; ++r) {
                u8* a = t->pixels + size_t(r) * pitch;
                u8* b = t->pixels + size_t(h.height - 1 - r) * pitch;
                std::memcpy(row.data(), a, pitch);
                std::memcpy(a, b, pitch);
                std::memcpy(b, row.data(), pitch);
            }
        }
        // Other sizes keep their single level. Nothing that the mip generation reports is looked
        // at, so the texture is returned either way.
        if (qdIsPowerOfTwo(h.width) && qdIsPowerOfTwo(h.height)) {
            std::string ignored;
            t->generateMipChain(ignored);
        }
        return t;
    }

    bool reload(InputStream&, Texture&) override { throw BitmapLoaderException("TGA files are not reloaded"); }

private:
    // The file stores blue first, the texture red first. The two buffers must not overlap, because
    // out[0] is written before in[0] is read.
    static void convert(const u8* in, s32 bpp, u8* out)
    {
        if (bpp == 1) {
            out[0] = in[0];
            return;
        }
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (bpp == 4)
            out[3] = in[3];
    }

    static bool readPixels(InputStream& s, const TgaHeader& h, s32 bpp, s64 texels, u8* out)
    {
        if (h.imageType != 10) {
            std::vector<u8> row(size_t(h.width) * size_t(bpp));
            for (s32 y = 0; y < h.height; ++y) {
                if (!readExact(s, row.data(), s64(row.size())))
                    return false;
                for (s32 x = 0; x < h.width; ++x)
                    convert(row.data() + x * bpp, bpp, out + (size_t(y) * h.width + size_t(x)) * size_t(bpp));
            }
            return true;
        }
        // Counts texels over the whole image, not within a row, so a packet may run on into the
        // next row. One that would pass the end of the image is cut off there.
        s64 at = 0;
        u8 texel[4];
        while (at < texels) {
            u8 head;
            if (s.read(&head, 1) != 1)
                return false;
            // A head of 128 or more repeats one texel head - 127 times, so 130 gives 3 copies; a
            // lower head is followed by head + 1 separate texels, so 2 gives 3.
            if (head >= 128) {
                if (!readExact(s, texel, bpp))
                    return false;
                for (s64 n = head - 127; n > 0 && at < texels; --n, ++at)
                    convert(texel, bpp, out + at * bpp);
            } else {
                for (s64 n = head + 1; n > 0 && at < texels; --n, ++at) {
                    if (!readExact(s, texel, bpp))
                        return false;
                    convert(texel, bpp, out + at * bpp);
                }
            }
        }
        return true;
    }
};

// ---- DDS.

class BitmapLoader_Dds : public BitmapLoader {
public:
    BitmapLoader_Dds() : BitmapLoader(PureString("Dds", 3), 0) {}

    bool canLoad(InputStream& s) override
    {
        u8 head[4];
        return peek(s, head, 4) && std::memcmp(head, "DDS ", 4) == 0;
    }

    Texture* load(InputStream& s, PixelAllocator*) override
    {
        // The four magic bytes and the 124-byte header in one read, so v[i] is the word at byte 4i
        // of the file. Using the words directly relies on a little-endian machine.
        u32 v[32];
        if (!readExact(s, v, sizeof v))
            return nullptr;
        const u32 size = v[1], flags = v[2], height = v[3], width = v[4];
        const u32 mipWord = v[7], pfSize = v[19], pfFlags = v[20], fourCc = v[21], bits = v[22];
        const u32 masks[4] = {v[23], v[24], v[25], v[26]}, caps2 = v[28];
        if (v[0] != 0x20534444u || size != 124 || (flags & 0x1007) != 0x1007 || pfSize != 32)
            throw BitmapLoaderException("DDS header");
        // The level count word only means something when its flag is set; otherwise the file has
        // one level.
        const u32 mips = flags & 0x20000 ? mipWord : 1;
        s32 format;
        if (pfFlags & 4) {
            // The low three bytes must spell DXT and the top byte must be a digit from 1 to 5,
            // giving formats 32 to 36: DXT5 becomes 36.
            if ((fourCc & 0x00FFFFFFu) != 0x00545844u || (fourCc >> 24) < '1' || (fourCc >> 24) > '5')
                throw BitmapLoaderException("DDS four-character code");
            format = 32 + s32((fourCc >> 24) - '1');
        } else if ((pfFlags & 0x41) == 0x41 && bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 &&
                   masks[2] == 0xFF && masks[3] == 0xFF000000u) {
            // With red in bits 16 to 23 the bytes lie in the file as B, G, R, A, so the pixels are
            // swapped after they are read.
            format = PIXELFORMAT_R8G8B8A8;
        } else {
            throw BitmapLoaderException("DDS pixel format");
        }
        if (!sideOk(width) || !sideOk(height) || mips < 1 || mips > u32(qdMipCountToOne(s32(width), s32(height))))
            return nullptr;
        if (!(caps2 & 0x200)) {
            if (caps2 & 0x200000)
                throw BitmapLoaderException("DDS volume texture");
            const s64 bytes = qdChainBytes(format, s32(width), s32(height), s32(mips));
            if (bytes > kMaxChainBytes || !hasBytes(s, bytes))
                return nullptr;
            auto* t = new PlaneTexture;
            t->allocate(s32(width), s32(height), s32(mips), format);
            if (!readExact(s, t->pixels, bytes)) {
                t->release();
                return nullptr;
            }
            if (format == PIXELFORMAT_R8G8B8A8)
                bgraToRgba(t->pixels, bytes);
            return t;
        }
        if (width != height)
            throw BitmapLoaderException("DDS cube map that is not square");
        const s64 face = qdCubeChainBytes(format, s32(width), s32(mips));
        // A cube file may leave faces out and then holds no bytes for them, so the stream is
        // checked for the faces present while the size limit counts all six, which are allocated.
        s32 faces = 0;
        for (s32 i = 0; i < 6; ++i)
            faces += (caps2 & (0x400u << i)) ? 1 : 0;
        if (6 * face > kMaxChainBytes || !hasBytes(s, faces * face))
            return nullptr;
        auto* t = new CubeTexture;
        t->allocate(s32(width), s32(mips), format);
        for (s32 i = 0; i < 6; ++i) {
            if (!(caps2 & (0x400u << i)))
                continue;
            // The place goes by the face's own index, not by how many were read: a file with only
            // faces 0 and 2 fills those two places.
            u8* chain = t->pixels + i * face;
            if (!readExact(s, chain, face)) {
                t->release();
                return nullptr;
            }
            if (format == PIXELFORMAT_R8G8B8A8)
                bgraToRgba(chain, face);
        }
        return t;
    }

    bool reload(InputStream&, Texture&) override { throw BitmapLoaderException("DDS files are not reloaded"); }

private:
    static void bgraToRgba(u8* p, s64 bytes)
    {
        for (s64 i = 0; i + 4 <= bytes; i += 4)
            std::swap(p[i], p[i + 2]);
    }
};

// Registered in this order during static initialisation.
BitmapLoader_Qd g_qdLoader;
// Objects in one source file are constructed from top to bottom. As the constructor puts a
// newcomer ahead of its equals, the resulting list is Qd, Dds, Tga.
BitmapLoader_Tga g_tgaLoader;
BitmapLoader_Dds g_ddsLoader;

} // namespace

// Keeps the list in descending priority. The walk stops at the first loader whose priority is not
// higher, so among equals the latest registered comes first. The tail is reached only when the
// list is empty or every loader in it ranks higher.
BitmapLoader::BitmapLoader(PureString n, s32 p) : name(n), priority(p)
{
    BitmapLoader* at = g_head;
    while (at && at->priority > priority)
        at = at->next;
    if (at) {
        next = at;
        prev = at->prev;
        if (prev)
            prev->next = this;
        else
            g_head = this;
        at->prev = this;
    } else {
        prev = g_tail;
        if (g_tail)
            g_tail->next = this;
        else
            g_head = this;
        g_tail = this;
    }
}

// The ends move only if they point at this loader, so destroying one that is no longer linked
// leaves the list alone.
BitmapLoader::~BitmapLoader()
{
    if (prev)
        prev->next = next;
    else if (g_head == this)
        g_head = next;
    if (next)
        next->prev = prev;
    else if (g_tail == this)
        g_tail = prev;
    prev = next = nullptr;
}

BitmapLoader* BitmapLoader::first() { return g_head; }

// The first loader to accept wins, so list order decides between two that would both take a
// stream.
BitmapLoader* qdFindBitmapLoader(InputStream& stream)
{
    for (BitmapLoader* l = g_head; l; l = l->next)
        if (l->canLoad(stream))
            return l;
    return nullptr;
}

// The dereference at the end relies on osFatal not returning.
BitmapLoader& qdFindBitmapLoaderOrStop(InputStream& stream)
{
    BitmapLoader* l = qdFindBitmapLoader(stream);
    if (!l)
        osFatal("no image loader accepts the stream");
    return *l;
}

// Null means either that no loader accepted the stream or that the chosen one failed; no second
// loader is tried. Exceptions from load pass through to the caller.
Texture* qdLoadBitmap(InputStream& stream, PixelAllocator* pixels)
{
    BitmapLoader* l = qdFindBitmapLoader(stream);
    return l ? l->load(stream, pixels) : nullptr;
}

Texture* qdLoadTextureFile(PureString path, PixelAllocator* pixels, FileSystem* files)
{
    FileSystem& fs = files ? *files : *qdDefaultFileSystem;
    if (qdLogSectionBitmap.enabled(2))
        qdLogSectionBitmap.log1(PureString("Load texture: %n", 17), qdArg(path));
    InputStream* stream = fs.openOrNull(path);
    if (!stream)
        return nullptr;
    Texture* t = nullptr;
    try {
        t = qdLoadBitmap(*stream, pixels);
    } catch (...) {
        // The stream is closed here as well as on the normal path, since a loader may throw on a
        // header it does not support.
        fs.closeStream(stream);
        throw;
    }
    fs.closeStream(stream);
    if (!t)
        return nullptr;
    if (qdLogSectionBitmap.enabled(2))
        qdLogSectionBitmap.log1(PureString("Texture loaded: %n", 18), qdArg(path));
    // qdReloadTextureFile opens the file by this name, so the texture must keep it to be
    // reloadable.
    t->name = String(path);
    return t;
}

void qdReloadTextureFile(Texture& texture, FileSystem* files)
{
    FileSystem& fs = files ? *files : *qdDefaultFileSystem;
    if (qdLogSectionBitmap.enabled(2))
        qdLogSectionBitmap.log1(PureString("Reload texture: %n", 18), qdArg(texture.name));
    InputStream* stream = fs.openOrTrap(texture.name);
    for (BitmapLoader* l = g_head; l; l = l->next) {
        if (!l->canLoad(*stream))
            continue;
        try {
            // Only the first loader that accepts the file is used. For TGA and DDS files this call
            // throws, and the handler closes the stream before passing the exception on.
            l->reload(*stream, texture);
        } catch (...) {
            fs.closeStream(stream);
            throw;
        }
        if (qdLogSectionBitmap.enabled(2))
            qdLogSectionBitmap.log1(PureString("Texture reloaded: %n", 20), qdArg(texture.name));
        fs.closeStream(stream);
        return;
    }
    // Reached when no loader accepted the file. Here that is an exception, where qdLoadTextureFile
    // would return null.
    fs.closeStream(stream);
    throw BitmapLoaderException("no image loader accepts the file");
}

} // namespace Qd
