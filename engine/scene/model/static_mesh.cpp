#include "engine/scene/model/mesh_creator.h"
#include "engine/scene/model/static_mesh.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/geometry.h"
#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/surface_slots.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/frustum.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/object_table.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/vertex_elements.h"
#include "engine/scene/scene_geometry.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/texel.h"

namespace Qd::Fp {

namespace {

[[noreturn]] void fail(const std::string& what) { throw SceneLoadError("static mesh: " + what); }

u32 read32(InputStream& in, const char* what)
{
    u32 v;
    if (!in.tryReadUInt32(v))
        fail(std::string("short read of ") + what);
    return v;
}
u32 read32BE(InputStream& in, const char* what) { return __builtin_bswap32(read32(in, what)); }
u8 read8(InputStream& in, const char* what)
{
    u8 v;
    if (!in.readByte(v))
        fail(std::string("short read of ") + what);
    return v;
}
u16 read16BE(InputStream& in, const char* what)
{
    u16 v;
    if (!in.tryReadUInt16(v))
        fail(std::string("short read of ") + what);
    return __builtin_bswap16(v);
}
float readF32BE(InputStream& in, const char* what)
{
    const u32 b = read32BE(in, what);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
void readBytes(InputStream& in, std::vector<u8>& out, u32 n, const char* what)
{
    if (static_cast<s64>(n) > qdBytesLeft(in))
        fail(std::string(what) + " of " + std::to_string(n) + " bytes runs past the data");
    if (out.size() != n)
        out.assign(n, 0);
    if (n != 0 && in.read(out.data(), static_cast<s32>(n)) != static_cast<s32>(n))
        fail(std::string("short read of ") + what);
}

} // namespace

// ---- Formats.

bool qdVertexDeclType(u32 format, GpuDeclType& out)
{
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

bool qdConvertVertexElement(u32 from, u32 to, const u8* src, u8* dst)
{
    if (from == to) {
        std::memcpy(dst, src, static_cast<size_t>(qdVertexFormatSize(from)));
        return true;
    }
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
            const float f = static_cast<float>(static_cast<s8>(src[k])) * 0.007874016f;
            std::memcpy(dst + 4 * k, &f, 4);
        }
        return true;
    case VertexFormat::ColourRgba:
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
        return true;
    case VertexFormat::ColourReversed:
        dst[0] = src[3], dst[1] = src[2], dst[2] = src[1], dst[3] = src[0];
        return true;
    default: return false;
    }
}


s32 qdVertexFormatSize(u32 code)
{
    if ((code & 0xFFFu) < 76)
        return (1 << ((code >> 2) & 3)) * static_cast<s32>((code & 3) + 1);
    return 4;
}

u32 qdVertexDeviceFormat(u32 code)
{
    switch (code) {
    case VertexFormat::Half1: return VertexFormat::Half1Device;
    case VertexFormat::Half2: return VertexFormat::Float2;
    case VertexFormat::Half3: return VertexFormat::Float3;
    case VertexFormat::Half4: return VertexFormat::Float4;
    case VertexFormat::Byte4N: return VertexFormat::Float4;
    case VertexFormat::ColourRgba: return VertexFormat::Colour;
    case VertexFormat::ColourReversed: return VertexFormat::Colour;
    default: return code;
    }
}

// ---- Mesh root and component.

Mesh::Mesh() : m_typeInfo(&qdSceneType(SceneType::Mesh)) {}
Mesh::~Mesh() = default;
u32 Mesh::typeId() const { return m_typeInfo->id; }

Mesh* Mesh::readTyped(InputStream& in, ObjectTable& table)
{
    return static_cast<Mesh*>(qdReadTyped(qdSceneType(SceneType::Mesh), in, &table));
}

MeshCollection::MeshCollection() { m_typeInfo = &qdSceneType(SceneType::ModelComponentCollection_Mesh); }

MeshCollection::~MeshCollection()
{
    if (!holdsReferences)
        return;
    for (Mesh*& m : items)
        qdReleaseShared(m);
}

// ---- Geometry slots.

OsRecursiveLock& qdGeometrySlotLock()
{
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

void qdReleaseGeometrySlot(StaticMeshGeometry& geometry)
{
    if (geometry.deviceSlot < 0)
        return;
    qdGeometrySlotLock().lock();
    qdFreeSurfaceSlot(geometry.deviceSlot);
    geometry.deviceSlot = -1;
    qdGeometrySlotLock().unlock();
}

StaticMeshGeometry::StaticMeshGeometry() { qdAcquireGeometrySlot(*this); }
StaticMeshGeometry::~StaticMeshGeometry() { qdReleaseGeometrySlot(*this); }

void StaticMeshGeometry::release()
{
    if (--refCount == 0)
        delete this;
}

// ---- Surface.

MultiStreamStaticMeshSurface::~MultiStreamStaticMeshSurface()
{
    releaseGeometry();
    qdReleaseShared(m_material);
}

void MultiStreamStaticMeshSurface::releaseGeometry()
{
    if (m_geometry != nullptr) {
        m_geometry->release();
        m_geometry = nullptr;
    }
}

void MultiStreamStaticMeshSurface::setMaterial(Material* m)
{
    if (m != nullptr)
        m->addReference();
    if (m_material != nullptr)
        m_material->release();
    m_material = m;
}


void MultiStreamStaticMeshSurface::read(InputStream& in, ObjectTable& table)
{
    read32(in, "the surface's reserved word");
    const u8 sourceFormat = read8(in, "the source format");
    if (sourceFormat > 10)
        fail("source format " + std::to_string(sourceFormat) + " is above 10");
    m_sourceFormat = sourceFormat;
    for (int i = 0; i < 3; ++i)
        read8(in, "reserved bytes");
    for (int i = 0; i < 4; ++i)
        read32(in, "reserved words");
    const u32 materialIndex = read32(in, "the material index");
    if (materialIndex >= static_cast<u32>(table.materials.count()))
        fail("material index " + std::to_string(materialIndex) + " is past the " +
             std::to_string(table.materials.count()) + " materials of the model");
    setMaterial(table.materials[static_cast<s32>(materialIndex)]);

    releaseGeometry();
    m_streamEnabled[0] = m_streamEnabled[1] = 0;
    auto* g = new StaticMeshGeometry();
    m_geometry = g;
    g->indexKind = read8(in, "the index kind");
    if (g->indexKind > 2)
        fail("index kind " + std::to_string(g->indexKind));
    const u32 streams = read32BE(in, "the stream count");
    if (streams > static_cast<u32>(kMaxVertexStreams))
        fail(std::to_string(streams) + " vertex streams (at most 2)");
    g->streams.resize(streams);
    std::vector<u32> dataSizes(streams);
    for (u32 s = 0; s < streams; ++s) {
        VertexStream& vs = g->streams[s];
        m_streamEnabled[s] = 1;
        vs.stride = static_cast<s32>(read32BE(in, "a stream stride"));
        if (vs.stride <= 0 || vs.stride > 0x10000)
            fail("stream stride " + std::to_string(vs.stride));
        const u32 elements = read32BE(in, "an element count");
        if (elements > static_cast<u32>(kMaxStreamElements))
            fail(std::to_string(elements) + " elements in a stream (at most 32)");
        vs.elements.resize(elements);
        for (u32 e = 0; e < elements; ++e) {
            VertexElement& el = vs.elements[e];
            el.offset = read16BE(in, "an element offset");
            const u8 usage = read8(in, "an element usage");
            if (usage != 0) {
                el.usage = usage;
                el.usageIndex = read8(in, "an element usage index");
                el.format = read32BE(in, "an element format");
                read32BE(in, "an element's reserved word");
            } else {
                static const struct {
                    s32 usage;
                    u32 format;
                } kLegacy[] = {{1, VertexFormat::Float3}, {4, VertexFormat::Float3}, {6, VertexFormat::Float2},
                               {6, VertexFormat::Float3}, {6, VertexFormat::Float4}, {10, VertexFormat::ColourRgba},
                               {10, VertexFormat::ColourReversed}};
                const u8 legacy = read8(in, "a legacy element type");
                if (legacy > 6)
                    fail("legacy element type " + std::to_string(legacy));
                el.usage = kLegacy[legacy].usage;
                el.format = kLegacy[legacy].format;
                el.usageIndex = read8(in, "an element usage index");
            }
            if (el.offset + qdVertexFormatSize(el.format) > vs.stride)
                fail("an element runs past its stream's stride");
            // What the device cannot take is refused here, not when the
            // buffers are made.
            GpuDeclType type;
            GpuDeclUsage use;
            if (!qdVertexDeclType(qdVertexDeviceFormat(el.format), type))
                fail("vertex format " + std::to_string(el.format) + " has no device type");
            if (!qdVertexDeclUsage(el.usage, use))
                fail("vertex usage " + std::to_string(el.usage) + " has no device usage");
        }
        dataSizes[s] = read32BE(in, "a stream's data size");
    }
    const u32 nodes = read32BE(in, "the bounds-node count");
    if (static_cast<s64>(nodes) * 28 > qdBytesLeft(in))
        fail("bounds-node count runs past the data");
    g->boundsNodes.resize(nodes);
    for (u32 i = 0; i < nodes; ++i) {
        BoundsNode& n = g->boundsNodes[i];
        for (float& f : n.sphere)
            f = readF32BE(in, "a bounds sphere");
        n.firstIndex = static_cast<s32>(read32BE(in, "a node's first index"));
        n.indexCount = static_cast<s32>(read32BE(in, "a node's index count"));
        const u32 second = read32BE(in, "a node's second child");
        // A second child comes after its node and its first child.
        if (second != 0 && (second >= nodes || second <= i + 1))
            fail("bounds node " + std::to_string(i) + " names second child " + std::to_string(second));
        n.secondChild = static_cast<s32>(second);
    }
    if (nodes > 1 && g->boundsNodes[0].secondChild == 0)
        fail("the root bounds node of a tree has no second child");
    if (nodes > 1 && g->indexKind == 0)
        fail("a bounds tree over a geometry without indices");
    if (g->indexKind != 0) {
        const u32 count = read32BE(in, "the index count");
        const u64 bytes = static_cast<u64>(count) * (g->indexKind == 1 ? 2u : 4u);
        if (bytes > 0x7FFFFFFFu)
            fail("index count runs past the data");
        g->indexCount = static_cast<s32>(count);
        readBytes(in, g->indexData, static_cast<u32>(bytes), "the index data");
    }
    for (const BoundsNode& n : g->boundsNodes) {
        if (n.firstIndex < 0 || n.indexCount < 0 || n.indexCount % 3 != 0 ||
            static_cast<s64>(n.firstIndex) + n.indexCount > (g->indexKind != 0 ? g->indexCount : 0x7FFFFFFF))
            fail("a bounds node's range lies outside the index data");
    }
    const bool swap = m_sourceFormat <= 2 || m_sourceFormat == 9;
    for (u32 s = 0; s < streams; ++s) {
        VertexStream& vs = g->streams[s];
        // Vertex blocks shorter than their header are a failed load.
        readBytes(in, vs.data, dataSizes[s], "a vertex block");
        const s32 vertices = static_cast<s32>(dataSizes[s] / static_cast<u32>(vs.stride));
        if (s > 0 && vertices != g->vertexCount)
            fail("vertex streams of different lengths");
        g->vertexCount = vertices;
        if (swap) {
            for (size_t v = 0; v + static_cast<size_t>(vs.stride) <= vs.data.size(); v += static_cast<size_t>(vs.stride)) {
                for (const VertexElement& el : vs.elements) {
                    if (el.format != VertexFormat::Float2 && el.format != VertexFormat::Float3 &&
                        el.format != VertexFormat::Float4)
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
    }
    if (swap && g->indexKind != 0) {
        u8* p = g->indexData.data();
        if (g->indexKind == 1) {
            for (s32 i = 0; i < g->indexCount; ++i)
                std::swap(p[2 * i], p[2 * i + 1]);
        } else {
            for (s32 i = 0; i < g->indexCount; ++i) {
                std::swap(p[4 * i], p[4 * i + 3]);
                std::swap(p[4 * i + 1], p[4 * i + 2]);
            }
        }
    }
    // Indices past the vertices are refused as well.
    if (g->indexKind != 0 && !g->streams.empty()) {
        for (s32 i = 0; i < g->indexCount; ++i) {
            u32 idx;
            if (g->indexKind == 1) {
                u16 x;
                std::memcpy(&x, g->indexData.data() + 2 * i, 2);
                idx = x;
            } else {
                std::memcpy(&idx, g->indexData.data() + 4 * i, 4);
            }
            if (idx >= static_cast<u32>(g->vertexCount))
                fail("index " + std::to_string(idx) + " is past the " + std::to_string(g->vertexCount) + " vertices");
        }
    }
}

void MultiStreamStaticMeshSurface::copyFrom(const MultiStreamStaticMeshSurface& source, bool cloneMaterial)
{
    Material* m = source.m_material;
    DrawMaterial* dm = cloneMaterial ? qdDrawMaterial(m) : nullptr;
    Material* clone = dm != nullptr ? dm->cloneMaterial() : nullptr;
    if (clone != nullptr) {
        setMaterial(clone);
        clone->release(); // the surface's reference is the one left
        MaterialRegistry::global().insert(clone, false);
    } else {
        setMaterial(m);
    }
    releaseGeometry();
    m_geometry = source.m_geometry;
    if (m_geometry != nullptr)
        m_geometry->addReference();
    m_streamEnabled[0] = source.m_streamEnabled[0];
    m_streamEnabled[1] = source.m_streamEnabled[1];
    m_sourceFormat = source.m_sourceFormat;
}

void MultiStreamStaticMeshSurface::createDeviceObjects(RenderDevice& device, bool discard)
{
    if (m_geometry == nullptr)
        return;
    StaticMeshGeometry& g = *m_geometry;
    {
        qdGeometrySlotLock().lock();
        qdAppendSurfaceSlots(qdSurfaceSlotCount(), device.surfaceTable());
        qdGeometrySlotLock().unlock();
    }
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->createDeviceObjects(device, discard);
    SurfaceDeviceRecord& rec = device.surfaceTable()[static_cast<size_t>(g.deviceSlot)];
    GpuDevice* gpu = device.direct();
    if (rec.useCount == 0 && gpu != nullptr) {
        std::vector<GpuVertexElement> decl;
        for (size_t s = 0; s < g.streams.size(); ++s) {
            VertexStream& vs = g.streams[s];
            // Device layout: elements packed in element order.
            std::vector<VertexElement> dev = vs.elements;
            s32 offset = 0;
            for (VertexElement& e : dev) {
                e.format = qdVertexDeviceFormat(e.format);
                e.offset = offset;
                offset += qdVertexFormatSize(e.format);
                GpuVertexElement ge;
                ge.stream = static_cast<u16>(s);
                ge.offset = static_cast<u16>(e.offset);
                if (!qdVertexDeclType(e.format, ge.type))
                    fail("vertex format " + std::to_string(e.format) + " has no device type");
                if (!qdVertexDeclUsage(e.usage, ge.usage))
                    fail("vertex usage " + std::to_string(e.usage) + " has no device usage");
                ge.usageIndex = static_cast<u8>(e.usageIndex);
                decl.push_back(ge);
            }
            vs.deviceStride = offset;
            const size_t vertices = vs.data.size() / static_cast<size_t>(vs.stride);
            std::vector<u8> bytes(vertices * static_cast<size_t>(offset));
            for (size_t v = 0; v < vertices; ++v)
                for (size_t e = 0; e < dev.size(); ++e)
                    if (!qdConvertVertexElement(vs.elements[e].format, dev[e].format,
                                                vs.data.data() + v * static_cast<size_t>(vs.stride) +
                                                    static_cast<size_t>(vs.elements[e].offset),
                                                bytes.data() + v * static_cast<size_t>(offset) +
                                                    static_cast<size_t>(dev[e].offset)))
                        fail("no conversion of vertex format " + std::to_string(vs.elements[e].format));
            if (!vs.data.empty() || bytes.empty()) {
                gpu->createVertexBuffer(static_cast<u32>(bytes.size()), 0, 0, GpuPool::Default, rec.vertices[s]);
                void* p = nullptr;
                if (rec.vertices[s] && !bytes.empty() && rec.vertices[s]->lock(0, 0, p, 0) == GpuResult::Ok && p) {
                    std::memcpy(p, bytes.data(), bytes.size());
                    rec.vertices[s]->unlock();
                }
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
    if (discard)
        discardSourceData();
}

void MultiStreamStaticMeshSurface::releaseDeviceObjects(RenderDevice& device)
{
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->releaseDeviceObjects(device);
    if (m_geometry == nullptr || static_cast<size_t>(m_geometry->deviceSlot) >= device.surfaceTable().size())
        return;
    SurfaceDeviceRecord& rec = device.surfaceTable()[static_cast<size_t>(m_geometry->deviceSlot)];
    if (rec.useCount > 0 && --rec.useCount == 0 && rec.declaration) {
        rec.declaration.reset();
        for (auto& v : rec.vertices)
            v.reset();
        rec.indices.reset();
    }
}

void MultiStreamStaticMeshSurface::discardSourceData()
{
    if (m_geometry == nullptr)
        return;
    for (VertexStream& s : m_geometry->streams)
        std::vector<u8>().swap(s.data);
    std::vector<u8>().swap(m_geometry->indexData);
}

void MultiStreamStaticMeshSurface::draw(RenderContext& context, void* passState, const RenderTransforms& t, u32 flags)
{
    if (m_geometry == nullptr || m_geometry->streams.empty() || (!m_streamEnabled[0] && !m_streamEnabled[1]))
        return;
    StaticMeshGeometry& g = *m_geometry;
    RenderDevice& device = context.device();
    GpuDevice* gpu = device.direct();
    if (gpu == nullptr || static_cast<size_t>(g.deviceSlot) >= device.surfaceTable().size())
        return;
    SurfaceDeviceRecord& rec = device.surfaceTable()[static_cast<size_t>(g.deviceSlot)];
    if (rec.declaration == nullptr)
        return; // no device objects on this device
    const u32 mode = (flags >> 16) & 3;
    for (size_t s = 0; s < g.streams.size(); ++s) {
        if (m_streamEnabled[s])
            gpu->setStreamSource(static_cast<u32>(s), rec.vertices[s].get(), 0, static_cast<u32>(g.streams[s].deviceStride));
    }
    gpu->setVertexDeclaration(rec.declaration.get());
    gpu->setIndices(rec.indices.get());
    if (DrawMaterial* m = qdDrawMaterial(m_material)) {
        m->apply(context, passState, t, flags);
    } else {
        context.setWorld(t.world);
        context.uploadTransforms();
    }
    const u32 vertices = static_cast<u32>(g.vertexCount);
    const Frustum* culling = context.frustum();
    if (mode == 1 || g.boundsNodes.size() <= 1 || culling == nullptr) {
        if (g.indexKind != 0)
            gpu->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, vertices, 0, static_cast<u32>(g.indexCount / 3));
        else
            gpu->drawPrimitive(GpuPrimitive::TriangleList, 0, vertices / 3);
    } else {
        if (g.indexKind == 0)
            fail("a culled draw of a geometry without indices");
        s32 pendingStart = -1, pendingEnd = -1;
        auto flush = [&]() {
            if (pendingStart >= 0)
                gpu->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, vertices, static_cast<u32>(pendingStart),
                                          static_cast<u32>((pendingEnd - pendingStart) / 3));
        };
        auto emit = [&](s32 f, s32 k) {
            if (g.indexKind == 2) {
                gpu->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, vertices, static_cast<u32>(f), static_cast<u32>(k / 3));
                return;
            }
            if (f == pendingEnd) {
                pendingEnd += k;
            } else {
                flush();
                pendingStart = f;
                pendingEnd = f + k;
            }
        };
        const Frustum& frustum = *culling;
        // Depth-first over the nodes below the root, without recursion.
        s32 stack[64];
        s32 top = 0;
        stack[top++] = g.boundsNodes[0].secondChild;
        stack[top++] = 1;
        while (top > 0) {
            const s32 i = stack[--top];
            const BoundsNode& n = g.boundsNodes[static_cast<size_t>(i)];
            BoundingSphere s{{n.sphere[0], n.sphere[1], n.sphere[2]}, n.sphere[3]}, v;
            qdTransformSphere(t.worldView, s, v);
            const s32 c = frustum.classifySphere(v.centre, v.radius);
            if (c == kSphereOutside)
                continue;
            if (c != kSphereInside && n.secondChild != 0 && top + 2 <= 64) {
                stack[top++] = n.secondChild;
                stack[top++] = i + 1;
            } else {
                emit(n.firstIndex, n.indexCount);
            }
        }
        flush();
    }
    for (size_t s = 0; s < g.streams.size(); ++s)
        gpu->setStreamSource(static_cast<u32>(s), nullptr, 0, 0);
}

namespace {
const VertexElement* positionElement(const StaticMeshGeometry& g)
{
    if (g.streams.empty())
        fail("no vertex stream for a position query");
    for (const VertexElement& e : g.streams[0].elements)
        if (e.usage == VertexUsage::Position) {
            if (e.format != VertexFormat::Float3 && e.format != VertexFormat::Half3)
                fail("position element of format " + std::to_string(e.format));
            return &e;
        }
    fail("no position element");
}
Point3_float positionAt(const StaticMeshGeometry& g, const VertexElement& e, size_t v)
{
    const u8* p = g.streams[0].data.data() + v * static_cast<size_t>(g.streams[0].stride) + static_cast<size_t>(e.offset);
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
} // namespace

void MultiStreamStaticMeshSurface::gatherVertexPositions(std::vector<Point3_float>& out) const
{
    out.clear();
    if (m_geometry == nullptr)
        return;
    const VertexElement& e = *positionElement(*m_geometry);
    const size_t n = m_geometry->streams[0].data.size() / static_cast<size_t>(m_geometry->streams[0].stride);
    for (size_t v = 0; v < n; ++v)
        out.push_back(positionAt(*m_geometry, e, v));
}

float MultiStreamStaticMesh::pick(Space& node, const Point3_float& origin, const Point3_float& direction,
                                  RenderableSurface*& surface) const
{
    Matrix_float inverse;
    node.getWorldMatrix().invert(inverse);
    const Point3_float o = inverse.transformPoint(origin);
    const Point3_float d{direction.x * inverse.m[0][0] + direction.y * inverse.m[1][0] + direction.z * inverse.m[2][0],
                         direction.x * inverse.m[0][1] + direction.y * inverse.m[1][1] + direction.z * inverse.m[2][1],
                         direction.x * inverse.m[0][2] + direction.y * inverse.m[1][2] + direction.z * inverse.m[2][2]};
    float best = kNoHit;
    std::vector<Point3_float> corners;
    for (MultiStreamStaticMeshSurface* s : m_surfaces) {
        s->gatherCornerPositions(corners);
        float t = kNoHit;
        for (size_t i = 0; i + 3 <= corners.size(); i += 3)
            t = std::fmin(t, qdSegmentTriangle(corners[i], corners[i + 1], corners[i + 2], o, d));
        if (t < best) {
            best = t;
            surface = s;
        }
    }
    return best;
}

void MultiStreamStaticMeshSurface::gatherCornerPositions(std::vector<Point3_float>& out) const
{
    out.clear();
    if (m_geometry == nullptr)
        return;
    const StaticMeshGeometry& g = *m_geometry;
    if (g.indexKind == 0) {
        gatherVertexPositions(out);
        return;
    }
    const VertexElement& e = *positionElement(g);
    const size_t n = g.streams[0].data.size() / static_cast<size_t>(g.streams[0].stride);
    for (s32 i = 0; i < g.indexCount && static_cast<size_t>(i) * (g.indexKind == 1 ? 2 : 4) < g.indexData.size(); ++i) {
        u32 idx;
        if (g.indexKind == 1) {
            u16 x;
            std::memcpy(&x, g.indexData.data() + 2 * i, 2);
            idx = x;
        } else {
            std::memcpy(&idx, g.indexData.data() + 4 * i, 4);
        }
        if (idx < n)
            out.push_back(positionAt(g, e, idx));
    }
}

// ---- Mesh.

MultiStreamStaticMesh::MultiStreamStaticMesh() { m_typeInfo = &qdSceneType(SceneType::MultiStreamStaticMesh); }

MultiStreamStaticMesh::~MultiStreamStaticMesh()
{
    for (MultiStreamStaticMeshSurface* s : m_surfaces)
        delete s;
}

void MultiStreamStaticMesh::read(InputStream& in, ObjectTable& table)
{
    for (float& f : boundingSphere) {
        u32 b;
        if (!in.tryReadUInt32(b))
            fail("short read of the bounding sphere");
        std::memcpy(&f, &b, 4);
    }
    // Every surface record takes at least 34 bytes.
    const u32 n = qdReadBoundedCount(in, 34, "surface");
    for (MultiStreamStaticMeshSurface* s : m_surfaces)
        delete s;
    m_surfaces.clear();
    for (u32 i = 0; i < n; ++i) {
        m_surfaces.push_back(new MultiStreamStaticMeshSurface());
        m_surfaces.back()->read(in, table);
    }
}

void MultiStreamStaticMesh::addToRenderList(Space& node, void* list)
{
    if (!m_surfaces.empty())
        static_cast<RenderList*>(list)->addRenderable(&node);
}

void MultiStreamStaticMesh::removeFromRenderList(Space& node, void* list)
{
    if (!m_surfaces.empty())
        static_cast<RenderList*>(list)->removeRenderable(&node);
}

void MultiStreamStaticMesh::removeSurface(s32 i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_surfaces.size())
        return;
    delete m_surfaces[static_cast<size_t>(i)];
    m_surfaces.erase(m_surfaces.begin() + i);
}

void MultiStreamStaticMesh::getBoundingSphere(float out[4]) const { std::memcpy(out, boundingSphere, sizeof boundingSphere); }

void MultiStreamStaticMesh::getWorldBoundingSphere(Space& node, float out[4])
{
    const Matrix_float& w = node.getWorldMatrix();
    const Point3_float c = w.transformPoint({boundingSphere[0], boundingSphere[1], boundingSphere[2]});
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
    out[3] = boundingSphere[3] * qdMaxAxisScale(w);
}

s32 MultiStreamStaticMesh::classifyInView(const Frustum& frustum, const Matrix_float& worldView) const
{
    BoundingSphere s{{boundingSphere[0], boundingSphere[1], boundingSphere[2]}, boundingSphere[3]}, v;
    qdTransformSphere(worldView, s, v);
    return frustum.classifySphere(v.centre, v.radius);
}

Mesh* MultiStreamStaticMesh::clone(bool cloneMaterials) const
{
    auto* m = new MultiStreamStaticMesh();
    std::memcpy(m->boundingSphere, boundingSphere, sizeof boundingSphere);
    for (MultiStreamStaticMeshSurface* s : m_surfaces) {
        m->m_surfaces.push_back(new MultiStreamStaticMeshSurface());
        m->m_surfaces.back()->copyFrom(*s, cloneMaterials);
    }
    return m;
}

Mesh* MultiStreamStaticMesh::cloneForCopy(s32 flags, ObjectTable& source, ObjectTable& copy) const
{
    auto* m = new MultiStreamStaticMesh();
    std::memcpy(m->boundingSphere, boundingSphere, sizeof boundingSphere);
    for (MultiStreamStaticMeshSurface* s : m_surfaces) {
        m->m_surfaces.push_back(new MultiStreamStaticMeshSurface());
        MultiStreamStaticMeshSurface& c = *m->m_surfaces.back();
        c.copyFrom(*s, flags == -1);
        if (flags != -1 && s->getMaterial() != nullptr) {
            const s32 i = source.indexOfMaterial(s->getMaterial());
            c.setMaterial(copy.materialAt(static_cast<u32>(i)));
        }
    }
    return m;
}

void MultiStreamStaticMesh::registerDependents(ObjectTable& table)
{
    for (MultiStreamStaticMeshSurface* s : m_surfaces) {
        table.addSurface(s);
        if (Material* m = s->getMaterial())
            m->collect(table);
    }
}

// ---- Creators.

namespace {

class MeshCollectionCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        auto* c = new MeshCollection();
        c->holdsReferences = true;
        try {
            c->read(in, *table);
        } catch (...) {
            delete c;
            throw;
        }
        return static_cast<ModelComponent*>(c);
    }
    void* createEmpty(const TypeInfo&) const override { return static_cast<ModelComponent*>(new MeshCollection()); }
};

using StaticMeshCreator = MeshReadCreator<MultiStreamStaticMesh>;

} // namespace

const TypeCreator& qdMeshCollectionCreator()
{
    static const MeshCollectionCreator creator;
    return creator;
}

const TypeCreator& qdMultiStreamStaticMeshCreator()
{
    static const StaticMeshCreator creator;
    return creator;
}

} // namespace Qd::Fp

#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/general_mesh.h"
#include "engine/scene/model/skeletal_mesh.h"
#include "engine/scene/model/skeleton.h"

void Qd::qdAttachModelTypes()
{
    qdAttachSceneCreator(SceneType::Joint, Fp::qdJointCreator());
    qdAttachSceneCreator(SceneType::ModelComponentCollection_Skeleton, Fp::qdSkeletonCollectionCreator());
    qdAttachSceneCreator(SceneType::Transformable_Mesh, Fp::qdMeshNodeCreator());
    qdAttachSceneCreator(SceneType::ModelComponentCollection_Mesh, Fp::qdMeshCollectionCreator());
    qdAttachSceneCreator(SceneType::MultiStreamStaticMesh, Fp::qdMultiStreamStaticMeshCreator());
    qdAttachSceneCreator(SceneType::MultiStreamSkeletalMesh, Fp::qdMultiStreamSkeletalMeshCreator());
    qdAttachSceneCreator(SceneType::GeneralMesh, Fp::qdGeneralMeshCreator());
    qdAttachSceneCreator(SceneType::MeshSurfaceModifier_Morph, Fp::qdMorphModifierCreator());
    qdAttachSceneCreator(SceneType::MeshSurfaceModifier_Skin, Fp::qdSkinModifierCreator());
}
