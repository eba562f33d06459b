#include "gui/framework/render_pass.h"

#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/render_list.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/scene_cache.h"
#include "gui/framework/screen.h"
#include "os/gpu/gpu_device.h"

namespace GUI {

namespace {

Qd::DisplayManager* g_display = nullptr;
Qd::u32 g_clearColour = 0xFF000000u;
bool g_sceneTargetSelected = false;
sGUIRenderStats g_stats;
Qd::u32 g_contentGeneration = 0;

// The back buffer as a clear of this frame left it, nothing drawn since.
struct ClearedTarget {
    bool colour = false, depth = false;
    Qd::u32 argb = 0;
    Qd::u32 frame = 0;
};
ClearedTarget g_cleared;

// The picture of the last scene at rest: one screen-size colour surface,
// made on the first scene at rest and registered with the display then.
cGUISceneCache g_sceneCache;
bool g_cacheRegistered = false;
// The frame whose scene was copied, its depth not drawn, until a depth clear.
bool g_depthMissing = false;
Qd::u32 g_depthMissingFrame = 0;
// A draw read the depth a copied scene did not leave: the picture is not used again.
bool g_cacheRefused = false;
bool g_cacheEnabled = true;
bool g_hoistEnabled = true;

bool drawable() { return g_display && !g_display->lost && g_display->renderDevice() && g_display->renderContext(); }

bool onBackBuffer() { return g_display->renderDevice()->currentTarget() == nullptr; }

void noteCleared(bool colour, bool depth, Qd::u32 argb)
{
    if (g_cleared.frame != g_display->frameNumber)
        g_cleared = ClearedTarget{false, false, 0, g_display->frameNumber};
    if (colour) {
        g_cleared.colour = true;
        g_cleared.argb = argb;
    }
    if (depth) {
        g_cleared.depth = true;
        g_depthMissing = false;
    }
}

void noteDrawn() { g_cleared = ClearedTarget(); }

// A draw over a copied scene that did not clear the depth would have been
// hidden by the scene's depth where the copy has none.
void checkDepthAfterCopy()
{
    if (!g_depthMissing || g_depthMissingFrame != g_display->frameNumber)
        return;
    g_depthMissing = false;
    if (!g_cacheRefused)
        guiLog("render passes: a draw after a copied GUI scene tests the scene's depth; the scene is drawn from now on");
    g_cacheRefused = true;
    g_sceneCache.Release();
}

// A caller's picture the back buffer is to hold under the GUI's scene.
// It is put in the frame it was noted in, or never.
struct PendingPicture {
    void (*put)(void*) = nullptr;
    void* user = nullptr;
    Qd::u32 frame = 0;
};
PendingPicture g_pending;

void putPending()
{
    if (!g_pending.put)
        return;
    const PendingPicture p = g_pending;
    g_pending = PendingPicture();
    if (g_display && p.frame == g_display->frameNumber)
        p.put(p.user);
}

bool clearedThisFrame()
{
    return g_cleared.colour && g_cleared.depth && g_cleared.frame == g_display->frameNumber && onBackBuffer();
}

} // namespace

void guiReleaseSceneCache()
{
    g_pending = PendingPicture();
    g_sceneCache.Release();
    if (g_cacheRegistered && g_display)
        g_display->removeOwner(&g_sceneCache);
    g_cacheRegistered = false;
}

void guiEnableSceneCache(bool on)
{
    g_cacheEnabled = on;
    if (!on)
        g_sceneCache.Invalidate();
}

void guiEnableOpaqueHoist(bool on) { g_hoistEnabled = on; }

void guiSetRenderDisplay(Qd::DisplayManager* display)
{
    if (display != g_display) {
        guiReleaseSceneCache();
        g_cacheRefused = false;
    }
    g_depthMissing = false;
    g_pending = PendingPicture();
    g_display = display;
    g_sceneTargetSelected = false;
    g_cleared = ClearedTarget();
}

void guiNoteSceneContentChanged() { ++g_contentGeneration; }
Qd::u32 guiSceneContentGeneration() { return g_contentGeneration; }

void guiNoteTargetCleared(Qd::u32 argb)
{
    if (drawable() && onBackBuffer())
        noteCleared(true, false, argb);
}

void guiNoteTargetPicture(Qd::u32 argb, void (*put)(void* user), void* user)
{
    g_pending = g_display ? PendingPicture{put, user, g_display->frameNumber} : PendingPicture();
    guiNoteTargetCleared(argb);
}

void guiPutTargetPicture() { putPending(); }

void guiForgetTargetPicture(void* user)
{
    if (g_pending.user == user)
        g_pending = PendingPicture();
}

Qd::DisplayManager* guiRenderDisplay() { return g_display; }

void guiSetRenderClearColour(Qd::u32 argb) { g_clearColour = argb; }
Qd::u32 guiRenderClearColour() { return g_clearColour; }

bool guiClearTarget()
{
    putPending();
    if (!drawable() || !g_display->renderDevice()->direct())
        return false;
    Qd::RenderDevice& device = *g_display->renderDevice();
    Qd::u32 flags = Qd::kGpuClearTarget;
    if (device.hasDepthBuffer())
        flags |= Qd::kGpuClearZBuffer | Qd::kGpuClearStencil;
    device.direct()->clear(flags, g_clearColour, 1.0f, 0);
    device.invalidateStateCaches();
    g_depthMissing = false;
    if (onBackBuffer())
        noteCleared(true, true, g_clearColour);
    else
        noteDrawn();
    return true;
}

bool guiClearDepth()
{
    if (!drawable() || !g_display->renderDevice()->direct() || !g_display->renderDevice()->hasDepthBuffer())
        return false;
    g_display->renderDevice()->direct()->clear(Qd::kGpuClearZBuffer, 0, 1.0f, 0);
    g_depthMissing = false;
    return true;
}

const sGUIRenderStats& guiRenderStats() { return g_stats; }
void guiResetRenderStats() { g_stats = sGUIRenderStats(); }

void guiBeginRenderPass(Qd::u32 flags)
{
    ++g_stats.passes;
    g_stats.lastFlags = flags;
    if (!(flags & kGUIPassKeepViewport) || (flags & kGUIPassClearColour))
        putPending();
    if (!drawable())
        return;
    Qd::RenderDevice& device = *g_display->renderDevice();
    Qd::RenderContext& context = *g_display->renderContext();
    if (!(flags & kGUIPassKeepViewport)) {
        g_display->selectSceneTarget();
        g_sceneTargetSelected = g_display->sceneTargetInUse();
        context.setViewport(0, 0, g_display->width, g_display->height);
        context.applyViewport();
        if (!onBackBuffer())
            noteDrawn();
    }
    Qd::GpuDevice* gpu = device.direct();
    if (!gpu)
        return;
    const bool depth = (flags & kGUIPassClearDepth) && device.hasDepthBuffer();
    if (depth) {
        gpu->clear(Qd::kGpuClearZBuffer, 0, 1.0f, 0);
        g_depthMissing = false;
    }
    if (flags & kGUIPassClearColour)
        gpu->clear(Qd::kGpuClearTarget, g_clearColour, 1.0f, 0);
    if (onBackBuffer() && (depth || (flags & kGUIPassClearColour)))
        noteCleared((flags & kGUIPassClearColour) != 0, depth || !device.hasDepthBuffer(), g_clearColour);
    // What the clears set behind the caches is forgotten.
    device.invalidateStateCaches();
}

bool guiDrawList(Qd::Fp::RenderList& list, Qd::Fp::Camera* camera, Qd::u32 passSelector)
{
    if (!camera) {
        if (list.selectedCamera)
            camera = list.selectedCamera;
        else if (list.cameras.count() > 0)
            camera = list.cameras[0];
    }
    putPending();
    if (!camera || !drawable())
        return false;
    checkDepthAfterCopy();
    Qd::RenderContext& context = *g_display->renderContext();
    context.setCamera(*camera);
    Qd::Fp::DrawOptions options;
    options.passSelector = passSelector;
    options.opaqueFrontToBack = true;
    options.hoistOpaque = g_hoistEnabled;
    list.draw(context, options);
    g_stats.drawnEntries += list.entryCount();
    g_stats.hoistedDraws += list.lastHoistedCount();
    noteDrawn();
    return true;
}

namespace {

// A scene over the cleared back buffer, its camera set: the static prefix of
// its draws from the kept picture where that is exact, the rest drawn.
bool drawKeepingPrefix(Qd::Fp::RenderList& list, Qd::u32 passSelector)
{
    checkDepthAfterCopy();
    Qd::RenderDevice& device = *g_display->renderDevice();
    Qd::RenderContext& context = *g_display->renderContext();
    Qd::Fp::DrawOptions options;
    options.passSelector = passSelector;
    options.opaqueFrontToBack = true;
    options.hoistOpaque = g_hoistEnabled;
    const Qd::s32 n = list.prepare(context, options);
    Qd::s32 split = 0;
    const cGUISceneCache::Prefix prefix =
        g_sceneCache.PlanPrefix(list, context, passSelector, g_cleared.argb, g_contentGeneration, split);
    bool prefixKept = false;
    if (prefix == cGUISceneCache::Prefix::Copy && g_sceneCache.CopyPrefix(device)) {
        ++g_stats.sceneCopies;
        ++g_stats.prefixCopies;
        prefixKept = true;
        list.drawRange(context, options, split, n);
    } else if (prefix == cGUISceneCache::Prefix::Capture) {
        list.drawRange(context, options, 0, split);
        const Qd::s32 captures = g_sceneCache.Captures();
        if (g_sceneCache.CapturePrefix(device, split)) {
            // The rest is drawn as over the copy: over the kept prefix's colour
            // and a cleared depth.
            device.direct()->clear(Qd::kGpuClearZBuffer, 0, 1.0f, 0);
            device.invalidateStateCaches();
            prefixKept = true;
        }
        if (g_sceneCache.Captures() != captures)
            ++g_stats.sceneCaptures;
        list.drawRange(context, options, split, n);
    } else {
        list.drawRange(context, options, 0, n);
    }
    g_sceneCache.EndPrefixFrame();
    g_stats.drawnEntries += list.entryCount();
    g_stats.hoistedDraws += list.lastHoistedCount();
    noteDrawn();
    if (prefixKept) {
        g_depthMissing = true;
        g_depthMissingFrame = g_display->frameNumber;
    }
    return true;
}

} // namespace

bool guiDrawScene(const cGUISceneContext& scene, Qd::u32 passSelector)
{
    ++g_stats.scenes;
    if (!scene.renderList)
        return false;
    Qd::Fp::RenderList& list = *scene.renderList;
    Qd::Fp::Camera* camera = scene.camera;
    if (!camera)
        camera = list.selectedCamera ? list.selectedCamera : list.cameras.count() > 0 ? list.cameras[0] : nullptr;
    if (!camera || !drawable() || !clearedThisFrame() || g_cacheRefused || !g_cacheEnabled)
        return guiDrawList(list, camera, passSelector);
    Qd::RenderDevice& device = *g_display->renderDevice();
    Qd::RenderContext& context = *g_display->renderContext();
    context.setCamera(*camera);
    std::vector<Qd::u8>& description = g_sceneCache.Scratch();
    const bool described = cGUISceneCache::Describe(list, context, passSelector, g_cleared.argb,
                                                    g_contentGeneration, description);
    if (described && g_sceneCache.TryCopy(device, &description)) {
        // The copy covers the whole back buffer: the picture under it is not needed.
        g_pending = PendingPicture();
        ++g_stats.sceneCopies;
        noteDrawn();
        g_depthMissing = true;
        g_depthMissingFrame = g_display->frameNumber;
        return true;
    }
    if (g_pending.put) {
        putPending();
        context.setCamera(*camera);
    }
    const bool drawn = drawKeepingPrefix(list, passSelector);
    const Qd::s32 captures = g_sceneCache.Captures();
    g_sceneCache.Drawn(device, drawn && described ? &description : nullptr);
    if (g_sceneCache.Captures() != captures)
        ++g_stats.sceneCaptures;
    if (g_sceneCache.Captures() != captures || g_sceneCache.HoldsPrefix()) {
        if (!g_cacheRegistered) {
            g_display->addOwner(&g_sceneCache);
            g_cacheRegistered = true;
        }
    }
    return drawn;
}

void guiApplyPostProcess()
{
    putPending();
    if (!g_sceneTargetSelected || !drawable())
        return;
    g_sceneTargetSelected = false;
    noteDrawn();
    g_display->applyPostProcess();
}

} // namespace GUI
