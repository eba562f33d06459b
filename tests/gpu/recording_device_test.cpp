/*
 * Checks the recording device's own behaviour: default states, failing creates, lock ranges,
 * device loss, clears, culling and the refusal of fixed-function values. Each test makes its own
 * recording system and creates devices from it, in most cases through makeDevice, then compares
 * result codes, stored states, the call log or the image read back. Failures are set up beforehand
 * through the system's config or calls such as failCreates, so the call that should fail has to
 * come after them.
 */
#include "gpu_test_support.h"
#include "os/gpu/gpu_recording.h"
#include <functional>
#include <gtest/gtest.h>

namespace Qd {
namespace {

GpuPresentParameters params(u32 w, u32 h, bool depth = true)
{
    GpuPresentParameters p;
    p.backBufferWidth = w;
    p.backBufferHeight = h;
    p.enableAutoDepthStencil = depth;
    return p;
}

// Gives the device its concrete type so that tests can reach the recording calls. The cast holds
// because the recording system made the object; release and rewrap keep a single owner. After a
// failed create the result is null.
std::unique_ptr<GpuRecordingDevice> makeDevice(GpuRecordingSystem& sys, u32 w = 10, u32 h = 6, bool depth = true)
{
    std::unique_ptr<GpuDevice> d;
    EXPECT_EQ(sys.createDevice(0, true, params(w, h, depth), d), GpuResult::Ok);
    return std::unique_ptr<GpuRecordingDevice>(static_cast<GpuRecordingDevice*>(d.release()));
}

TEST(GpuRecordingDevice, FreshDeviceHoldsTheDefaultStates)
{
    GpuRecordingSystem sys;
    auto d = makeDevice(sys);
    EXPECT_EQ(d->renderState(GpuRs::CullMode), GpuCull::Ccw);
    EXPECT_EQ(d->renderState(GpuRs::ZEnable), 1u);
    EXPECT_EQ(d->renderState(GpuRs::ZFunc), GpuCmp::LessEqual);
    EXPECT_EQ(d->renderState(GpuRs::SrcBlend), GpuBlend::One);
    EXPECT_EQ(d->renderState(GpuRs::DestBlend), GpuBlend::Zero);
    EXPECT_EQ(d->renderState(GpuRs::AlphaFunc), GpuCmp::Always);
    EXPECT_EQ(d->renderState(GpuRs::Lighting), 1u);
    EXPECT_EQ(d->renderState(GpuRs::ColorWriteEnable), 0xFu);
    // Sampler 3 instead of 0 shows that the defaults also fill the later slots.
    EXPECT_EQ(d->samplerState(3, GpuSamp::AddressU), GpuAddress::Wrap);
    EXPECT_EQ(d->samplerState(3, GpuSamp::MinFilter), GpuFilter::Point);
    EXPECT_EQ(d->samplerState(3, GpuSamp::MipFilter), GpuFilter::None);
    // Only stage 0 starts out modulating; stage 1 is disabled. The default coordinate index is the
    // stage's own number, as stage 2 shows.
    EXPECT_EQ(gpuDefaultTextureStageState(0, GpuTss::ColorOp), GpuTop::Modulate);
    EXPECT_EQ(gpuDefaultTextureStageState(1, GpuTss::ColorOp), GpuTop::Disable);
    EXPECT_EQ(gpuDefaultTextureStageState(2, GpuTss::TexCoordIndex), 2u);
    GpuViewport v = d->viewport();
    EXPECT_EQ(v.width, 10u);
    EXPECT_EQ(v.height, 6u);

    // The depth test default follows the depth buffer: without an automatic one, ZEnable starts at
    // 0 and there is no surface to return.
    auto noDepth = makeDevice(sys, 4, 4, false);
    EXPECT_EQ(noDepth->renderState(GpuRs::ZEnable), 0u);
    EXPECT_EQ(noDepth->depthStencilSurface(), nullptr);
}

TEST(GpuRecordingDevice, ResetRestoresDefaults)
{
    GpuRecordingSystem sys;
    auto d = makeDevice(sys);
    d->setRenderState(GpuRs::CullMode, GpuCull::None);
    d->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
    // The new size is part of the check: reset must drop both changed states and also rebuild the
    // back buffer, 10 wide before and 20 after.
    ASSERT_EQ(d->reset(params(20, 8)), GpuResult::Ok);
    EXPECT_EQ(d->renderState(GpuRs::CullMode), GpuCull::Ccw);
    EXPECT_EQ(d->samplerState(0, GpuSamp::MagFilter), GpuFilter::Point);
    EXPECT_EQ(d->backBufferSurface(0)->width(), 20u);
}

// Whatever the reason for a failure, the out pointer must end up null. Every kind of create runs
// three times: with an injected failure, with a bad argument, then normally.
TEST(GpuRecordingDevice, FailedCreatesLeaveNull)
{
    GpuRecordingSystem sys;
    auto d = makeDevice(sys);
    const u8 code[4] = {1, 2, 3, 4};
    const GpuVertexElement decl[] = {{0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0}, {}};
    // Each create once with an injected failure, once with bad arguments.
    struct Case {
        const char* name;
        // Returns the create's result and reports through isNull whether the out pointer was
        // empty. The object is local to each lambda, so it is destroyed before run returns.
        std::function<GpuResult(bool bad, bool& isNull)> run;
    };
    std::vector<Case> cases = {
        {"texture", [&](bool bad, bool& isNull) {
             std::unique_ptr<GpuTexture> t = nullptr;
             GpuResult r = d->createTexture(bad ? 0 : 4, 4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t);
             isNull = !t;
             return r;
         }},
        {"vertex buffer", [&](bool bad, bool& isNull) {
             std::unique_ptr<GpuVertexBuffer> b;
             GpuResult r = d->createVertexBuffer(bad ? 0 : 64, 0, 0, GpuPool::Default, b);
             isNull = !b;
             return r;
         }},
        {"index buffer", [&](bool bad, bool& isNull) {
             std::unique_ptr<GpuIndexBuffer> b;
             GpuResult r = d->createIndexBuffer(64, 0, bad ? GpuFormat::A8R8G8B8 : GpuFormat::Index16, GpuPool::Default, b);
             isNull = !b;
             return r;
         }},
        {"declaration", [&](bool bad, bool& isNull) {
             std::unique_ptr<GpuVertexDeclaration> v;
             GpuResult r = d->createVertexDeclaration(bad ? nullptr : decl, v);
             isNull = !v;
             return r;
         }},
        {"vertex shader", [&](bool bad, bool& isNull) {
             std::unique_ptr<GpuVertexShader> s;
             GpuResult r = d->createVertexShader(code, bad ? 0 : 4, s);
             isNull = !s;
             return r;
         }},
        {"pixel shader", [&](bool bad, bool& isNull) {
             std::unique_ptr<GpuPixelShader> s;
             GpuResult r = d->createPixelShader(bad ? nullptr : code, 4, s);
             isNull = !s;
             return r;
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool isNull = false;
        // Arms a single failure, which the first run uses up. The second run then fails on its bad
        // argument alone, and the third succeeds.
        d->failCreates(1);
        EXPECT_NE(c.run(false, isNull), GpuResult::Ok);
        EXPECT_TRUE(isNull);
        EXPECT_NE(c.run(true, isNull), GpuResult::Ok);
        EXPECT_TRUE(isNull);
        EXPECT_EQ(c.run(false, isNull), GpuResult::Ok);
        EXPECT_FALSE(isNull);
    }
    // The default-pool buffers died inside their lambdas, so the count is back to 0; a failed
    // create must not leave it raised either.
    EXPECT_EQ(d->liveDefaultResources(), 0);
}

TEST(GpuRecordingDevice, LocksCheckTheirRange)
{
    GpuRecordingSystem sys;
    auto d = makeDevice(sys);
    std::unique_ptr<GpuVertexBuffer> b;
    ASSERT_EQ(d->createVertexBuffer(16, 0, 0, GpuPool::Managed, b), GpuResult::Ok);
    // Starts non-null so that the failed lock can be seen to clear it.
    void* p = reinterpret_cast<void*>(1);
    // Offset 8 plus 9 bytes ends at 17, one past the 16-byte buffer. The lock of 8 bytes further
    // down ends exactly at 16 and is accepted.
    EXPECT_EQ(b->lock(8, 9, p, 0), GpuResult::InvalidCall);
    EXPECT_EQ(p, nullptr);
    // The refused lock left the buffer unlocked, so there is nothing to unlock.
    EXPECT_EQ(b->unlock(), GpuResult::InvalidCall);
    ASSERT_EQ(b->lock(8, 8, p, 0), GpuResult::Ok);
    EXPECT_EQ(b->lock(0, 0, p, 0), GpuResult::InvalidCall); // already locked
    EXPECT_EQ(b->unlock(), GpuResult::Ok);

    std::unique_ptr<GpuTexture> t;
    // Asking for 0 levels gives the full chain: 8x4, 4x2, 2x1 and 1x1, so 4 levels, numbered 0 to
    // 3.
    ASSERT_EQ(d->createTexture(8, 4, 0, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, t), GpuResult::Ok);
    EXPECT_EQ(t->levels(), 4u);
    GpuLockedRect r;
    EXPECT_EQ(t->lockRect(4, r, 0), GpuResult::InvalidCall);
    EXPECT_EQ(r.bits, nullptr);
    ASSERT_EQ(t->lockRect(1, r, 0), GpuResult::Ok);
    // Level 1 is 4 texels wide at 4 bytes each, which makes 16 bytes a row.
    EXPECT_EQ(r.pitch, 16);
    EXPECT_EQ(t->unlockRect(1), GpuResult::Ok);
}

// Walks a device through loss and back: lost, then ready for reset, then working. A reset is
// refused until the device allows it and until the default-pool resources are gone.
TEST(GpuRecordingDevice, LossAndResetProtocol)
{
    GpuRecordingSystem sys;
    auto d = makeDevice(sys);
    std::unique_ptr<GpuIndexBuffer> held;
    ASSERT_EQ(d->createIndexBuffer(32, 0, GpuFormat::Index16, GpuPool::Default, held), GpuResult::Ok);

    d->injectLoss(false);
    EXPECT_EQ(d->present(), GpuResult::DeviceLost);
    EXPECT_EQ(d->testCooperativeLevel(), GpuResult::DeviceLost);
    EXPECT_NE(d->reset(params(10, 6)), GpuResult::Ok); // not resettable yet
    d->allowReset();
    EXPECT_EQ(d->testCooperativeLevel(), GpuResult::DeviceNotReset);
    EXPECT_EQ(d->reset(params(10, 6)), GpuResult::InvalidCall); // a default-pool buffer is alive
    // This frees the index buffer through its unique_ptr; it does not reset the device.
    held.reset();
    // A reset that fails leaves the device lost, and the same call can be tried again: the second
    // one succeeds.
    d->failResets(1);
    EXPECT_EQ(d->reset(params(10, 6)), GpuResult::Fail);
    EXPECT_TRUE(d->lost());
    EXPECT_EQ(d->reset(params(10, 6)), GpuResult::Ok);
    EXPECT_EQ(d->testCooperativeLevel(), GpuResult::Ok);
    EXPECT_EQ(d->present(), GpuResult::Ok);
}

TEST(GpuRecordingDevice, DeviceCreationFailures)
{
    GpuRecordingSystem sys;
    // Changed after the system was built, so createDevice has to read the config at the time of
    // the call.
    sys.config().failHardwareDevice = true;
    std::unique_ptr<GpuDevice> d;
    EXPECT_NE(sys.createDevice(0, true, params(4, 4), d), GpuResult::Ok);
    EXPECT_EQ(d, nullptr);
    // With false as the second argument the create does not ask for hardware vertex processing, so
    // the configured failure does not touch it.
    EXPECT_EQ(sys.createDevice(0, false, params(4, 4), d), GpuResult::Ok);
    EXPECT_FALSE(d->caps().hardwareVertexProcessing);
    // d still holds the device from the call before; a create refused for its zero width must
    // empty it.
    EXPECT_NE(sys.createDevice(0, false, params(0, 4), d), GpuResult::Ok);
    EXPECT_EQ(d, nullptr);
}

TEST(GpuRecordingDevice, ClearCoversTheViewportOnly)
{
    GpuRecordingSystem sys;
    auto d = makeDevice(sys, 4, 3);
    d->clear(kGpuClearTarget, GpuTest::kBlue, 1.0f, 0);
    // Two pixels wide and one high from (1, 1), so the red clear reaches columns 1 and 2 of row 1
    // only.
    ASSERT_EQ(d->setViewport({1, 1, 2, 1, 0, 1}), GpuResult::Ok);
    d->clear(kGpuClearTarget, GpuTest::kRed, 1.0f, 0);
    // Columns 3 and 4 are asked for, but a target 4 wide ends at column 3.
    EXPECT_EQ(d->setViewport({3, 0, 2, 1, 0, 1}), GpuResult::InvalidCall); // past the target
    GpuImage img;
    ASSERT_EQ(d->readBack(nullptr, img), GpuResult::Ok);
    EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture({"....", ".rr.", "...."}), 0), 0);
}

TEST(GpuRecordingDevice, TrianglePairsFollowTheCullMode)
{
    for (const auto& c : GpuTest::cullCases()) {
        SCOPED_TRACE(c.name);
        GpuRecordingSystem sys;
        // The default size of 10 by 6 is the target trianglePairs is laid out for and the size of
        // the pictures in cullCases.
        auto d = makeDevice(sys);
        ASSERT_TRUE(GpuTest::drawTrianglePairs(*d, c.cull));
        GpuImage img;
        ASSERT_EQ(d->readBack(nullptr, img), GpuResult::Ok);
        EXPECT_EQ(GpuTest::mismatches(img, GpuTest::picture(c.expected), 0), 0);
    }
}

// A value that cannot be built returns NotAvailable and leaves the old state in place, yet the
// call still shows in the log.
TEST(GpuRecordingDevice, FixedFunctionValuesNoBackendBuildsAreRefusedAndLogged)
{
    GpuRecordingSystem system;
    std::unique_ptr<GpuDevice> d;
    GpuPresentParameters p;
    p.backBufferWidth = 4;
    p.backBufferHeight = 4;
    ASSERT_EQ(system.createDevice(0, true, p, d), GpuResult::Ok);
    GpuRecordingDevice& rec = *system.lastDevice();
    struct Case {
        // built says whether the value should be accepted and stored.
        u32 type, value;
        bool built;
    };
    // The same value can be fine in one place and refused in another: BumpEnvMap passes as a
    // colour operation but not as an alpha one. Coordinate indices end at 7, also when joined with
    // a generation mode, and projection is refused with a count of 1.
    const Case stages[] = {
        {GpuTss::ColorOp, GpuTop::Lerp, true},           {GpuTss::ColorOp, GpuTop::BumpEnvMap, true},
        {GpuTss::AlphaOp, GpuTop::BumpEnvMap, false},    {GpuTss::AlphaOp, GpuTop::PreModulate, true},
        {GpuTss::ColorOp, 27, false},
        {GpuTss::ColorArg1, GpuTa::Constant | GpuTa::Complement | GpuTa::AlphaReplicate, true},
        {GpuTss::ColorArg2, 7, false},                   {GpuTss::ResultArg, GpuTa::Temp, true},
        {GpuTss::ResultArg, GpuTa::Texture, false},      {GpuTss::TexCoordIndex, 7, true},
        {GpuTss::TexCoordIndex, GpuTci::CameraSpaceReflectionVector | 2, true},
        {GpuTss::TexCoordIndex, 0x40000, false},         {GpuTss::TexCoordIndex, 8, false},
        {GpuTss::TextureTransformFlags, GpuTtff::Count4 | GpuTtff::Projected, true},
        {GpuTss::TextureTransformFlags, GpuTtff::Count1 | GpuTtff::Projected, false},
        {GpuTss::TextureTransformFlags, 5, false},
    };
    for (const Case& c : stages) {
        SCOPED_TRACE(c.type * 1000 + c.value);
        // Read from the device because earlier rows have changed it: when ColorOp 27 is refused,
        // BumpEnvMap from a row above must remain.
        const u32 before = rec.textureStageState(1, c.type);
        EXPECT_EQ(d->setTextureStageState(1, c.type, c.value), c.built ? GpuResult::Ok : GpuResult::NotAvailable);
        EXPECT_EQ(rec.textureStageState(1, c.type), c.built ? c.value : before);
        EXPECT_EQ(rec.log().back(),
                  "setTextureStageState 1 " + std::to_string(c.type) + " " + std::to_string(c.value));
    }
    EXPECT_EQ(d->setTextureStageState(1, GpuTss::BumpEnvLScale, 0x7F800000u), GpuResult::InvalidCall); // infinite
    // Float states travel as their bit pattern; 0x3F000000 is 0.5.
    EXPECT_EQ(d->setTextureStageState(1, GpuTss::BumpEnvLScale, 0x3F000000u), GpuResult::Ok);
    // There are eight texture transforms, so offset 7 is the last and offset 8 is refused.
    EXPECT_EQ(d->setTransform(GpuTransform(u32(GpuTransform::Texture0) + 7), GpuMatrix{}), GpuResult::Ok);
    EXPECT_EQ(d->setTransform(GpuTransform(u32(GpuTransform::Texture0) + 8), GpuMatrix{}), GpuResult::InvalidCall);
    EXPECT_EQ(d->setRenderState(GpuRs::TwoSidedStencilMode, 1), GpuResult::Ok);
    EXPECT_EQ(d->renderState(GpuRs::TwoSidedStencilMode), 1u);
    EXPECT_EQ(d->setRenderState(GpuRs::StencilEnable, 1), GpuResult::Ok);
    EXPECT_EQ(d->setRenderState(GpuRs::FillMode, GpuFill::Wireframe), GpuResult::Ok);
    EXPECT_EQ(rec.count("setRenderState 185 1"), 1u);
}

} // namespace
} // namespace Qd
