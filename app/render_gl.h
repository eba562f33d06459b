// The renderer's least part: the window's render device over the OpenGL 3.3
// core backend (the process's one adapter object); frames are cleared to the
// clear colour and presented through it. A lost device is reset once the
// device allows it, with the default-pool owners released before and created
// after in their order. A window without a GL context (the headless test
// window) gets the same calls with no drawing unless a graphics system is
// given.
#pragma once
#include "app/services.h"
#include "engine/core/display.h"
#include "engine/material/post_processor.h"
#include "engine/render/device_reset.h"
#include "engine/render/graphics_system.h"
#include "engine/render/render_device.h"
#include <functional>
#include <memory>
#include <string>

namespace Qd {

class GlRenderer : public AppRenderer, public EventHandler {
public:
    using WindowFactory = std::function<std::unique_ptr<OsWindow>(const OsWindowDesc&)>;
    using SystemFactory = std::function<std::unique_ptr<GpuSystem>()>;
    // With no window factory the desktop's window backend is used; with no
    // system factory the GL backend, on windows that have a GL context.
    explicit GlRenderer(WindowFactory factory = {}, SystemFactory system = {});
    ~GlRenderer() override;

    void desktopMode(s32& width, s32& height) override;
    bool isModeSupported(s32 width, s32 height) override;
    bool create(s32 width, s32 height, u8 windowMode) override;
    void destroy() override;
    Display* display() override { return m_display.get(); }
    void* renderDevice() override { return m_display ? this : nullptr; }
    bool isActive() override { return m_display && m_active && !m_lost && !m_display->minimised(); }
    void beginScene() override;
    void endScene() override;
    void unbindAll() override;
    void clear() override;
    void present() override;
    bool deviceLost() override { return m_lost; }
    bool restoreDevice() override;
    void setClearColour(float r, float g, float b, float a) override;
    std::string failureReason() override { return m_failure; }

    void onResize(Display* display, s32 width, s32 height) override;
    void onClose() override {}

    // Owners of default-pool objects, in release order (the flow loader first).
    DeviceResetSequence& deviceObjectOwners() { return m_owners; }
    GraphicsDevice* graphicsDevice() const { return m_graphicsDevice; }
    // The post-processing chain, set up with the device as the display
    // manager does (its built-in shaders compile through the shader cache).
    PostProcessor& postProcessor() { return m_postProcessor; }

    bool hasGl() const { return m_device && m_device->valid(); }
    RenderDevice* device() const { return hasGl() ? m_device.get() : nullptr; }
    // Reads one pixel of the back buffer as RGBA bytes (for tests).
    bool readPixel(s32 x, s32 y, u8 rgba[4]);
    s32 presents() const { return m_presents; }
    s32 clears() const { return m_clears; }
    s32 scenes() const { return m_scenes; }
    s32 restores() const { return m_restores; }

private:
    // Releases the post-processor's targets and passes around a reset.
    struct PostProcessOwner : DeviceObjectOwner {
        explicit PostProcessOwner(GlRenderer& r) : renderer(r) {}
        void releaseDeviceObjects(RenderDevice&) override { renderer.m_postProcessor.releaseTargets(); }
        void createDeviceObjects(RenderDevice& d) override { renderer.setUpPostProcessing(d); }
        GlRenderer& renderer;
    };
    void setUpPostProcessing(RenderDevice& device);

    WindowFactory m_factory;
    SystemFactory m_systemFactory;
    std::unique_ptr<Display> m_display;
    std::unique_ptr<GpuSystem> m_ownSystem; // a test's system; else the process's adapter object
    std::unique_ptr<RenderDevice> m_device;
    DeviceResetSequence m_owners;
    PostProcessor m_postProcessor;
    PostProcessOwner m_postProcessOwner{*this};
    GraphicsDevice* m_graphicsDevice = nullptr; // engine-owned: the engine stop deletes it if we have not
    std::string m_failure;
    bool m_active = false;
    bool m_lost = false;
    bool m_inScene = false;
    float m_clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    s32 m_presents = 0;
    s32 m_clears = 0;
    s32 m_scenes = 0;
    s32 m_unbinds = 0;
    s32 m_restores = 0;
};

} // namespace Qd
