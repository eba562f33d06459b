// The game's renderer: the window, and over it the display manager with the
// render device on the OpenGL 3.3 core backend (the process's one adapter
// object); frames are cleared to the clear colour and presented through the
// display manager, which also runs the lost-device protocol and the resizes
// (the sound output is suspended while the device is lost). A window without
// a GL context (the headless test window) gets the same calls with no
// drawing unless a graphics system is given.
#pragma once
#include "app/services.h"
#include "engine/core/display.h"
#include "engine/material/post_processor.h"
#include "engine/render/device_reset.h"
#include "engine/render/display_manager.h"
#include "engine/render/graphics_system.h"
#include "engine/render/render_device.h"
#include <functional>
#include <memory>
#include <string>

namespace Qd {

// The sound output's side of a lost device: the engine stops unless a pause
// already holds it, and starts again once no pause or other reason does.
class SoundDeviceLoss : public DisplayAudio {
public:
    void suspendForDeviceLoss() override;
    void resumeAfterDeviceLoss() override;
};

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
    bool isActive() override { return m_display && m_active && !m_dm.lost && !m_display->minimised(); }
    void beginScene() override;
    void endScene() override;
    void unbindAll() override;
    void clear() override;
    void present() override;
    // The display manager polls and resets a lost device in every present.
    bool deviceLost() override { return m_dm.lost != 0; }
    bool restoreDevice() override { return m_dm.lost == 0; }
    // The targets follow the frame's remembered post-processing switches.
    void releasePostProcessTargets() override { m_dm.releasePostProcessTargets(); }
    void createPostProcessTargets() override;
    void setScreenTurn(s32 turn) override { m_dm.hooks.orientation = turn; }
    void setClearColour(float r, float g, float b, float a) override;
    std::string failureReason() override { return m_failure; }

    void onClose() override {}

    // Owners of default-pool objects are added to the display manager, in
    // release order (the flow loader first).
    DisplayManager& displayManager() { return m_dm; }
    GraphicsDevice* graphicsDevice() const { return m_graphicsDevice; }
    // The post-processing chain the display manager sets up (its built-in
    // shaders compile through the shader cache).
    PostProcessor& postProcessor() { return m_postProcessor; }

    bool hasGl() const { return m_dm.renderDevice() && m_dm.renderDevice()->valid(); }
    RenderDevice* device() const { return hasGl() ? m_dm.renderDevice() : nullptr; }
    // Reads one pixel of the back buffer as RGBA bytes (for tests).
    bool readPixel(s32 x, s32 y, u8 rgba[4]);
    s32 presents() const { return m_presents; }
    s32 clears() const { return m_clears; }
    s32 scenes() const { return m_scenes; }

private:
    WindowFactory m_factory;
    SystemFactory m_systemFactory;
    std::unique_ptr<Display> m_display;
    std::unique_ptr<GpuSystem> m_ownSystem; // a test's system; else the process's adapter object
    PostProcessor m_postProcessor;
    SoundDeviceLoss m_audio;
    DisplayManager m_dm;
    GraphicsDevice* m_graphicsDevice = nullptr; // engine-owned: the engine stop deletes it if we have not
    std::string m_failure;
    bool m_active = false;
    bool m_inScene = false;
    float m_clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    s32 m_presents = 0;
    s32 m_clears = 0;
    s32 m_scenes = 0;
    s32 m_unbinds = 0;
};

} // namespace Qd
