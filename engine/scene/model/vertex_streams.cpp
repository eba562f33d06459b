/*
 * Loads the vertex streams and indices of mesh surfaces, repacks them into formats the device
 * takes, then binds and draws them. The readers work in steps on one geometry block: readLayouts
 * makes it, readIndices fills the indices, and readVertices swaps bytes and checks the result, so
 * it has to run last and after readHead has set the source format. Surface copies share the block
 * by reference count. Its deviceSlot picks the record in a device's surface table where
 * createDeviceObjects puts the buffers and counts users, and where bindStreams finds them for
 * drawTriangles until unbindStreams clears the bindings.
 */
#include "engine/scene/model/vertex_streams.h"

#include <cstring>

#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/surface_slots.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model/mesh_read.h"
#include "engine/scene/model/shared_slot.h"
#include "engine/scene/model/vertex_elements.h"
#include "engine/scene/object_table.h"
#include "engine/scene/texel.h"

namespace Qd::Fp {

// ---- Formats.

bool qdVertexDeclType(u32 format, GpuDeclType& out)
{
    // Half1Device is not listed, so rules that pair this function with qdVertexDeviceFormat refuse
    // a Half1 element as soon as its layout is read.
    switch (format) {
    case VertexFormat::Float2: out = GpuDeclType::Float2; return true;
    case VertexFormat::Float3: out = GpuDeclType::Float3; return true;
    case VertexFormat::Float4: out = GpuDeclType::Float4; return true;
    case VertexFormat::Colour: out = GpuDeclType::Colour; return true;
    default: return false;
    }
}

bool qdVertexDeclUsage(s32 usage, GpuDeclUsage& out)
{
    switch (usage) {
    case VertexUsage::Position: out = GpuDeclUsage::Position; return true;
    case VertexUsage::Normal: out = GpuDeclUsage::Normal; return true;
    case VertexUsage::TexCoord: out = GpuDeclUsage::TexCoord; return true;
    case VertexUsage::Colour: out = GpuDeclUsage::Colour; return true;
    default: return false;
    }
}

// The target format only decides whether a plain copy will do. Past that the source format alone
// picks the conversion, so the caller has to pass the device format that belongs to it, and a dst
// with room for that format.
bool qdConvertVertexElement(u32 from, u32 to, const u8* src, u8* dst)
{
    if (from == to) {
        std::memcpy(dst, src, static_cast<size_t>(qdVertexFormatSize(from)));
        return true;
    }
    // Each half widens from 2 bytes to 4, so Half3 reads 6 bytes and writes 12. The copies go
    // through memcpy because element offsets come from the record and need not be aligned.
    auto halves = [&](int n) {
        for (int k = 0; k < n; ++k) {
            u16 h;
            std::memcpy(&h, src + 2 * k, 2);
            const float f = qdHalfToFloat(h);
            std::memcpy(dst + 4 * k, &f, 4);
        }
    };
    switch (from) {
    case VertexFormat::Half1: halves(1); return true;
    case VertexFormat::Half2: halves(2); return true;
    case VertexFormat::Half3: halves(3); return true;
    case VertexFormat::Half4: halves(4); return true;
    case VertexFormat::Byte4N:
        for (int k = 0; k < 4; ++k) {
            // The scale is about 1/127: 127 becomes 1, -127 becomes -1 and -128 lands slightly
            // below -1. Without the s8 cast, byte 0x81 would count as 129 instead of -127.
            const float f = static_cast<float>(static_cast<s8>(src[k])) * 0.007874016f;
            std::memcpy(dst + 4 * k, &f, 4);
        }
        return true;
    case VertexFormat::ColourRgba:
        // Bytes 0 and 2 trade places: 10 20 30 40 becomes 30 20 10 40.
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
        return true;
    case VertexFormat::ColourReversed:
        // All four bytes turn round: 10 20 30 40 becomes 40 30 20 10.
        dst[0] = src[3], dst[1] = src[2], dst[2] = src[1], dst[3] = src[0];
        return true;
    default: return false;
    }
}


s32 qdVertexFormatSize(u32 code)
{
    // Below 76 the low two bits hold the component count less one and the next two the power of
    // two of a component's bytes. Float3 ends in 0x4A, which is 74: 4 bytes times 3 components
    // gives 12.
    if ((code & 0xFFFu) < 76)
        return (1 << ((code >> 2) & 3)) * static_cast<s32>((code & 3) + 1);
    // Any other code counts as one four-byte element.
    return 4;
}

u32 qdVertexDeviceFormat(u32 code)
{
    switch (code) {
    case VertexFormat::Half1: return VertexFormat::Half1Device;
    case VertexFormat::Half2: return VertexFormat::Float2;
    case VertexFormat::Half3: return VertexFormat::Float3;
    case VertexFormat::Half4: return VertexFormat::Float4;
    // Four bytes grow to sixteen here, so file offsets cannot serve on the device and
    // createDeviceObjects works out new ones.
    case VertexFormat::Byte4N: return VertexFormat::Float4;
    case VertexFormat::ColourRgba: return VertexFormat::Colour;
    case VertexFormat::ColourReversed: return VertexFormat::Colour;
    default: return code;
    }
}

// ---- Geometry slots.

OsRecursiveLock& qdGeometrySlotLock()
{
    // Built on first use, which the language makes thread-safe, so the lock is ready whichever
    // thread creates the first geometry block.
    static OsRecursiveLock lock;
    return lock;
}

s32 qdAcquireGeometrySlot(StaticMeshGeometry& geometry)
{
    qdGeometrySlotLock().lock();
    const s32 slot = qdAllocSurfaceSlot(&geometry.deviceSlot);
    geometry.deviceSlot = slot;
    qdGeometrySlotLock().unlock();
    return slot;
}

// The slot goes to -1 once it is handed back, so a second call stops at the check and cannot free
// a slot that another block may have taken since.
void qdReleaseGeometrySlot(StaticMeshGeometry& geometry)
{
    if (geometry.deviceSlot < 0)
        return;
    qdGeometrySlotLock().lock();
    qdFreeSurfaceSlot(geometry.deviceSlot);
    geometry.deviceSlot = -1;
    qdGeometrySlotLock().unlock();
}

// A block holds a slot from construction on, before any device has buffers for it, and gives it
// back only when it is destroyed.
StaticMeshGeometry::StaticMeshGeometry() { qdAcquireGeometrySlot(*this); }
StaticMeshGeometry::~StaticMeshGeometry() { qdReleaseGeometrySlot(*this); }

// The count starts at 1 for the creator, so the creator releases once and each addReference needs
// one release of its own. The last one deletes the block, and the caller must not use the pointer
// afterwards.
void StaticMeshGeometry::release()
{
    if (--refCount == 0)
        delete this;
}

// Any kind other than 1 is read as 32 bits, so callers rule out kind 0 first, and i is not
// checked. The value is right only in native byte order, which for the swapped source formats
// holds once readVertices has turned the data.
u32 StaticMeshGeometry::index(s32 i) const
{
    if (indexKind == 1) {
        u16 x;
        std::memcpy(&x, indexData.data() + 2 * i, 2);
        return x;
    }
    u32 x;
    std::memcpy(&x, indexData.data() + 4 * i, 4);
    return x;
}

// Every format but Float3 is read as three halves, so the caller has to pick a suitable element
// and a v inside the stream. With stride 24 and offset 12, vertex 2 starts at byte 60.
Point3_float qdVertexPoint(const VertexStream& s, const VertexElement& e, size_t v)
{
    const u8* p = s.data.data() + v * static_cast<size_t>(s.stride) + static_cast<size_t>(e.offset);
    float f[3];
    if (e.format == VertexFormat::Float3) {
        std::memcpy(f, p, 12);
    } else {
        for (int k = 0; k < 3; ++k) {
            u16 h;
            std::memcpy(&h, p + 2 * k, 2);
            f[k] = qdHalfToFloat(h);
        }
    }
    return {f[0], f[1], f[2]};
}

// ---- Surface.

VertexStreamSurface::~VertexStreamSurface()
{
    releaseGeometry();
    qdReleaseShared(m_material);
}

// Clearing the pointer makes a repeated call harmless, which readLayouts and copyFrom rely on when
// the surface has no block yet.
void VertexStreamSurface::releaseGeometry()
{
    if (m_geometry != nullptr) {
        m_geometry->release();
        m_geometry = nullptr;
    }
}

void VertexStreamSurface::setMaterial(Material* m) { qdHoldShared(m_material, m); }

void VertexStreamSurface::readHead(MeshRecordReader& r, ObjectTable& table)
{
    // The reserved fields are read only to move the reader on; leaving one out would shift the
    // material and everything after it.
    r.read32("the surface's reserved word");
    const u8 sourceFormat = r.read8("the source format");
    if (sourceFormat > 10)
        r.fail("source format " + std::to_string(sourceFormat) + " is above 10");
    m_sourceFormat = sourceFormat;
    for (int i = 0; i < 3; ++i)
        r.read8("reserved bytes");
    for (int i = 0; i < 4; ++i)
        r.read32("reserved words");
    setMaterial(r.readMaterial(table));
}

StaticMeshGeometry& VertexStreamSurface::readLayouts(MeshRecordReader& r, std::vector<u32>& dataSizes)
{
    const VertexElementRules& rules = *m_rules;
    releaseGeometry();
    m_streamEnabled[0] = m_streamEnabled[1] = 0;
    auto* g = new StaticMeshGeometry();
    // The surface owns the block before parsing goes on, so a read that fails halfway leaves it to
    // the destructor and leaks nothing.
    m_geometry = g;
    g->indexKind = r.read8("the index kind");
    if (g->indexKind > 2)
        r.fail("index kind " + std::to_string(g->indexKind));
    const u32 streams = r.read32BE("the stream count");
    if (streams > static_cast<u32>(kMaxVertexStreams))
        r.fail(std::to_string(streams) + " vertex streams (at most 2)");
    g->streams.resize(streams);
    dataSizes.assign(streams, 0);
    for (u32 s = 0; s < streams; ++s) {
        VertexStream& vs = g->streams[s];
        m_streamEnabled[s] = 1;
        vs.stride = static_cast<s32>(r.read32BE("a stream stride"));
        // A stride above 0x7FFFFFFF turns negative in the cast and is caught here too. Zero must
        // not pass, because readVertices divides by the stride.
        if (vs.stride <= 0 || vs.stride > 0x10000)
            r.fail("stream stride " + std::to_string(vs.stride));
        const u32 elements = r.read32BE("an element count");
        if (elements > static_cast<u32>(kMaxStreamElements))
            r.fail(std::to_string(elements) + " elements in a stream (at most 32)");
        vs.elements.resize(elements);
        for (u32 e = 0; e < elements; ++e) {
            VertexElement& el = vs.elements[e];
            el.offset = r.read16BE("an element offset");
            const u8 usage = r.read8("an element usage");
            // The usage byte decides the order of what follows: usage index, format and a reserved
            // word when it is set, or legacy type and then usage index when it is 0.
            if (usage != 0) {
                el.usage = usage;
                el.usageIndex = r.read8("an element usage index");
                el.format = r.read32BE("an element format");
                r.read32BE("an element's reserved word");
            } else {
                const u8 legacy = r.read8("a legacy element type");
                if (legacy >= rules.legacyCount)
                    r.fail("legacy element type " + std::to_string(legacy));
                el.usage = rules.legacy[legacy].usage;
                el.format = rules.legacy[legacy].format;
                el.usageIndex = r.read8("an element usage index");
            }
            // With stride 24, a Float3 at offset 12 ends at 24 and passes, while one at 16 ends at
            // 28 and fails. The byte swap and the device conversion add offsets without checks and
            // depend on this.
            if (el.offset + qdVertexFormatSize(el.format) > vs.stride)
                r.fail("an element runs past its stream's stride");
            // What the device cannot take is refused here, not when the
            // buffers are made.
            GpuDeclType type;
            GpuDeclUsage use;
            if (!rules.declType(rules.deviceFormat(el.format), type))
                r.fail("vertex format " + std::to_string(el.format) + " has no device type");
            if (!rules.declUsage(el.usage, use))
                r.fail("vertex usage " + std::to_string(el.usage) + " has no device usage");
        }
        // Only the size is noted here; the vertex bytes themselves are read later by readVertices.
        dataSizes[s] = r.read32BE("a stream's data size");
    }
    return *g;
}

// Needs the block from readLayouts. With kind 0 the record holds no index count, so nothing is
// consumed.
void VertexStreamSurface::readIndices(MeshRecordReader& r)
{
    StaticMeshGeometry& g = *m_geometry;
    if (g.indexKind == 0)
        return;
    const u32 count = r.read32BE("the index count");
    // Taken in 64 bits because 0x40000000 indices of 4 bytes would wrap to 0 in 32. The limit
    // below also keeps the count inside s32.
    const u64 bytes = static_cast<u64>(count) * (g.indexKind == 1 ? 2u : 4u);
    if (bytes > 0x7FFFFFFFu)
        r.fail("index count runs past the data");
    g.indexCount = static_cast<s32>(count);
    r.readBytes(g.indexData, static_cast<u32>(bytes), "the index data");
}

void VertexStreamSurface::readVertices(MeshRecordReader& r, const std::vector<u32>& dataSizes,
                                       bool checkIndicesWithoutStreams)
{
    StaticMeshGeometry& g = *m_geometry;
    // These source formats hold big-endian data; the others are taken as they stand.
    const bool swap = m_sourceFormat <= 2 || m_sourceFormat == 9;
    for (size_t s = 0; s < g.streams.size(); ++s) {
        VertexStream& vs = g.streams[s];
        // A vertex block shorter than its header is a failed load.
        r.readBytes(vs.data, dataSizes[s], "a vertex block");
        // Leftover bytes make no vertex: 100 bytes at stride 24 give 4 vertices, and the swap loop
        // stops at the same place. Streams are compared by vertices rather than bytes, so 480
        // bytes at stride 24 match 160 at stride 8.
        const s32 vertices = static_cast<s32>(dataSizes[s] / static_cast<u32>(vs.stride));
        // Streams of different lengths would let the draw read past one.
        if (s > 0 && vertices != g.vertexCount)
            r.fail("vertex streams of different lengths");
        g.vertexCount = vertices;
        if (!swap)
            continue;
        for (size_t v = 0; v + static_cast<size_t>(vs.stride) <= vs.data.size(); v += static_cast<size_t>(vs.stride)) {
            for (const VertexElement& el : vs.elements) {
                // Only the 32-bit float formats are swapped; half, byte and colour elements keep
                // their stored order.
                if (el.format != VertexFormat::Float2 && el.format != VertexFormat::Float3 && el.format != VertexFormat::Float4)
                    continue;
                const s32 words = qdVertexFormatSize(el.format) / 4;
                for (s32 w = 0; w < words; ++w) {
                    u8* p = vs.data.data() + v + static_cast<size_t>(el.offset) + 4 * static_cast<size_t>(w);
                    u32 x;
                    std::memcpy(&x, p, 4);
                    x = __builtin_bswap32(x);
                    std::memcpy(p, &x, 4);
                }
            }
        }
    }
    if (swap && g.indexKind != 0) {
        u8* p = g.indexData.data();
        if (g.indexKind == 1) {
            // Two-byte indices swap as a pair, so 00 05 becomes 05 00 and reads as 5 on a
            // little-endian machine.
            for (s32 i = 0; i < g.indexCount; ++i)
                std::swap(p[2 * i], p[2 * i + 1]);
        } else {
            for (s32 i = 0; i < g.indexCount; ++i) {
                std::swap(p[4 * i], p[4 * i + 3]);
                std::swap(p[4 * i + 1], p[4 * i + 2]);
            }
        }
    }
    // Indices past the vertices are refused as well.
    if (g.indexKind != 0 && (checkIndicesWithoutStreams || !g.streams.empty())) {
        // This has to follow the swap, since index() reads native order. A fresh block without
        // streams has a vertexCount of 0, so when the check is asked for there, any index at all
        // is refused.
        for (s32 i = 0; i < g.indexCount; ++i) {
            const u32 idx = g.index(i);
            if (idx >= static_cast<u32>(g.vertexCount))
                r.fail("index " + std::to_string(idx) + " is past the " + std::to_string(g.vertexCount) + " vertices");
        }
    }
}

// A material that qdDrawMaterial gives nothing for, or whose clone comes back null, is shared
// instead. The rules pointer is not copied; it stays the one given at construction.
void VertexStreamSurface::copyFrom(const VertexStreamSurface& source, bool cloneMaterial)
{
    Material* m = source.m_material;
    DrawMaterial* dm = cloneMaterial ? qdDrawMaterial(m) : nullptr;
    Material* clone = dm != nullptr ? dm->cloneMaterial() : nullptr;
    if (clone != nullptr) {
        setMaterial(clone);
        clone->release(); // the surface's reference is the one left
        // The clone outlives the release above because setMaterial already holds it, so the
        // registry gets a live object.
        MaterialRegistry::global().insert(clone);
    } else {
        setMaterial(m);
    }
    // If both surfaces already share one block, the source's own reference keeps it alive between
    // this release and the addReference below.
    releaseGeometry();
    m_geometry = source.m_geometry;
    if (m_geometry != nullptr)
        m_geometry->addReference();
    m_streamEnabled[0] = source.m_streamEnabled[0];
    m_streamEnabled[1] = source.m_streamEnabled[1];
    m_sourceFormat = source.m_sourceFormat;
}

// Each call adds one use to the block's record on this device, whether or not it built the
// buffers, so each needs one matching releaseDeviceObjects.
void VertexStreamSurface::createDeviceObjects(RenderDevice& device, bool discard)
{
    if (m_geometry == nullptr)
        return;
    const VertexElementRules& rules = *m_rules;
    StaticMeshGeometry& g = *m_geometry;
    {
        // Other blocks may have taken slots since this device's table was last extended, and the
        // lookup by deviceSlot below has no check of its own. The lock keeps the slot count steady
        // meanwhile.
        qdGeometrySlotLock().lock();
        qdAppendSurfaceSlots(qdSurfaceSlotCount(), device.surfaceTable());
        qdGeometrySlotLock().unlock();
    }
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->createDeviceObjects(device, discard);
    SurfaceDeviceRecord& rec = device.surfaceTable()[static_cast<size_t>(g.deviceSlot)];
    GpuDevice* gpu = device.direct();
    // Surfaces sharing the block find a use count above 0 and skip the conversion and upload.
    if (rec.useCount == 0 && gpu != nullptr) {
        std::vector<GpuVertexElement> decl;
        for (size_t s = 0; s < g.streams.size(); ++s) {
            VertexStream& vs = g.streams[s];
            // Device layout: elements packed in element order.
            std::vector<VertexElement> dev = vs.elements;
            // Gaps in the file layout vanish here. Half3 at 0, Byte4N at 8 and Half2 at 12 with
            // stride 16 become Float3 at 0, Float4 at 12 and Float2 at 28 under
            // qdVertexDeviceFormat, for a device stride of 36.
            s32 offset = 0;
            for (VertexElement& e : dev) {
                e.format = rules.deviceFormat(e.format);
                e.offset = offset;
                offset += qdVertexFormatSize(e.format);
                GpuVertexElement ge;
                ge.stream = static_cast<u16>(s);
                ge.offset = static_cast<u16>(e.offset);
                if (!rules.declType(e.format, ge.type))
                    qdMeshLoadError(rules.kind, "vertex format " + std::to_string(e.format) + " has no device type");
                if (!rules.declUsage(e.usage, ge.usage))
                    qdMeshLoadError(rules.kind, "vertex usage " + std::to_string(e.usage) + " has no device usage");
                ge.usageIndex = static_cast<u8>(e.usageIndex);
                decl.push_back(ge);
            }
            // Kept in the shared block because bindStreams needs the packed stride, not the
            // file's.
            vs.deviceStride = offset;
            const size_t vertices = vs.data.size() / static_cast<size_t>(vs.stride);
            // The conversion goes to a plain buffer first, so the device buffer is locked just for
            // one copy.
            std::vector<u8> bytes(vertices * static_cast<size_t>(offset));
            for (size_t v = 0; v < vertices; ++v)
                for (size_t e = 0; e < dev.size(); ++e)
                    if (!rules.convert(vs.elements[e].format, dev[e].format,
                                       vs.data.data() + v * static_cast<size_t>(vs.stride) +
                                           static_cast<size_t>(vs.elements[e].offset),
                                       bytes.data() + v * static_cast<size_t>(offset) + static_cast<size_t>(dev[e].offset)))
                        qdMeshLoadError(rules.kind, "no conversion of vertex format " + std::to_string(vs.elements[e].format));
            gpu->createVertexBuffer(static_cast<u32>(bytes.size()), 0, 0, GpuPool::Default, rec.vertices[s]);
            void* p = nullptr;
            if (rec.vertices[s] && !bytes.empty() && rec.vertices[s]->lock(0, 0, p, 0) == GpuResult::Ok && p) {
                std::memcpy(p, bytes.data(), bytes.size());
                rec.vertices[s]->unlock();
            }
        }
        decl.push_back(GpuVertexElement{}); // the end entry: stream 0xFF, unused
        gpu->createVertexDeclaration(decl.data(), rec.declaration);
        if (g.indexKind != 0) {
            gpu->createIndexBuffer(static_cast<u32>(g.indexData.size()), 0,
                                   g.indexKind == 1 ? GpuFormat::Index16 : GpuFormat::Index32, GpuPool::Default,
                                   rec.indices);
            void* p = nullptr;
            if (rec.indices && !g.indexData.empty() && rec.indices->lock(0, 0, p, 0) == GpuResult::Ok && p) {
                std::memcpy(p, g.indexData.data(), g.indexData.size());
                rec.indices->unlock();
            }
        }
    }
    ++rec.useCount;
    // Comes last because the uploads above read the source data.
    if (discard)
        discardSourceData();
}

// The material lets go first, even when the surface has no geometry or this device has no record
// for it.
void VertexStreamSurface::releaseDeviceObjects(RenderDevice& device)
{
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->releaseDeviceObjects(device);
    // A slot of -1 turns into a huge value in the cast, so the size test covers it as well.
    if (m_geometry == nullptr || static_cast<size_t>(m_geometry->deviceSlot) >= device.surfaceTable().size())
        return;
    SurfaceDeviceRecord& rec = device.surfaceTable()[static_cast<size_t>(m_geometry->deviceSlot)];
    // The test for a positive count comes before the decrement, so an extra call cannot push it
    // below zero. The buffers stay while another surface still uses them.
    if (rec.useCount > 0 && --rec.useCount == 0 && rec.declaration) {
        rec.declaration.reset();
        for (auto& v : rec.vertices)
            v.reset();
        rec.indices.reset();
    }
}

// Sets vertex streams only; the returned record gives the caller the declaration and index buffer,
// which are not bound here.
SurfaceDeviceRecord* VertexStreamSurface::bindStreams(RenderContext& context)
{
    if (m_geometry == nullptr || m_geometry->streams.empty() || (!m_streamEnabled[0] && !m_streamEnabled[1]))
        return nullptr;
    StaticMeshGeometry& g = *m_geometry;
    RenderDevice& device = context.device();
    GpuDevice* gpu = device.direct();
    if (gpu == nullptr || static_cast<size_t>(g.deviceSlot) >= device.surfaceTable().size())
        return nullptr;
    SurfaceDeviceRecord& rec = device.surfaceTable()[static_cast<size_t>(g.deviceSlot)];
    if (rec.declaration == nullptr)
        return nullptr; // no device objects on this device
    // A disabled stream is skipped, not cleared, so whatever was bound at its number stays bound.
    for (size_t s = 0; s < g.streams.size(); ++s)
        if (m_streamEnabled[s])
            gpu->setStreamSource(static_cast<u32>(s), rec.vertices[s].get(), 0, static_cast<u32>(g.streams[s].deviceStride));
    return &rec;
}

void VertexStreamSurface::applyMaterial(DrawMaterial* material, RenderContext& context, void* passState,
                                        const RenderTransforms& t, u32 flags)
{
    if (material != nullptr) {
        material->apply(context, passState, t, flags);
    } else {
        // The world matrix is set before the upload so that the upload carries it. passState and
        // flags play no part on this path.
        context.setWorld(t.world);
        context.uploadTransforms();
    }
}

// Needs a geometry block, which a non-null result from bindStreams guarantees. The division drops
// an incomplete triangle: 8 indices draw 2 triangles and the last 2 go unused.
void VertexStreamSurface::drawTriangles(GpuDevice& gpu) const
{
    const StaticMeshGeometry& g = *m_geometry;
    const u32 vertices = static_cast<u32>(g.vertexCount);
    if (g.indexKind != 0)
        gpu.drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, vertices, 0, static_cast<u32>(g.indexCount / 3));
    else
        gpu.drawPrimitive(GpuPrimitive::TriangleList, 0, vertices / 3);
}

// Clears every stream of the block, enabled or not, and like drawTriangles needs the geometry to
// be there.
void VertexStreamSurface::unbindStreams(GpuDevice& gpu) const
{
    for (size_t s = 0; s < m_geometry->streams.size(); ++s)
        gpu.setStreamSource(static_cast<u32>(s), nullptr, 0, 0);
}

} // namespace Qd::Fp
