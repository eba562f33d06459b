/*
 * Makes the process's adapter object on first demand from an injected factory and answers display
 * mode questions through it. One lazily built struct holds that object, the two injected functions
 * and both ends of the device list. The factory and registrar have to be set before the first mode
 * query, since the queries create the object themselves. Devices link themselves into the list
 * when constructed and out when destroyed, so the stop function can walk it and delete those the
 * engine owns.
 */
#include "engine/render/graphics_system.h"
#include <algorithm>

namespace Qd {

namespace {

struct GraphicsGlobals {
    std::unique_ptr<GpuSystem> system;
    GraphicsSystemFactory factory = nullptr;
    GraphicsExitRegistrar registrar = nullptr;
    GraphicsDevice* first = nullptr;
    GraphicsDevice* last = nullptr;
};

GraphicsGlobals& globals()
{
    // Built on first use, so a device or setter that runs during static initialisation finds the
    // list and the function pointers ready.
    static GraphicsGlobals g;
    return g;
}

void releaseEntry(void*) { qdReleaseDirect3D(); }

} // namespace

void qdSetGraphicsSystemFactory(GraphicsSystemFactory factory) { globals().factory = factory; }

void qdSetGraphicsExitRegistrar(GraphicsExitRegistrar registrar) { globals().registrar = registrar; }

GpuSystem* qdCreateDirect3D()
{
    GraphicsGlobals& g = globals();
    // Without a factory this returns null and changes nothing; a factory that returns null leaves
    // system empty, so the next call tries again.
    if (g.system || !g.factory)
        return g.system.get();
    g.system = g.factory();
    if (g.system && g.registrar)
        g.registrar(kDirect3DExitPriority, releaseEntry, nullptr);
    return g.system.get();
}

void qdReleaseDirect3D() { globals().system.reset(); }

GpuSystem* qdDirect3D() { return globals().system.get(); }

bool qdGetDesktopDisplayMode(u32& width, u32& height)
{
    width = height = 0;
    GpuSystem* s = qdCreateDirect3D();
    GpuDisplayMode m;
    if (!s || s->desktopMode(0, m) != GpuResult::Ok)
        return false;
    width = m.width;
    height = m.height;
    return true;
}

bool qdIsDisplayModeSupported(u32 width, u32 height)
{
    GpuSystem* s = qdCreateDirect3D();
    if (!s)
        return false;
    for (GpuFormat f : {GpuFormat::X8R8G8B8, GpuFormat::A8R8G8B8}) {
        const u32 n = s->adapterModeCount(0, f);
        for (u32 i = 0; i < n; ++i) {
            GpuDisplayMode m;
            if (s->enumAdapterMode(0, f, i, m) == GpuResult::Ok && m.width == width && m.height == height)
                return true;
        }
    }
    return false;
}

GraphicsDevice::GraphicsDevice()
{
    GraphicsGlobals& g = globals();
    m_previous = g.last;
    if (g.last)
        g.last->m_next = this;
    else
        g.first = this;
    g.last = this;
}

GraphicsDevice::~GraphicsDevice()
{
    GraphicsGlobals& g = globals();
    (m_previous ? m_previous->m_next : g.first) = m_next;
    (m_next ? m_next->m_previous : g.last) = m_previous;
}

GraphicsDevice* GraphicsDevice::first() { return globals().first; }

GraphicsDevice* GraphicsDevice::last() { return globals().last; }

void GraphicsDevice::linkDisplay(Display* display)
{
    if (display && std::find(m_displays.begin(), m_displays.end(), display) == m_displays.end())
        m_displays.push_back(display);
}

void GraphicsDevice::unlinkDisplay(Display* display)
{
    m_displays.erase(std::remove(m_displays.begin(), m_displays.end(), display), m_displays.end());
}

void qdDeleteEngineOwnedGraphicsDevices()
{
    for (GraphicsDevice* d = GraphicsDevice::first(); d;) {
        // Read before the delete, because the destructor unlinks d and its memory is gone
        // afterwards.
        GraphicsDevice* next = d->next();
        if (d->engineOwned)
            delete d;
        d = next;
    }
}

} // namespace Qd
