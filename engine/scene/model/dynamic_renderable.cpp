/*
 * Turns a declared vertex layout and a short batch list into GPU buffers on a device, lends one
 * ring copy at a time for writing, and draws one copy. Elements, streams and the vertex and index
 * counts must be set before createDeviceObjects, which sizes the buffers from them once. The three
 * slots taken at construction index the device's surface table, and ringIndex picks among them, so
 * a writer locks, fills, unlocks and only then moves the ring on. Taking slots, freeing them and
 * growing the table all happen under the geometry slot lock.
 */
#include "engine/scene/model/dynamic_renderable.h"

#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/surface_slots.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/shared_slot.h"
#include "engine/scene/model/static_mesh.h"
#include "os/core/debug.h"
#include <algorithm>
#include <cmath>

namespace Qd {

namespace {

// The size is in bytes and serves to place the next element behind this one.
struct TypeEntry {
    u32 code;
    GpuDeclType type;
    s32 size;
};
constexpr TypeEntry kTypes[] = {
    {0xB08049, GpuDeclType::Float2, 8},  {0xA8804A, GpuDeclType::Float3, 12}, {0x68804B, GpuDeclType::Float4, 16},
    {0x60A033, GpuDeclType::Colour, 4},  {0x688023, GpuDeclType::UByte4, 4},
};

// Null for an unknown code. addVertexElement stores no code that fails here, so lookups of stored
// elements use the result without a test.
const TypeEntry* findType(u32 code)
{
    for (const TypeEntry& t : kTypes)
        if (t.code == code)
            return &t;
    return nullptr;
}

// Leaves out untouched when it returns false, so a caller must test the result before reading it.
bool declUsage(s32 usage, GpuDeclUsage& out)
{
    switch (usage) {
    case 1: out = GpuDeclUsage::Position; return true;
    case 2: out = GpuDeclUsage::BlendWeight; return true;
    case 3: out = GpuDeclUsage::BlendIndices; return true;
    case 4: out = GpuDeclUsage::Normal; return true;
    case 6: out = GpuDeclUsage::TexCoord; return true;
    case 10: out = GpuDeclUsage::Colour; return true;
    default: return false;
    }
}

// The count function turns a batch's number of vertices or indices into the number of primitives
// the device is asked for.
struct PrimitiveEntry {
    GpuPrimitive type;
    u32 (*count)(u32 n);
};
// Indexed directly by Batch::kind, so the order must follow the kind numbers. Seven vertices make
// 2 triangles as a list (kind 3) and 5 as a strip (kind 5). The strips and the fan test n first
// because n is unsigned: one vertex in a fan gives 0, not a wrapped huge count.
constexpr PrimitiveEntry kPrimitives[] = {
    {GpuPrimitive::PointList, [](u32 n) { return n; }},
    {GpuPrimitive::LineList, [](u32 n) { return n / 2; }},
    {GpuPrimitive::LineStrip, [](u32 n) { return n >= 1 ? n - 1 : 0; }},
    {GpuPrimitive::TriangleList, [](u32 n) { return n / 3; }},
    {GpuPrimitive::TriangleFan, [](u32 n) { return n >= 2 ? n - 2 : 0; }},
    {GpuPrimitive::TriangleStrip, [](u32 n) { return n >= 2 ? n - 2 : 0; }},
};

// Buffer bytes for count items of a size; 0 (no buffer) when the count is
// not positive or the size does not fit a device buffer.
u32 bufferBytes(s32 count, s32 itemBytes)
{
    // Multiplied in 64 bits so that the limit test sees the true size: 200,000,000 vertices of 20
    // bytes are 4,000,000,000 bytes, which is above 0x7FFFFFFF and gives 0.
    const s64 bytes = static_cast<s64>(count) * itemBytes;
    return count > 0 && itemBytes > 0 && bytes <= 0x7FFFFFFF ? static_cast<u32>(bytes) : 0;
}

// Null for slot -1 and for a slot past the end of this device's table, as can happen before
// createDeviceObjects has extended it.
SurfaceDeviceRecord* record(RenderDevice& device, s32 slot)
{
    SurfaceTable& t = device.surfaceTable();
    return slot >= 0 && static_cast<size_t>(slot) < t.size() ? &t[static_cast<size_t>(slot)] : nullptr;
}

} // namespace

SimpleDynamicRenderable::SimpleDynamicRenderable()
{
    // The node is its own renderable, so the pointer set here refers to another base of the same
    // object.
    setRenderable(this);
    Fp::qdGeometrySlotLock().lock();
    for (s32& s : m_slots)
        s = qdAllocSurfaceSlot(&s);
    Fp::qdGeometrySlotLock().unlock();
}

SimpleDynamicRenderable::~SimpleDynamicRenderable()
{
    // Detached first: the bases are destroyed after this body, Transformable last, so the node
    // would otherwise still point to a renderable that is already gone.
    setRenderable(nullptr);
    Fp::qdGeometrySlotLock().lock();
    for (s32& s : m_slots)
        if (s >= 0)
            qdFreeSurfaceSlot(s);
    Fp::qdGeometrySlotLock().unlock();
    qdReleaseShared(m_material);
}

bool SimpleDynamicRenderable::addVertexElement(u32 typeCode, s32 usage)
{
    // Written only to validate the usage. The element keeps the raw code, and createDeviceObjects
    // translates it again.
    GpuDeclUsage u;
    const TypeEntry* t = findType(typeCode);
    if (m_elementCount >= kMaxElements || t == nullptr || !declUsage(usage, u))
        return false;
    // The new element starts where the furthest declared one ends. A Float3 at 0 ends at 12, so a
    // Float2 after it gets offset 12 and ends at 20, which is kTextStride.
    s32 offset = 0;
    for (s32 i = 0; i < m_elementCount; ++i) {
        const Element& e = m_elements[static_cast<size_t>(i)];
        offset = std::max(offset, e.offset + findType(e.typeCode)->size);
    }
    Element& e = m_elements[static_cast<size_t>(m_elementCount++)];
    e = Element{};
    e.typeCode = typeCode;
    e.offset = offset;
    e.usage = static_cast<u8>(usage);
    return true;
}

bool SimpleDynamicRenderable::addStream()
{
    if (m_streamCount >= kMaxStreams)
        return false;
    m_streamStrides[static_cast<size_t>(m_streamCount++)] = kTextStride;
    return true;
}

void SimpleDynamicRenderable::setBatch(s32 kind, s32 start, s32 count)
{
    // With the list emptied, the addBatch that follows always has room.
    m_batchCount = 0;
    addBatch(kind, start, count);
}

bool SimpleDynamicRenderable::addBatch(s32 kind, s32 start, s32 count)
{
    if (m_batchCount >= kMaxBatches)
        return false;
    m_batches[static_cast<size_t>(m_batchCount++)] = Batch{kind, start, count};
    return true;
}

void SimpleDynamicRenderable::addToRenderList(Fp::Space& node, void* list)
{
    static_cast<Fp::RenderList*>(list)->addRenderable(&node);
}

void SimpleDynamicRenderable::removeFromRenderList(Fp::Space& node, void* list)
{
    static_cast<Fp::RenderList*>(list)->removeRenderable(&node);
}

Fp::RenderableSurface* SimpleDynamicRenderable::getSurface(s32) const
{
    // The one surface is this object, whatever the index. The cast is needed because the interface
    // hands out a mutable surface from a const method.
    return const_cast<SimpleDynamicRenderable*>(this);
}

void SimpleDynamicRenderable::removeSurface(s32) { osFatal("a dynamic renderable's one surface cannot be removed"); }

void SimpleDynamicRenderable::setMaterial(Material* m) { qdHoldShared(m_material, m); }

void SimpleDynamicRenderable::createDeviceObjects(RenderDevice& device, bool flag)
{
    // Other renderables change the slot count under the same lock. The table must reach that count
    // before record can find this object's slots in it.
    Fp::qdGeometrySlotLock().lock();
    qdAppendSurfaceSlots(qdSurfaceSlotCount(), device.surfaceTable());
    Fp::qdGeometrySlotLock().unlock();
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->createDeviceObjects(device, flag);
    ringIndex = 0;
    std::array<SurfaceDeviceRecord*, kRingSize> recs{};
    for (s32 i = 0; i < kRingSize; ++i) {
        recs[static_cast<size_t>(i)] = record(device, m_slots[static_cast<size_t>(i)]);
        if (recs[static_cast<size_t>(i)] == nullptr)
            return;
        // Counts the creations on this device. Only the first makes buffers; later ones just add a
        // use that releaseDeviceObjects takes off again.
        ++recs[static_cast<size_t>(i)]->useCount;
    }
    GpuDevice* gpu = device.direct();
    // Tested after all three counts went up, so 1 here means that this call is the first for the
    // whole ring.
    if (recs[2]->useCount != 1 || gpu == nullptr)
        return;
    // One declaration on this device for the three copies.
    std::array<GpuVertexElement, kMaxElements + 1> decl{};
    // The array has one entry more than kMaxElements, so at least one default entry follows the
    // declared ones. The call below is given no element count.
    for (s32 i = 0; i < m_elementCount; ++i) {
        const Element& e = m_elements[static_cast<size_t>(i)];
        GpuVertexElement& g = decl[static_cast<size_t>(i)];
        g.stream = e.stream;
        g.offset = static_cast<u16>(e.offset);
        g.type = findType(e.typeCode)->type;
        g.method = 0; // DEFAULT, what method index 1 stands for
        declUsage(e.usage, g.usage);
        g.usageIndex = e.usageIndex;
    }
    // The first copy's record holds it; the other two refer to that one.
    gpu->createVertexDeclaration(decl.data(), recs[0]->declaration);
    for (SurfaceDeviceRecord* rec : recs) {
        for (s32 s = 0; s < m_streamCount; ++s) {
            // Zero bytes leave the copy without this buffer; lockVertices then returns null and
            // draw finds no room for a batch that isn't indexed.
            const u32 bytes = bufferBytes(vertexCount, m_streamStrides[static_cast<size_t>(s)]);
            if (bytes != 0)
                gpu->createVertexBuffer(bytes, kGpuUsageDynamic, 0, GpuPool::Default, rec->vertices[static_cast<size_t>(s)]);
        }
        if (indexKind != 0) {
            // The kind doubles as half the index size: kind 1 gives 2 bytes and kind 2 gives 4, so
            // 600 indices of kind 1 need 1200 bytes.
            const u32 bytes = bufferBytes(indexCount, 2 * indexKind);
            if (bytes != 0)
                gpu->createIndexBuffer(bytes, kGpuUsageDynamic, indexKind == 1 ? GpuFormat::Index16 : GpuFormat::Index32,
                                       GpuPool::Default, rec->indices);
        }
    }
}

void SimpleDynamicRenderable::releaseDeviceObjects(RenderDevice& device)
{
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->releaseDeviceObjects(device);
    if (m_slots[0] < 0)
        return;
    // All three records are checked before any count is lowered, so the counts never go down for
    // part of the ring.
    std::array<SurfaceDeviceRecord*, kRingSize> recs{};
    for (s32 i = 0; i < kRingSize; ++i) {
        recs[static_cast<size_t>(i)] = record(device, m_slots[static_cast<size_t>(i)]);
        // Never created on this device: nothing to release.
        if (recs[static_cast<size_t>(i)] == nullptr || recs[static_cast<size_t>(i)]->useCount <= 0)
            return;
    }
    for (SurfaceDeviceRecord* rec : recs)
        --rec->useCount;
    // Another creation on this device still uses the buffers. After two creations the first
    // release stops here with a count of 1.
    if (recs[2]->useCount != 0)
        return;
    for (SurfaceDeviceRecord* rec : recs) {
        rec->declaration.reset();
        for (auto& v : rec->vertices)
            v.reset();
        rec->indices.reset();
    }
}

// Locks the copy at ringIndex, not the one draw may read through drawnCopy. Unlock before calling
// advanceRing: unlockVertices finds the buffer by ringIndex again and would otherwise reach the
// next copy.
void* SimpleDynamicRenderable::lockVertices(RenderDevice& device)
{
    SurfaceDeviceRecord* rec = record(device, slotOf(ringIndex));
    void* p = nullptr;
    if (rec == nullptr || !rec->vertices[0] || rec->vertices[0]->lock(0, 0, p, 0) != GpuResult::Ok)
        return nullptr;
    return p;
}

void SimpleDynamicRenderable::unlockVertices(RenderDevice& device)
{
    SurfaceDeviceRecord* rec = record(device, slotOf(ringIndex));
    if (rec != nullptr && rec->vertices[0])
        rec->vertices[0]->unlock();
}

// Follows the same rule as lockVertices, with a lock of its own: holding one buffer does not hold
// the other.
void* SimpleDynamicRenderable::lockIndices(RenderDevice& device)
{
    SurfaceDeviceRecord* rec = record(device, slotOf(ringIndex));
    void* p = nullptr;
    if (rec == nullptr || !rec->indices || rec->indices->lock(0, 0, p, 0) != GpuResult::Ok)
        return nullptr;
    return p;
}

void SimpleDynamicRenderable::unlockIndices(RenderDevice& device)
{
    SurfaceDeviceRecord* rec = record(device, slotOf(ringIndex));
    if (rec != nullptr && rec->indices)
        rec->indices->unlock();
}

bool SimpleDynamicRenderable::vertexBounds(float box[6]) const
{
    // Follows the copy that draw reads. With drawPrevious set and ringIndex 0 that is copy 2.
    const s32 copy = drawnCopy();
    if (!planar || copy < 0 || copy >= kRingSize || !copyExtentKnown[copy])
        return false;
    const float* e = copyExtent[copy];
    // One infinite or NaN value makes the whole extent unknown, and box stays as the caller left
    // it.
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(e[k]))
            return false;
    // Reorders the extent into least corner, then greatest corner: {1, 2, 5, 4} becomes {1, 2, 0,
    // 5, 4, 0}.
    const float b[6] = {e[0], e[1], 0.0f, e[2], e[3], 0.0f};
    std::copy(b, b + 6, box);
    return true;
}

void SimpleDynamicRenderable::draw(RenderContext& context, void* passState, const Fp::RenderTransforms& t, u32 flags)
{
    // With only empty batches, return before the material or the device state is touched.
    bool any = false;
    for (s32 i = 0; i < m_batchCount; ++i)
        any = any || m_batches[static_cast<size_t>(i)].count != 0;
    if (!any)
        return;
    RenderDevice& device = context.device();
    GpuDevice* gpu = device.direct();
    SurfaceDeviceRecord* rec = record(device, slotOf(drawnCopy()));
    SurfaceDeviceRecord* first = record(device, m_slots[0]);
    if (gpu == nullptr || rec == nullptr || first == nullptr || rec->useCount <= 0)
        return; // no device objects on this device
    for (s32 s = 0; s < m_streamCount; ++s)
        gpu->setStreamSource(static_cast<u32>(s), rec->vertices[static_cast<size_t>(s)].get(), 0,
                             static_cast<u32>(m_streamStrides[static_cast<size_t>(s)]));
    gpu->setIndices(rec->indices.get());
    // The declaration exists only in the first copy's record, whichever copy supplies the
    // vertices.
    gpu->setVertexDeclaration(first->declaration.get());
    if (DrawMaterial* m = qdDrawMaterial(m_material)) {
        m->apply(context, passState, t, flags);
    } else {
        // Without a drawable material nothing else sends the placement, so it is uploaded here.
        context.setWorld(t.world);
        context.uploadTransforms();
    }
    // What the copy's buffers hold bounds every batch: a range past them is
    // refused rather than handed to the device.
    const bool indexed = indexKind != 0;
    // Measured from the buffers themselves, because the public counts and indexKind may have
    // changed since they were made. A 1200-byte buffer of 16-bit indices gives 600. With no buffer
    // it stays 0 and every batch is skipped.
    u32 room = 0;
    if (indexed && rec->indices)
        room = rec->indices->size() / (rec->indices->indexFormat() == GpuFormat::Index32 ? 4u : 2u);
    else if (!indexed && m_streamCount > 0 && rec->vertices[0])
        room = rec->vertices[0]->size() / static_cast<u32>(m_streamStrides[0]);
    for (s32 i = 0; i < m_batchCount; ++i) {
        const Batch& b = m_batches[static_cast<size_t>(i)];
        if (b.count == 0)
            continue;
        // The kind must be in range before it indexes kPrimitives, and the sum is taken in 64 bits
        // so that a large start cannot overflow it. With room 600, start 594 and count 6 pass,
        // while count 9 is skipped.
        if (b.kind < 0 || b.kind > 5 || b.start < 0 || b.count < 0 ||
            static_cast<s64>(b.start) + b.count > static_cast<s64>(room))
            continue;
        const PrimitiveEntry& p = kPrimitives[b.kind];
        const u32 n = static_cast<u32>(b.count);
        if (indexed)
            gpu->drawIndexedPrimitive(p.type, 0, 0, static_cast<u32>(std::max(indexCount, 0)),
                                      static_cast<u32>(b.start), p.count(n));
        else
            gpu->drawPrimitive(p.type, static_cast<u32>(b.start), p.count(n));
    }
}

} // namespace Qd
