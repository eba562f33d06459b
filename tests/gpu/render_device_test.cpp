/*
 * Drives RenderDevice over a recording GPU system and a 64 by 32 headless window, and checks it
 * through its return values and the recorded call log. A test describes in a GpuRecordingConfig
 * what the device should report or refuse at creation, calls make(), and then uses rec() to inject
 * later failures or count calls. Injected failures are counted down, so one test can show a
 * failing attempt and then a working retry. The cases cover creation, state and shader caching,
 * loss and reset, and the display and multisample lists.
 */
#include "engine/core/display.h"
#include "engine/render/render_device.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include <cstring>
#include <gtest/gtest.h>

namespace Qd {
namespace {

// Members are destroyed in reverse order of declaration, so the device goes before the display and
// the system it was built on; keep it last. rec() dereferences lastDevice() unchecked, so make()
// has to come first.
struct Fixture {
    explicit Fixture(GpuRecordingConfig config = {}) : system(std::move(config)) {}
    RenderDevice& make()
    {
        device = std::make_unique<RenderDevice>(system, display, RenderDeviceSettings{});
        return *device;
    }
    GpuRecordingDevice& rec() { return *system.lastDevice(); }

    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    std::unique_ptr<RenderDevice> device;
};

TEST(RenderDevice, CreatesADeviceOfTheClientSize)
{
    Fixture f;
    RenderDevice& d = f.make();
    ASSERT_TRUE(d.valid());
    EXPECT_EQ(d.presentParameters().backBufferWidth, 64u);
    EXPECT_EQ(d.presentParameters().backBufferHeight, 32u);
    EXPECT_EQ(d.presentParameters().autoDepthStencilFormat, GpuFormat::D24S8);
    EXPECT_TRUE(d.caps().hardwareVertexProcessing);
    ASSERT_NE(d.quadIndexBuffer(), nullptr);
    EXPECT_EQ(d.quadIndexBuffer()->size(), RenderDevice::kQuadIndexBytes);
    // Quad q gives 4q, 4q+1, 4q+2, 4q+3, 4q+2, 4q+1.
    void* p = nullptr;
    ASSERT_EQ(d.quadIndexBuffer()->lock(0, 0, p, kGpuLockReadOnly), GpuResult::Ok);
    const u16* ix = static_cast<const u16*>(p);
    const u16 last[6] = {65532, 65533, 65534, 65535, 65534, 65533};
    // Quad 16383 is the last one that 16-bit indices can address: 4 * 16383 = 65532, and its
    // fourth corner is 65535. Its six indices start at 6 * 16383 = 98298.
    EXPECT_EQ(std::memcmp(ix + 6 * 16383, last, sizeof last), 0);
    EXPECT_EQ(ix[6], 4);
    EXPECT_EQ(ix[11], 5);
    d.quadIndexBuffer()->unlock();
}

TEST(RenderDevice, FallsBackToSoftwareVertexProcessing)
{
    GpuRecordingConfig c;
    c.failHardwareDevice = true;
    Fixture f(c);
    RenderDevice& d = f.make();
    ASSERT_TRUE(d.valid());
    EXPECT_FALSE(d.caps().hardwareVertexProcessing);
}

TEST(RenderDevice, WithoutADeviceEveryCallIsSafe)
{
    for (int which = 0; which < 2; ++which) {
        GpuRecordingConfig c;
        // Pass 0 refuses both the hardware and the software device; pass 1 refuses the identifier
        // query instead. Either one must leave the device invalid.
        c.failHardwareDevice = c.failSoftwareDevice = which == 0;
        c.failIdentifier = which == 1;
        Fixture f(c);
        RenderDevice& d = f.make();
        EXPECT_FALSE(d.valid());
        EXPECT_EQ(d.direct(), nullptr);
        d.setRenderState(GpuRs::CullMode, GpuCull::None);
        d.setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
        d.unbindAll();
        d.restoreBackBuffer();
        d.releaseDeviceObjects();
        EXPECT_FALSE(d.present());
        EXPECT_FALSE(d.reset(d.presentParameters()));
        EXPECT_FALSE(d.resize(10, 10, false));
        const u8 code[2] = {1, 2};
        EXPECT_EQ(d.getVertexShader(code, 2), nullptr);
        GpuImage img;
        EXPECT_FALSE(d.readBackBuffer(img));
    }
}

TEST(RenderDevice, RedundantStatesReachTheDeviceOnce)
{
    Fixture f;
    RenderDevice& d = f.make();
    f.rec().clearLog();
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    d.setSamplerState(2, GpuSamp::MagFilter, GpuFilter::Linear);
    d.setSamplerState(2, GpuSamp::MagFilter, GpuFilter::Linear);
    d.setSamplerState(3, GpuSamp::MagFilter, GpuFilter::Linear); // another sampler is its own entry
    // The log writes enum values as numbers: state 22 set to 1 is the cull mode, and sampler 2,
    // state 5, value 2 is the filter.
    EXPECT_EQ(f.rec().count("setRenderState 22 1"), 1u);
    EXPECT_EQ(f.rec().count("setSamplerState 2 5 2"), 1u);
    EXPECT_EQ(f.rec().count("setSamplerState 3 5 2"), 1u);
    // Once the cached values are forgotten, an unchanged value must go through again, which raises
    // both counts from 1 to 2.
    d.invalidateStateCaches();
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    d.setSamplerState(2, GpuSamp::MagFilter, GpuFilter::Linear);
    EXPECT_EQ(f.rec().count("setRenderState 22 1"), 2u);
    EXPECT_EQ(f.rec().count("setSamplerState 2 5 2"), 2u);
    EXPECT_EQ(f.rec().renderState(GpuRs::CullMode), GpuCull::None);
}

TEST(RenderDevice, ShaderCacheSharesEqualCode)
{
    Fixture f;
    RenderDevice& d = f.make();
    // b differs from a in the last byte and c is the first three bytes of a, so the cache has to
    // tell codes apart by content and by length.
    const u8 a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5}, c[3] = {1, 2, 3};
    GpuVertexShader* s1 = d.getVertexShader(a, 4);
    GpuVertexShader* s2 = d.getVertexShader(a, 4);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1, s2);
    EXPECT_NE(d.getVertexShader(b, 4), s1);
    EXPECT_NE(d.getVertexShader(c, 3), s1);
    EXPECT_EQ(d.vertexShaderRecords(), 3u);
    EXPECT_EQ(f.rec().count("createVertexShader"), 3u);
    // s1 was handed out twice, so its record survives the first release and goes with the second.
    d.releaseVertexShader(s1);
    EXPECT_EQ(d.vertexShaderRecords(), 3u);
    d.releaseVertexShader(s1);
    EXPECT_EQ(d.vertexShaderRecords(), 2u);
    // A failed create keeps no record and returns null.
    f.rec().failCreates(1);
    EXPECT_EQ(d.getPixelShader(a, 4), nullptr);
    EXPECT_EQ(d.pixelShaderRecords(), 0u);
    // The single injected failure is used up, so the same bytes now give a shader: a failed
    // attempt is not remembered.
    EXPECT_NE(d.getPixelShader(a, 4), nullptr);
}

TEST(RenderDevice, ReleaseTwiceReleasesNothingTheSecondTime)
{
    Fixture f;
    RenderDevice& d = f.make();
    d.releaseDeviceObjects();
    EXPECT_EQ(d.quadIndexBuffer(), nullptr);
    EXPECT_EQ(f.rec().liveDefaultResources(), 0);
    f.rec().clearLog();
    d.releaseDeviceObjects();
    EXPECT_TRUE(f.rec().log().empty());
}

TEST(RenderDevice, LostDeviceRecoversThroughReset)
{
    Fixture f;
    RenderDevice& d = f.make();
    // Set before the loss so that the cache holds this value. If the reset did not invalidate the
    // cache, the same call at the end of the test would be filtered out and the device would not
    // receive it.
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    f.rec().injectLoss(false);
    EXPECT_FALSE(d.present());
    EXPECT_EQ(d.direct()->testCooperativeLevel(), GpuResult::DeviceLost);
    // Not resettable yet: reset fails and leaves the objects released.
    EXPECT_FALSE(d.reset(d.presentParameters()));
    EXPECT_EQ(d.quadIndexBuffer(), nullptr);
    f.rec().allowReset();
    // A device that may be reset can still refuse once; the objects stay released until an attempt
    // succeeds.
    f.rec().failResets(1);
    EXPECT_FALSE(d.reset(d.presentParameters()));
    EXPECT_EQ(d.quadIndexBuffer(), nullptr);
    ASSERT_TRUE(d.reset(d.presentParameters()));
    EXPECT_NE(d.quadIndexBuffer(), nullptr);
    EXPECT_TRUE(d.present());
    // The caches were invalidated: the state the reset dropped is sent again.
    f.rec().clearLog();
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    EXPECT_EQ(f.rec().count("setRenderState 22 1"), 1u);
}

TEST(RenderDevice, FailedObjectCreateAfterResetLeavesNoneHeld)
{
    Fixture f;
    RenderDevice& d = f.make();
    // The device reset goes through and the object creation after it fails, so reset() reports
    // false and has to be called again.
    f.rec().failCreates(1);
    EXPECT_FALSE(d.reset(d.presentParameters()));
    EXPECT_EQ(d.quadIndexBuffer(), nullptr);
    EXPECT_TRUE(d.reset(d.presentParameters()));
    EXPECT_NE(d.quadIndexBuffer(), nullptr);
}

TEST(RenderDevice, ResizeWithFailingResetKeepsTheNewSize)
{
    Fixture f;
    RenderDevice& d = f.make();
    f.rec().failResets(1);
    EXPECT_FALSE(d.resize(100, 50, false));
    EXPECT_EQ(d.presentParameters().backBufferWidth, 100u);
    EXPECT_EQ(d.presentParameters().backBufferHeight, 50u);
    // The requested size is already stored, yet this call must still reset: stored parameters do
    // not prove that the back buffer has that size.
    EXPECT_TRUE(d.resize(100, 50, false));
    EXPECT_EQ(f.rec().backBufferSurface(0)->width(), 100u);
}

TEST(RenderDevice, DisplayModesAreListedOnce)
{
    GpuRecordingConfig c;
    c.modesX8 = {{800, 600, 60}, {800, 600, 75}, {1024, 768, 60}};
    c.modesA8 = {{640, 480, 60}, {1024, 768, 60}};
    Fixture f(c);
    RenderDevice& d = f.make();
    std::vector<std::pair<u32, u32>> list;
    d.listDisplayModes(list);
    // The order is first seen, X8 modes before A8 modes, not sorted. The two 800x600 refresh rates
    // fold into one entry, and the 1024x768 of the second list is already present.
    std::vector<std::pair<u32, u32>> expected = {{800, 600}, {1024, 768}, {640, 480}};
    EXPECT_EQ(list, expected);
}

TEST(RenderDevice, MultisampleKindsDependOnTheVendor)
{
    struct Case {
        u32 vendor;
        std::vector<s32> kinds;
    };
    for (const Case& k : {Case{0x10DE, {0, 2, 4, 17, 18, 20}}, Case{0x1002, {0, 2, 4, 8}}}) {
        GpuRecordingConfig c;
        c.identifier.vendorId = k.vendor;
        // Three quality levels allow qualities 0 to 2. For the first vendor, kinds 17 and 20 need
        // quality 2 and are offered, while 19 needs quality 4 and is left out. The second vendor
        // gets the plain kind 8 and none of the kinds from 17 up.
        for (u32 n : {2u, 4u, 8u})
            c.colourQuality[n] = c.depthQuality[n] = 3;
        c.colourQuality[6] = 1; // colour only: not offered
        Fixture f(c);
        RenderDevice& d = f.make();
        MultisampleList list;
        d.listMultisampleTypes(list);
        EXPECT_EQ(std::vector<s32>(list.kinds.begin(), list.kinds.begin() + list.count), k.kinds) << k.vendor;
    }
}

} // namespace
} // namespace Qd
