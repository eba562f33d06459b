#include "gui/framework/render_pass.h"

#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/screen.h"
#include "os/gpu/gpu_device.h"

namespace GUI {

namespace {

Qd::DisplayManager* g_display = nullptr;
Qd::u32 g_clearColour = 0xFF000000u;
bool g_sceneTargetSelected = false;
sGUIRenderStats g_stats;

bool drawable() { return g_display && !g_display->lost && g_display->renderDevice() && g_display->renderContext(); }

} // namespace

void guiSetRenderDisplay(Qd::DisplayManager* display)
{
    g_display = display;
    g_sceneTargetSelected = false;
}

Qd::DisplayManager* guiRenderDisplay() { return g_display; }

void guiSetRenderClearColour(Qd::u32 argb) { g_clearColour = argb; }
Qd::u32 guiRenderClearColour() { return g_clearColour; }

bool guiClearTarget()
{
    if (!drawable() || !g_display->renderDevice()->direct())
        return false;
    Qd::RenderDevice& device = *g_display->renderDevice();
    Qd::u32 flags = Qd::kGpuClearTarget;
    if (device.hasDepthBuffer())
        flags |= Qd::kGpuClearZBuffer | Qd::kGpuClearStencil;
    device.direct()->clear(flags, g_clearColour, 1.0f, 0);
    device.invalidateStateCaches();
    return true;
}

const sGUIRenderStats& guiRenderStats() { return g_stats; }
void guiResetRenderStats() { g_stats = sGUIRenderStats(); }

void guiBeginRenderPass(Qd::u32 flags)
{
    ++g_stats.passes;
    g_stats.lastFlags = flags;
    if (!drawable())
        return;
    Qd::RenderDevice& device = *g_display->renderDevice();
    Qd::RenderContext& context = *g_display->renderContext();
    if (!(flags & kGUIPassKeepViewport)) {
        g_display->selectSceneTarget();
        g_sceneTargetSelected = g_display->sceneTargetInUse();
        context.setViewport(0, 0, g_display->width, g_display->height);
        context.applyViewport();
    }
    Qd::GpuDevice* gpu = device.direct();
    if (!gpu)
        return;
    if ((flags & kGUIPassClearDepth) && device.hasDepthBuffer())
        gpu->clear(Qd::kGpuClearZBuffer, 0, 1.0f, 0);
    if (flags & kGUIPassClearColour)
        gpu->clear(Qd::kGpuClearTarget, g_clearColour, 1.0f, 0);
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
    if (!camera || !drawable())
        return false;
    Qd::RenderContext& context = *g_display->renderContext();
    context.setCamera(*camera);
    Qd::Fp::DrawOptions options;
    options.passSelector = passSelector;
    options.opaqueFrontToBack = true;
    list.draw(context, options);
    g_stats.drawnEntries += list.entryCount();
    return true;
}

bool guiDrawScene(const cGUISceneContext& scene, Qd::u32 passSelector)
{
    ++g_stats.scenes;
    if (!scene.renderList)
        return false;
    return guiDrawList(*scene.renderList, scene.camera, passSelector);
}

void guiApplyPostProcess()
{
    if (!g_sceneTargetSelected || !drawable())
        return;
    g_sceneTargetSelected = false;
    g_display->applyPostProcess();
}

} // namespace GUI
