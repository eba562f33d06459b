// The owner of the frame's device: the render device and context over a
// display, the back-buffer size and the effect options, the off-screen scene
// and reflection targets, the hand-over to the post-processor, and the
// lost-device protocol (poll every frame, release every device object, reset,
// re-create). The window itself belongs to the caller.
#pragma once
#include "engine/core/display.h"
#include "engine/render/device_reset.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/render_target.h"
#include <functional>
#include <memory>
#include <vector>

namespace Qd {

// What the display manager needs of the post-processor (the renderer's
// shader layer implements it).
class DisplayPostProcessor {
public:
    virtual ~DisplayPostProcessor() = default;
    // Targets and passes for type, device, size, glow divisor, multisample
    // kind and scene-target mode.
    virtual void setUp(s32 type, RenderDevice& device, s32 width, s32 height, s32 glowDownScale, s32 multisample,
                       s32 sceneTargetMode) = 0;
    virtual void releaseTargets() = 0;
    virtual void prepareGlow(RenderContext& context, GpuTexture* scene) = 0;
    virtual void composite(RenderContext& context, GpuTexture* scene, s32 width, s32 height) = 0;
    virtual void setGlowAmount(float amount) = 0;
    virtual void setGlowBlurRadius(float radius) = 0;
    // Whether the passes change the scene; a zero glow over a plain
    // composite copies it, and the frame then draws to the back buffer.
    virtual bool changesScene() const { return true; }
};

// What the display manager needs of the sound engine while the device is lost.
class DisplayAudio {
public:
    virtual ~DisplayAudio() = default;
    virtual void suspendForDeviceLoss() = 0;
    virtual void resumeAfterDeviceLoss() = 0;
};

// Where the lost-device protocol meets the rest of the program.
struct DisplayManagerHooks {
    std::function<void(u32)> sleepMs;            // default: the OS sleep
    std::function<bool(s32&, s32&)> desktopSize; // default: the desktop's mode
    std::function<void()> onResize;              // the current flow's resize step
    s32 orientation = 0;                         // screen orientation in quarter turns
};

class DisplayManager : public EventHandler {
public:
    static constexpr u32 kLostPollMs = 199;

    using Hooks = DisplayManagerHooks;

    DisplayManager() = default;
    ~DisplayManager() override;
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    // Device, context and targets on the display; false (nothing kept) when
    // no device could be made. The display manager becomes the display's
    // event handler.
    bool create(GpuSystem& system, Display& display, s32 width, s32 height, s32 multisampleKind,
                DisplayPostProcessor* postProcessor = nullptr, DisplayAudio* audio = nullptr, Hooks hooks = {});
    void destroy();

    // Owners of device objects, released in the order added (the flow
    // loader, then the models) before every reset or resize, ahead of the
    // targets, and re-created in the same order after the targets.
    void addOwner(DeviceObjectOwner* owner);
    void removeOwner(DeviceObjectOwner* owner);

    // The frame's end: presents, or runs one poll of the lost-device protocol.
    void presentFrame();
    void createPostProcessTargets();
    void releasePostProcessTargets();
    void selectSceneTarget();
    void applyPostProcess();
    // Whether the frame draws to the scene target for the post-processing passes.
    bool sceneTargetInUse() const
    {
        return postProcessingEnabled && m_sceneTarget && (!m_postProcessor || m_postProcessor->changesScene());
    }
    bool resizeBackBuffer(s32 width, s32 height);
    bool setSize(s32 width, s32 height);
    bool setFullscreen(bool fullscreen);
    bool setMultisampleKind(s32 kind);
    void setPostProcessing(bool on);
    void setReflections(bool on);
    void setEffectOptions(bool postProcessing, bool reflections);
    s32 detailTextureSize() const { return width > 1600 || height > 1600 ? 512 : 256; }

    void onResize(Display* display, s32 width, s32 height) override;

    RenderDevice* renderDevice() const { return m_device.get(); }
    RenderContext* renderContext() const { return m_context.get(); }
    Display* display() const { return m_display; }
    RenderTarget* sceneTarget() const { return m_sceneTarget.get(); }
    RenderTarget* reflectionTarget() const { return m_reflectionTarget.get(); }
    RenderTarget* auxiliaryTarget() const { return nullptr; }

    u8 cameraOffsetEnabled = 0;
    float cameraOffsetFactor = 0.0f;
    u8 postProcessingEnabled = 0;
    u8 reflectionsEnabled = 0;
    float guiFactor = 1.0f;
    s32 width = 0;
    s32 height = 0;
    u8 fullscreen = 1;
    s32 multisampleKind = 0;
    u8 ready = 0;
    u8 lost = 0;
    s32 sceneSuppressCount = 0;
    // Frames presented (or polled while lost): what one frame drew is told
    // from the next's.
    u32 frameNumber = 0;
    Hooks hooks;

private:
    void releaseAll();
    void createAll();

    Display* m_display = nullptr;
    std::unique_ptr<RenderDevice> m_device;
    std::unique_ptr<RenderContext> m_context;
    std::unique_ptr<RenderTarget> m_reflectionTarget;
    std::unique_ptr<RenderTarget> m_sceneTarget;
    DisplayPostProcessor* m_postProcessor = nullptr;
    DisplayAudio* m_audio = nullptr;
    std::vector<DeviceObjectOwner*> m_owners;
    bool m_released = false;
};

} // namespace Qd
