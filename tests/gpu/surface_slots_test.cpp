/*
 * Checks the global surface slot table and the per-device tables that follow it. A slot is
 * allocated for the address of an owner's index, and freed slots are handed out again before new
 * ones. The table outlives a single test, so each test empties it at the start and again at the
 * end.
 */
#include "engine/core/display.h"
#include "engine/render/render_device.h"
#include "engine/render/surface_slots.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

TEST(SurfaceSlots, FreedSlotsAreReusedLastFreedFirst)
{
    qdFreeSurfaceSlots();
    s32 a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(qdAllocSurfaceSlot(&a), 0);
    EXPECT_EQ(qdAllocSurfaceSlot(&b), 1);
    EXPECT_EQ(qdAllocSurfaceSlot(&c), 2);
    EXPECT_EQ(qdSurfaceSlotCapacity(), 4); // 1, 2, 4
    EXPECT_EQ(qdSurfaceSlotOwner(1), &b);
    qdFreeSurfaceSlot(0);
    qdFreeSurfaceSlot(2);
    // If this were not ignored, slot 2 would be on the free list twice and could go to two owners.
    qdFreeSurfaceSlot(2); // not in use any more: ignored
    // Freeing writes -1 back through the stored owner address.
    EXPECT_EQ(a, -1);
    EXPECT_EQ(qdSurfaceSlotOwner(2), nullptr);
    EXPECT_EQ(qdAllocSurfaceSlot(&d), 2);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(qdAllocSurfaceSlot(&a), 0);
    // Both freed slots are taken again, so this one is new.
    EXPECT_EQ(qdAllocSurfaceSlot(&c), 3);
    EXPECT_EQ(qdSurfaceSlotCount(), 4);
    qdFreeSurfaceSlot(-1);
    qdFreeSurfaceSlot(99);
    // The table holds addresses of locals, so it is emptied before they go out of scope.
    qdFreeSurfaceSlots();
    EXPECT_EQ(qdSurfaceSlotCount(), 0);
}

TEST(SurfaceSlots, DevicesGetARecordPerSlot)
{
    qdFreeSurfaceSlots();
    s32 owners[3];
    for (s32& o : owners)
        qdAllocSurfaceSlot(&o);
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(16, 16)};
    RenderDevice device(system, display, RenderDeviceSettings{});
    EXPECT_EQ(RenderDevice::all().front(), &device);
    EXPECT_EQ(device.surfaceTable().size(), 3u);
    s32 more = -1;
    qdAllocSurfaceSlot(&more);
    // A device made earlier does not see the new slot until this call, which returns the size
    // before it grew.
    EXPECT_EQ(qdAppendSurfaceSlots(qdSurfaceSlotCount(), device.surfaceTable()), 3);
    ASSERT_EQ(device.surfaceTable().size(), 4u);
    EXPECT_EQ(device.surfaceTable()[3].useCount, 0);
    EXPECT_EQ(device.surfaceTable()[3].declaration, nullptr);
    EXPECT_EQ(qdAppendSurfaceSlots(2, device.surfaceTable()), 4); // never shrinks
    EXPECT_EQ(device.surfaceTable().size(), 4u);
    qdFreeSurfaceSlots();
}

} // namespace
} // namespace Qd
