// Render targets, the device's texture table and its built-in textures on
// the recording device.
#include "engine/core/display.h"
#include "engine/render/render_device.h"
#include "engine/render/render_target.h"
#include "engine/render/texture_cache.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace Qd {
namespace {

// Like a plain device fixture, but the device also gets a texture cache, so it has a texture table
// and built-in textures. The device is declared last and so destroyed first, while the cache,
// system and display it was given still exist. Targets made in a test are locals declared after
// the fixture, so they go before the device does.
struct TargetFixture {
    TargetFixture()
    {
        GpuRecordingConfig c;
        for (u32 n : {2u, 4u, 8u})
            c.colourQuality[n] = c.depthQuality[n] = 5;
        // The configuration has to be in place before make(), which creates the device from it.
        // Five quality levels allow qualities 0 to 4, and kind 19 needs quality 4.
        system.config() = c;
    }
    RenderDevice& make()
    {
        device = std::make_unique<RenderDevice>(system, display, RenderDeviceSettings{}, &textures);
        // Creating the device logs calls for its own objects. Dropping them lets a test compare
        // the whole log with the calls it caused itself.
        rec().clearLog();
        return *device;
    }
    GpuRecordingDevice& rec() { return *system.lastDevice(); }

    TextureCache textures;
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    std::unique_ptr<RenderDevice> device;
};

// The log writes formats as their enum numbers, so expected entries are built from the enum
// instead of spelling the number out.
const std::string kA8R8G8B8 = std::to_string(u32(GpuFormat::A8R8G8B8));
const std::string kD24X8 = std::to_string(u32(GpuFormat::D24X8));

TEST(RenderTarget, FormatsDecideWhatIsMade)
{
    struct Case {
        const char* name;
        // In order: width, height, multisample kind, colour format, depth format, and 1 if the
        // depth must be readable as a texture. A format of -1 asks for none.
        RenderTargetDesc desc;
        std::vector<std::string> log;
        bool colour, depthTexture, depthSurface;
    };
    const Case cases[] = {
        {"depth only still gets a colour texture", {16, 8, 0, -1, kPixelFormatDepth24X8, 0},
         {"createTexture 16 8 1 1 " + kA8R8G8B8 + " 0", "createDepthStencilSurface 16 8 " + kD24X8 + " 0 0 1"},
         true, false, true},
        {"no formats, nothing", {16, 8, 0, -1, -1, 0}, {}, false, false, false},
        {"colour only", {16, 8, 0, kPixelFormatB8G8R8A8, -1, 0}, {"createTexture 16 8 1 1 " + kA8R8G8B8 + " 0"},
         true, false, false},
        {"readable depth is a texture", {16, 8, 0, kPixelFormatB8G8R8A8, kPixelFormatDepth24X8, 1},
         {"createTexture 16 8 1 1 " + kA8R8G8B8 + " 0",
          "createTexture 16 8 1 2 " + std::to_string(u32(GpuFormat::Df24)) + " 0"},
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetFixture f;
        RenderDevice& d = f.make();
        auto t = qdCreateRenderTarget(d, c.desc);
        // The whole log is compared, so this also fixes the order, colour before depth, and shows
        // that no extra object was made.
        EXPECT_EQ(f.rec().log(), c.log);
        EXPECT_EQ(t->colourTexture() != nullptr, c.colour);
        EXPECT_EQ(t->depthTexture() != nullptr, c.depthTexture);
        EXPECT_EQ(t->depthSurface() != nullptr, c.depthSurface);
        // The depth-only case asked for colour format -1 but reports the format of the colour
        // texture it was given; -1 remains only where no colour texture was made.
        EXPECT_EQ(t->colour().format, c.colour ? kPixelFormatB8G8R8A8 : -1);
        // Both images own cache slots while the target lives.
        EXPECT_TRUE(f.textures.inUse(t->colour().slot));
        EXPECT_TRUE(f.textures.inUse(t->depth().slot));
        // Copied out because the target is gone by the time the slot is checked again.
        const s32 slot = t->colour().slot;
        t.reset();
        EXPECT_FALSE(f.textures.inUse(slot));
        EXPECT_EQ(f.rec().liveDefaultResources(), 1); // the quad index buffer alone
    }
}

TEST(RenderTarget, ReadableDepthFallsBackThroughTheDepthFormats)
{
    TargetFixture f;
    RenderDevice& d = f.make();
    // The colour texture, DF24 and INTZ are refused; D24X8 is taken.
    f.rec().failCreates(3);
    auto t = qdCreateRenderTarget(d, {16, 8, 0, -1, kPixelFormatDepth24X8, 1});
    auto fmt = [](GpuFormat g) { return "createTexture 16 8 1 2 " + std::to_string(u32(g)) + " 0"; };
    EXPECT_EQ(f.rec().log(), (std::vector<std::string>{"createTexture 16 8 1 1 " + kA8R8G8B8 + " 0",
                                                       fmt(GpuFormat::Df24), fmt(GpuFormat::Intz),
                                                       fmt(GpuFormat::D24X8)}));
    // A refused colour texture does not end the creation: the depth formats are still tried, and
    // the target is left with depth alone.
    EXPECT_EQ(t->colourTexture(), nullptr);
    ASSERT_NE(t->depthTexture(), nullptr);
    EXPECT_EQ(t->depthTexture()->format(), GpuFormat::D24X8);
    EXPECT_TRUE(t->hasDepth());
    // Binding a target whose colour texture failed binds nothing.
    f.rec().clearLog();
    d.setRenderTarget(t.get());
    EXPECT_EQ(f.rec().count("setRenderTarget"), 0u);
    d.restoreBackBuffer();
}

TEST(RenderTarget, MultisampleKindsPickSamplesAndQuality)
{
    struct Case {
        s32 kind;
        u32 samples, quality;
    };
    // Up to 8 the kind is the sample count itself at quality 0. From 17 on it stands for a pair:
    // 17 is 4 samples at quality 2, and 19 is 4 samples at quality 4.
    const Case cases[] = {{2, 2, 0}, {8, 8, 0}, {17, 4, 2}, {18, 8, 0}, {19, 4, 4}, {20, 8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TargetFixture f;
        RenderDevice& d = f.make();
        auto t = qdCreateRenderTarget(d, {16, 8, c.kind, kPixelFormatB8G8R8A8, kPixelFormatDepth24X8, 0});
        // Samples and quality as they appear in the log. For kind 17 this is " 4 2", and colour
        // and depth must both be created with the same pair.
        const std::string sq = " " + std::to_string(c.samples) + " " + std::to_string(c.quality);
        EXPECT_EQ(f.rec().count("createRenderTargetSurface 16 8 " + kA8R8G8B8 + sq + " 0"), 1u);
        EXPECT_EQ(f.rec().count("createDepthStencilSurface 16 8 " + kD24X8 + sq + " 1"), 1u);
        EXPECT_NE(t->multisampleColour(), nullptr);
        EXPECT_NE(t->multisampleDepth(), nullptr);
    }
    u32 samples = 0, quality = 0;
    // 1 and 21 lie just outside the kinds that have a sample count, so the lookup reports false.
    EXPECT_FALSE(qdMultisampleSamples(1, samples, quality));
    EXPECT_FALSE(qdMultisampleSamples(21, samples, quality));
    // An unknown kind makes the target without multisampling.
    TargetFixture f;
    auto t = qdCreateRenderTarget(f.make(), {16, 8, 21, kPixelFormatB8G8R8A8, -1, 0});
    // The stored kind becomes 0 rather than the requested 21, so later code that asks the target
    // sees that it is not multisampled.
    EXPECT_EQ(t->multisampleKind(), 0);
    EXPECT_EQ(t->multisampleColour(), nullptr);
    EXPECT_NE(t->colourTexture(), nullptr);
}

TEST(RenderTarget, SwitchingTargetsResolvesTheOneLeft)
{
    TargetFixture f;
    RenderDevice& d = f.make();
    // Readable depth matters here: it gives the target a depth texture to resolve into, so leaving
    // it takes two copies, one for colour and one for depth.
    auto ms = qdCreateRenderTarget(d, {16, 8, 4, kPixelFormatB8G8R8A8, kPixelFormatDepth24X8, 1});
    auto plain = qdCreateRenderTarget(d, {16, 8, 0, kPixelFormatB8G8R8A8, -1, 0});
    f.rec().clearLog();
    d.setRenderTarget(ms.get());
    EXPECT_EQ(d.currentTarget(), ms.get());
    EXPECT_EQ(f.rec().log(), (std::vector<std::string>{"setRenderTarget 0", "setDepthStencilSurface"}));
    EXPECT_TRUE(d.hasDepthBuffer());
    d.setRenderTarget(ms.get()); // already current: nothing
    EXPECT_EQ(f.rec().log().size(), 2u);
    f.rec().clearLog();
    // Leaving the multisampled target copies colour and depth into its textures.
    d.setRenderTarget(plain.get());
    // The copies come before the new bindings. The depth surface is set even though the plain
    // target has none, since otherwise the depth of the old target would stay bound.
    EXPECT_EQ(f.rec().log(), (std::vector<std::string>{"stretchRect 0", "stretchRect 0", "setRenderTarget 0",
                                                       "setDepthStencilSurface"}));
    EXPECT_FALSE(d.hasDepthBuffer());
    // Present ends the target; the back buffer is bound by the next clear.
    f.rec().clearLog();
    EXPECT_TRUE(d.present());
    EXPECT_EQ(d.currentTarget(), nullptr);
    // With no target current, the answer is about the back buffer again, which has depth, unlike
    // the plain target before it.
    EXPECT_TRUE(d.hasDepthBuffer());
    d.setRenderTarget(ms.get());
    f.rec().clearLog();
    // Deleting the current target leaves it first, which still resolves colour and depth, hence
    // the two copies counted below. The pointer is taken by reference and comes back null.
    d.deleteRenderTarget(ms);
    EXPECT_EQ(ms, nullptr);
    EXPECT_EQ(d.currentTarget(), nullptr);
    EXPECT_EQ(f.rec().count("stretchRect"), 2u);
}

TEST(RenderTarget, ReleasedTargetsLetTheDeviceReset)
{
    TargetFixture f;
    RenderDevice& d = f.make();
    auto t = qdCreateRenderTarget(d, {16, 8, 2, kPixelFormatB8G8R8A8, kPixelFormatDepth24X8, 0});
    EXPECT_EQ(f.rec().liveDefaultResources(), 5); // quads, colour, depth, two multisampled
    // A reset refuses while default-pool objects live: release first, in order.
    EXPECT_FALSE(d.reset(d.presentParameters()));
    // The device does not release targets on its own, which is why the reset above was refused.
    // This drops the GPU objects but keeps the RenderTarget itself, ready for create().
    t->releaseDeviceObjects();
    EXPECT_EQ(t->colourTexture(), nullptr);
    EXPECT_EQ(t->depthSurface(), nullptr);
    EXPECT_TRUE(d.reset(d.presentParameters()));
    // The description may differ from the first one: the target had 2 samples and depth, and comes
    // back as plain colour.
    t->create({16, 8, 0, kPixelFormatB8G8R8A8, -1, 0});
    EXPECT_NE(t->colourTexture(), nullptr);
}

TEST(RenderDevice, BuiltinTexturesAreFilledAndFollowReset)
{
    TargetFixture f;
    // Sizes are set before make() because the device creates and fills these textures while it is
    // constructed.
    f.textures.missingTexture->width = f.textures.missingTexture->height = 2;
    f.textures.specularTable->width = 4;
    f.textures.specularTable->height = 3;
    RenderDevice& d = f.make();
    EXPECT_GE(d.textureTableSize(), 2u);
    // Reads one texel of level 0. Rows are stepped by the pitch of the lock, which may exceed the
    // row's texels. Only the given number of bytes is copied into a zeroed value, so a one-byte
    // texel reads as 0 to 255 on a little-endian machine. A missing texture or failed lock gives
    // 0xDEAD, which matches none of the expected values.
    auto texel = [&](s32 slot, u32 x, u32 y, u32 bytes) {
        GpuTexture* t = d.deviceTexture(slot);
        GpuLockedRect r;
        if (!t || t->lockRect(0, r, kGpuLockReadOnly) != GpuResult::Ok)
            return u32(0xDEADu);
        u32 v = 0;
        std::memcpy(&v, static_cast<u8*>(r.bits) + y * u32(r.pitch) + x * bytes, bytes);
        t->unlockRect(0);
        return v;
    };
    // Slots belong to the cache entries, not to the device textures, so the same numbers stay
    // usable after the release and the reset below.
    const s32 missing = f.textures.missingTexture->slot, specular = f.textures.specularTable->slot;
    EXPECT_EQ(texel(missing, 1, 1, 4), 0xFF6464FFu);
    // Row 0 is 255 everywhere; row y is 255 (x / 3) ^ (50 y).
    EXPECT_EQ(texel(specular, 0, 0, 1), 255u);
    EXPECT_EQ(texel(specular, 3, 2, 1), 255u);
    // The divisor 3 is the width 4 less one. Here (2 / 3) ^ 50 is about 1.6e-9, so 255 times that
    // plus 0.5 rounds down to 0; at x = 3 the base is 1 and each row gives 255.
    EXPECT_EQ(texel(specular, 2, 1, 1), u32(std::floor(255.0 * std::pow(2.0 / 3.0, 50.0) + 0.5)));
    EXPECT_EQ(texel(specular, 0, 1, 1), 0u);
    // Released before a reset, made again after it.
    d.releaseDeviceObjects();
    EXPECT_EQ(d.deviceTexture(missing), nullptr);
    EXPECT_EQ(d.deviceTexture(specular), nullptr);
    EXPECT_TRUE(d.reset(d.presentParameters()));
    EXPECT_EQ(texel(missing, 0, 0, 4), 0xFF6464FFu);
    // A texture the device cannot make leaves it without its objects.
    d.releaseDeviceObjects();
    f.rec().failCreates(1);
    // One refused creation fails the whole call, and the objects that could be made are not kept:
    // neither the texture nor the index buffer is left.
    EXPECT_FALSE(d.createDeviceObjects());
    EXPECT_EQ(d.deviceTexture(missing), nullptr);
    EXPECT_EQ(d.quadIndexBuffer(), nullptr);
}

} // namespace
} // namespace Qd

#include "engine/render/device_reset.h"

namespace Qd {
namespace {

// An owner of one default-pool render target that logs its steps.
struct TargetOwner : DeviceObjectOwner {
    // The log is held by reference and shared by the owners of a test, so that it shows their
    // order relative to each other; it must outlive them.
    TargetOwner(const char* name, std::vector<std::string>& log) : name(name), log(log) {}
    void releaseDeviceObjects(RenderDevice&) override
    {
        // Logged even without a target, so owners that hold nothing can still mark their place in
        // the order.
        log.push_back(std::string("release ") + name);
        if (target)
            target->releaseDeviceObjects();
    }
    // Refills the RenderTarget that the release step emptied. The object itself stays the same, so
    // pointers to it remain good across a reset.
    void createDeviceObjects(RenderDevice&) override
    {
        log.push_back(std::string("create ") + name);
        if (target)
            target->create({8, 8, 0, kPixelFormatB8G8R8A8, -1, 0});
    }
    const char* name;
    std::vector<std::string>& log;
    std::unique_ptr<RenderTarget> target;
};

TEST(DeviceResetSequence, ReleasesInOrderResetsAndCreatesInReverse)
{
    TargetFixture f;
    RenderDevice& d = f.make();
    std::vector<std::string> log;
    TargetOwner loader("loader", log), models("models", log), targets("targets", log);
    // Gives the sequence a live default-pool resource. The device refuses to reset while it
    // exists, so the resize below can succeed only if the owners were released first.
    targets.target = qdCreateRenderTarget(d, {8, 8, 0, kPixelFormatB8G8R8A8, -1, 0});
    DeviceResetSequence seq;
    seq.add(&loader);
    seq.add(&models);
    seq.add(&targets);
    seq.add(&models); // once only

    // A device that is lost and not yet resettable: everything is released
    // once and stays released across the failed attempts.
    f.rec().injectLoss(false);
    EXPECT_FALSE(seq.reset(d, d.presentParameters()));
    EXPECT_FALSE(seq.reset(d, d.presentParameters()));
    EXPECT_TRUE(seq.released());
    // Two failed attempts, yet one release for each owner: the second attempt finds the sequence
    // already released and goes straight to the device.
    EXPECT_EQ(log, (std::vector<std::string>{"release loader", "release models", "release targets"}));
    EXPECT_EQ(f.rec().liveDefaultResources(), 0);

    f.rec().allowReset();
    log.clear();
    ASSERT_TRUE(seq.resize(d, 32, 16, false));
    EXPECT_FALSE(seq.released());
    // The log was cleared after the failed attempts, so the absence of release entries shows that
    // a resize from the released state only creates. The device's own objects are rebuilt as well,
    // as the index buffer check shows.
    EXPECT_EQ(log, (std::vector<std::string>{"create targets", "create models", "create loader"}));
    EXPECT_EQ(d.presentParameters().backBufferWidth, 32u);
    EXPECT_NE(targets.target->colourTexture(), nullptr);
    EXPECT_NE(d.quadIndexBuffer(), nullptr);
    targets.target.reset();
}

} // namespace
} // namespace Qd
