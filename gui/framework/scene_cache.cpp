#include "gui/framework/scene_cache.h"

#include "engine/material/effect_material.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "os/gpu/gpu_device.h"

#include <cstring>

namespace GUI {

namespace {

using Qd::u8;
using Qd::u32;
using Qd::s32;

struct Writer {
    std::vector<u8>& out;
    template <class T> void put(const T& value)
    {
        const auto* p = reinterpret_cast<const u8*>(&value);
        out.insert(out.end(), p, p + sizeof(T));
    }
};

bool describeMaterial(Writer& w, Qd::Material* m, const Qd::RenderDevice& device)
{
    w.put(m);
    if (!m)
        return true;
    auto* e = dynamic_cast<Qd::EffectMaterial*>(m);
    if (!e)
        return false;
    w.put(e->sortPriority);
    w.put(e->flags & ~Qd::EffectMaterial::kFlagParametersChanged);
    w.put(e->defaultTechnique);
    w.put(e->alphaParameter);
    w.put(e->parameters.size());
    for (const Qd::EffectMaterial::Parameter& p : e->parameters) {
        // A node's or light's parameter reads state the description does not hold.
        if (p.node || p.light)
            return false;
        w.put(p.type);
        w.put(p.value);
        w.put(p.intensity);
        w.put(p.texture);
        if (p.texture) {
            w.put(p.texture->slot);
            w.put(p.texture->slot >= 0 ? device.deviceTexture(p.texture->slot) : nullptr);
        }
    }
    return true;
}

// The geometry a renderable draws: static meshes keep theirs; a text's
// geometry is its ring copy and batches (a rewrite also moves the GUI's
// content generation). Any other kind is not vouched for.
bool describeGeometry(Writer& w, Qd::Fp::Renderable& r)
{
    if (dynamic_cast<Qd::Fp::MultiStreamStaticMesh*>(&r))
        return true;
    auto* d = dynamic_cast<Qd::SimpleDynamicRenderable*>(&r);
    if (!d)
        return false;
    w.put(d->ringIndex);
    w.put(d->drawPrevious);
    w.put(d->vertexCount);
    w.put(d->indexCount);
    w.put(d->batchCount());
    for (s32 i = 0; i < d->batchCount(); ++i) {
        const Qd::SimpleDynamicRenderable::Batch& b = d->batch(i);
        w.put(b.kind);
        w.put(b.start);
        w.put(b.count);
    }
    return true;
}

} // namespace

bool cGUISceneCache::Describe(Qd::Fp::RenderList& list, const Qd::RenderContext& context, u32 passSelector, u32 base,
                              u32 contentGeneration, std::vector<u8>& out)
{
    out.clear();
    if (list.lights.count() > 0)
        return false;
    Writer w{out};
    const Qd::RenderDevice& device = context.device();
    w.put(base);
    w.put(contentGeneration);
    w.put(passSelector);
    w.put(list.sortMode);
    w.put(list.visibilityTest);
    w.put(device.rotation);
    const Qd::GpuViewport& v = context.viewport();
    w.put(v.x);
    w.put(v.y);
    w.put(v.width);
    w.put(v.height);
    w.put(v.minZ);
    w.put(v.maxZ);
    w.put(context.view());
    w.put(context.projection());
    w.put(list.entries.count());
    for (s32 i = 0; i < list.entries.count(); ++i) {
        Qd::Fp::Space* node = list.entries[i];
        w.put(node);
        if (!node || !node->renderable())
            continue;
        if (node->changeFlags & Qd::Fp::kChangedVisibility)
            node->updateEffectiveVisibility();
        const u8 shown = node->effectiveVisible && node->enabled ? 1 : 0;
        w.put(shown);
        if (!shown)
            continue;
        Qd::Fp::Renderable& r = *node->renderable();
        w.put(&r);
        if (!describeGeometry(w, r))
            return false;
        Qd::Matrix_float world;
        w.put(r.getRenderTransform(*node, world));
        w.put(world);
        const s32 surfaces = r.getSurfaceCount();
        w.put(surfaces);
        for (s32 j = 0; j < surfaces; ++j) {
            Qd::Fp::RenderableSurface* s = r.getSurface(j);
            w.put(s);
            if (s && !describeMaterial(w, s->getMaterial(), device))
                return false;
        }
    }
    return true;
}

bool cGUISceneCache::TryCopy(Qd::RenderDevice& device, const std::vector<u8>* description)
{
    if (!description || !m_held || &device != m_device || *description != m_heldDescription)
        return false;
    Qd::GpuDevice* gpu = device.direct();
    Qd::GpuSurface* colour = gpu ? gpu->backBufferSurface(0) : nullptr;
    if (!colour || colour->width() != m_colour->width() || colour->height() != m_colour->height() ||
        colour->format() != m_colour->format()) {
        Invalidate();
        return false;
    }
    if (gpu->stretchRect(m_colour.get(), colour, false) != Qd::GpuResult::Ok) {
        // A copy the device refuses is not tried again: the scene is drawn.
        m_failed = true;
        Release();
        device.invalidateStateCaches();
        return false;
    }
    device.invalidateStateCaches();
    ++m_copies;
    return true;
}

void cGUISceneCache::Drawn(Qd::RenderDevice& device, const std::vector<u8>* description)
{
    if (!description) {
        Invalidate();
        return;
    }
    // Three frames alike in a row: the scene is at rest, and the picture of
    // this one is kept (an animation stepping every other frame is not).
    m_alike = m_previousValid && *description == m_previous ? m_alike + 1 : 0;
    if (m_alike >= kAlikeToKeep - 1 && !m_failed && Capture(device)) {
        m_heldDescription.assign(description->begin(), description->end());
        m_held = true;
    } else {
        m_held = false;
    }
    m_previous.assign(description->begin(), description->end());
    m_previousValid = true;
}

bool cGUISceneCache::EnsureSurface(Qd::RenderDevice& device, Qd::GpuSurface* colour)
{
    if (m_device != &device || !m_colour || m_colour->width() != colour->width() ||
        m_colour->height() != colour->height() || m_colour->format() != colour->format())
        Release();
    if (m_colour)
        return true;
    if (device.direct()->createRenderTargetSurface(colour->width(), colour->height(), colour->format(), 0, 0, false,
                                                   m_colour) != Qd::GpuResult::Ok) {
        Release();
        return false;
    }
    m_device = &device;
    return true;
}

bool cGUISceneCache::Capture(Qd::RenderDevice& device)
{
    Qd::GpuDevice* gpu = device.direct();
    if (!gpu || device.currentTarget())
        return false;
    Qd::GpuSurface* colour = gpu->backBufferSurface(0);
    if (!colour || !EnsureSurface(device, colour))
        return false;
    const bool ok = gpu->stretchRect(colour, m_colour.get(), false) == Qd::GpuResult::Ok;
    device.invalidateStateCaches();
    if (!ok) {
        m_failed = true;
        Release();
        return false;
    }
    ++m_captures;
    return true;
}

void cGUISceneCache::Invalidate()
{
    m_held = false;
    m_previousValid = false;
    m_alike = 0;
}

void cGUISceneCache::Release()
{
    Invalidate();
    m_colour.reset();
    m_device = nullptr;
}

void cGUISceneCache::releaseDeviceObjects(Qd::RenderDevice&) { Release(); }

} // namespace GUI
