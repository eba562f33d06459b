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

// The back buffer as a clear of this frame left it, nothing drawn since.
struct ClearedTarget {
    bool colour = false, depth = false;
    Qd::u32 argb = 0;
    Qd::u32 frame = 0;
};

// A caller's picture the back buffer is to hold under the GUI's scene.
// It is put in the frame it was noted in, or never.
struct PendingPicture {
    void (*put)(void*) = nullptr;
    void* user = nullptr;
    Qd::u32 frame = 0;
};

// What the passes keep from call to call, as a process starts with it.
struct PassValues {
    Qd::DisplayManager* display = nullptr;
    Qd::u32 clearColour = 0xFF000000u;
    bool sceneTargetSelected = false;
    sGUIRenderStats stats;
    Qd::u32 contentGeneration = 0;
    ClearedTarget cleared;
    PendingPicture pending;
    // The scene cache is registered with the display.
    bool cacheRegistered = false;
    // The frame whose scene was copied, its depth not drawn, until a depth clear.
    bool depthMissing = false;
    Qd::u32 depthMissingFrame = 0;
    // A draw read the depth a copied scene did not leave: the picture is not used again.
    bool cacheRefused = false;
    bool cacheEnabled = true;
    bool hoistEnabled = true;
};

// The passes' one object: the values, and the picture of the last scene at
// rest (one screen-size colour surface, made on the first scene at rest and
// registered with the display then), which a reset releases.
struct RenderPasses : PassValues {
    cGUISceneCache sceneCache;
};
RenderPasses g_rp;

bool drawable()
{
    const Qd::DisplayManager* d = g_rp.display;
    return d && !d->lost && d->renderDevice() && d->renderContext();
}

bool onBackBuffer() { return g_rp.display->renderDevice()->currentTarget() == nullptr; }

void noteCleared(bool colour, bool depth, Qd::u32 argb)
{
    if (g_rp.cleared.frame != g_rp.display->frameNumber)
        g_rp.cleared = ClearedTarget{false, false, 0, g_rp.display->frameNumber};
    if (colour) {
        g_rp.cleared.colour = true;
        g_rp.cleared.argb = argb;
    }
    if (depth) {
        g_rp.cleared.depth = true;
        g_rp.depthMissing = false;
    }
}

void noteDrawn() { g_rp.cleared = ClearedTarget(); }

// A draw over a copied scene that did not clear the depth would have been
// hidden by the scene's depth where the copy has none.
void checkDepthAfterCopy()
{
    if (!g_rp.depthMissing || g_rp.depthMissingFrame != g_rp.display->frameNumber)
        return;
    g_rp.depthMissing = false;
    if (!g_rp.cacheRefused)
        guiLog("render passes: a draw after a copied GUI scene tests the scene's depth; the scene is drawn from now on");
    g_rp.cacheRefused = true;
    g_rp.sceneCache.Release();
}


void putPending()
{
    if (!g_rp.pending.put)
        return;
    const PendingPicture p = g_rp.pending;
    g_rp.pending = PendingPicture();
    if (g_rp.display && p.frame == g_rp.display->frameNumber)
        p.put(p.user);
}

bool clearedThisFrame()
{
    const ClearedTarget& c = g_rp.cleared;
    return c.colour && c.depth && c.frame == g_rp.display->frameNumber && onBackBuffer();
}

} // namespace

void guiReleaseSceneCache()
{
    g_rp.pending = PendingPicture();
    g_rp.sceneCache.Release();
    if (g_rp.cacheRegistered && g_rp.display)
        g_rp.display->removeOwner(&g_rp.sceneCache);
    g_rp.cacheRegistered = false;
}

void guiResetRenderPasses()
{
    guiReleaseSceneCache();
    Qd::DisplayManager* display = g_rp.display;
    static_cast<PassValues&>(g_rp) = PassValues();
    g_rp.display = display;
}

void guiEnableSceneCache(bool on)
{
    g_rp.cacheEnabled = on;
    if (!on)
        g_rp.sceneCache.Invalidate();
}

void guiEnableOpaqueHoist(bool on) { g_rp.hoistEnabled = on; }

void guiSetRenderDisplay(Qd::DisplayManager* display)
{
    if (display != g_rp.display) {
        guiReleaseSceneCache();
        g_rp.cacheRefused = false;
    }
    g_rp.depthMissing = false;
    g_rp.pending = PendingPicture();
    g_rp.display = display;
    g_rp.sceneTargetSelected = false;
    g_rp.cleared = ClearedTarget();
}

void guiNoteSceneContentChanged() { ++g_rp.contentGeneration; }
Qd::u32 guiSceneContentGeneration() { return g_rp.contentGeneration; }

void guiNoteTargetCleared(Qd::u32 argb)
{
    if (drawable() && onBackBuffer())
        noteCleared(true, false, argb);
}

void guiNoteTargetPicture(Qd::u32 argb, void (*put)(void* user), void* user)
{
    g_rp.pending = g_rp.display ? PendingPicture{put, user, g_rp.display->frameNumber} : PendingPicture();
    guiNoteTargetCleared(argb);
}

void guiPutTargetPicture() { putPending(); }

void guiForgetTargetPicture(void* user)
{
    if (g_rp.pending.user == user)
        g_rp.pending = PendingPicture();
}

Qd::DisplayManager* guiRenderDisplay() { return g_rp.display; }

void guiSetRenderClearColour(Qd::u32 argb) { g_rp.clearColour = argb; }
Qd::u32 guiRenderClearColour() { return g_rp.clearColour; }

bool guiClearTarget()
{
    putPending();
    if (!drawable() || !g_rp.display->renderDevice()->direct())
        return false;
    Qd::RenderDevice& device = *g_rp.display->renderDevice();
    Qd::u32 flags = Qd::kGpuClearTarget;
    if (device.hasDepthBuffer())
        flags |= Qd::kGpuClearZBuffer | Qd::kGpuClearStencil;
    device.direct()->clear(flags, g_rp.clearColour, 1.0f, 0);
    device.invalidateStateCaches();
    g_rp.depthMissing = false;
    if (onBackBuffer())
        noteCleared(true, true, g_rp.clearColour);
    else
        noteDrawn();
    return true;
}

bool guiClearDepth()
{
    if (!drawable() || !g_rp.display->renderDevice()->direct() || !g_rp.display->renderDevice()->hasDepthBuffer())
        return false;
    g_rp.display->renderDevice()->direct()->clear(Qd::kGpuClearZBuffer, 0, 1.0f, 0);
    g_rp.depthMissing = false;
    return true;
}

const sGUIRenderStats& guiRenderStats() { return g_rp.stats; }
void guiResetRenderStats() { g_rp.stats = sGUIRenderStats(); }

void guiBeginRenderPass(Qd::u32 flags)
{
    ++g_rp.stats.passes;
    g_rp.stats.lastFlags = flags;
    if (!(flags & kGUIPassKeepViewport) || (flags & kGUIPassClearColour))
        putPending();
    if (!drawable())
        return;
    Qd::RenderDevice& device = *g_rp.display->renderDevice();
    Qd::RenderContext& context = *g_rp.display->renderContext();
    if (!(flags & kGUIPassKeepViewport)) {
        g_rp.display->selectSceneTarget();
        g_rp.sceneTargetSelected = g_rp.display->sceneTargetInUse();
        context.setViewport(0, 0, g_rp.display->width, g_rp.display->height);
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
        g_rp.depthMissing = false;
    }
    if (flags & kGUIPassClearColour)
        gpu->clear(Qd::kGpuClearTarget, g_rp.clearColour, 1.0f, 0);
    if (onBackBuffer() && (depth || (flags & kGUIPassClearColour)))
        noteCleared((flags & kGUIPassClearColour) != 0, depth || !device.hasDepthBuffer(), g_rp.clearColour);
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
    Qd::RenderContext& context = *g_rp.display->renderContext();
    context.setCamera(*camera);
    Qd::Fp::DrawOptions options;
    options.passSelector = passSelector;
    options.opaqueFrontToBack = true;
    options.hoistOpaque = g_rp.hoistEnabled;
    list.draw(context, options);
    g_rp.stats.drawnEntries += list.entryCount();
    g_rp.stats.hoistedDraws += list.lastHoistedCount();
    noteDrawn();
    return true;
}

namespace {

// A scene over the cleared back buffer, its camera set: the static prefix of
// its draws from the kept picture where that is exact, the rest drawn.
bool drawKeepingPrefix(Qd::Fp::RenderList& list, Qd::u32 passSelector)
{
    checkDepthAfterCopy();
    Qd::RenderDevice& device = *g_rp.display->renderDevice();
    Qd::RenderContext& context = *g_rp.display->renderContext();
    Qd::Fp::DrawOptions options;
    options.passSelector = passSelector;
    options.opaqueFrontToBack = true;
    options.hoistOpaque = g_rp.hoistEnabled;
    const Qd::s32 n = list.prepare(context, options);
    Qd::s32 split = 0;
    const cGUISceneCache::Prefix prefix =
        g_rp.sceneCache.PlanPrefix(list, context, passSelector, g_rp.cleared.argb, g_rp.contentGeneration, split);
    bool prefixKept = false;
    if (prefix == cGUISceneCache::Prefix::Copy && g_rp.sceneCache.CopyPrefix(device)) {
        ++g_rp.stats.sceneCopies;
        ++g_rp.stats.prefixCopies;
        prefixKept = true;
        list.drawRange(context, options, split, n);
    } else if (prefix == cGUISceneCache::Prefix::Capture) {
        list.drawRange(context, options, 0, split);
        const Qd::s32 captures = g_rp.sceneCache.Captures();
        if (g_rp.sceneCache.CapturePrefix(device, split)) {
            // The rest is drawn as over the copy: over the kept prefix's colour
            // and a cleared depth.
            device.direct()->clear(Qd::kGpuClearZBuffer, 0, 1.0f, 0);
            device.invalidateStateCaches();
            prefixKept = true;
        }
        if (g_rp.sceneCache.Captures() != captures)
            ++g_rp.stats.sceneCaptures;
        list.drawRange(context, options, split, n);
    } else {
        list.drawRange(context, options, 0, n);
    }
    g_rp.sceneCache.EndPrefixFrame();
    g_rp.stats.drawnEntries += list.entryCount();
    g_rp.stats.hoistedDraws += list.lastHoistedCount();
    noteDrawn();
    if (prefixKept) {
        g_rp.depthMissing = true;
        g_rp.depthMissingFrame = g_rp.display->frameNumber;
    }
    return true;
}

} // namespace

bool guiDrawScene(const cGUISceneContext& scene, Qd::u32 passSelector)
{
    ++g_rp.stats.scenes;
    if (!scene.renderList)
        return false;
    Qd::Fp::RenderList& list = *scene.renderList;
    Qd::Fp::Camera* camera = scene.camera;
    if (!camera)
        camera = list.selectedCamera ? list.selectedCamera : list.cameras.count() > 0 ? list.cameras[0] : nullptr;
    if (!camera || !drawable() || !clearedThisFrame() || g_rp.cacheRefused || !g_rp.cacheEnabled)
        return guiDrawList(list, camera, passSelector);
    Qd::RenderDevice& device = *g_rp.display->renderDevice();
    Qd::RenderContext& context = *g_rp.display->renderContext();
    context.setCamera(*camera);
    std::vector<Qd::u8>& description = g_rp.sceneCache.Scratch();
    const bool described = cGUISceneCache::Describe(list, context, passSelector, g_rp.cleared.argb,
                                                    g_rp.contentGeneration, description);
    if (described && g_rp.sceneCache.TryCopy(device, &description)) {
        // The copy covers the whole back buffer: the picture under it is not needed.
        g_rp.pending = PendingPicture();
        ++g_rp.stats.sceneCopies;
        noteDrawn();
        g_rp.depthMissing = true;
        g_rp.depthMissingFrame = g_rp.display->frameNumber;
        return true;
    }
    if (g_rp.pending.put) {
        putPending();
        context.setCamera(*camera);
    }
    const bool drawn = drawKeepingPrefix(list, passSelector);
    const Qd::s32 captures = g_rp.sceneCache.Captures();
    g_rp.sceneCache.Drawn(device, drawn && described ? &description : nullptr);
    if (g_rp.sceneCache.Captures() != captures)
        ++g_rp.stats.sceneCaptures;
    if (g_rp.sceneCache.Captures() != captures || g_rp.sceneCache.HoldsPrefix()) {
        if (!g_rp.cacheRegistered) {
            g_rp.display->addOwner(&g_rp.sceneCache);
            g_rp.cacheRegistered = true;
        }
    }
    return drawn;
}

void guiApplyPostProcess()
{
    putPending();
    if (!g_rp.sceneTargetSelected || !drawable())
        return;
    g_rp.sceneTargetSelected = false;
    noteDrawn();
    g_rp.display->applyPostProcess();
}

} // namespace GUI
