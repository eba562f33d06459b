// Texture objects: chain operations, conversions between formats against
// hand-computed texels, the layout rewrites and the upload.
#include "engine/scene/texel.h"
#include "texture_test_support.h"
#include "engine/render/dxt.h"
#include "os/gpu/gpu_dxt.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace Qd {

// Checks plane and cube textures by building small ones, running operations on them and comparing
// the result with hand-worked values. Sources are repeatable noise from makePlane, so that a
// misplaced level, block or texel shows, or literal texels where the arithmetic matters. The
// upload tests share one order: build a DeviceFixture, insert the texture into its cache for a
// slot, create the device objects, inspect the device texture found by that slot, then release and
// remove. Formats appear mostly as plain numbers, and several expectations rest on fixed distances
// between a linear format and its rearranged form.
TEST(Texture, DropTopLevelsKeepsTheSmallerLevels)
{
    auto t = makePlane(16, 8, 3, 30);
    // Copied before the drop changes the chain. At 4 bytes a texel the levels take 512, 128 and 32
    // bytes, so tail begins with level 1 and level 2 lies 128 bytes into it.
    const std::vector<u8> tail(t->levelData(1), t->pixels + t->dataSize());
    // One level has to remain, so a request for 5 drops 2. The result is the number really
    // dropped, hence 0 for the second call.
    EXPECT_EQ(t->dropTopLevelsClamped(5), 2);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->height, 2);
    EXPECT_EQ(t->mipCount, 1);
    EXPECT_EQ(std::memcmp(t->pixels, tail.data() + 128, 32), 0);
    EXPECT_EQ(t->dropTopLevelsClamped(5), 0);
    auto k = makePlane(8, 8, 4, 22);
    const std::vector<u8> top(k->pixels, k->pixels + 192);
    EXPECT_TRUE(k->keepTopLevel());
    EXPECT_EQ(k->mipCount, 1);
    EXPECT_EQ(k->dataSize(), 192);
    EXPECT_EQ(std::memcmp(k->pixels, top.data(), 192), 0);
}

TEST(Texture, MipChainIsARoundedBoxAverage)
{
    PlaneTexture t;
    t.allocate(4, 2, 1, 22);
    // Two rows of four RGB texels: the second row starts at the fifth triple, which makes texels
    // 0, 1, 4 and 5 the left 2 x 2 box.
    const u8 px[24] = {0, 10, 255, 1, 10, 255, 2, 20, 0, 3, 20, 0, 4, 10, 255, 5, 10, 255, 6, 20, 0, 7, 21, 0};
    std::memcpy(t.pixels, px, 24);
    std::string error;
    ASSERT_TRUE(t.generateMipChain(error));
    EXPECT_EQ(t.mipCount, 3);
    // Level 1 (2 x 1): texels 0,1,4,5 and 2,3,6,7 averaged (sum + 2) >> 2.
    const u8* l1 = t.levelData(1);
    // The reds sum to 10, and (10 + 2) >> 2 is 3 where plain truncation would give 2.
    EXPECT_EQ(l1[0], (0 + 1 + 4 + 5 + 2) >> 2);
    EXPECT_EQ(l1[1], 10);
    EXPECT_EQ(l1[2], 255);
    EXPECT_EQ(l1[4], (20 + 20 + 20 + 21 + 2) >> 2);
    // Level 2 (1 x 1): all eight, (sum + 4) >> 3.
    EXPECT_EQ(t.levelData(2)[0], (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 4) >> 3);
}

TEST(Texture, ConversionsProduceHandComputedTexels)
{
    PlaneTexture t;
    t.allocate(1, 1, 1, 30);
    const u8 red[4] = {255, 0, 0, 128};
    std::memcpy(t.pixels, red, 4);
    t.convertFormat(PIXELFORMAT_L8A8);
    EXPECT_EQ(t.format, 1);
    // Red's usual luminance weight is about 0.299, and 255 * 0.299 = 76.2 is stored as 76. Alpha
    // moves to the second byte unchanged.
    EXPECT_EQ(t.pixels[0], 76);
    EXPECT_EQ(t.pixels[1], 128);

    auto a = makePlane(2, 1, 1, 28);
    // Alpha leads in format 28, so 9 and 8 are the bytes that have to disappear.
    const u8 argb[8] = {9, 1, 2, 3, 8, 4, 5, 6};
    std::memcpy(a->pixels, argb, 8);
    a->dropAlpha();
    EXPECT_EQ(a->format, 22);
    const u8 rgb[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(a->pixels, rgb, 6), 0);

    // Kind 1 gives (255, R, G, B) and (A, R, G, B); kind 2 undoes the block swap.
    auto x = makePlane(2, 1, 1, 22);
    std::memcpy(x->pixels, rgb, 6);
    TextureTargetRequest swapped;
    swapped.kind = TargetByteSwapped;
    std::string error;
    ASSERT_TRUE(x->prepareForTarget(swapped, error));
    EXPECT_EQ(x->format, 24);
    const u8 xrgb[8] = {255, 1, 2, 3, 255, 4, 5, 6};
    EXPECT_EQ(std::memcmp(x->pixels, xrgb, 8), 0);
    // A source with alpha ends in 28 instead of 24: its own 128 moves to the front, where the RGB
    // source got the filler 255.
    auto y = makePlane(1, 1, 1, 30);
    std::memcpy(y->pixels, red, 4);
    ASSERT_TRUE(y->prepareForTarget(swapped, error));
    EXPECT_EQ(y->format, 28);
    const u8 ared[4] = {128, 255, 0, 0};
    EXPECT_EQ(std::memcmp(y->pixels, ared, 4), 0);
}

TEST(Texture, LayoutRewritesReturnToTheLinearBytes)
{
    std::string error;
    TextureTargetRequest linear, swapped, twiddled;
    swapped.kind = TargetByteSwapped;
    twiddled.kind = TargetTwiddled;
    // The steps run on one texture, each from the bytes the last one left: 32 goes to 53, back to
    // 32, to 67 and back. Six levels reach from 32 x 16 down to 1 x 1, so levels smaller than a 4
    // x 4 block are rewritten too.
    for (s32 format : {32, 34, 36}) {
        SCOPED_TRACE(format);
        auto t = makePlane(32, 16, 6, format, u32(format));
        const std::vector<u8> before(t->pixels, t->pixels + t->dataSize());
        ASSERT_TRUE(t->prepareForTarget(swapped, error));
        EXPECT_EQ(t->format, format + 21);
        // Without this check, a rewrite that changed only the format number would pass the round
        // trip.
        EXPECT_NE(std::memcmp(t->pixels, before.data(), before.size()), 0);
        ASSERT_TRUE(t->prepareForTarget(linear, error));
        EXPECT_EQ(t->format, format);
        EXPECT_EQ(std::memcmp(t->pixels, before.data(), before.size()), 0);
        ASSERT_TRUE(t->prepareForTarget(twiddled, error));
        EXPECT_EQ(t->format, format + 35);
        ASSERT_TRUE(t->prepareForTarget(linear, error));
        EXPECT_EQ(t->format, format);
        EXPECT_EQ(std::memcmp(t->pixels, before.data(), before.size()), 0);
    }
    // Twiddled texels: (x, y) of a 4 x 2 level sits at the interleaved index.
    auto r = makePlane(4, 2, 1, 30);
    // The red byte of each texel carries its linear number, y * 4 + x, so the order after the
    // rewrite can be read off directly.
    for (s32 i = 0; i < 8; ++i)
        r->pixels[4 * i] = u8(i);
    ASSERT_TRUE(r->prepareForTarget(twiddled, error));
    EXPECT_EQ(r->format, 66);
    // Position i holds linear texel order[i], with y's bit lowest: position 1 holds texel 4, which
    // is (0, 1), and position 2 holds texel 1, which is (1, 0). Position 4 holds texel 2, as y has
    // no second bit to interleave.
    const u8 order[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    for (s32 i = 0; i < 8; ++i)
        EXPECT_EQ(r->pixels[4 * i], order[i]) << i;
    EXPECT_EQ(qdTwiddleIndex(3, 2, 1, 1), 7u);
    EXPECT_EQ(qdTwiddleIndex(1, 0, 3, 2), 3u);
}

TEST(Texture, TargetPreparationRefusesWithMessages)
{
    std::string error;
    TextureTargetRequest twiddled;
    twiddled.kind = TargetTwiddled;
    PlaneTexture big; // the checks come before the pixels are touched
    big.name = String(PureString("big.qdt", 7));
    // 8192 is a power of two, so the size limit alone can refuse it. The 100 x 64 tried next is
    // within the limit and fails on the 100.
    big.width = big.height = 8192;
    big.mipCount = 1;
    big.format = PIXELFORMAT_DXT1;
    EXPECT_FALSE(big.prepareForTarget(twiddled, error));
    EXPECT_EQ(error, "texture 'big.qdt' is too big (8192x8192), max. 4096\n");
    error.clear();
    big.width = 100;
    big.height = 64;
    EXPECT_FALSE(big.prepareForTarget(twiddled, error));
    EXPECT_EQ(error, "texture 'big.qdt' is not power-of-2 size\n");
    error.clear();
    TextureTargetRequest none;
    none.kind = TargetNoSdk;
    // The leftover text shows that this message replaces what the string held and is not appended
    // to it.
    error = "old";
    EXPECT_FALSE(big.prepareForTarget(none, error));
    EXPECT_EQ(error, "cafe sdk is not available");

    // The tiled target drops levels above 1024 before tiling.
    auto wide = makePlane(2048, 512, 3, 22);
    // One drop is enough: 2048 x 512 becomes 1024 x 256 and three levels become two. Format 22
    // then turns into 72, its tiled form.
    TextureTargetRequest tiled;
    tiled.kind = TargetTiled;
    error.clear();
    ASSERT_TRUE(wide->prepareForTarget(tiled, error));
    EXPECT_EQ(wide->width, 1024);
    EXPECT_EQ(wide->height, 256);
    EXPECT_EQ(wide->mipCount, 2);
    EXPECT_EQ(wide->format, 72);
}

TEST(Texture, TiledTexelsRoundTripThroughTheUpload)
{
    // Format 72 and 73 texels are read at their tiled index: tiling a level
    // and uploading it shows the original texels.
    auto t = makePlane(16, 8, 1, 30, 7);
    const std::vector<u8> before(t->pixels, t->pixels + t->dataSize());
    TextureTargetRequest tiled;
    tiled.kind = TargetTiled;
    std::string error;
    ASSERT_TRUE(t->prepareForTarget(tiled, error));
    // Fatal on failure, because the decode below proves nothing unless the texels were really
    // tiled.
    ASSERT_EQ(t->format, 73);
    EXPECT_EQ(qdTiledTexelOffset(8, 16, 0, 7), 0);
    EXPECT_EQ(qdTiledTexelOffset(8, 16, 2, 7), 4);
    EXPECT_EQ(qdTiledTexelOffset(8, 16, 8, 7), 64);
    // Besides expanding blocks, decompress undoes the tiled layout, taking 73 back to 30.
    // Comparing whole texels covers the channel order as well as the positions.
    t->decompress();
    ASSERT_EQ(t->format, 30);
    EXPECT_EQ(std::memcmp(t->pixels, before.data(), before.size()), 0);
}

TEST(Texture, CubeForTheTiledTargetDropsItsTopLevels)
{
    CubeTexture c;
    c.name = String(PureString("env", 3));
    // The two levels have edges 2048 and 1024, so a single drop meets the limit and uses up the
    // only spare level.
    c.allocate(2048, 2, PIXELFORMAT_DXT1);
    for (s32 f = 0; f < 6; ++f)
        c.faceData(f)[c.levelDataSize(0)] = u8(f + 1);
    TextureTargetRequest tiled;
    tiled.kind = TargetTiled;
    std::string error;
    ASSERT_TRUE(c.prepareForTarget(tiled, error));
    EXPECT_EQ(c.edge, 1024);
    EXPECT_EQ(c.mipCount, 1);
    // A plane of format 22 goes on to 72, as in the test above, but the cube stays at 22.
    EXPECT_EQ(c.format, 22); // decoded for the tiled target
    // A cube with no smaller level is refused instead of looping.
    CubeTexture one;
    one.name = String(PureString("one", 3));
    one.allocate(2048, 1, PIXELFORMAT_DXT1);
    error.clear();
    EXPECT_FALSE(one.prepareForTarget(tiled, error));
    EXPECT_EQ(error, "texture 'one' is too big (2048x2048) and has no smaller level\n");
    // The refusal leaves the cube at its old size.
    EXPECT_EQ(one.edge, 2048);
}

TEST(Texture, OpacityByFormat)
{
    auto t = makePlane(4, 4, 1, 36);
    // Both endpoints 255 and no index on the 0 entry of the six-value mode.
    std::memset(t->pixels, 0, 8);
    // Bytes 0 and 1 are the alpha endpoints of a DXT5 block. Equal endpoints select the six-value
    // mode, in which index 6 means 0; the index bytes are zero, so every texel takes the first
    // endpoint, 255.
    t->pixels[0] = t->pixels[1] = 255;
    EXPECT_TRUE(t->isOpaque());
    // Now 255 > 254 selects the eight-value mode. The low three bits of byte 2 are texel 0's
    // index, and 1 picks 254: one texel just below 255 is enough to lose opacity.
    t->pixels[1] = 254;
    t->pixels[2] = 1; // texel 0 on a1
    EXPECT_FALSE(t->isOpaque());
    auto p = makePlane(8, 8, 1, 41);
    // Format 41 is reported as not opaque even when all its bytes are 0xFF, so a scan for 255
    // cannot replace the decision by format.
    std::memset(p->pixels, 0xFF, size_t(p->dataSize()));
    EXPECT_FALSE(p->isOpaque());
    auto a = makePlane(2, 2, 1, 28);
    std::memset(a->pixels, 255, 16);
    EXPECT_TRUE(a->isOpaque());
    // Byte 4 is the second texel's alpha, as format 28 puts alpha first.
    a->pixels[4] = 0;
    EXPECT_FALSE(a->isOpaque());
}

TEST(Texture, EngineImageAndDdsWritersLayOutTheBytes)
{
    // 8 x 8 DXT1, one level: header, the four endpoint words, the four index words.
    auto t = makePlane(8, 8, 1, 32);
    const std::vector<u8> file = writtenBytes([&](BufferedOutputStream& o) { t->writeEngineImage(o); });
    ASSERT_EQ(file.size(), 24u + 32u);
    const u8 head[24] = {'Q', 'D', 0x1A, 0xCD, 16, 0, 0, 0, 64, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(file.data(), head, 24), 0);
    // A block's two halves end up 16 bytes apart. For block 1, texture bytes 8 to 11 go to file
    // offset 28 and bytes 12 to 15 to offset 44.
    for (s32 b = 0; b < 4; ++b) {
        EXPECT_EQ(std::memcmp(file.data() + 24 + 4 * b, t->pixels + 8 * b, 4), 0);
        EXPECT_EQ(std::memcmp(file.data() + 40 + 4 * b, t->pixels + 8 * b + 4, 4), 0);
    }
    // X8R8G8B8: code 24, three bytes per texel.
    auto x = makePlane(2, 1, 1, 24);
    const std::vector<u8> xf = writtenBytes([&](BufferedOutputStream& o) { x->writeEngineImage(o); });
    ASSERT_EQ(xf.size(), 24u + 6u);
    EXPECT_EQ(xf[8], 24);
    // The leading filler byte of a texel is left out: bytes 1 to 3 and 5 to 7 become six
    // consecutive file bytes.
    EXPECT_EQ(std::memcmp(xf.data() + 24, x->pixels + 1, 3), 0);
    EXPECT_EQ(std::memcmp(xf.data() + 27, x->pixels + 5, 3), 0);
    // DDS of 256 x 256 DXT5 with 9 levels.
    auto d = makePlane(256, 256, 9, 36);
    const std::vector<u8> dds = writtenBytes([&](BufferedOutputStream& o) { d->writeDds(o); });
    // The 128 bytes before the texels are the 4-byte magic word and the 124-byte header whose size
    // stands at offset 4.
    ASSERT_EQ(dds.size(), 128u + size_t(d->dataSize()));
    // Copying with memcpy reads a word from any offset of the byte vector, whatever its alignment.
    auto word = [&](size_t at) { u32 v; std::memcpy(&v, dds.data() + at, 4); return v; };
    EXPECT_EQ(word(0), 0x20534444u);
    EXPECT_EQ(word(4), 124u);
    EXPECT_EQ(word(8), 0xA1007u);
    // This size covers level 0 alone: 64 x 64 blocks of 16 bytes make 65536.
    EXPECT_EQ(word(20), 65536u);
    EXPECT_EQ(word(28), 9u);
    EXPECT_EQ(word(84), 0x35545844u);
    EXPECT_EQ(word(108), 0x401008u);
    EXPECT_EQ(std::memcmp(dds.data() + 128, d->pixels, size_t(d->dataSize())), 0);
}

TEST(TextureUpload, LargeTextureUploadsFromTheLevelTheDeviceTakes)
{
    // The limit is half the texture's side, so level 0 cannot be taken and the upload has to begin
    // at level 1.
    DeviceFixture f(2048);
    auto t = makePlane(4096, 4096, 13, 32);
    // The slot is the key by which the device texture is found, so the insertion comes before
    // createDeviceObjects.
    t->slot = f.cache.insert(t.get());
    t->createDeviceObjects(*f.device, false);
    GpuTexture* d = f.device->deviceTexture(t->slot);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width(), 2048u);
    EXPECT_EQ(d->levels(), 12u);
    // rfind with position 0 tests how the line starts and leaves its later fields open. back()
    // relies on the creation being the last call logged.
    EXPECT_EQ(f.rec().log().back().rfind("createTexture 2048 2048 12 0 " + std::to_string(u32(GpuFormat::Dxt1)), 0),
              0u);
    GpuLockedRect r;
    ASSERT_EQ(d->lockRect(0, r, kGpuLockReadOnly), GpuResult::Ok);
    // This compares one row of blocks, 2048 / 4 = 512 of them at 8 bytes. The source keeps its
    // full chain, so device level n matches source level n + 1.
    EXPECT_EQ(std::memcmp(r.bits, t->levelData(1), 512 * 8), 0);
    d->unlockRect(0);
    ASSERT_EQ(d->lockRect(11, r, kGpuLockReadOnly), GpuResult::Ok);
    // A 1 x 1 level still occupies a whole 8-byte block.
    EXPECT_EQ(std::memcmp(r.bits, t->levelData(12), 8), 0);
    d->unlockRect(11);
    EXPECT_EQ(t->deviceObjectCount, 1);
    // A second use counts; the device texture goes with the last release.
    t->createDeviceObjects(*f.device, false);
    t->releaseDeviceObjects(*f.device);
    EXPECT_NE(f.device->deviceTexture(t->slot), nullptr);
    t->releaseDeviceObjects(*f.device);
    EXPECT_EQ(f.device->deviceTexture(t->slot), nullptr);
    EXPECT_EQ(t->deviceObjectCount, 0);
    // Locals die in reverse order, so t goes before the fixture whose cache was given its address.
    // It is taken out while it still exists.
    f.cache.remove(t.get());
}

// Each block format keeps its own device tag: the premultiplied DXT2 and
// DXT4 are not uploaded as DXT3 and DXT5 (the console layouts of the same
// kinds map alike).
TEST(TextureUpload, BlockFormatsKeepTheirDeviceTags)
{
    // 54 and 56 are 33 and 35 plus the 21 that the byte-swapped layout adds.
    const struct {
        s32 format;
        GpuFormat device;
    } cases[] = {{32, GpuFormat::Dxt1}, {33, GpuFormat::Dxt2}, {34, GpuFormat::Dxt3}, {35, GpuFormat::Dxt4},
                 {36, GpuFormat::Dxt5}, {54, GpuFormat::Dxt2}, {56, GpuFormat::Dxt4}};
    for (const auto& c : cases) {
        // A new fixture per case starts with a cleared log, so the last line belongs to this
        // format.
        DeviceFixture f(64);
        auto t = makePlane(8, 8, 1, c.format);
        t->slot = f.cache.insert(t.get());
        t->createDeviceObjects(*f.device, false);
        ASSERT_NE(f.device->deviceTexture(t->slot), nullptr) << c.format;
        EXPECT_EQ(f.rec().log().back().rfind("createTexture 8 8 1 0 " + std::to_string(u32(c.device)), 0), 0u)
            << c.format << ": " << f.rec().log().back();
        t->releaseDeviceObjects(*f.device);
        f.cache.remove(t.get());
    }
    // Their blocks decode as those of DXT3 and DXT5.
    u8 block[16] = {0x50, 0xFA, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    u32 two[16], three[16];
    // Read as explicit alpha, 0x50 and 0xFA give the first row 0, 5, 10 and 15, low nibble first,
    // so the comparison covers alpha that varies.
    ASSERT_TRUE(gpuDecodeBlocks(GpuFormat::Dxt2, block, 16, 4, 4, two));
    ASSERT_TRUE(gpuDecodeBlocks(GpuFormat::Dxt3, block, 16, 4, 4, three));
    EXPECT_EQ(std::memcmp(two, three, sizeof two), 0);
    // Read as interpolated alpha, bytes 0 and 1 are now the endpoints 255 and 250, and the zero
    // index bytes pick 255 for all texels.
    block[0] = 0xFF;
    ASSERT_TRUE(gpuDecodeBlocks(GpuFormat::Dxt4, block, 16, 4, 4, two));
    ASSERT_TRUE(gpuDecodeBlocks(GpuFormat::Dxt5, block, 16, 4, 4, three));
    EXPECT_EQ(std::memcmp(two, three, sizeof two), 0);
    EXPECT_EQ(gpuFormatBlockBytes(GpuFormat::Dxt2), 16u);
    EXPECT_EQ(gpuFormatBlockBytes(GpuFormat::Dxt4), 16u);
}

TEST(TextureUpload, CubeFacesUploadEveryLevelAtTheirOwnEdge)
{
    DeviceFixture f(128);
    auto t = std::make_unique<CubeTexture>();
    t->allocate(128, 8, 32); // DXT1, 128 down to 1
    // dataSize() counts one face. The pattern peaks at 5 * 40 + 36 = 236, so it does not wrap, and
    // since 37 is below 40 no two faces share a value. 37 has no common factor with the
    // power-of-two level sizes, so a wrong level offset shows too.
    for (s32 face = 0; face < 6; ++face)
        for (s32 i = 0; i < t->dataSize(); ++i)
            t->faceData(face)[i] = u8(face * 40 + i % 37);
    t->slot = f.cache.insert(t.get());
    t->createDeviceObjects(*f.device, true);
    GpuTexture* d = f.device->deviceTexture(t->slot);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(f.rec().log().back(), "createCubeTexture 128 8 0 " + std::to_string(u32(GpuFormat::Dxt1)) + " " +
                                         std::to_string(u32(GpuPool::Managed)));
    EXPECT_EQ(d->faces(), 6u);
    EXPECT_EQ(d->levels(), 8u);
    EXPECT_EQ(t->pixels, nullptr); // discarded after the upload
    // Each face holds its own chain; level 1 (64 x 64: 16 x 16 blocks of 8
    // bytes) starts after level 0's 32 x 32 blocks.
    const s32 level1 = 32 * 32 * 8;
    // The source pixels are gone by now, so the expected bytes are computed again from the fill
    // pattern.
    for (u32 face = 0; face < 6; ++face) {
        GpuLockedRect r;
        ASSERT_EQ(d->lockFace(face, 1, r, kGpuLockReadOnly), GpuResult::Ok);
        const u8* bits = static_cast<const u8*>(r.bits);
        // The first two bytes and the last one, 2047, of the level. For face 2 and i = 0, 8192 %
        // 37 is 15, so the byte is 80 + 15 = 95. Reaching 2047 in one run needs block rows without
        // padding.
        for (s32 i : {0, 1, 16 * 16 * 8 - 1})
            EXPECT_EQ(bits[i], u8(face * 40 + (level1 + i) % 37)) << face << " " << i;
        d->unlockFace(face, 1);
    }
    GpuLockedRect r;
    // Faces run from 0 to 5, so 6 is the first index out of range.
    EXPECT_EQ(d->lockFace(6, 0, r, 0), GpuResult::InvalidCall);
    t->releaseDeviceObjects(*f.device);
    EXPECT_EQ(f.device->deviceTexture(t->slot), nullptr);
    EXPECT_EQ(t->deviceObjectCount, 0);

    // A cube over the device's limit is not reduced: it gets no device texture.
    DeviceFixture small(64);
    auto big = std::make_unique<CubeTexture>();
    big->allocate(128, 8, 32);
    big->slot = small.cache.insert(big.get());
    big->createDeviceObjects(*small.device, false);
    EXPECT_EQ(small.device->deviceTexture(big->slot), nullptr);
    // The release still pairs with the create call, even though no device texture came of it.
    big->releaseDeviceObjects(*small.device);
    small.cache.remove(big.get());
    f.cache.remove(t.get());
}

TEST(TextureUpload, NonPowerOfTwoUploadsOneLevelAndDiscards)
{
    DeviceFixture f;
    // Nine levels are the full chain of a side of 300, yet only the first is expected on the
    // device.
    auto t = makePlane(300, 200, 9, 30);
    t->slot = f.cache.insert(t.get());
    t->createDeviceObjects(*f.device, true);
    GpuTexture* d = f.device->deviceTexture(t->slot);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->levels(), 1u);
    EXPECT_EQ(t->pixels, nullptr);
    EXPECT_EQ(t->pixelBytes(), 0);
    t->releaseDeviceObjects(*f.device);
    f.cache.remove(t.get());
}

TEST(TextureUpload, TexelFormatsBecomeDeviceTexels)
{
    struct Case {
        s32 format;
        std::vector<u8> texel;
        // The device texel as it lies in memory: a 32-bit ARGB value on a little-endian machine is
        // stored blue first and alpha last.
        u8 bgra[4];
        GpuFormat device;
    };
    // Formats 72 and 73 already hold blue first, so their colours arrive in the same order, while
    // the other three-colour formats are reversed. Sources without alpha get 255, and the leading
    // byte of 24 is ignored: its 0 does not become alpha.
    const Case cases[] = {
        {0, {7}, {7, 7, 7, 255}, GpuFormat::A8R8G8B8},
        {1, {7, 9}, {7, 7, 7, 9}, GpuFormat::A8R8G8B8},
        {22, {1, 2, 3}, {3, 2, 1, 255}, GpuFormat::X8R8G8B8},
        {24, {0, 1, 2, 3}, {3, 2, 1, 255}, GpuFormat::A8R8G8B8},
        {28, {4, 1, 2, 3}, {3, 2, 1, 4}, GpuFormat::A8R8G8B8},
        {30, {1, 2, 3, 4}, {3, 2, 1, 4}, GpuFormat::A8R8G8B8},
        {66, {1, 2, 3, 4}, {3, 2, 1, 4}, GpuFormat::A8R8G8B8},
        {72, {1, 2, 3}, {1, 2, 3, 255}, GpuFormat::X8R8G8B8},
        {73, {4, 1, 2, 3}, {1, 2, 3, 4}, GpuFormat::A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        DeviceFixture f;
        PlaneTexture t;
        t.allocate(2, 2, 1, c.format);
        // All four texels are alike, so the twiddled and tiled formats give the same picture
        // wherever their texels are stored and the case tests the channels alone.
        for (s32 i = 0; i < 4; ++i)
            std::memcpy(t.pixels + i * s32(c.texel.size()), c.texel.data(), c.texel.size());
        t.slot = f.cache.insert(&t);
        t.createDeviceObjects(*f.device, false);
        GpuTexture* d = f.device->deviceTexture(t.slot);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->format(), c.device);
        GpuLockedRect r;
        ASSERT_EQ(d->lockRect(0, r, kGpuLockReadOnly), GpuResult::Ok);
        // Looks at texel (1, 1), one pitch down and 4 bytes across, so a row written without
        // regard to the pitch would fail.
        EXPECT_EQ(std::memcmp(static_cast<u8*>(r.bits) + r.pitch + 4, c.bgra, 4), 0);
        d->unlockRect(0);
        t.releaseDeviceObjects(*f.device);
        f.cache.remove(&t);
        t.addReference(); // the stack object outlives the cache's reference
    }
}

TEST(TextureUpload, Etc1AndPvrtcDecodeOnTheWay)
{
    // An ETC1 block in individual mode, base colours 0x8 (136) and 0x4 (68),
    // tables 0, every index 0: +2 to the base.
    DeviceFixture f;
    PlaneTexture t;
    t.allocate(4, 4, 1, PIXELFORMAT_ETC1);
    // Each 0x84 holds both bases of one channel in 4 bits, widened by 17: 8 * 17 = 136 and 4 * 17
    // = 68. The zero fourth byte selects individual mode, table 0 for both halves, and halves that
    // lie side by side.
    const u8 block[8] = {0x84, 0x84, 0x84, 0x00, 0, 0, 0, 0};
    std::memcpy(t.pixels, block, 8);
    t.slot = f.cache.insert(&t);
    t.createDeviceObjects(*f.device, false);
    GpuTexture* d = f.device->deviceTexture(t.slot);
    ASSERT_NE(d, nullptr);
    GpuLockedRect r;
    ASSERT_EQ(d->lockRect(0, r, kGpuLockReadOnly), GpuResult::Ok);
    const u8* bits = static_cast<u8*>(r.bits);
    // 136 + 2 on the left; the right half gives 68 + 2 = 70. ETC1 has no alpha, so 255 is filled
    // in.
    EXPECT_EQ(bits[0], 138);
    EXPECT_EQ(bits[3], 255);
    EXPECT_EQ(bits[4 * 3], 70); // x = 3 lies in the right sub-block
    d->unlockRect(0);
    t.releaseDeviceObjects(*f.device);
    f.cache.remove(&t);
    t.addReference();

    // A PVRTC4 texture whose blocks all hold opaque white as both colours.
    PlaneTexture p;
    p.allocate(8, 8, 1, PIXELFORMAT_PVRTC4);
    for (s32 b = 0; b < 4; ++b) {
        // PVRTC blends the colours of neighbouring blocks. With white everywhere each blend is
        // white, so the result does not depend on the weights or on the order of the blocks.
        const u8 white[8] = {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
        std::memcpy(p.pixels + 8 * b, white, 8);
    }
    p.decompress();
    ASSERT_EQ(p.format, 26);
    for (s32 i = 0; i < 64 * 4; ++i)
        ASSERT_EQ(p.pixels[i], 255) << i;
}

// Read-back sizing: every level down to 1 x 1 of format 31, data for all
// of them; a side of 0 halves to 1 like any other.
TEST(Texture, SizeWithMipsAllocatesTheFullChainOfFormat31)
{
    struct Case {
        s32 w, h, levels, bytes;
    };
    // The longer side sets the number of levels, and a side below 1 counts as 1 in the byte size.
    // For 3 x 3 that is 9 + 1 texels, 40 bytes; for 0 x 4 it is 4 + 2 + 1 texels, 28 bytes,
    // although the width stays 0.
    const Case cases[] = {
        {1, 1, 1, 4},    {2, 1, 2, 12},    {3, 3, 2, 40},           {1024, 1, 11, 4 * 2047},
        {0, 0, 2, 8},    {0, 4, 3, 28},    {256, 128, 9, 174764},   {640, 480, 10, -1},
    };
    for (const Case& c : cases) {
        PlaneTexture t;
        ASSERT_TRUE(t.setSizeWithMips(c.w, c.h)) << c.w << "x" << c.h;
        EXPECT_EQ(t.width, c.w);
        EXPECT_EQ(t.height, c.h);
        EXPECT_EQ(t.mipCount, c.levels) << c.w << "x" << c.h;
        EXPECT_EQ(t.format, 31);
        ASSERT_NE(t.pixels, nullptr);
        // A count of -1 marks a case whose byte size is not compared.
        if (c.bytes >= 0) {
            EXPECT_EQ(t.dataSize(), c.bytes) << c.w << "x" << c.h;
        }
        std::memset(t.pixels, 0xA5, size_t(t.dataSize())); // every byte is ours
    }
    // Refused: a negative side, a chain past 2^31 bytes; the texture keeps
    // what it held.
    PlaneTexture k;
    k.allocate(2, 2, 1, 22);
    u8* before = k.pixels;
    // The last pair has positive sides, but its first level alone needs 65536 * 65536 * 4 = 2^34
    // bytes.
    const s32 bad[][2] = {{-1, 1}, {1, -1}, {INT32_MIN, 8}, {65536, 65536}};
    for (const auto& b : bad) {
        EXPECT_FALSE(k.setSizeWithMips(b[0], b[1])) << b[0] << "x" << b[1];
        EXPECT_EQ(k.width, 2);
        EXPECT_EQ(k.mipCount, 1);
        EXPECT_EQ(k.format, 22);
        // The same pointer shows that the refusal comes before the old pixels are freed or
        // replaced.
        EXPECT_EQ(k.pixels, before);
    }
}

TEST(Texture, ReadBackFillsLevelZeroAsBgraBytes)
{
    GpuImage image;
    image.width = 3;
    image.height = 2;
    // Texels are 32-bit values with alpha in the top byte, so 0x80112233 lies in memory as 33 22
    // 11 80 and needs no channel swap for format 31.
    image.pixels = {0x80112233u, 1, 2, 3, 4, 0xFF000000u};
    PlaneTexture t;
    ASSERT_TRUE(t.takeReadBack(image));
    // A side of 3 halves straight to 1, which gives two levels.
    EXPECT_EQ(t.mipCount, 2);
    EXPECT_EQ(t.format, 31);
    const u8 first[4] = {0x33, 0x22, 0x11, 0x80};
    EXPECT_EQ(std::memcmp(t.pixels, first, 4), 0);
    EXPECT_EQ(t.pixels[5 * 4 + 3], 0xFF);
    // Five texels remain where 3 x 2 needs six. The refusal has to come before any allocation, so
    // pixels stays null.
    image.pixels.pop_back(); // fewer texels than the sides say
    PlaneTexture u;
    EXPECT_FALSE(u.takeReadBack(image));
    EXPECT_EQ(u.pixels, nullptr);
}

} // namespace Qd
