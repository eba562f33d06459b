// The dynamic renderable on the recording device: its layout, its three
// ring copies per device (the copy drawn, the previous frame's copy, the
// wrap), batch ranges bounded by what the copy holds, two devices apart, and
// the release and re-creation around a device reset.
#include "engine/core/display.h"
#include "engine/render/device_reset.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/material.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Qd {
namespace {

constexpr u32 kFloat2 = 0xB08049;
constexpr u32 kFloat3 = 0xA8804A;
constexpr u32 kFloat4 = 0x68804B;
constexpr u32 kColour = 0x60A033;
constexpr u32 kUByte4 = 0x688023;

// Remembers what a draw bound, so a test can tell the ring copies apart.
struct TrackingDevice : GpuRecordingDevice {
    using GpuRecordingDevice::GpuRecordingDevice;
    GpuResult setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 offset, u32 stride) override
    {
        if (stream == 0)
            stream0 = buffer;
        return GpuRecordingDevice::setStreamSource(stream, buffer, offset, stride);
    }
    GpuResult setIndices(GpuIndexBuffer* buffer) override
    {
        indices = buffer;
        return GpuRecordingDevice::setIndices(buffer);
    }
    GpuResult setVertexDeclaration(GpuVertexDeclaration* d) override
    {
        declaration = d;
        return GpuRecordingDevice::setVertexDeclaration(d);
    }
    GpuResult createVertexDeclaration(const GpuVertexElement* elements, std::unique_ptr<GpuVertexDeclaration>& out) override
    {
        lastDeclaration.clear();
        for (const GpuVertexElement* e = elements;; ++e) {
            lastDeclaration.push_back(*e);
            if (e->stream == 0xFF)
                break;
        }
        return GpuRecordingDevice::createVertexDeclaration(elements, out);
    }
    GpuVertexBuffer* stream0 = nullptr;
    GpuIndexBuffer* indices = nullptr;
    GpuVertexDeclaration* declaration = nullptr;
    std::vector<GpuVertexElement> lastDeclaration;
};

struct TrackingSystem : GpuRecordingSystem {
    GpuResult createDevice(u32, bool hardware, const GpuPresentParameters& params,
                           std::unique_ptr<GpuDevice>& out) override
    {
        GpuCaps caps = config().caps;
        caps.hardwareVertexProcessing = hardware;
        auto d = std::make_unique<TrackingDevice>(caps, params);
        last = d.get();
        out = std::move(d);
        return GpuResult::Ok;
    }
    TrackingDevice* last = nullptr;
};

struct Device {
    Device()
    {
        device = std::make_unique<RenderDevice>(system, display, RenderDeviceSettings{});
        context = std::make_unique<RenderContext>(*device);
    }
    TrackingDevice& rec() { return *system.last; }
    TrackingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderContext> context;
};

// A material that records the device calls made on its behalf and the
// per-object parameters it was asked to set.
struct LogMaterial : Material, DrawMaterial {
    using Material::releaseDeviceObjects;
    u32 sortState() override { return 0; }
    void createDeviceObjects(RenderDevice&, bool flag) override { log.push_back(flag ? "create 1" : "create 0"); }
    void releaseDeviceObjects(RenderDevice&) override { log.push_back("release"); }
    void apply(RenderContext&, void* pass, const Fp::RenderTransforms& t, u32 flags) override
    {
        log.push_back("apply " + std::to_string(flags) + (pass == this ? " pass" : " other") + " " +
                      std::to_string(t.world.m[3][0]));
    }
    std::vector<std::string> log;
};

// The text-mesh layout with 16-bit indices.
void textLayout(SimpleDynamicRenderable& r, s32 vertices, s32 indices)
{
    ASSERT_TRUE(r.addVertexElement(kFloat3, 1));
    ASSERT_TRUE(r.addVertexElement(kFloat2, 6));
    ASSERT_TRUE(r.addStream());
    r.vertexCount = vertices;
    r.indexKind = indices > 0 ? 1 : 0;
    r.indexCount = indices;
}

// Writes a marker into the current copy's first vertex.
void writeMarker(SimpleDynamicRenderable& r, RenderDevice& d, float marker)
{
    void* p = r.lockVertices(d);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, &marker, 4);
    r.unlockVertices(d);
}

float boundMarker(TrackingDevice& d)
{
    void* p = nullptr;
    float v = -1.0f;
    if (d.stream0 && d.stream0->lock(0, 4, p, 0) == GpuResult::Ok && p) {
        std::memcpy(&v, p, 4);
        d.stream0->unlock();
    }
    return v;
}

TEST(DynamicRenderable, LayoutOffsetsAndTheDeclarationFollowTheDeclaredElements)
{
    SimpleDynamicRenderable r;
    EXPECT_EQ(r.renderable(), &r);
    EXPECT_EQ(static_cast<SharedObject&>(r).referenceCount(), 2); // the creator's and the node's
    EXPECT_EQ(r.getSurfaceCount(), 1);
    EXPECT_EQ(r.getSurface(0), static_cast<Fp::RenderableSurface*>(&r));
    for (s32 i = 0; i < 3; ++i)
        EXPECT_GE(r.slot(i), 0);
    EXPECT_NE(r.slot(0), r.slot(1));
    EXPECT_NE(r.slot(1), r.slot(2));

    textLayout(r, 4, 6);
    EXPECT_EQ(r.element(0).offset, 0);
    EXPECT_EQ(r.element(1).offset, 12);
    EXPECT_EQ(r.streamStride(0), 20); // the next offset is the text-mesh stride
    ASSERT_TRUE(r.addVertexElement(kColour, 10));
    ASSERT_TRUE(r.addVertexElement(kUByte4, 3));
    ASSERT_TRUE(r.addVertexElement(kFloat4, 2));
    ASSERT_TRUE(r.addVertexElement(kFloat3, 4));
    EXPECT_EQ(r.element(2).offset, 20);
    EXPECT_EQ(r.element(3).offset, 24);
    EXPECT_EQ(r.element(4).offset, 28);
    EXPECT_EQ(r.element(5).offset, 44);
    // Codes the device has no declaration for are refused, not stored.
    EXPECT_FALSE(r.addVertexElement(0x123456, 1));
    for (s32 usage : {0, 5, 7, 8, 9, 11})
        EXPECT_FALSE(r.addVertexElement(kFloat2, usage)) << usage;
    EXPECT_EQ(r.elementCount(), 6);

    Device d;
    r.createDeviceObjects(*d.device, false);
    const std::vector<GpuVertexElement>& decl = d.rec().lastDeclaration;
    ASSERT_EQ(decl.size(), 7u);
    const struct {
        u16 offset;
        GpuDeclType type;
        GpuDeclUsage usage;
    } want[] = {{0, GpuDeclType::Float3, GpuDeclUsage::Position},   {12, GpuDeclType::Float2, GpuDeclUsage::TexCoord},
                {20, GpuDeclType::Colour, GpuDeclUsage::Colour},    {24, GpuDeclType::UByte4, GpuDeclUsage::BlendIndices},
                {28, GpuDeclType::Float4, GpuDeclUsage::BlendWeight}, {44, GpuDeclType::Float3, GpuDeclUsage::Normal}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decl[i].stream, 0);
        EXPECT_EQ(decl[i].offset, want[i].offset);
        EXPECT_EQ(decl[i].type, want[i].type);
        EXPECT_EQ(decl[i].method, 0);
        EXPECT_EQ(decl[i].usage, want[i].usage);
        EXPECT_EQ(decl[i].usageIndex, 0);
    }
    EXPECT_EQ(decl[6].stream, 0xFF);
    EXPECT_EQ(decl[6].type, GpuDeclType::Unused);
    r.releaseDeviceObjects(*d.device);

    // At most 16 elements, 2 streams and 2 batches.
    SimpleDynamicRenderable full;
    for (s32 i = 0; i < 16; ++i)
        EXPECT_TRUE(full.addVertexElement(kColour, 10));
    EXPECT_FALSE(full.addVertexElement(kColour, 10));
    EXPECT_TRUE(full.addStream());
    EXPECT_TRUE(full.addStream());
    EXPECT_FALSE(full.addStream());
    EXPECT_TRUE(full.addBatch(3, 0, 3));
    EXPECT_TRUE(full.addBatch(3, 3, 3));
    EXPECT_FALSE(full.addBatch(3, 6, 3));
    EXPECT_EQ(full.batchCount(), 2);
}

TEST(DynamicRenderable, EachDeviceGetsThreeCopiesOnceAndReleasesThemOnItsLastUse)
{
    Device a, b;
    SimpleDynamicRenderable r;
    textLayout(r, 8, 12);
    a.rec().clearLog();
    r.createDeviceObjects(*a.device, false);
    EXPECT_EQ(a.rec().count("createVertexDeclaration"), 1u);
    EXPECT_EQ(a.rec().count("createVertexBuffer 160 512 0 0"), 3u); // 8 x 20 bytes, dynamic, default pool
    EXPECT_EQ(a.rec().count("createIndexBuffer 24 512 101 0"), 3u); // 12 x 2 bytes, INDEX16
    const int created = a.rec().liveDefaultResources();

    // A second use on the same device makes nothing more.
    a.rec().clearLog();
    r.createDeviceObjects(*a.device, false);
    EXPECT_EQ(a.rec().count("create"), 0u);

    r.createDeviceObjects(*b.device, false);
    EXPECT_EQ(b.rec().count("createVertexBuffer"), 3u);
    r.releaseDeviceObjects(*a.device);
    EXPECT_EQ(a.rec().liveDefaultResources(), created); // still one use left
    r.releaseDeviceObjects(*a.device);
    EXPECT_EQ(a.rec().liveDefaultResources(), created - 6);
    for (s32 i = 0; i < 3; ++i) {
        const SurfaceDeviceRecord& rec = a.device->surfaceTable()[size_t(r.slot(i))];
        EXPECT_EQ(rec.useCount, 0);
        EXPECT_FALSE(rec.declaration);
        EXPECT_FALSE(rec.vertices[0]);
        EXPECT_FALSE(rec.indices);
    }
    // A release past the last use, or on a device never used, is harmless.
    r.releaseDeviceObjects(*a.device);
    EXPECT_EQ(a.device->surfaceTable()[size_t(r.slot(0))].useCount, 0);

    // The second device's copies are untouched and still draw.
    r.setBatch(3, 0, 12);
    b.rec().clearLog();
    r.draw(*b.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_EQ(b.rec().count("drawIndexedPrimitive 4 0 0 12 0 4"), 1u);

    // 32-bit indices take four bytes each.
    SimpleDynamicRenderable wide;
    textLayout(wide, 4, 6);
    wide.indexKind = 2;
    b.rec().clearLog();
    wide.createDeviceObjects(*b.device, false);
    EXPECT_EQ(b.rec().count("createIndexBuffer 24 512 102 0"), 3u);
    wide.releaseDeviceObjects(*b.device);
    r.releaseDeviceObjects(*b.device);
}

TEST(DynamicRenderable, DrawsTheCurrentCopyOrThePreviousFrameAndWraps)
{
    Device d;
    SimpleDynamicRenderable r;
    textLayout(r, 4, 6);
    r.createDeviceObjects(*d.device, false);
    EXPECT_EQ(r.ringIndex, 0);
    r.setBatch(3, 0, 6);

    // Frames 1 to 4 write markers 1 to 4: the ring wraps after three.
    std::vector<GpuVertexBuffer*> buffers;
    for (int frame = 1; frame <= 4; ++frame) {
        r.advanceRing();
        writeMarker(r, *d.device, float(frame));
        r.drawPrevious = 0;
        r.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
        EXPECT_EQ(boundMarker(d.rec()), float(frame)) << frame;
        buffers.push_back(d.rec().stream0);
        r.drawPrevious = 1;
        r.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
        if (frame > 1) {
            EXPECT_EQ(boundMarker(d.rec()), float(frame - 1)) << frame;
        }
        EXPECT_NE(d.rec().indices, nullptr);
        EXPECT_EQ(d.rec().declaration, d.device->surfaceTable()[size_t(r.slot(0))].declaration.get());
    }
    EXPECT_EQ(r.ringIndex, 1);
    EXPECT_EQ(buffers[3], buffers[0]); // frame 4 rewrote frame 1's copy
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_NE(buffers[1], buffers[2]);

    // With ringIndex 0 the previous copy is ring position 2; drawing never
    // moves the ring.
    r.ringIndex = 0;
    r.drawPrevious = 1;
    r.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_EQ(d.rec().stream0, d.device->surfaceTable()[size_t(r.slot(2))].vertices[0].get());
    EXPECT_EQ(r.ringIndex, 0);
    r.releaseDeviceObjects(*d.device);
}

TEST(DynamicRenderable, BatchesDrawTheirPrimitiveCountsWithinTheCopy)
{
    Device d;
    SimpleDynamicRenderable plain;
    textLayout(plain, 9, 0);
    plain.createDeviceObjects(*d.device, false);
    const struct {
        s32 kind, start, count;
        const char* line; // null: nothing drawn
    } cases[] = {
        {0, 0, 5, "drawPrimitive 1 0 5"},  {1, 0, 5, "drawPrimitive 2 0 2"}, {2, 1, 5, "drawPrimitive 3 1 4"},
        {3, 0, 9, "drawPrimitive 4 0 3"},  {4, 0, 5, "drawPrimitive 6 0 3"}, {5, 2, 4, "drawPrimitive 5 2 2"},
        {3, 3, 6, "drawPrimitive 4 3 2"},  {3, 3, 7, nullptr},               {3, -1, 3, nullptr},
        {3, 0, -3, nullptr},               {6, 0, 3, nullptr},               {-1, 0, 3, nullptr},
        {3, 0x7FFFFFFF, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.start) + " " + std::to_string(c.count));
        plain.setBatch(c.kind, c.start, c.count);
        d.rec().clearLog();
        plain.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
        EXPECT_EQ(d.rec().count("drawPrimitive"), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(d.rec().count(c.line), 1u);
        }
        EXPECT_EQ(d.rec().count("drawIndexedPrimitive"), 0u);
    }

    // Indexed: start is the first index, the vertex range is indexCount
    // (not vertexCount), and the index buffer bounds the batch.
    SimpleDynamicRenderable indexed;
    textLayout(indexed, 4, 9);
    indexed.createDeviceObjects(*d.device, false);
    indexed.setBatch(3, 0, 9);
    indexed.addBatch(3, 3, 6);
    d.rec().clearLog();
    indexed.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_EQ(d.rec().count("drawIndexedPrimitive 4 0 0 9 0 3"), 1u);
    EXPECT_EQ(d.rec().count("drawIndexedPrimitive 4 0 0 9 3 2"), 1u);
    // Counts raised past the buffers made for them are refused until the
    // owner re-creates the device objects.
    indexed.indexCount = 12;
    indexed.setBatch(3, 0, 12);
    d.rec().clearLog();
    indexed.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_EQ(d.rec().count("drawIndexedPrimitive"), 0u);
    indexed.releaseDeviceObjects(*d.device);
    indexed.createDeviceObjects(*d.device, false);
    d.rec().clearLog();
    indexed.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_EQ(d.rec().count("drawIndexedPrimitive 4 0 0 12 0 4"), 1u);

    // A batch list whose counts are all 0 sets no state and draws nothing.
    indexed.setBatch(3, 0, 0);
    indexed.addBatch(5, 0, 0);
    d.rec().clearLog();
    indexed.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_TRUE(d.rec().log().empty());
    indexed.releaseDeviceObjects(*d.device);
    plain.releaseDeviceObjects(*d.device);

    // Sizes a device buffer cannot take make no buffer, and nothing draws.
    SimpleDynamicRenderable huge;
    textLayout(huge, 0x7FFFFFFF, 0);
    d.rec().clearLog();
    huge.createDeviceObjects(*d.device, false);
    EXPECT_EQ(d.rec().count("createVertexBuffer"), 0u);
    huge.setBatch(3, 0, 3);
    d.rec().clearLog();
    huge.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_EQ(d.rec().count("draw"), 0u);
    huge.releaseDeviceObjects(*d.device);
}

TEST(DynamicRenderable, TheMaterialFollowsTheDeviceObjectsAndSetsTheObjectParameters)
{
    Device d;
    auto* m = new LogMaterial;
    {
        SimpleDynamicRenderable r;
        r.setMaterial(m);
        EXPECT_EQ(static_cast<SharedObject*>(m)->referenceCount(), 2);
        textLayout(r, 3, 0);
        r.createDeviceObjects(*d.device, true);
        r.setBatch(3, 0, 3);
        Fp::RenderTransforms t;
        t.world.m[3][0] = 7.0f;
        d.rec().clearLog();
        r.draw(*d.context, m, t, 0x10002);
        const std::vector<std::string>& log = d.rec().log();
        // Streams, indices and declaration first, the parameters, then the draw.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0], "setStreamSource 0 1 0 20");
        EXPECT_EQ(log[1], "setIndices 0");
        EXPECT_EQ(log[2], "setVertexDeclaration 1");
        EXPECT_EQ(log[3], "drawPrimitive 4 0 1");
        r.releaseDeviceObjects(*d.device);
        EXPECT_EQ(m->log, (std::vector<std::string>{"create 1", "apply 65538 pass 7.000000", "release"}));
    }
    EXPECT_EQ(static_cast<SharedObject*>(m)->referenceCount(), 1); // the renderable's reference went
    static_cast<SharedObject*>(m)->release();
}

TEST(DynamicRenderable, SlotsGoBackAtDestructionAndADeviceResetRecreatesTheCopies)
{
    s32 slots[3];
    {
        SimpleDynamicRenderable r;
        for (s32 i = 0; i < 3; ++i)
            slots[i] = r.slot(i);
    }
    // The free list hands the slots out again, the last freed first.
    SimpleDynamicRenderable again;
    EXPECT_EQ(again.slot(0), slots[2]);
    EXPECT_EQ(again.slot(1), slots[1]);
    EXPECT_EQ(again.slot(2), slots[0]);

    // Around a reset the owner releases and re-creates; the copies are new
    // and empty, the ring starts at 0 again.
    struct Owner : DeviceObjectOwner {
        explicit Owner(SimpleDynamicRenderable& r) : r(r) {}
        void releaseDeviceObjects(RenderDevice& d) override { r.releaseDeviceObjects(d); }
        void createDeviceObjects(RenderDevice& d) override { r.createDeviceObjects(d, false); }
        SimpleDynamicRenderable& r;
    } owner(again);
    Device d;
    textLayout(again, 4, 0);
    again.createDeviceObjects(*d.device, false);
    again.advanceRing();
    writeMarker(again, *d.device, 5.0f);
    DeviceResetSequence seq;
    seq.add(&owner);
    d.rec().injectLoss(true);
    ASSERT_TRUE(seq.reset(*d.device, d.device->presentParameters()));
    EXPECT_EQ(again.ringIndex, 0);
    again.setBatch(3, 0, 3);
    again.draw(*d.context, nullptr, Fp::RenderTransforms{}, 0);
    EXPECT_NE(d.rec().stream0, nullptr);
    EXPECT_EQ(boundMarker(d.rec()), 0.0f);
    again.releaseDeviceObjects(*d.device);
}

} // namespace
} // namespace Qd
