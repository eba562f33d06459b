// The process's one graphics-adapter object and the adapter queries made
// through it, and the graphics devices that group the windows rendering
// through one adapter.
#pragma once
#include "engine/core/types.h"
#include "os/gpu/gpu_device.h"
#include <memory>
#include <vector>

namespace Qd {

class Display;

// What the adapter object is made from: the GL backend in the game, a
// recording system in tests. Set before the first qdCreateDirect3D.
using GraphicsSystemFactory = std::unique_ptr<GpuSystem> (*)();
void qdSetGraphicsSystemFactory(GraphicsSystemFactory factory);
// Where qdCreateDirect3D registers its release (the engine's exit list).
using GraphicsExitRegistrar = bool (*)(s32 priority, void (*fn)(void*), void* context);
void qdSetGraphicsExitRegistrar(GraphicsExitRegistrar registrar);

constexpr s32 kDirect3DExitPriority = 2000;

// Creates the adapter object when there is none (registering its release
// once); null when it cannot be made, and then every query below answers
// "nothing" rather than calling through it.
GpuSystem* qdCreateDirect3D();
void qdReleaseDirect3D();
GpuSystem* qdDirect3D();

// The current display mode of adapter 0; false without an adapter object.
bool qdGetDesktopDisplayMode(u32& width, u32& height);
// Whether adapter 0 offers a mode of exactly that size in either format.
bool qdIsDisplayModeSupported(u32 width, u32 height);

// The windows that render through one adapter, in the program-wide list of
// devices (appended at the end). The engine stop deletes the devices it owns.
class GraphicsDevice {
public:
    GraphicsDevice();
    virtual ~GraphicsDevice();
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;
    virtual void hook(void*) {}

    // Display list: a display links itself while it renders through the device.
    void linkDisplay(Display* display);
    void unlinkDisplay(Display* display);
    Display* firstDisplay() const { return m_displays.empty() ? nullptr : m_displays.front(); }
    Display* lastDisplay() const { return m_displays.empty() ? nullptr : m_displays.back(); }
    size_t displayCount() const { return m_displays.size(); }

    GraphicsDevice* previous() const { return m_previous; }
    GraphicsDevice* next() const { return m_next; }
    static GraphicsDevice* first();
    static GraphicsDevice* last();

    u8 engineOwned = 0;

private:
    GraphicsDevice* m_previous = nullptr;
    GraphicsDevice* m_next = nullptr;
    std::vector<Display*> m_displays;
};

// The engine stop: deletes every device with engineOwned set.
void qdDeleteEngineOwnedGraphicsDevices();

} // namespace Qd
