/*
 * Keeps a device, its context and two optional off-screen targets in step with the display's size
 * and options. In a frame, selectSceneTarget picks where drawing goes, applyPostProcess brings the
 * scene target to the back buffer, and presentFrame shows it or polls a lost device. Size,
 * fullscreen and multisample changes go through resizeBackBuffer, which like the lost-device path
 * puts the device call between releaseAll and createAll. m_released lets a failed attempt be
 * repeated without releasing twice.
 */
#include "engine/render/display_manager.h"

#include "os/core/clock.h"
#include "os/window/window.h"
#include <algorithm>

namespace Qd {

DisplayManager::~DisplayManager() { destroy(); }

bool DisplayManager::create(GpuSystem& system, Display& display, s32 w, s32 h, s32 multisample,
                            DisplayPostProcessor* postProcessor, DisplayAudio* audio, Hooks h2)
{
    // Must run before the effect flags below are cleared, since releasePostProcessTargets reads
    // them to decide what to delete.
    destroy();
    guiFactor = 1.0f;
    width = w;
    height = h;
    multisampleKind = multisample;
    fullscreen = 1;
    hooks = std::move(h2);
    m_postProcessor = postProcessor;
    m_audio = audio;
    m_display = &display;
    // Until m_device is set, a resize event only records the new size, as onResize checks for a
    // device.
    display.setEventHandler(this);
    ready = 1;
    lost = 0;
    sceneSuppressCount = 0;
    cameraOffsetEnabled = 0;
    postProcessingEnabled = 0;
    reflectionsEnabled = 0;
    RenderDeviceSettings settings;
    settings.presentationInterval = 1;
    settings.fullscreen = 0; // the window is a desktop-sized pop-up
    m_device = std::make_unique<RenderDevice>(system, display, settings);
    if (!m_device->valid()) {
        destroy();
        return false;
    }
    m_context = std::make_unique<RenderContext>(*m_device);
    createPostProcessTargets();
    return true;
}

void DisplayManager::destroy()
{
    // Targets and bindings go while the device still exists, and the context goes before the
    // device it was built on.
    if (m_device) {
        releasePostProcessTargets();
        m_device->unbindAll();
    }
    m_context.reset();
    m_device.reset();
    if (m_display && m_display->eventHandler() == this)
        m_display->setEventHandler(nullptr);
    m_display = nullptr;
    ready = 0;
    lost = 0;
}

void DisplayManager::addOwner(DeviceObjectOwner* owner)
{
    if (owner && std::find(m_owners.begin(), m_owners.end(), owner) == m_owners.end())
        m_owners.push_back(owner);
}

void DisplayManager::removeOwner(DeviceObjectOwner* owner)
{
    m_owners.erase(std::remove(m_owners.begin(), m_owners.end(), owner), m_owners.end());
}

void DisplayManager::releaseAll()
{
    if (m_released)
        return;
    for (DeviceObjectOwner* o : m_owners)
        o->releaseDeviceObjects(*m_device);
    releasePostProcessTargets();
    m_released = true;
}

void DisplayManager::createAll()
{
    createPostProcessTargets();
    for (DeviceObjectOwner* o : m_owners)
        o->createDeviceObjects(*m_device);
    m_released = false;
}

void DisplayManager::createPostProcessTargets()
{
    if (!m_device)
        return;
    // The reflection target has half the size each way, a quarter of the pixels: 1920 x 1080 gives
    // 960 x 540. An odd size rounds down.
    if (reflectionsEnabled) {
        RenderTargetDesc d;
        d.width = width / 2;
        d.height = height / 2;
        d.colourFormat = kPixelFormatB8G8R8A8;
        d.depthFormat = kPixelFormatDepth24X8;
        m_reflectionTarget = qdCreateRenderTarget(*m_device, d);
    }
    if (postProcessingEnabled) {
        RenderTargetDesc d;
        d.width = width;
        d.height = height;
        d.multisampleKind = multisampleKind;
        d.colourFormat = kPixelFormatB8G8R8A8;
        d.depthFormat = kPixelFormatDepth24X8;
        m_sceneTarget = qdCreateRenderTarget(*m_device, d);
        if (m_postProcessor) {
            m_postProcessor->setUp(0, *m_device, width, height, 8, 0, 0);
            m_postProcessor->setGlowAmount(0.0f);
            m_postProcessor->setGlowBlurRadius(3.0f);
        }
    }
}

void DisplayManager::releasePostProcessTargets()
{
    if (!m_device)
        return;
    if (reflectionsEnabled && m_reflectionTarget)
        m_device->deleteRenderTarget(m_reflectionTarget);
    if (postProcessingEnabled && m_sceneTarget) {
        m_device->deleteRenderTarget(m_sceneTarget);
        if (m_postProcessor)
            m_postProcessor->releaseTargets();
    }
}

void DisplayManager::selectSceneTarget()
{
    if (!m_device)
        return;
    if (sceneTargetInUse())
        m_device->setRenderTarget(m_sceneTarget.get());
    else
        m_device->restoreBackBuffer();
    // Negating and masking gives the opposite turn within 0 to 3: orientation 1 becomes 3, while 0
    // and 2 stay as they are.
    m_device->rotation = (-hooks.orientation) & 3;
}

void DisplayManager::applyPostProcess()
{
    if (!sceneTargetInUse() || !m_device)
        return;
    GpuTexture* scene = m_sceneTarget->colourTexture();
    if (m_postProcessor)
        m_postProcessor->prepareGlow(*m_context, scene);
    m_device->restoreBackBuffer();
    if (m_postProcessor)
        m_postProcessor->composite(*m_context, scene, m_sceneTarget->width(), m_sceneTarget->height());
}

void DisplayManager::presentFrame()
{
    if (!m_device)
        return;
    ++frameNumber;
    if (!lost && m_device->present())
        return;
    // Taken before lost is set below, so it is false on the call that first sees the failure and
    // true on later polls.
    const bool pollAgain = lost != 0;
    if (!lost && m_audio)
        m_audio->suspendForDeviceLoss();
    // With ready at 0, onResize only stores sizes and does not resize the device in the middle of
    // the recovery.
    ready = 0;
    lost = 1;
    if (hooks.sleepMs)
        hooks.sleepMs(kLostPollMs);
    else
        osSleepMs(kLostPollMs);
    // A present that failed inside the driver leaves a device that reports
    // itself usable: waiting for "not reset" would keep the frame dark for
    // ever, so from the second poll on such a device is reset as well.
    const GpuResult level = m_device->direct()->testCooperativeLevel();
    // Any other result, such as a device that is still lost, waits for the next frame's poll.
    if (level != GpuResult::DeviceNotReset && !(level == GpuResult::Ok && pollAgain))
        return;
    s32 desktopW = 0, desktopH = 0;
    int dw = 0, dh = 0;
    if (hooks.desktopSize ? hooks.desktopSize(desktopW, desktopH) : osDesktopSize(dw, dh)) {
        if (!hooks.desktopSize) {
            desktopW = dw;
            desktopH = dh;
        }
    }
    releaseAll();
    s32 cw = m_display->clientWidth();
    s32 ch = m_display->clientHeight();
    // The back buffer keeps the desktop's orientation.
    if (desktopW > 0 && desktopH > 0 && ((desktopW > desktopH) != (cw > ch)) && cw != ch) {
        // A 1920 x 1080 desktop with a 600 x 800 client compares true with false, so the client
        // becomes 800 x 600. A square client has nothing to swap.
        std::swap(cw, ch);
        m_display->setClientSize(cw, ch);
    }
    GpuPresentParameters p = m_device->presentParameters();
    p.backBufferWidth = u32(cw);
    p.backBufferHeight = u32(ch);
    // On failure lost stays 1 and the owners stay released, so the next frame polls and tries
    // again.
    if (!m_device->reset(p))
        return;
    // createAll sizes the targets from width and height, so the size the device settled on is read
    // back first.
    width = s32(m_device->presentParameters().backBufferWidth);
    height = s32(m_device->presentParameters().backBufferHeight);
    createAll();
    ready = 1;
    lost = 0;
    if (m_audio)
        m_audio->resumeAfterDeviceLoss();
}

bool DisplayManager::resizeBackBuffer(s32 w, s32 h)
{
    if (!m_device)
        return false;
    releaseAll();
    const bool ok = m_device->resize(u32(w), u32(h), fullscreen != 0);
    // Stored before createAll, which sizes the targets from them.
    width = w;
    height = h;
    if (ok) {
        createAll();
        if (hooks.onResize)
            hooks.onResize();
    }
    return ok;
}

bool DisplayManager::setSize(s32 w, s32 h)
{
    if (w == width && h == height)
        return true;
    if (m_display)
        m_display->setClientSize(w, h);
    return resizeBackBuffer(w, h);
}

bool DisplayManager::setFullscreen(bool on)
{
    if (u8(on) == fullscreen)
        return true;
    const u8 old = fullscreen;
    // resizeBackBuffer reads the member, so it is changed first and put back if the resize fails.
    fullscreen = u8(on);
    if (resizeBackBuffer(width, height))
        return true;
    fullscreen = old;
    return false;
}

bool DisplayManager::setMultisampleKind(s32 kind)
{
    if (kind == multisampleKind)
        return true;
    const s32 old = multisampleKind;
    // createPostProcessTargets gives this to the scene target, so it has to be set before the
    // resize re-creates it.
    multisampleKind = kind;
    if (resizeBackBuffer(width, height))
        return true;
    multisampleKind = old;
    return false;
}

void DisplayManager::setPostProcessing(bool on) { setEffectOptions(on, reflectionsEnabled != 0); }
void DisplayManager::setReflections(bool on) { setEffectOptions(postProcessingEnabled != 0, on); }

void DisplayManager::setEffectOptions(bool postProcessing, bool reflections)
{
    if (u8(postProcessing) == postProcessingEnabled && u8(reflections) == reflectionsEnabled)
        return;
    // The old targets go while the flags still describe them; with the new flags set first, a
    // target being switched off would be passed over and kept.
    releasePostProcessTargets();
    postProcessingEnabled = u8(postProcessing);
    reflectionsEnabled = u8(reflections);
    createPostProcessTargets();
}

void DisplayManager::onResize(Display*, s32 w, s32 h)
{
    if (ready && m_device)
        resizeBackBuffer(w, h);
    else {
        width = w;
        height = h;
    }
}

} // namespace Qd
