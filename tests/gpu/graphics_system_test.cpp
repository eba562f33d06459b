/*
 * Checks that one graphics system is made on demand and shared, that display sizes are looked up
 * in its mode lists, and that graphics devices link themselves into a list. The system, its
 * factory and its exit registrar are global, so the fixture clears them around each test and two
 * counters show how often the hooks ran. A test sets its factory before its first query. The
 * device list test needs no factory and runs without the fixture.
 */
#include "engine/render/graphics_system.h"
#include "os/gpu/gpu_recording.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

int g_made = 0;
int g_registered = 0;

std::unique_ptr<GpuSystem> makeRecording()
{
    ++g_made;
    GpuRecordingConfig c;
    c.desktop = {1920, 1080, 60, GpuFormat::X8R8G8B8};
    c.modesX8 = {{1280, 720, 60, GpuFormat::X8R8G8B8}, {1920, 1080, 60, GpuFormat::X8R8G8B8}};
    c.modesA8 = {{800, 600, 75, GpuFormat::A8R8G8B8}};
    return std::make_unique<GpuRecordingSystem>(c);
}

std::unique_ptr<GpuSystem> makeNothing() { return nullptr; }

// Counts the request and reports success but drops the exit function, so the fixture has to
// release the object itself.
bool countRegistration(s32 priority, void (*)(void*), void*)
{
    EXPECT_EQ(priority, kDirect3DExitPriority);
    ++g_registered;
    return true;
}

class GraphicsSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An object left from earlier would be handed out without calling the new factory, so it
        // goes before the counters are cleared.
        qdReleaseDirect3D();
        g_made = g_registered = 0;
        qdSetGraphicsExitRegistrar(countRegistration);
    }
    void TearDown() override
    {
        qdReleaseDirect3D();
        qdSetGraphicsSystemFactory(nullptr);
        qdSetGraphicsExitRegistrar(nullptr);
    }
};

TEST_F(GraphicsSystemTest, OneObjectAndOneExitEntry)
{
    qdSetGraphicsSystemFactory(makeRecording);
    GpuSystem* a = qdCreateDirect3D();
    ASSERT_NE(a, nullptr);
    // The second call returns the same pointer, and both counters stay at 1.
    EXPECT_EQ(qdCreateDirect3D(), a);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(g_registered, 1);
    u32 w = 0, h = 0;
    ASSERT_TRUE(qdGetDesktopDisplayMode(w, h));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
}

TEST_F(GraphicsSystemTest, DisplayModesMatchBothDimensionsInEitherFormat)
{
    qdSetGraphicsSystemFactory(makeRecording);
    EXPECT_TRUE(qdIsDisplayModeSupported(1280, 720));
    EXPECT_TRUE(qdIsDisplayModeSupported(800, 600)); // offered in A8R8G8B8 only
    EXPECT_FALSE(qdIsDisplayModeSupported(1280, 721));
    EXPECT_FALSE(qdIsDisplayModeSupported(801, 600));
}

TEST_F(GraphicsSystemTest, WithoutAnAdapterNothingCallsThroughIt)
{
    qdSetGraphicsSystemFactory(makeNothing);
    EXPECT_EQ(qdCreateDirect3D(), nullptr);
    EXPECT_EQ(g_registered, 0);
    // Starting from 1 shows that the failed query itself writes the zero.
    u32 w = 1, h = 1;
    EXPECT_FALSE(qdGetDesktopDisplayMode(w, h));
    EXPECT_EQ(w, 0u);
    EXPECT_FALSE(qdIsDisplayModeSupported(1280, 720));
}

TEST(GraphicsDevice, DevicesListInOrderAndTheEngineDeletesItsOwn)
{
    // There is no delete here: with engineOwned set, qdDeleteEngineOwnedGraphicsDevices frees it,
    // and owned must not be used after that call.
    auto* owned = new GraphicsDevice;
    owned->engineOwned = 1;
    GraphicsDevice kept;
    EXPECT_EQ(GraphicsDevice::last(), &kept);
    EXPECT_EQ(kept.previous(), owned);
    Display* display = reinterpret_cast<Display*>(&kept); // only the pointer is kept
    kept.linkDisplay(display);
    // Linking the same display twice counts once, so a single unlink below empties the list.
    kept.linkDisplay(display);
    EXPECT_EQ(kept.displayCount(), 1u);
    EXPECT_EQ(kept.firstDisplay(), display);
    qdDeleteEngineOwnedGraphicsDevices();
    EXPECT_EQ(GraphicsDevice::first(), &kept);
    EXPECT_EQ(kept.previous(), nullptr);
    kept.unlinkDisplay(display);
    EXPECT_EQ(kept.firstDisplay(), nullptr);
}

} // namespace
} // namespace Qd
