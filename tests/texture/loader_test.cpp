// The loader list and the three readers: probes, refusals, hostile sizes,
// and files written by the engine's writers read back.
#include "texture_test_support.h"
#include "engine/render/bitmap_loader.h"
#include <cstring>
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace Qd {

namespace {

// Follows next from first(), so the result is the order in which the loaders are asked. The name
// is copied by its stored length.
std::vector<std::string> probeOrder()
{
    std::vector<std::string> names;
    for (BitmapLoader* l = BitmapLoader::first(); l; l = l->next)
        names.emplace_back(l->name.data, size_t(l->name.length));
    return names;
}

// A stub whose place in the list and whose answer to a probe are set by the test. Its load returns
// null, which tells it apart from a loader that decodes the bytes.
class NamedLoader : public BitmapLoader {
public:
    NamedLoader(const char* n, s32 p) : BitmapLoader(PureString(n, s32(std::strlen(n))), p) {}
    bool canLoad(InputStream&) override { return accept; }
    Texture* load(InputStream&, PixelAllocator*) override { return nullptr; }
    bool reload(InputStream&, Texture&) override { return false; }
    // False at first, so a stub can sit in the list without claiming streams meant for the loaders
    // behind it.
    bool accept = false;
};

// Runs the whole path of probe and load on bytes in memory. The stream ends with the call, while
// the returned texture is the caller's to release; wrap it in TexturePtr where one may come back.
Texture* loadBytes(const std::vector<u8>& bytes)
{
    MemoryInputStream s(bytes.data(), s32(bytes.size()));
    return qdLoadBitmap(s, nullptr);
}

// Lets a unique_ptr give a texture back through release() instead of delete.
struct Released {
    void operator()(Texture* t) const { if (t) t->release(); }
};
using TexturePtr = std::unique_ptr<Texture, Released>;

// Builds the 18-byte header, with the type at byte 2, width and height low byte first from byte
// 12, then depth and descriptor. The body is appended without a check against the header, so a
// test can claim more texels than it supplies.
std::vector<u8> tga(u8 type, u16 w, u16 h, u8 depth, u8 descriptor, const std::vector<u8>& body)
{
    std::vector<u8> f = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, u8(w), u8(w >> 8), u8(h), u8(h >> 8), depth, descriptor};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Builds only the 128 bytes before the pixel data; the caller appends the body, or leaves it out
// to test a short file. With the default pfFlags the format is given by fourCc, and bits stays 0.
std::vector<u8> ddsHeader(u32 w, u32 h, u32 mips, u32 fourCc, u32 caps2, u32 pfFlags = 4, u32 bits = 0)
{
    std::vector<u32> v(32, 0);
    v[0] = 0x20534444u;
    v[1] = 124;
    v[2] = 0x1007 | 0x20000;
    v[3] = h;
    v[4] = w;
    v[7] = mips;
    v[19] = 32;
    v[20] = pfFlags;
    v[21] = fourCc;
    v[22] = bits;
    // Channel masks are filled in for this layout alone. Red at 0xFF0000 and blue at 0xFF put blue
    // first in memory, which is the B, G, R, A order used in DdsPlanesAndCubes.
    if (pfFlags == 0x41) {
        v[23] = 0xFF0000;
        v[24] = 0xFF00;
        v[25] = 0xFF;
        v[26] = 0xFF000000u;
    }
    v[28] = caps2;
    std::vector<u8> out(128);
    // The words are copied in host order, which matches the file's low-byte-first order on a
    // little-endian host.
    std::memcpy(out.data(), v.data(), 128);
    return out;
}

constexpr u32 kDxt5 = 0x35545844u;

} // namespace

TEST(BitmapLoaders, ProbeOrderFollowsPriority)
{
    EXPECT_EQ(probeOrder(), (std::vector<std::string>{"Qd", "Dds", "Tga"}));
    {
        // Construction puts both stubs into the list by priority: 200 lands ahead of Qd, 0 between
        // Qd and Dds. Leaving this scope takes them out again, which the order check after it
        // relies on.
        NamedLoader late("Late", 0), first("First", 200);
        EXPECT_EQ(probeOrder(), (std::vector<std::string>{"First", "Qd", "Late", "Dds", "Tga"}));
        // The first accepting loader wins, and its null result is the answer.
        const std::vector<u8> bytes = tga(2, 1, 1, 24, 0x20, {1, 2, 3});
        MemoryInputStream s(bytes.data(), s32(bytes.size()));
        // The list is not empty here, so this compares two probes in a row on one stream: the
        // first must not change the answer of the second.
        EXPECT_EQ(qdFindBitmapLoader(s), probeOrder().size() ? qdFindBitmapLoader(s) : nullptr);
        EXPECT_EQ(std::string(qdFindBitmapLoader(s)->name.data, 3), "Tga");
        // Late stands ahead of Tga, so from here on it claims bytes that Tga would also accept.
        late.accept = true;
        EXPECT_EQ(qdFindBitmapLoader(s), &late);
        EXPECT_EQ(qdLoadBitmap(s, nullptr), nullptr);
        // The stub reads nothing, so position 0 means that the probes put back whatever they read.
        EXPECT_EQ(s.position(), 0);
    }
    EXPECT_EQ(probeOrder(), (std::vector<std::string>{"Qd", "Dds", "Tga"}));
}

// Separates two kinds of failure. Unrecognised or inconsistent data gives null, while a recognised
// file that asks for an unsupported feature throws.
TEST(BitmapLoaders, RefusalsAndHostileHeaders)
{
    // Accepted by no loader.
    EXPECT_EQ(loadBytes({'J', 'U', 'N', 'K', 0, 0, 0, 0}), nullptr);
    EXPECT_EQ(loadBytes({}), nullptr);
    // Engine image of kind 17: refused by the probe (and by every other loader).
    const std::vector<u8> kind17 = {'Q', 'D', 0x1A, 0xCD, 17, 0, 0, 0};
    MemoryInputStream s(kind17.data(), 8);
    EXPECT_EQ(qdFindBitmapLoader(s), nullptr);
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    // Writes an image of kind 16: 8 bytes of prefix, four words low byte first, then filler. The
    // body size is independent of the header, so each case can make the two disagree.
    auto qd = [](u32 code, u32 w, u32 h, u32 mips, size_t body) {
        std::vector<u8> f = {'Q', 'D', 0x1A, 0xCD, 16, 0, 0, 0};
        for (u32 v : {code, w, h, mips})
            for (int i = 0; i < 4; ++i)
                f.push_back(u8(v >> (8 * i)));
        f.resize(f.size() + body, 0x5A);
        return f;
    };
    // The sizes claimed here must be checked before memory is reserved or read. The RLE case
    // claims 65535 x 65535 x 4 = 17179344900 bytes, beyond 32 bits, from a five-byte body. The
    // short-row case needs 4 x 4 x 3 = 48 bytes and has 3. A level count of 0xFFFFFFFF is -1 when
    // read as signed.
    const Case cases[] = {
        {"truncated body", qd(20, 8, 8, 1, 100)},
        {"huge sides, tiny body", qd(22, 30000, 30000, 1, 16)},
        {"side past the limit", qd(22, 0x7FFFFFFF, 1, 1, 16)},
        {"zero width", qd(22, 0, 4, 1, 16)},
        {"too many levels", qd(20, 4, 4, 9, 4096)},
        {"unknown code", qd(225, 4, 4, 1, 4096)},
        {"negative level count", qd(20, 4, 4, 0xFFFFFFFF, 4096)},
        {"cube with a plane code", {'Q', 'D', 0x1A, 0xCD, 18, 0, 0, 0, 20, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}},
        {"TGA RLE claiming 65535 x 65535", tga(10, 65535, 65535, 32, 0x20, {0xFF, 1, 2, 3, 4})},
        {"TGA short rows", tga(2, 4, 4, 24, 0x20, {1, 2, 3})},
        {"DDS short chain", ddsHeader(64, 64, 1, kDxt5, 0)},
        {"DDS cube claiming 16384", ddsHeader(16384, 16384, 1, kDxt5, 0x200 | 0xFC00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wrapper releases a texture that comes back against expectation, so a failing case
        // does not also leak.
        EXPECT_EQ(TexturePtr(loadBytes(c.bytes)), nullptr);
    }
    // Unsupported features throw.
    EXPECT_THROW(loadBytes(tga(1, 2, 2, 8, 0, std::vector<u8>(4))), BitmapLoaderException);
    // The body is complete, 2 x 2 x 3 = 12 bytes, so the throw comes from the header and not from
    // missing data, which would give null.
    EXPECT_THROW(loadBytes(tga(3, 2, 2, 24, 0, std::vector<u8>(12))), BitmapLoaderException);
    EXPECT_THROW(loadBytes(tga(2, 2, 2, 24, 0x10, std::vector<u8>(12))), BitmapLoaderException);
    std::vector<u8> rgb24 = ddsHeader(4, 4, 1, 0, 0, 0x40, 24);
    rgb24.resize(rgb24.size() + 48);
    EXPECT_THROW(loadBytes(rgb24), BitmapLoaderException);
    // No body follows this header or the next. A missing body alone gives null, as in the short
    // chain case, so the header has to be refused before the data is measured.
    EXPECT_THROW(loadBytes(ddsHeader(4, 4, 1, 0x31425441u, 0)), BitmapLoaderException);
    EXPECT_THROW(loadBytes(ddsHeader(4, 4, 1, kDxt5, 0x200000)), BitmapLoaderException);
}

TEST(BitmapLoaders, EngineImagesRoundTripThroughWriterAndReader)
{
    for (s32 format : {22, 24, 28, 30, 32, 34, 36, 40, 46, 53, 57, 66, 67, 71, 72, 73, 76}) {
        SCOPED_TRACE(format);
        // Five levels are the full chain of 16 x 8, down to 2 x 1 and 1 x 1, so levels smaller
        // than a 4 x 4 block make the trip too.
        auto t = makePlane(16, 8, 5, format, u32(format));
        // The comparison below covers every byte and expects 255 in the first byte of each texel
        // of this format, so it is set before writing.
        if (format == 24)
            for (s32 i = 0; i < t->dataSize(); i += 4)
                t->pixels[i] = 255;
        const std::vector<u8> file = writtenBytes([&](BufferedOutputStream& o) { t->writeEngineImage(o); });
        TexturePtr back(loadBytes(file));
        auto* p = dynamic_cast<PlaneTexture*>(back.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->format, format);
        EXPECT_EQ(p->width, 16);
        EXPECT_EQ(p->mipCount, 5);
        ASSERT_EQ(p->dataSize(), t->dataSize());
        EXPECT_EQ(std::memcmp(p->pixels, t->pixels, size_t(t->dataSize())), 0);
        // A truncated copy is refused without leaking.
        std::vector<u8> cut(file.begin(), file.end() - 1);
        EXPECT_EQ(TexturePtr(loadBytes(cut)), nullptr);
    }
    // Code 64 planes: the first words of the blocks, then the second words.
    auto d = makePlane(8, 8, 1, 32);
    std::vector<u8> file = writtenBytes([&](BufferedOutputStream& o) { d->writeEngineImage(o); });
    TexturePtr back(loadBytes(file));
    // The file has a 24-byte header, then 4 x 4 = 16 bytes of first words for the four blocks,
    // then the second words. Another 4 bytes on is the second word of block 1, which in memory
    // sits at 8 + 4 = 12.
    EXPECT_EQ(std::memcmp(static_cast<PlaneTexture*>(back.get())->pixels + 12, file.data() + 24 + 16 + 4, 4), 0);
    // Cubes keep their face chains.
    CubeTexture c;
    // dataSize() covers one face, here 64 + 16 + 16 + 16 = 112 bytes, hence the factor 6 below.
    // With the i * 7 pattern the faces start with 0, 16, 32 and so on, so swapped faces would
    // show.
    c.allocate(8, 4, PIXELFORMAT_DXT5);
    for (s32 i = 0; i < 6 * c.dataSize(); ++i)
        c.pixels[i] = u8(i * 7);
    file = writtenBytes([&](BufferedOutputStream& o) { c.writeEngineImage(o); });
    TexturePtr cube(loadBytes(file));
    auto* cb = dynamic_cast<CubeTexture*>(cube.get());
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->edge, 8);
    EXPECT_EQ(std::memcmp(cb->pixels, c.pixels, 6 * size_t(c.dataSize())), 0);
}

TEST(BitmapLoaders, ReloadKeepsTheObject)
{
    // The two differ in size, level count and format, so reload has to replace all of these in a
    // and not just copy pixels.
    auto a = makePlane(8, 8, 1, 30, 1), b = makePlane(4, 4, 3, 22, 2);
    const std::vector<u8> file = writtenBytes([&](BufferedOutputStream& o) { b->writeEngineImage(o); });
    MemoryInputStream s(file.data(), s32(file.size()));
    // Relies on Qd being at the head of the list, which holds while no stub of higher priority is
    // registered.
    BitmapLoader& qd = *BitmapLoader::first();
    EXPECT_TRUE(qd.reload(s, *a));
    EXPECT_EQ(a->format, 22);
    EXPECT_EQ(a->mipCount, 3);
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, size_t(b->dataSize())), 0);
    CubeTexture cube;
    // The first stream has been read by now, so the refusal needs a fresh one. The file holds a
    // plane and the target is a cube, and reload cannot change an object's type.
    MemoryInputStream again(file.data(), s32(file.size()));
    EXPECT_THROW(qd.reload(again, cube), BitmapLoaderException);
}

TEST(BitmapLoaders, TgaOrientationRunsAndGreyscale)
{
    // 3 x 2, 24-bit: B, G, R per texel.
    std::vector<u8> body;
    // Texel i is stored as 3i + 2, 3i + 1, 3i. Once blue and red are swapped, the pixels read 0,
    // 1, 2 up to 17, so a wrong channel or row order breaks the sequence.
    for (u8 i = 0; i < 6; ++i)
        body.insert(body.end(), {u8(3 * i + 2), u8(3 * i + 1), u8(3 * i)});
    TexturePtr top(loadBytes(tga(2, 3, 2, 24, 0x20, body)));
    auto* t = static_cast<PlaneTexture*>(top.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, 22);
    // The 3 x 2 image stays at one level, while the 2 x 2 and 4 x 2 images below come back with
    // full chains of 2 and 3.
    EXPECT_EQ(t->mipCount, 1);
    for (s32 i = 0; i < 18; ++i)
        EXPECT_EQ(t->pixels[i], i);
    TexturePtr bottom(loadBytes(tga(2, 3, 2, 24, 0x00, body)));
    auto* u = static_cast<PlaneTexture*>(bottom.get());
    // Without 0x20 in the descriptor the first row in the file is the bottom one, so the two rows
    // of 3 x 3 = 9 bytes trade places.
    EXPECT_EQ(std::memcmp(u->pixels, t->pixels + 9, 9), 0);
    EXPECT_EQ(std::memcmp(u->pixels + 9, t->pixels, 9), 0);
    // Run-length packets summing past width x height fill exactly the image.
    const std::vector<u8> rle = {0x83, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF, 0, 0, 0, 0};
    // 0x83 is a run of 3 + 1 = 4 texels and already fills the 2 x 2 image. The literal packet of 2
    // and the run of 128 after it must not be written past the end.
    TexturePtr r(loadBytes(tga(10, 2, 2, 32, 0x20, rle)));
    auto* rt = static_cast<PlaneTexture*>(r.get());
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->format, 30);
    EXPECT_EQ(rt->mipCount, 2);
    const u8 first[4] = {3, 2, 1, 4};
    for (s32 i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(rt->pixels + 4 * i, first, 4), 0) << i;
    // Greyscale depth 8: a luminance texture, one byte per texel.
    TexturePtr g(loadBytes(tga(3, 4, 2, 8, 0x20, {0, 10, 20, 30, 40, 50, 60, 70})));
    auto* gt = static_cast<PlaneTexture*>(g.get());
    ASSERT_NE(gt, nullptr);
    EXPECT_EQ(gt->format, PIXELFORMAT_L8);
    EXPECT_EQ(gt->mipCount, 3);
    EXPECT_EQ(gt->pixels[5], 50);
    // Level 1 averages 2 x 2 texels with rounding. Texels 0, 1, 4 and 5 hold 0, 10, 40 and 50, so
    // the result is (100 + 2) / 4 = 25.
    EXPECT_EQ(gt->levelData(1)[0], (0 + 10 + 40 + 50 + 2) / 4);
}

TEST(BitmapLoaders, DdsPlanesAndCubes)
{
    auto d = makePlane(16, 16, 5, 36);
    const std::vector<u8> file = writtenBytes([&](BufferedOutputStream& o) { d->writeDds(o); });
    TexturePtr back(loadBytes(file));
    auto* p = dynamic_cast<PlaneTexture*>(back.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->format, 36);
    EXPECT_EQ(p->mipCount, 5);
    EXPECT_EQ(std::memcmp(p->pixels, d->pixels, size_t(d->dataSize())), 0);

    // A DXT5 cube with every face, then with +x alone (the rest zero-filled).
    const s64 face = qdCubeChainBytes(36, 8, 1);
    std::vector<u8> all = ddsHeader(8, 8, 1, kDxt5, 0x200 | 0xFC00);
    for (s64 i = 0; i < 6 * face; ++i)
        all.push_back(u8(i + 1));
    TexturePtr c(loadBytes(all));
    auto* cube = dynamic_cast<CubeTexture*>(c.get());
    ASSERT_NE(cube, nullptr);
    // One face is four blocks of 16 bytes, 64 in all. Face 5 starts at byte 320, whose value is
    // 321 cut to a byte, 65.
    EXPECT_EQ(cube->faceData(5)[0], u8(5 * face + 1));
    // In caps2, 0x200 marks a cube and the bits of 0xFC00 name the faces present, 0x400 being +x.
    std::vector<u8> one = ddsHeader(8, 8, 1, kDxt5, 0x200 | 0x400);
    for (s64 i = 0; i < face; ++i)
        one.push_back(u8(i + 1));
    TexturePtr c1(loadBytes(one));
    auto* cube1 = dynamic_cast<CubeTexture*>(c1.get());
    ASSERT_NE(cube1, nullptr);
    EXPECT_EQ(cube1->faceData(0)[0], 1);
    for (s32 f = 1; f < 6; ++f)
        for (s64 i = 0; i < face; ++i)
            ASSERT_EQ(cube1->faceData(f)[i], 0) << f;
    // 32-bit BGRA becomes RGBA.
    std::vector<u8> bgra = ddsHeader(1, 1, 1, 0, 0, 0x41, 32);
    bgra.insert(bgra.end(), {1, 2, 3, 4});
    TexturePtr b(loadBytes(bgra));
    const u8 rgba[4] = {3, 2, 1, 4};
    EXPECT_EQ(std::memcmp(static_cast<PlaneTexture*>(b.get())->pixels, rgba, 4), 0);
}

} // namespace Qd

namespace Qd {

// The demo's textures, built from their descriptions, load through the
// registry in the form the game reads.
TEST(DemoTextures, BuiltFilesLoad)
{
    // side is the edge of a cube or the width of a plane; height is compared for planes only.
    struct Case {
        const char* name;
        bool cube;
        s32 side, height, format;
    };
    // The playfield's art is stored uncompressed (24), the others in DXT1
    // (32) or DXT5 (36).
    const Case cases[] = {{"playfield", false, 512, 1024, 24}, {"plastics", false, 256, 256, 36},
                          {"ball_env", true, 128, 128, 32},    {"wood", false, 64, 256, 32},
                          {"apron", false, 512, 64, 32},       {"backglass", false, 512, 256, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path lies under the build directory, so the demo textures must be built before this
        // test runs.
        const std::string path = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo/textures/" + c.name + ".qdt";
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<u8> bytes;
        u8 buffer[65536];
        // A short read is appended and the loop goes on; it ends when fread returns 0.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        MemoryInputStream s(bytes.data(), s32(bytes.size()));
        Texture* t = qdLoadBitmap(s, nullptr);
        ASSERT_NE(t, nullptr);
        if (c.cube) {
            auto* cube = dynamic_cast<CubeTexture*>(t);
            ASSERT_NE(cube, nullptr);
            EXPECT_EQ(cube->edge, c.side);
            EXPECT_EQ(cube->format, c.format);
            EXPECT_EQ(cube->mipCount, qdMipCountToOne(c.side, c.side));
        } else {
            auto* plane = dynamic_cast<PlaneTexture*>(t);
            ASSERT_NE(plane, nullptr);
            EXPECT_EQ(plane->width, c.side);
            EXPECT_EQ(plane->height, c.height);
            EXPECT_EQ(plane->format, c.format);
            // The files must carry full chains: the 512 x 1024 playfield has 11 levels, counted
            // from its longer side.
            EXPECT_EQ(plane->mipCount, qdMipCountToOne(c.side, c.height));
            // Only plastics has this format. Its alpha must really vary from opaque, not merely
            // have a channel for it.
            if (c.format == 36) {
                EXPECT_FALSE(plane->isOpaque()); // the clear sheet around the inserts
            }
        }
        t->release();
    }
}

} // namespace Qd
