/*
 * Collects the scene nodes, cameras and lights of one view and turns them into sorted, batched
 * draw calls. Flags and matrices lie in arrays parallel to the entries. prepare refreshes them,
 * culls, writes a keyed record per surface of the visible nodes, sorts the records and may move
 * later opaque ones forward. drawRange then groups neighbouring records with compatible materials
 * and finds their flags and matrices through the record's entry index. The entries must therefore
 * stay as they are between prepare and drawRange. Nodes, cameras, lights and resources are held by
 * plain pointer and are not deleted here.
 */
#include "engine/scene/model/render_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/camera.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/frustum.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "engine/scene/model/static_mesh.h"
#include "os/core/debug.h"

#include <string>

namespace Qd::Fp {

// Maps a float to an unsigned integer that compares in the same order. Positive values get the top
// bit set, negative ones are negated so that a larger magnitude gives a smaller result: -2 gives
// 0x40000000, -1 gives 0x40800000, 1 gives 0xBF800000. Both zeros give 0x80000000, so they tie.
u32 qdDepthBits(float f)
{
    u32 b;
    std::memcpy(&b, &f, 4);
    return (b & 0x80000000u) == 0 ? (b ^ 0x80000000u) : (0u - b);
}

// ---- Lights onto the render context.

void RenderContextLightTarget::setWorldMatrix(const Matrix_float& world) { m_context.setWorld(world); }

// The 15 floats are ambient, diffuse and specular with four components each, then a direction of
// three.
void RenderContextLightTarget::setDirectionalLight(u32 index, const float d[15])
{
    RenderLight l;
    for (int i = 0; i < 4; ++i) {
        l.ambient[i] = d[i];
        l.diffuse[i] = d[4 + i];
        l.specular[i] = d[8 + i];
    }
    l.direction = {d[12], d[13], d[14]};
    m_context.setLight(index, l);
}

void RenderContextLightTarget::enableLight(u32 index) { m_context.enableLight(index); }

// ---- Construction.

void RenderList::clear()
{
    cameras.clear();
    entries.clear();
    entryFlags.clear();
    entryMatrices.clear();
    lights.clear();
    selectedCamera = nullptr;
    selectedPosition = -1;
}

void RenderList::reset()
{
    clear();
    cameras.freeStorage();
    lights.freeStorage();
}

// ---- Entries.

void RenderList::addRenderable(Space* node)
{
    for (s32 i = 0; i < entries.count(); ++i) {
        if (entries[i] == nullptr) {
            entries[i] = node;
            return;
        }
    }
    entries.append(node);
    entryFlags.append(0);
    entryMatrices.append(RenderTransforms{});
}

// Leaves an empty slot instead of closing the gap, which keeps the three parallel arrays in step
// without moving anything. The loops over entries must therefore expect null. One call drops one
// entry, the first that holds the node.
void RenderList::removeRenderable(Space* node)
{
    for (s32 i = 0; i < entries.count(); ++i) {
        if (entries[i] == node) {
            entries[i] = nullptr;
            return;
        }
    }
}

// Makes room for n further nodes. Empty slots are taken off first, as addRenderable fills those:
// with 10 entries, 2 of them empty, and n = 5, three new slots are needed and the wanted capacity
// is 13.
void RenderList::reserve(s32 n)
{
    for (Space* e : entries)
        if (e == nullptr)
            --n;
    if (n <= 0)
        return;
    const s32 want = entries.count() + n;
    if (entries.capacity() < want) {
        entries.setCapacity(want);
        entryFlags.setCapacity(want);
        entryMatrices.setCapacity(want);
    }
    // A draw makes one record per entry at most.
    if (records.capacity() < want)
        records.setCapacity(want);
}

// Counts the matching nodes that have a renderable, reserves once for them, then lets the matching
// nodes register themselves. The second pass also calls nodes without a renderable, since
// addToRenderList decides what a node adds. The predicate runs twice per node and must give the
// same answer both times.
template <class Pred> void RenderList::addModelIf(Model& model, Pred pred)
{
    s32 n = 0;
    for (Space* s : model.nodes)
        if (s->renderable() != nullptr && pred(*s))
            ++n;
    reserve(n);
    for (Space* s : model.nodes)
        if (pred(*s))
            s->addToRenderList(this);
}

void RenderList::addModel(Model& model)
{
    addModelIf(model, [](Space&) { return true; });
}
// A node matches when it shares at least one layer bit with the mask, so a mask of 0 adds nothing.
void RenderList::addModelWithLayers(Model& model, u32 mask)
{
    addModelIf(model, [mask](Space& s) { return (s.layerMask & mask) != 0; });
}
void RenderList::addModelWithoutLayer0(Model& model)
{
    addModelIf(model, [](Space& s) { return (s.layerMask & 1u) == 0; });
}
void RenderList::removeModel(Model& model)
{
    for (Space* s : model.nodes)
        s->removeFromRenderList(this);
}
void RenderList::removeModelWithLayers(Model& model, u32 mask)
{
    for (Space* s : model.nodes)
        if (s->layerMask & mask)
            s->removeFromRenderList(this);
}
void RenderList::removeModelWithoutLayers(Model& model, u32 mask)
{
    for (Space* s : model.nodes)
        if ((s->layerMask & mask) == 0)
            s->removeFromRenderList(this);
}

// ---- Cameras and lights.

namespace {
// A null name equals only another null name; an empty string that is not null differs from it.
// Lengths are compared first, so memcmp reads no further than either string goes.
bool sameName(const InternedString& a, PureString b)
{
    if (a.isNull() || b.data == nullptr)
        return a.isNull() && b.data == nullptr;
    return a.length() == b.length && std::memcmp(a.data(), b.data, static_cast<size_t>(b.length)) == 0;
}
} // namespace

// Returns the camera's position, which for a camera already listed is its existing one, so no
// camera is listed twice through here.
s32 RenderList::addCamera(Camera* camera)
{
    for (s32 i = 0; i < cameras.count(); ++i)
        if (cameras[i] == camera)
            return i;
    cameras.append(camera);
    return cameras.count() - 1;
}

void RenderList::removeCamera(Camera* camera)
{
    for (s32 i = 0; i < cameras.count(); ++i)
        if (cameras[i] == camera) {
            removeCameraAt(i);
            return;
        }
    std::string text = "render list: camera \"";
    if (camera != nullptr)
        for (s32 i = 0; i < camera->name.length(); ++i) {
            // Bytes outside printable ASCII become question marks. High bytes end up there whether
            // char is signed (they are below 0x20) or unsigned (they are not below 0x7F).
            const char c = camera->name.data()[i];
            text += c >= 0x20 && c < 0x7F ? c : '?';
        }
    text += "\" is not in the list; nothing is removed\n";
    osDebugOutput(text.c_str());
}

void RenderList::removeCameraAt(s32 position)
{
    if (position >= 0 && position < cameras.count())
        cameras.removeAt(position);
}

s32 RenderList::cameraIndex(PureString name) const
{
    for (s32 i = 0; i < cameras.count(); ++i)
        if (sameName(cameras[i]->name, name))
            return i;
    return -1;
}

Camera* RenderList::getCamera(PureString name) const
{
    const s32 i = cameraIndex(name);
    return i >= 0 ? cameras[i] : nullptr;
}

// Stores the position found for the name, or -1 when there is none, and drops the camera pointer.
// The position describes the order of the cameras at the time of the call.
void RenderList::selectCamera(PureString name)
{
    selectedCamera = nullptr;
    selectedPosition = cameraIndex(name);
}

void RenderList::clearCameraSelection()
{
    selectedCamera = nullptr;
    selectedPosition = -1;
}

// Insertion sort in place. The strict comparison stops at an equal name, so cameras of the same
// name keep their relative order.
void RenderList::sortCamerasByName()
{
    for (s32 i = 1; i < cameras.count(); ++i) {
        Camera* c = cameras[i];
        s32 j = i;
        while (j > 0 && qdStringCompare(cameras[j - 1]->name.toPureString(), c->name.toPureString()) > 0) {
            cameras[j] = cameras[j - 1];
            --j;
        }
        cameras[j] = c;
    }
}

// A position out of range is no error: the list is then drawn with the camera the context already
// has. Otherwise the camera must be set before draw, because prepare reads the view, projection
// and frustum from the context.
RenderList& RenderList::drawWithCamera(s32 position, RenderContext& context, const DrawOptions& options)
{
    if (position < 0 || position >= cameras.count())
        return draw(context, options);
    context.setCamera(*cameras[position]);
    return draw(context, options);
}

void RenderList::addLight(Light* light) { lights.append(light); }

void RenderList::removeLight(Light* light)
{
    for (s32 i = 0; i < lights.count(); ++i)
        if (lights[i] == light) {
            lights.removeAt(i);
            return;
        }
}

Light* RenderList::getLight(PureString name) const
{
    for (Light* l : lights)
        if (sameName(l->name, name))
            return l;
    return nullptr;
}

// The running index is handed from light to light, so that they take consecutive device numbers,
// and its final value is the count returned. Lights can set a world matrix through the target,
// hence the reset of the context's world afterwards.
u32 RenderList::applyLights(RenderContext& context)
{
    RenderContextLightTarget target(context);
    u32 index = 0;
    for (Light* l : lights)
        l->applyToDevice(index, target);
    context.resetWorld();
    return index;
}

// A resource already listed is not added again, so update and the device calls reach it once per
// pass.
void RenderList::addExtraResource(UpdateableGraphicsResource* r)
{
    for (UpdateableGraphicsResource* x : resources)
        if (x == r)
            return;
    resources.append(r);
}

void RenderList::removeExtraResource(UpdateableGraphicsResource* r)
{
    for (s32 i = 0; i < resources.count(); ++i)
        if (resources[i] == r) {
            resources.removeAt(i);
            return;
        }
}

void RenderList::updateExtraResources(void* argument)
{
    for (UpdateableGraphicsResource* r : resources)
        r->update(argument);
}

// ---- Device objects.

void RenderList::createDeviceObjects(RenderDevice& device, bool flag)
{
    for (Space* e : entries) {
        if (e == nullptr || e->renderable() == nullptr)
            continue;
        Renderable& r = *e->renderable();
        for (s32 j = 0; j < r.getSurfaceCount(); ++j)
            r.getSurface(j)->createDeviceObjects(device, flag);
    }
    for (UpdateableGraphicsResource* r : resources)
        r->createDeviceObjects(device, flag);
}

void RenderList::releaseDeviceObjects(RenderDevice& device)
{
    for (Space* e : entries) {
        if (e == nullptr || e->renderable() == nullptr)
            continue;
        Renderable& r = *e->renderable();
        for (s32 j = 0; j < r.getSurfaceCount(); ++j)
            r.getSurface(j)->releaseDeviceObjects(device);
    }
    for (UpdateableGraphicsResource* r : resources)
        r->releaseDeviceObjects(device);
}

void RenderList::applyDebugState(RenderContext& context, const DrawOptions& o)
{
    RenderDevice& d = context.device();
    // Packs r, g, b, a bytes into one word with alpha on top: {255, 128, 0, 255} becomes
    // 0xFFFF8000.
    auto argb = [](const u8 c[4]) {
        return (static_cast<u32>(c[3]) << 24) | (static_cast<u32>(c[0]) << 16) | (static_cast<u32>(c[1]) << 8) | c[2];
    };
    switch (o.mode) {
    case 0:
    case 1: d.setRenderState(GpuRs::FillMode, GpuFill::Solid); break;
    // Flat wireframe: no culling or blending, the first colour as texture factor, and both shaders
    // unbound where the device gives direct access.
    case 2:
        d.setRenderState(GpuRs::CullMode, GpuCull::None);
        d.setRenderState(GpuRs::AlphaBlendEnable, 0);
        d.setRenderState(GpuRs::TextureFactor, argb(o.firstColour));
        d.setRenderState(GpuRs::FillMode, GpuFill::Wireframe);
        if (d.direct()) {
            d.direct()->setVertexShader(nullptr);
            d.direct()->setPixelShader(nullptr);
        }
        break;
    case 3:
        d.setRenderState(GpuRs::ZEnable, 1);
        d.setRenderState(GpuRs::ZFunc, GpuCmp::LessEqual);
        d.setRenderState(GpuRs::AlphaBlendEnable, 0);
        d.setRenderState(GpuRs::TextureFactor, argb(o.secondColour));
        break;
    default: break;
    }
}

// Appends the distinct materials in the order they are first met. What the caller already has in
// out counts as seen, and a surface without a material adds a single null.
void RenderList::collectMaterials(DynamicArray<Material*>& out) const
{
    for (Space* e : entries) {
        if (e == nullptr || e->renderable() == nullptr)
            continue;
        Renderable& r = *e->renderable();
        for (s32 j = 0; j < r.getSurfaceCount(); ++j) {
            Material* m = r.getSurface(j)->getMaterial();
            bool seen = false;
            for (Material* x : out)
                seen = seen || x == m;
            if (!seen)
                out.append(m);
        }
    }
}

// ---- Drawing.

namespace {

// Decides whether two records may share a batch, where the first record's material sets the state
// for all of them. Different material objects may match if group, state and parameters agree.
// Without draw materials on both sides the sort group and state key decide; if just one side has
// one, they do not match.
bool compatible(Material* a, Material* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    DrawMaterial* da = qdDrawMaterial(a);
    DrawMaterial* db = qdDrawMaterial(b);
    if (da == nullptr || db == nullptr)
        return da == db && a->sortGroup == b->sortGroup && a->stateKey == b->stateKey;
    return a->sortGroup == b->sortGroup && da->sortState() == db->sortState() && da->sameParameters(*db);
}

} // namespace

void RenderList::sortRecords(s32 lo, s32 hi)
{
    // Quicksort on [lo, hi), median of five samples, selection sort below 8.
    while (hi - lo >= 8) {
        const s32 n = hi - lo;
        // Sampling five spread positions keeps sorted or nearly sorted input from giving lopsided
        // splits. For lo = 0 and n = 8 these are records 0, 2, 4, 6 and 7.
        s64 s[5] = {records[lo].key(), records[lo + n / 4].key(), records[lo + n / 2].key(),
                    records[lo + 3 * n / 4].key(), records[hi - 1].key()};
        for (int i = 1; i < 5; ++i)
            for (int j = i; j > 0 && s[j - 1] > s[j]; --j)
                std::swap(s[j - 1], s[j]);
        const s64 pivot = s[2];
        s32 i = lo, j = hi - 1;
        // The scans need no bounds check: the pivot is the key of a record in the range, and after
        // a swap the exchanged records stop the next scans. At the end [lo, j] holds keys up to
        // the pivot and [i, hi) keys from it upwards.
        while (i <= j) {
            while (records[i].key() < pivot)
                ++i;
            while (records[j].key() > pivot)
                --j;
            if (i <= j) {
                std::swap(records[i], records[j]);
                ++i;
                --j;
            }
        }
        // Recurse into the smaller side.
        if (j - lo < hi - i) {
            sortRecords(lo, j + 1);
            lo = i;
        } else {
            sortRecords(i, hi);
            hi = j + 1;
        }
    }
    for (s32 a = lo; a < hi; ++a) {
        s32 m = a;
        for (s32 b = a + 1; b < hi; ++b)
            if (records[b].key() < records[m].key())
                m = b;
        if (m != a)
            std::swap(records[a], records[m]);
    }
}

s32 RenderList::opaquePrefix(RenderContext& context, u32 passSelector) const
{
    s32 n = 0;
    Material* last = nullptr;
    while (n < records.count()) {
        Material* m = records[n].surface->getMaterial();
        // A run of one material is asked about once. The test for n == 0 is needed because last
        // starts as null and the first record may have no material.
        if (n == 0 || m != last) {
            DrawMaterial* dm = qdDrawMaterial(m);
            if (dm == nullptr || !dm->opaqueDraw(context, passSelector))
                break;
            last = m;
        }
        ++n;
    }
    return n;
}

// Tells whether cutting the sorted records at this position leaves the order of draws unchanged. A
// cut between two batches does. Inside a batch with two passes, records A and B are drawn A0 B0 A1
// B1, but A0 A1 B0 B1 once cut between them, so there a single pass is required.
bool RenderList::splitKeepsOrder(RenderContext& context, u32 passSelector, s32 at) const
{
    if (at <= 0 || at >= records.count())
        return true;
    Material* a = records[at - 1].surface->getMaterial();
    Material* b = records[at].surface->getMaterial();
    if (!compatible(a, b))
        return true;
    // One batch of a single pass draws its records one after another either way.
    DrawMaterial* dm = qdDrawMaterial(a);
    return dm == nullptr || dm->passCount(context, passSelector) == 1;
}

RenderList& RenderList::draw(RenderContext& context, const DrawOptions& options)
{
    drawRange(context, options, 0, prepare(context, options));
    return *this;
}

// Builds the records for the context's current camera and returns their count. Matrices and flags
// are written per entry, and an entry yields one record for each surface, so the count can exceed
// the number of entries.
s32 RenderList::prepare(RenderContext& context, const DrawOptions& options)
{
    // A null frustum turns culling off; the entries then count as visible with the value 1.
    const Frustum* frustum = visibilityTest ? context.frustum() : nullptr;

    // 2. Records.
    records.clear();
    const u8 viewMirror = context.view().isMirrored() ? 4 : 0;
    const Matrix_float& view = context.view();
    const Matrix_float& projection = context.projection();

    // 3. Entries.
    for (s32 i = 0; i < entries.count(); ++i) {
        Space* node = entries[i];
        if (node == nullptr || node->renderable() == nullptr)
            continue;
        // Effective visibility is refreshed lazily, so the pending flag has to be handled before
        // effectiveVisible is read.
        if (node->changeFlags & kChangedVisibility)
            node->updateEffectiveVisibility();
        if (!node->effectiveVisible || !node->enabled)
            continue;
        if (options.mode == 1 && (node->renderFlags & 1u) == 0)
            continue;
        Renderable& r = *node->renderable();
        RenderTransforms& t = entryMatrices[i];
        const s32 worldMirror = r.getRenderTransform(*node, t.world);
        t.worldView.multiply(t.world, view);
        s32 visibility = 1;
        if (frustum != nullptr)
            visibility = r.classifyInView(*frustum, t.worldView) & 3;
        // A mirrored view toggles bit 4 of the flags, so a mirror in the world and one in the view
        // cancel out: (4 | 1) ^ 4 leaves 1.
        entryFlags[i] = static_cast<u8>((static_cast<u32>(worldMirror) | static_cast<u32>(visibility)) ^ viewMirror);
        if ((visibility & 3) == 0)
            continue;
        t.worldViewProjection.multiply(t.worldView, projection);
        // The view-space z of the node's origin. The surfaces of a node share it, so their depth
        // keys are equal within one sort class.
        const float z = t.worldView.m[3][2];
        for (s32 j = 0; j < r.getSurfaceCount(); ++j) {
            RenderableSurface* s = r.getSurface(j);
            Material* m = s->getMaterial();
            DrawMaterial* dm = qdDrawMaterial(m);
            const s32 c = dm != nullptr ? dm->sortClass() : 0;
            // The class fills the top 16 bits of the key and so outranks depth and state. The
            // offset maps 0 to 0x8000 and -4 to 0x7FFC.
            const u32 b = static_cast<u32>(c + 0x8000) & 0xFFFFu;
            DrawRecord rec;
            rec.entry = i;
            rec.surface = s;
            if (sortMode == 0) {
                // Classes with either low bit set sort by ascending view z, then by the low 16
                // bits of the entry index. For class 1, z = -1 and entry 5 the depth bits are
                // 0x40800000, which gives keyHigh 0x80014080 and keyLow 5.
                if (c & 3) {
                    const u32 d = qdDepthBits(z);
                    rec.keyHigh = static_cast<s32>((b << 16) | (d >> 16));
                    rec.keyLow = (d << 16) | (static_cast<u32>(i) & 0xFFFFu);
                } else {
                    // The other classes sort by state, then by registry slot, which brings records
                    // of one material together so that they can form a batch. Without a draw
                    // material the state word is the sort group above the low 22 bits of the state
                    // key.
                    const u32 st = dm != nullptr ? dm->sortState()
                                   : m != nullptr ? ((static_cast<u32>(m->sortGroup) << 22) | (m->stateKey & 0x3FFFFFu))
                                                  : 0u;
                    const s32 slot = m != nullptr ? m->registrySlot : -1;
                    if (slot < 0) {
                        rec.keyHigh = -1;
                        rec.keyLow = 0xFFFFFFFFu;
                    } else {
                        rec.keyHigh = static_cast<s32>((b << 16) | (st >> 16));
                        rec.keyLow = (st << 16) | static_cast<u32>(slot);
                    }
                }
            } else {
                // In the other sort modes depth decides within a class for all materials. Negating
                // z reverses the order for classes whose low two bits are clear.
                const u32 d = qdDepthBits((c & 3) ? z : -z);
                rec.keyHigh = static_cast<s32>((b << 16) | (d >> 16));
                rec.keyLow = static_cast<u32>(i);
            }
            records.append(rec);
        }
    }

    // 4. Sort.
    sortRecords(0, records.count());
    // Cleared here because hoistOpaque may not run. It has to follow the sort, since it extends
    // the opaque run at the front of the sorted records.
    m_lastHoisted = 0;
    if (options.opaqueFrontToBack && options.hoistOpaque && options.mode <= 1 && context.device().hasDepthBuffer())
        hoistOpaque(context, options.passSelector);
    return records.count();
}

namespace {

// The screen box and depth range of every vertex the surface's draw reads,
// through the world-view-projection (a perspective image of a box lies in
// the hull of its corners' images, its depths between theirs); false when
// the surface does not know its vertices or some may lie at or behind the eye.
bool screenExtent(const RenderableSurface& s, const RenderTransforms& t, float box[4], float depth[2])
{
    float b[6];
    if (!s.vertexBounds(b))
        return false;
    const Matrix_float& m = t.worldViewProjection;
    double e[6] = {0, 0, 0, 0, 0, 0};
    for (int c = 0; c < 8; ++c) {
        // The bounds are the three minima followed by the three maxima, and the bits of c pick one
        // of each pair: corner 5 takes the greatest x, the least y and the greatest z.
        const double x = b[(c & 1) ? 3 : 0], y = b[(c & 2) ? 4 : 1], z = b[(c & 4) ? 5 : 2];
        const double cx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
        const double cy = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
        const double cz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
        const double cw = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
        // Written as a negation so that a NaN is refused as well. One corner at or behind the eye
        // spoils the whole extent, because the division would no longer bound the box.
        if (!(cw > 1e-6))
            return false;
        const double v[3] = {cx / cw, cy / cw, cz / cw};
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(v[k]))
                return false;
            e[k] = c == 0 ? v[k] : std::min(e[k], v[k]);
            e[k + 3] = c == 0 ? v[k] : std::max(e[k + 3], v[k]);
        }
    }
    auto bounded = [](double v) { return static_cast<float>(std::clamp(v, -1e6, 1e6)); };
    box[0] = bounded(e[0]);
    box[1] = bounded(e[1]);
    box[2] = bounded(e[3]);
    box[3] = bounded(e[4]);
    depth[0] = bounded(e[2]);
    depth[1] = bounded(e[5]);
    return true;
}

// Boxes this far apart (a few pixels at any size the game runs at) share no
// pixel, and depths this far apart keep their order through the depth
// buffer's rounding, whatever the rasteriser's.
constexpr float kApart = 0.01f;
// Added to the farthest depth of the moved draw: one reaching 0.3 may pass another that starts at
// 0.5, but not one that starts at 0.3.
constexpr float kDepthApart = 1e-5f;

// Whether draw a, moved before draw b, leaves the picture and depth as they
// were: they share no pixel, or a is nearer at every pixel it may share and
// b's fragments pass only where the list's test lets them (they then fail
// under a, as a's replaced theirs).
bool mayPass(const DrawExtent& a, const DrawExtent& b)
{
    if (!a.known || !b.known)
        return false;
    if (a.box[0] > b.box[2] + kApart || b.box[0] > a.box[2] + kApart || a.box[1] > b.box[3] + kApart ||
        b.box[1] > a.box[3] + kApart)
        return true;
    return b.listDepth && a.depth[1] + kDepthApart < b.depth[0];
}

} // namespace

// Moves later opaque records to the end of the leading opaque run when they may pass all the draws
// left behind before them. With O1 O2 T1 O3 T2 O4, where O3 may pass T1 but O4 may not pass T2,
// the result is O1 O2 O3 T1 T2 O4. Moved and remaining records both keep their relative order.
void RenderList::hoistOpaque(RenderContext& context, u32 passSelector)
{
    const s32 n = records.count();
    const s32 first = opaquePrefix(context, passSelector);
    m_hoisted.clear();
    m_stayed.clear();
    m_stayedExtents.clear();
    Material* last = nullptr;
    bool lastOpaque = false;
    for (s32 end = first; end < n; ++end) {
        const DrawRecord& rec = records[end];
        Material* m = rec.surface->getMaterial();
        DrawMaterial* dm = qdDrawMaterial(m);
        if (m != last || end == first) {
            lastOpaque = dm != nullptr && dm->opaqueDraw(context, passSelector);
            last = m;
        }
        // Past a material of several passes the batches around a moved draw
        // could join and interleave their passes: nothing there moves.
        if (!lastOpaque && (dm == nullptr || dm->passCount(context, passSelector) != 1))
            break;
        DrawExtent e;
        e.known = screenExtent(*rec.surface, entryMatrices[rec.entry], e.box, e.depth);
        e.listDepth = e.known && dm != nullptr && dm->listDepthTest(context, passSelector);
        // The candidate is checked against the draws that stayed, not against those moved ahead of
        // it, as their order is unchanged. A staying draw with an unknown extent blocks all later
        // candidates, because mayPass refuses it.
        bool move = lastOpaque && e.known;
        for (s32 k = 0; move && k < m_stayedExtents.count(); ++k)
            move = mayPass(e, m_stayedExtents[k]);
        if (move) {
            m_hoisted.append(rec);
            continue;
        }
        m_stayed.append(rec);
        // A batch whose alpha is (nearly) 0 draws nothing: it hides nothing either.
        float alpha = 1.0f;
        // The condition must match the skip test in drawRange; if they differed, a draw could be
        // moved across one that does show.
        if (!(dm != nullptr && dm->alphaValue(alpha) && std::fabs(alpha) < 0.001f))
            m_stayedExtents.append(e);
    }
    m_lastHoisted = m_hoisted.count();
    if (m_hoisted.count() == 0)
        return;
    // The moved and the remaining records together number exactly those scanned, so writing them
    // back from first fills the scanned part and leaves the records after an early break
    // untouched.
    s32 at = first;
    for (s32 k = 0; k < m_hoisted.count(); ++k)
        records[at++] = m_hoisted[k];
    for (s32 k = 0; k < m_stayed.count(); ++k)
        records[at++] = m_stayed[k];
}

// Draws the sorted records [first, last) after setting the base device state, so a range does not
// rely on what was drawn before it. The bounds are clamped to the records, and an empty range
// draws nothing.
void RenderList::drawRange(RenderContext& context, const DrawOptions& options, s32 first, s32 last)
{
    RenderDevice& device = context.device();
    device.invalidateStateCaches();
    device.setRenderState(GpuRs::ZEnable, 1);
    device.setRenderState(GpuRs::ZFunc, GpuCmp::LessEqual);
    context.setCullMode(1);
    device.setRenderState(GpuRs::ZWriteEnable, 1);
    device.setRenderState(GpuRs::AlphaTestEnable, 0);
    device.setRenderState(GpuRs::FillMode, options.mode <= 1 ? GpuFill::Solid : GpuFill::Wireframe);
    first = std::max<s32>(first, 0);
    last = std::min<s32>(last, records.count());
    // The part of the range in the leading opaque run is drawn in reverse
    // under a strict test: each pixel ends the nearest, on a tie the later
    // in the sorted order. Without a depth buffer the sorted order alone
    // decides what shows.
    s32 opaque = first;
    // Limits the opaque run to this range. With a run of 10, the range [4, 20) gets opaque = 10,
    // [4, 6) gets 6, and [12, 20) gets 12, which means no reversed part. The inner max keeps the
    // clamp's bounds in order when last lies before first.
    if (options.opaqueFrontToBack && options.mode <= 1 && device.hasDepthBuffer())
        opaque = std::clamp(opaquePrefix(context, options.passSelector), first, std::max(first, last));
    for (s32 a = first, b = opaque - 1; a < b; ++a, --b)
        std::swap(records[a], records[b]);
    if (opaque > first)
        device.setRenderState(GpuRs::ZFunc, GpuCmp::Less);

    // 5. Batches.
    m_lastBatches = first == 0 ? 0 : m_lastBatches;
    s32 start = first;
    while (start < last) {
        if (opaque > first && start == opaque)
            device.setRenderState(GpuRs::ZFunc, GpuCmp::LessEqual);
        Material* m = records[start].surface->getMaterial();
        s32 end = start + 1;
        // A batch may not run across the end of the opaque run, even with compatible materials.
        // This makes start land exactly on opaque, where the depth test is switched back.
        const s32 limit = start < opaque ? opaque : last;
        while (end < limit && compatible(m, records[end].surface->getMaterial()))
            ++end;
        ++m_lastBatches;
        DrawMaterial* dm = qdDrawMaterial(m);
        float alpha = 1.0f;
        // A batch whose alpha is nearly 0 gets no pass, but endPasses is still called for it, with
        // the unchanged pass selector.
        const bool skip = dm != nullptr && dm->alphaValue(alpha) && std::fabs(alpha) < 0.001f;
        u32 pass = options.passSelector;
        if (!skip) {
            const s32 passes = dm != nullptr ? dm->passCount(context, options.passSelector) : 1;
            // All records of the batch are drawn in one pass before the next pass begins, so the
            // material state is set once per pass. With selector 2 and three passes the passes are
            // 2, 3 and 4, and endPasses receives 5.
            for (s32 p = 0; p < passes; ++p) {
                pass = options.passSelector + static_cast<u32>(p);
                void* state = dm != nullptr ? dm->beginPass(context, pass) : nullptr;
                for (s32 k = start; k < end; ++k) {
                    const DrawRecord& rec = records[k];
                    // The entry's flags go above the low 16 bits, which hold the pass: flags 5 in
                    // pass 2 give 0x00050002.
                    rec.surface->draw(context, state, entryMatrices[rec.entry],
                                      (static_cast<u32>(entryFlags[rec.entry]) << 16) | pass);
                }
            }
            pass = options.passSelector + static_cast<u32>(passes);
        }
        if (dm != nullptr)
            dm->endPasses(context, pass);
        start = end;
    }
    // When the opaque run reaches the end of the range, the loop finishes before it can switch the
    // test back, so it is done here.
    if (opaque > first && opaque == last)
        device.setRenderState(GpuRs::ZFunc, GpuCmp::LessEqual);
    // The reversed run back in the sorted order, for a later range's split.
    for (s32 a = first, b = opaque - 1; a < b; ++a, --b)
        std::swap(records[a], records[b]);
}

} // namespace Qd::Fp
