// The renderer's least part: the device is the window's OpenGL 3.3 core
// context; frames are cleared to the clear colour and presented by a swap.
// A window without a context (headless) gets the same calls with no drawing.
#pragma once
#include "app/services.h"
#include "engine/core/display.h"
#include <functional>
#include <memory>

namespace Qd {

class GlRenderer : public AppRenderer, public EventHandler {
public:
    using WindowFactory = std::function<std::unique_ptr<OsWindow>(const OsWindowDesc&)>;
    // With no factory the desktop's window backend is used.
    explicit GlRenderer(WindowFactory factory = {});
    ~GlRenderer() override;

    void desktopMode(s32& width, s32& height) override;
    bool isModeSupported(s32 width, s32 height) override;
    bool create(s32 width, s32 height, u8 windowMode) override;
    void destroy() override;
    Display* display() override { return m_display.get(); }
    void* renderDevice() override { return m_display ? this : nullptr; }
    bool isActive() override { return m_display && m_active && !m_display->minimised(); }
    void beginScene() override { ++m_scenes; }
    void endScene() override {}
    void unbindAll() override { ++m_unbinds; }
    void clear() override;
    void present() override;
    void setClearColour(float r, float g, float b, float a) override;

    void onResize(Display* display, s32 width, s32 height) override;
    void onClose() override {}

    bool hasGl() const { return m_gl != nullptr; }
    // Reads one pixel of the back buffer as RGBA bytes (for tests).
    bool readPixel(s32 x, s32 y, u8 rgba[4]);
    s32 presents() const { return m_presents; }
    s32 clears() const { return m_clears; }
    s32 scenes() const { return m_scenes; }

private:
    struct Gl;
    WindowFactory m_factory;
    std::unique_ptr<Display> m_display;
    std::unique_ptr<Gl> m_gl;
    bool m_active = false;
    float m_clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    s32 m_presents = 0;
    s32 m_clears = 0;
    s32 m_scenes = 0;
    s32 m_unbinds = 0;
};

} // namespace Qd
