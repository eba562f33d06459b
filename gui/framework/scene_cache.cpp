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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace GUI {

namespace {

using Qd::u8;
using Qd::u32;
using Qd::s32;

// Writes values' bytes from the start of a buffer kept from frame to frame,
// over what it held: the buffer grows by doubling and is cut to the written
// length when the writer ends, so a frame at rest writes its description
// without reallocating or clearing the bytes it then overwrites.
class Writer {
public:
    explicit Writer(std::vector<u8>& out) : m_out(out), m_size(0) {}
    ~Writer() { m_out.resize(m_size); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    template <class T> void put(const T& value)
    {
        if (m_out.size() - m_size < sizeof(T))
            m_out.resize(std::max<size_t>(m_out.size() * 2, m_size + sizeof(T) + 256));
        std::memcpy(m_out.data() + m_size, &value, sizeof(T));
        m_size += sizeof(T);
    }
    size_t size() const { return m_size; }
    // Drops what was written past `size`.
    void cut(size_t size) { m_size = std::min(m_size, size); }

private:
    std::vector<u8>& m_out;
    size_t m_size;
};

// dynamic_cast with a first look at the exact type: most objects are of the
// class asked for itself, and comparing the type is cheaper than the cast
// (the answer is the cast's either way).
template <class T, class U> T* castTo(U* p)
{
    if (!p)
        return nullptr;
    if (typeid(*p) == typeid(T))
        return static_cast<T*>(p);
    return dynamic_cast<T*>(p);
}

// What every draw of a frame reads: the cache's generations, the pass, the
// list's sorting, the device's rotation, the viewport and the camera.
void describeFrame(Writer& w, const Qd::Fp::RenderList& list, const Qd::RenderContext& context, u32 passSelector,
                   u32 base, u32 contentGeneration)
{
    w.put(base);
    w.put(contentGeneration);
    w.put(passSelector);
    w.put(list.sortMode);
    w.put(list.visibilityTest);
    w.put(context.device().rotation);
    const Qd::GpuViewport& v = context.viewport();
    w.put(v.x);
    w.put(v.y);
    w.put(v.width);
    w.put(v.height);
    w.put(v.minZ);
    w.put(v.maxZ);
    w.put(context.view());
    w.put(context.projection());
}

bool describeMaterial(Writer& w, Qd::Material* m, const Qd::RenderDevice& device)
{
    w.put(m);
    if (!m)
        return true;
    auto* e = castTo<Qd::EffectMaterial>(m);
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
// geometry is its ring copy, the count of copies written and its batches. Any other kind is not vouched for.
bool describeGeometry(Writer& w, Qd::Fp::Renderable& r)
{
    // A text's own class first: it is no mesh, and the mesh's failing cast
    // would walk its class tree each frame.
    const bool text = typeid(r) == typeid(Qd::SimpleDynamicRenderable);
    if (!text && castTo<Qd::Fp::MultiStreamStaticMesh>(&r))
        return true;
    auto* d = text ? static_cast<Qd::SimpleDynamicRenderable*>(&r) : castTo<Qd::SimpleDynamicRenderable>(&r);
    if (!d)
        return false;
    w.put(d->ringIndex);
    w.put(d->writes);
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
    if (list.lights.count() > 0) {
        out.clear();
        return false;
    }
    Writer w(out);
    const Qd::RenderDevice& device = context.device();
    describeFrame(w, list, context, passSelector, base, contentGeneration);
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

// ---- The kept prefix.

namespace {

// A placement that keeps the renderable's z 0 plane facing the camera, at one
// depth: no turn into z, no projective part.
bool facesCamera(const Qd::Matrix_float& m)
{
    return m.m[0][2] == 0.0f && m.m[1][2] == 0.0f && m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f &&
           m.m[3][3] == 1.0f && std::isfinite(m.m[3][2]);
}

// Every vertex of the surface at z 0 in its renderable's space, and its
// extent in x and y where known (bounded).
bool planarSurface(Qd::Fp::Renderable& r, Qd::Fp::RenderableSurface* s, std::vector<Qd::Point3_float>& scratch,
                   bool& bounded, float extent[4])
{
    bounded = false;
    if (auto* d = dynamic_cast<Qd::SimpleDynamicRenderable*>(&r)) {
        const s32 copy = d->drawnCopy();
        if (d->planar && copy >= 0 && copy < Qd::SimpleDynamicRenderable::kRingSize && d->copyExtentKnown[copy]) {
            std::memcpy(extent, d->copyExtent[copy], sizeof(float) * 4);
            bounded = std::isfinite(extent[0]) && std::isfinite(extent[1]) && std::isfinite(extent[2]) &&
                      std::isfinite(extent[3]);
        }
        return d->planar != 0;
    }
    auto* ms = dynamic_cast<Qd::Fp::MultiStreamStaticMeshSurface*>(s);
    if (!ms)
        return false;
    ms->gatherVertexPositions(scratch);
    if (scratch.empty())
        return false;
    extent[0] = extent[2] = scratch[0].x;
    extent[1] = extent[3] = scratch[0].y;
    for (const Qd::Point3_float& p : scratch) {
        if (p.z != 0.0f || !std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        extent[0] = std::min(extent[0], p.x);
        extent[1] = std::min(extent[1], p.y);
        extent[2] = std::max(extent[2], p.x);
        extent[3] = std::max(extent[3], p.y);
    }
    bounded = true;
    return true;
}

// The material's passes test depth as the list draws (less or equal, or not
// at all) and leave the stencil alone: a later draw then passes the test
// against a kept one exactly where it is as near or nearer.
bool plainDepth(Qd::Material* m)
{
    auto* e = dynamic_cast<Qd::EffectMaterial*>(m);
    if (!e)
        return false;
    auto plain = [](const std::vector<Qd::StatePair>& states) {
        for (const Qd::StatePair& st : states) {
            if (st.id == Qd::GpuRs::ZFunc && st.value != Qd::GpuCmp::LessEqual && st.value != Qd::GpuCmp::Always)
                return false;
            if ((st.id == Qd::GpuRs::StencilEnable || st.id == Qd::GpuRs::TwoSidedStencilMode) && st.value != 0)
                return false;
        }
        return true;
    };
    for (const Qd::EffectMaterial::Technique& t : e->techniques)
        for (const Qd::EffectMaterial::Pass& pass : t.passes)
            if (!plain(pass.renderStates) || !plain(pass.derivedRenderStates))
                return false;
    return true;
}

} // namespace

bool cGUISceneCache::Draws::sameHeader(const Draws& o) const
{
    return valid && o.valid && header == o.header &&
           std::memcmp(bytes.data(), o.bytes.data(), static_cast<size_t>(header)) == 0;
}

bool cGUISceneCache::Draws::sameDraw(const Draws& o, s32 i) const
{
    if (i >= count() || i >= o.count())
        return false;
    const s32 begin = i == 0 ? header : ends[static_cast<size_t>(i - 1)];
    const s32 end = ends[static_cast<size_t>(i)];
    const s32 obegin = i == 0 ? o.header : o.ends[static_cast<size_t>(i - 1)];
    const s32 oend = o.ends[static_cast<size_t>(i)];
    // A draw the description cannot vouch for has an empty chunk: never the same.
    return end > begin && end - begin == oend - obegin &&
           std::memcmp(bytes.data() + begin, o.bytes.data() + obegin, static_cast<size_t>(end - begin)) == 0;
}

bool cGUISceneCache::DescribeDraws(Qd::Fp::RenderList& list, const Qd::RenderContext& context, u32 passSelector,
                                   u32 base, u32 contentGeneration, Draws& out)
{
    out.ends.clear();
    out.depth.clear();
    out.valid = false;
    const Qd::Matrix_float& p = context.projection();
    // No lights, and a projection whose depth reads only the view z.
    if (list.lights.count() > 0 || p.m[0][2] != 0.0f || p.m[1][2] != 0.0f || p.m[0][3] != 0.0f ||
        p.m[1][3] != 0.0f) {
        out.bytes.clear();
        return false;
    }
    Writer w(out.bytes);
    const Qd::RenderDevice& device = context.device();
    describeFrame(w, list, context, passSelector, base, contentGeneration);
    out.header = static_cast<s32>(w.size());
    for (s32 i = 0; i < list.records.count(); ++i) {
        const Qd::Fp::DrawRecord& rec = list.records[i];
        Qd::Fp::Space* node = list.entries[rec.entry];
        Qd::Fp::Renderable& r = *node->renderable();
        const Qd::Fp::RenderTransforms& t = list.entryMatrices[rec.entry];
        const size_t begin = w.size();
        w.put(node);
        w.put(&r);
        w.put(rec.surface);
        w.put(list.entryFlags[rec.entry]);
        w.put(t.world);
        const bool vouched = describeGeometry(w, r) && describeMaterial(w, rec.surface->getMaterial(), device);
        if (!vouched)
            w.cut(begin);
        out.ends.push_back(static_cast<s32>(w.size()));
        DrawDepth d;
        float extent[4] = {0, 0, 0, 0};
        d.flat = vouched && plainDepth(rec.surface->getMaterial()) && facesCamera(t.worldView) && planarSurface(r, rec.surface, m_positions, d.bounded, extent);
        if (d.flat) {
            const Qd::Matrix_float& m = t.worldView;
            const double z = m.m[3][2];
            const double clipW = z * p.m[2][3] + p.m[3][3];
            d.viewZ = m.m[3][2];
            d.depth = clipW > 0.0 ? (z * p.m[2][2] + p.m[3][2]) / clipW : 0.0;
            d.flat = clipW > 0.0 && std::isfinite(d.depth);
            // The extent's corners on the screen (all at one depth, one w).
            for (int c = 0; c < 4 && d.flat && d.bounded; ++c) {
                const double x = extent[(c & 1) ? 2 : 0], y = extent[(c & 2) ? 3 : 1];
                const double vx = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
                const double vy = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
                const double sx = (vx * p.m[0][0] + vy * p.m[1][0] + z * p.m[2][0] + p.m[3][0]) / clipW;
                const double sy = (vx * p.m[0][1] + vy * p.m[1][1] + z * p.m[2][1] + p.m[3][1]) / clipW;
                if (!std::isfinite(sx) || !std::isfinite(sy))
                    d.bounded = false;
                d.screen[0] = c == 0 ? sx : std::min(d.screen[0], sx);
                d.screen[1] = c == 0 ? sy : std::min(d.screen[1], sy);
                d.screen[2] = c == 0 ? sx : std::max(d.screen[2], sx);
                d.screen[3] = c == 0 ? sy : std::max(d.screen[3], sy);
            }
        }
        out.depth.push_back(d);
    }
    out.valid = true;
    return true;
}

bool cGUISceneCache::DepthAllows(s32 split) const
{
    // Far enough apart that the device's rounding of either depth cannot
    // swap them; the same placement gives the same depth bit for bit.
    constexpr double kApart = 4e-6;
    // Screen extents this far apart (in the unit square's halves, a few
    // pixels) share no pixel.
    constexpr double kBeside = 0.01;
    const s32 n = m_draws.count();
    for (s32 i = 0; i < n; ++i)
        if (!m_draws.depth[static_cast<size_t>(i)].flat)
            return false;
    for (s32 j = split; j < n; ++j) {
        const DrawDepth& later = m_draws.depth[static_cast<size_t>(j)];
        for (s32 i = 0; i < split; ++i) {
            const DrawDepth& kept = m_draws.depth[static_cast<size_t>(i)];
            if (later.bounded && kept.bounded &&
                (later.screen[0] > kept.screen[2] + kBeside || kept.screen[0] > later.screen[2] + kBeside ||
                 later.screen[1] > kept.screen[3] + kBeside || kept.screen[1] > later.screen[3] + kBeside))
                continue;
            if (later.viewZ != kept.viewZ && !(later.depth <= kept.depth - kApart))
                return false;
        }
    }
    return true;
}

bool cGUISceneCache::MatchesKept() const
{
    if (!m_prefixHeld || !m_kept.sameHeader(m_draws) || m_keptCount >= m_draws.count())
        return false;
    for (s32 i = 0; i < m_keptCount; ++i)
        if (!m_draws.sameDraw(m_kept, i))
            return false;
    return true;
}

cGUISceneCache::Prefix cGUISceneCache::PlanPrefix(Qd::Fp::RenderList& list, Qd::RenderContext& context,
                                                  u32 passSelector, u32 base, u32 contentGeneration, s32& split)
{
    split = 0;
    if (m_failed || !DescribeDraws(list, context, passSelector, base, contentGeneration, m_draws)) {
        m_stableFrames = 0;
        m_stablePrefix = 0;
        return Prefix::None;
    }
    const s32 n = m_draws.count();
    s32 alike = 0;
    if (m_draws.sameHeader(m_lastDraws))
        while (alike < n && m_draws.sameDraw(m_lastDraws, alike))
            ++alike;
    m_stableFrames = alike > 0 && alike == m_stablePrefix ? m_stableFrames + 1 : 0;
    m_stablePrefix = alike;
    const bool held = MatchesKept() && &context.device() == m_device;
    // A prefix alike for three frames is kept (again, when it grew or the
    // held one no longer matches); a whole scene alike is the whole
    // picture's, a prefix that could not be exact is not kept.
    if (m_stableFrames >= kAlikeToKeep - 1 && alike < n && (!held || alike > m_keptCount) && DepthAllows(alike) &&
        list.splitKeepsOrder(context, passSelector, alike)) {
        split = alike;
        return Prefix::Capture;
    }
    if (held && DepthAllows(m_keptCount) && list.splitKeepsOrder(context, passSelector, m_keptCount)) {
        split = m_keptCount;
        return Prefix::Copy;
    }
    return Prefix::None;
}

bool cGUISceneCache::CopyPrefix(Qd::RenderDevice& device)
{
    return m_prefixHeld && &device == m_device && CopyPicture(device);
}

bool cGUISceneCache::CapturePrefix(Qd::RenderDevice& device, s32 split)
{
    m_prefixHeld = false;
    m_held = false;
    if (split <= 0 || split > m_draws.count() || !Capture(device))
        return false;
    // The whole picture's description is emptied: only the prefix holds the surface.
    m_heldDescription.clear();
    m_kept.bytes.assign(m_draws.bytes.begin(), m_draws.bytes.begin() + m_draws.ends[static_cast<size_t>(split - 1)]);
    m_kept.ends.assign(m_draws.ends.begin(), m_draws.ends.begin() + split);
    m_kept.header = m_draws.header;
    m_kept.valid = true;
    m_keptCount = split;
    m_prefixHeld = true;
    return true;
}

void cGUISceneCache::EndPrefixFrame() { std::swap(m_draws, m_lastDraws); }

bool cGUISceneCache::TryCopy(Qd::RenderDevice& device, const std::vector<u8>* description)
{
    if (!description || !m_held || &device != m_device || *description != m_heldDescription)
        return false;
    return CopyPicture(device);
}

bool cGUISceneCache::CopyPicture(Qd::RenderDevice& device)
{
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
        m_prefixHeld = false;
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
    m_prefixHeld = false;
    m_lastDraws.valid = false;
    m_stableFrames = 0;
    m_stablePrefix = 0;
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
