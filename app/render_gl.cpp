/*
 * Owns the game's window and graphics device from creation to teardown and turns the steps of a
 * frame into calls on them. Creation builds the window, the display, the graphics device and the
 * display manager, then binds the cursor; teardown starts with the cursor and ends with the
 * window, since the later parts use the earlier ones. Within a frame, beginning opens a scene,
 * ending draws the cursor and closes it, and presenting hands the frame to the display manager.
 * Without a render device these frame steps skip their device calls.
 */
#include "app/render_gl.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "game/flow/flow_object.h"
#include "app/mouse_cursor.h"
#include "gui/framework/render_pass.h"
#include "os/core/debug.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "table/sound/sound_output.h"
#include <string>

namespace Qd {

namespace {

// The tests are negated so that a NaN fails the first one and gives 0. Values in between round to
// the nearest step: 0.5 * 255 + 0.5 = 128.
u32 channel(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (!(v < 1.0f))
        return 255;
    return u32(v * 255.0f + 0.5f);
}

std::unique_ptr<GpuSystem> makeGlSystem() { return gpuCreateGlSystem(); }

// Compares addresses without reading through the argument, so it can be asked about a device that
// has already been deleted.
bool stillListed(const GraphicsDevice* device)
{
    for (const GraphicsDevice* d = GraphicsDevice::first(); d; d = d->next())
        if (d == device)
            return true;
    return false;
}

// The game starts with the profile's default graphics quality, which turns
// post-processing on; the frame's switch check changes it from there.
constexpr bool kDefaultPostProcessing = true;

} // namespace

void SoundDeviceLoss::suspendForDeviceLoss() { sndSuspendEngine(); }
void SoundDeviceLoss::resumeAfterDeviceLoss() { sndResumeEngine(); }

// Either factory may be empty: the window then comes from the operating system and the graphics
// system from the GL one.
GlRenderer::GlRenderer(WindowFactory factory, SystemFactory system)
    : m_factory(std::move(factory)), m_systemFactory(std::move(system))
{
}

GlRenderer::~GlRenderer() { destroy(); }

void GlRenderer::desktopMode(s32& width, s32& height)
{
    int w = 1280;
    int h = 720;
    // With a window factory the operating system is not asked, and the desktop counts as 1280 x
    // 720.
    if (!m_factory)
        osDesktopSize(w, h);
    width = w;
    height = h;
}

bool GlRenderer::isModeSupported(s32 width, s32 height)
{
    if (m_factory)
        return width > 0 && height > 0;
    return osDisplayModeSupported(width, height);
}

// A false return with an empty m_failure means that no window was made; a failed device sets the
// text as well.
bool GlRenderer::create(s32 width, s32 height, u8 windowMode)
{
    m_failure.clear();
    WindowSettings settings;
    settings.title = "Kevala 2";
    settings.clientWidth = width;
    settings.clientHeight = height;
    // The profile's window mode: 0 an ordinary window the player can close,
    // otherwise full screen. (The menus' own way out does not exist yet, so
    // the window is never a borderless popup.)
    settings.popup = false;
    settings.largeIcon = 2048;
    OsWindowDesc desc = settings.toDesc(true);
    desc.fullscreen = windowMode != 0;
    std::unique_ptr<OsWindow> window = m_factory ? m_factory(desc) : osCreateWindow(desc);
    if (!window)
        return false;
    m_display = std::make_unique<Display>(std::move(window), this);
    m_display->raiseCursorVisibility();
    m_graphicsDevice = new GraphicsDevice;
    m_graphicsDevice->engineOwned = 1;
    m_graphicsDevice->linkDisplay(m_display.get());
    OsWindow* w = m_display->window();
    // With neither a system factory nor a GL context this block is skipped: create() still
    // succeeds, but the display manager is not set up.
    if (m_systemFactory || w->hasGlContext()) {
        GpuSystem* system = nullptr;
        if (m_systemFactory) {
            // Only a system from the factory is held in m_ownSystem; the one from
            // qdCreateDirect3D() is not released by destroy().
            m_ownSystem = m_systemFactory();
            system = m_ownSystem.get();
        } else {
            qdSetGraphicsSystemFactory(makeGlSystem);
            qdSetGraphicsExitRegistrar(qdRegisterExitCallback);
            system = qdCreateDirect3D();
        }
        DisplayManager::Hooks hooks;
        hooks.sleepMs = [](u32 ms) { appClock().sleepMs(s32(ms)); };
        hooks.desktopSize = [this](s32& w2, s32& h2) {
            desktopMode(w2, h2);
            return true;
        };
        hooks.onResize = [] {
            if (auto* flow = dynamic_cast<GameFlowObject*>(qdFlowLoader().current()))
                flow->onDisplayResized();
        };
        if (!system || !m_dm.create(*system, *m_display, width, height, 0, &m_postProcessor, &m_audio, hooks)) {
            // Set before destroy(), which leaves the text alone, so the caller can still read the
            // reason.
            m_failure = "The graphics device could not be created on the window";
            destroy();
            return false;
        }
        m_dm.setEffectOptions(kDefaultPostProcessing, false);
        // The GUI's render passes draw on this display.
        GUI::guiSetRenderDisplay(&m_dm);
    }
    m_active = true;
    appBindMouseCursor(*this);
    return true;
}

void GlRenderer::createPostProcessTargets()
{
    const AppGlobals& g = appGlobals();
    // The switches are copied before the targets are built, so the build sees the current
    // settings.
    m_dm.postProcessingEnabled = u8(g.postProcess[0]);
    m_dm.reflectionsEnabled = u8(g.postProcess[1]);
    m_dm.createPostProcessTargets();
}

void GlRenderer::destroy()
{
    // The display doubles as the mark of a created renderer, so a second call, such as the
    // destructor's after an explicit one, does nothing.
    if (!m_display)
        return;
    appReleaseMouseCursor(*this);
    if (GUI::guiRenderDisplay() == &m_dm)
        GUI::guiSetRenderDisplay(nullptr);
    // The display manager goes before the graphics system it was created on, and the display stays
    // until the graphics device has been unlinked from it.
    m_dm.destroy();
    m_postProcessor.releaseTargets();
    m_ownSystem.reset();
    // A device that has left the list counts as already gone and is not deleted a second time.
    if (m_graphicsDevice && stillListed(m_graphicsDevice)) {
        m_graphicsDevice->unlinkDisplay(m_display.get());
        delete m_graphicsDevice;
    }
    m_graphicsDevice = nullptr;
    m_display->destroyWindow();
    m_display.reset();
    m_active = false;
    m_inScene = false;
}

void GlRenderer::beginScene()
{
    ++m_scenes;
    // m_inScene is set only when the device accepted the call, so endScene() closes only a scene
    // that was really opened.
    if (RenderDevice* d = device(); d && !m_inScene && d->direct()->beginScene() == GpuResult::Ok)
        m_inScene = true;
}

void GlRenderer::endScene()
{
    // A kept picture still waiting for the back buffer goes under the cursor.
    GUI::guiPutTargetPicture();
    if (RenderDevice* d = device(); d && m_inScene) {
        // The cursor over everything the frame drew.
        appDrawMouseCursor(*this);
        d->direct()->endScene();
    }
    m_inScene = false;
}

void GlRenderer::unbindAll()
{
    ++m_unbinds;
    if (RenderDevice* d = device())
        d->unbindAll();
}

void GlRenderer::clear()
{
    ++m_clears;
    RenderDevice* d = device();
    if (!d || m_dm.lost)
        return;
    d->restoreBackBuffer();
    // Packed as ARGB from the stored RGBA order: opaque red becomes 0xFFFF0000.
    const u32 argb = channel(m_clear[3]) << 24 | channel(m_clear[0]) << 16 | channel(m_clear[1]) << 8 |
                     channel(m_clear[2]);
    u32 flags = kGpuClearTarget;
    if (d->hasDepthBuffer())
        flags |= kGpuClearZBuffer | kGpuClearStencil;
    d->direct()->clear(flags, argb, 1.0f, 0);
    // States set outside the caches since the last clear are forgotten.
    d->invalidateStateCaches();
}

void GlRenderer::present()
{
    ++m_presents;
    if (!device())
        return;
    // Comparing the state before and after the call reports a loss once, not in each frame while
    // it lasts.
    const bool wasLost = m_dm.lost != 0;
    m_dm.presentFrame();
    if (!wasLost && m_dm.lost)
        osDebugOutput("kevala2: the graphics device was lost\n");
}

void GlRenderer::setClearColour(float r, float g, float b, float a)
{
    // clear() uses these floats, while the GUI gets the same colour already packed, so both have
    // to be set together.
    m_clear[0] = r;
    m_clear[1] = g;
    m_clear[2] = b;
    m_clear[3] = a;
    GUI::guiSetRenderClearColour(channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b));
}

bool GlRenderer::readPixel(s32 x, s32 y, u8 rgba[4])
{
    RenderDevice* d = device();
    GpuImage img;
    if (!d || !d->readBackBuffer(img) || x < 0 || y < 0 || u32(x) >= img.width || u32(y) >= img.height)
        return false;
    // The packed pixel is ARGB: 0xFF102030 is returned as 0x10, 0x20, 0x30, 0xFF. On failure rgba
    // is left untouched.
    const u32 p = img.at(u32(x), u32(y));
    rgba[0] = u8(p >> 16);
    rgba[1] = u8(p >> 8);
    rgba[2] = u8(p);
    rgba[3] = u8(p >> 24);
    return true;
}

} // namespace Qd
