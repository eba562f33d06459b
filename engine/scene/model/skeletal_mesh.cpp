#include "engine/scene/model/mesh_creator.h"
#include "engine/scene/model/skeletal_mesh.h"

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
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/model/skin_constants.h"
#include "engine/scene/model/vertex_elements.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_geometry.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/texel.h"

namespace Qd::Fp {

namespace {

constexpr u32 kSkeletonComponent = 0xB100;

[[noreturn]] void fail(const std::string& what) { throw SceneLoadError("skeletal mesh: " + what); }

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
void readBytes(InputStream& in, std::vector<u8>& out, u32 n, const char* what)
{
    if (static_cast<s64>(n) > qdBytesLeft(in))
        fail(std::string(what) + " of " + std::to_string(n) + " bytes runs past the data");
    if (out.size() != n)
        out.assign(n, 0);
    if (n != 0 && in.read(out.data(), static_cast<s32>(n)) != static_cast<s32>(n))
        fail(std::string("short read of ") + what);
}

// The static mesh's element rules plus the joint indices and blend usages.
bool deviceDeclType(u32 format, GpuDeclType& out)
{
    if (format == VertexFormat::JointIndices) {
        out = GpuDeclType::UByte4;
        return true;
    }
    return qdVertexDeclType(format, out);
}

bool deviceUsage(s32 usage, GpuDeclUsage& out)
{
    switch (usage) {
    case VertexUsage::BlendWeights: out = GpuDeclUsage::BlendWeight; return true;
    case VertexUsage::BlendIndices: out = GpuDeclUsage::BlendIndices; return true;
    default: return qdVertexDeclUsage(usage, out);
    }
}

// One element from the file layout into the device layout (the pair is
// known to exist: the reader refuses formats without a device form).
void convertElement(u32 from, u32 to, const u8* src, u8* dst)
{
    if (from == VertexFormat::JointIndicesReversed && from != to) {
        dst[0] = src[3], dst[1] = src[2], dst[2] = src[1], dst[3] = src[0];
        return;
    }
    if (!qdConvertVertexElement(from, to, src, dst))
        fail("no conversion of vertex format " + std::to_string(from));
}

// Legacy element types (usage byte 0).
struct Legacy {
    s32 usage;
    u32 format;
};
constexpr Legacy kLegacy[] = {
    {VertexUsage::Position, VertexFormat::Float3},      {VertexUsage::Normal, VertexFormat::Float3},
    {VertexUsage::TexCoord, VertexFormat::Float2},      {VertexUsage::TexCoord, VertexFormat::Float3},
    {VertexUsage::TexCoord, VertexFormat::Float4},      {VertexUsage::Colour, VertexFormat::ColourRgba},
    {VertexUsage::Colour, VertexFormat::ColourReversed}, {VertexUsage::BlendWeights, VertexFormat::Float4},
    {VertexUsage::BlendIndices, VertexFormat::JointIndices},
    {VertexUsage::BlendIndices, VertexFormat::JointIndicesReversed},
};

SkeletonCollection* skeletonsOf(ObjectTable& table)
{
    return dynamic_cast<SkeletonCollection*>(table.findComponentOrNull(kSkeletonComponent));
}

const VertexElement* positionElement(const VertexStream& s)
{
    for (const VertexElement& e : s.elements)
        if (e.usage == VertexUsage::Position && (e.format == VertexFormat::Float3 || e.format == VertexFormat::Half3))
            return &e;
    return nullptr;
}

Point3_float positionAt(const VertexStream& s, const VertexElement& e, size_t v)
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

// The unskinned positions of a geometry's first stream, one per index (per
// vertex when not indexed).
template <class Visit> void forEachPosition(const StaticMeshGeometry& g, Visit visit)
{
    if (g.streams.empty())
        return;
    const VertexStream& s = g.streams[0];
    const VertexElement* e = positionElement(s);
    if (e == nullptr)
        return;
    const size_t vertices = s.data.size() / static_cast<size_t>(s.stride);
    if (g.indexKind == 0) {
        for (size_t v = 0; v < vertices; ++v)
            visit(positionAt(s, *e, v));
        return;
    }
    for (s32 i = 0; i < g.indexCount; ++i) {
        u32 idx;
        if (g.indexKind == 1) {
            u16 x;
            std::memcpy(&x, g.indexData.data() + 2 * i, 2);
            idx = x;
        } else {
            std::memcpy(&idx, g.indexData.data() + 4 * i, 4);
        }
        if (idx < vertices)
            visit(positionAt(s, *e, idx));
    }
}

} // namespace

u32 qdSkinnedDeviceFormat(u32 code)
{
    return code == VertexFormat::JointIndicesReversed ? VertexFormat::JointIndices : qdVertexDeviceFormat(code);
}

// ---- Surface.

MultiStreamSkeletalMeshSurface::~MultiStreamSkeletalMeshSurface()
{
    releaseGeometry();
    qdReleaseShared(m_material);
    setSkeleton(nullptr);
}

void MultiStreamSkeletalMeshSurface::setSkeleton(Skeleton* s)
{
    if (s != nullptr)
        s->addReference();
    if (m_skeleton != nullptr)
        m_skeleton->release();
    m_skeleton = s;
}

void MultiStreamSkeletalMeshSurface::releaseGeometry()
{
    if (m_geometry != nullptr) {
        m_geometry->release();
        m_geometry = nullptr;
    }
}

void MultiStreamSkeletalMeshSurface::setMaterial(Material* m)
{
    if (m != nullptr)
        m->addReference();
    if (m_material != nullptr)
        m_material->release();
    m_material = m;
}

void MultiStreamSkeletalMeshSurface::read(InputStream& in, ObjectTable& table)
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
    m_skeletonIndex = read32(in, "the skeleton index");
    setSkeleton(nullptr);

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
                const u8 legacy = read8(in, "a legacy element type");
                if (legacy > 9)
                    fail("legacy element type " + std::to_string(legacy));
                el.usage = kLegacy[legacy].usage;
                el.format = kLegacy[legacy].format;
                el.usageIndex = read8(in, "an element usage index");
            }
            if (el.offset + qdVertexFormatSize(el.format) > vs.stride)
                fail("an element runs past its stream's stride");
            GpuDeclType type;
            GpuDeclUsage use;
            if (!deviceDeclType(qdSkinnedDeviceFormat(el.format), type))
                fail("vertex format " + std::to_string(el.format) + " has no device type");
            if (!deviceUsage(el.usage, use))
                fail("vertex usage " + std::to_string(el.usage) + " has no device usage");
        }
        dataSizes[s] = read32BE(in, "a stream's data size");
    }
    if (g->indexKind != 0) {
        const u32 count = read32BE(in, "the index count");
        const u64 bytes = static_cast<u64>(count) * (g->indexKind == 1 ? 2u : 4u);
        if (bytes > 0x7FFFFFFFu)
            fail("index count runs past the data");
        g->indexCount = static_cast<s32>(count);
        readBytes(in, g->indexData, static_cast<u32>(bytes), "the index data");
    }
    const bool swap = m_sourceFormat <= 2 || m_sourceFormat == 9;
    for (u32 s = 0; s < streams; ++s) {
        VertexStream& vs = g->streams[s];
        // A vertex block shorter than its header is a failed load.
        readBytes(in, vs.data, dataSizes[s], "a vertex block");
        const s32 vertices = static_cast<s32>(dataSizes[s] / static_cast<u32>(vs.stride));
        // Streams of different lengths would let the draw read past one.
        if (s > 0 && vertices != g->vertexCount)
            fail("vertex streams of different lengths");
        g->vertexCount = vertices;
        if (!swap)
            continue;
        for (size_t v = 0; v + static_cast<size_t>(vs.stride) <= vs.data.size(); v += static_cast<size_t>(vs.stride)) {
            for (const VertexElement& el : vs.elements) {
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
    if (g->indexKind != 0) {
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

void MultiStreamSkeletalMeshSurface::copyFrom(const MultiStreamSkeletalMeshSurface& source, bool cloneMaterial)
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
    m_skeletonIndex = source.m_skeletonIndex;
}

void MultiStreamSkeletalMeshSurface::bindToTable(ObjectTable& table)
{
    SkeletonCollection* skeletons = skeletonsOf(table);
    if (skeletons == nullptr)
        fail("a skinned surface in a model without skeletons");
    Skeleton* s = skeletons->at(m_skeletonIndex);
    if (s == nullptr)
        fail("skeleton index " + std::to_string(m_skeletonIndex) + " is past the model's skeletons");
    setSkeleton(s);
}

void MultiStreamSkeletalMeshSurface::registerDependents(ObjectTable& table)
{
    table.addSurface(this);
    if (m_material != nullptr)
        m_material->collect(table);
}

void MultiStreamSkeletalMeshSurface::createDeviceObjects(RenderDevice& device, bool discard)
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
                e.format = qdSkinnedDeviceFormat(e.format);
                e.offset = offset;
                offset += qdVertexFormatSize(e.format);
                GpuVertexElement ge;
                ge.stream = static_cast<u16>(s);
                ge.offset = static_cast<u16>(e.offset);
                if (!deviceDeclType(e.format, ge.type))
                    fail("vertex format " + std::to_string(e.format) + " has no device type");
                if (!deviceUsage(e.usage, ge.usage))
                    fail("vertex usage " + std::to_string(e.usage) + " has no device usage");
                ge.usageIndex = static_cast<u8>(e.usageIndex);
                decl.push_back(ge);
            }
            vs.deviceStride = offset;
            const size_t vertices = vs.data.size() / static_cast<size_t>(vs.stride);
            std::vector<u8> bytes(vertices * static_cast<size_t>(offset));
            for (size_t v = 0; v < vertices; ++v)
                for (size_t e = 0; e < dev.size(); ++e)
                    convertElement(vs.elements[e].format, dev[e].format,
                                   vs.data.data() + v * static_cast<size_t>(vs.stride) + static_cast<size_t>(vs.elements[e].offset),
                                   bytes.data() + v * static_cast<size_t>(offset) + static_cast<size_t>(dev[e].offset));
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
    if (discard)
        discardSourceData();
}

void MultiStreamSkeletalMeshSurface::releaseDeviceObjects(RenderDevice& device)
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

void MultiStreamSkeletalMeshSurface::draw(RenderContext& context, void* passState, const RenderTransforms& t, u32 flags)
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
    for (size_t s = 0; s < g.streams.size(); ++s)
        if (m_streamEnabled[s])
            gpu->setStreamSource(static_cast<u32>(s), rec.vertices[s].get(), 0, static_cast<u32>(g.streams[s].deviceStride));

    DrawMaterial* material = qdDrawMaterial(m_material);
    if (m_skeleton != nullptr) {
        m_skeleton->updateSkinMatricesIfNeeded();
        s32 reg[3];
        if (material != nullptr)
            material->jointRegisters(passState, reg);
        else
            reg[0] = reg[1] = reg[2] = -1;
        // Fixed staging (main thread only): the draw allocates nothing.
        static JointConstants staging;
        const Matrix_float* skin = m_skeleton->skin.count() > 0 ? &m_skeleton->skin[0] : nullptr;
        const s32 n = m_skeleton->skin.count();
        if (reg[0] >= 0) {
            const s32 joints = qdPackJointMatrices(skin, n, staging);
            if (joints > 0)
                gpu->setVertexShaderConstants(static_cast<u32>(reg[0]), &staging.matrices[0][0], static_cast<u32>(3 * joints));
        } else if (reg[1] >= 0 || reg[2] >= 0) {
            // A pass that declares neither form uploads nothing.
            const s32 joints = qdPackJointQuaternions(skin, n, staging);
            if (joints > 0 && reg[1] >= 0)
                gpu->setVertexShaderConstants(static_cast<u32>(reg[1]), &staging.quaternions[0][0], static_cast<u32>(joints));
            if (joints > 0 && reg[2] >= 0)
                gpu->setVertexShaderConstants(static_cast<u32>(reg[2]), &staging.translations[0][0], static_cast<u32>(joints));
        }
    }
    gpu->setIndices(rec.indices.get());
    gpu->setVertexDeclaration(rec.declaration.get());
    if (material != nullptr) {
        material->apply(context, passState, t, flags);
    } else {
        context.setWorld(t.world);
        context.uploadTransforms();
    }
    const u32 vertices = static_cast<u32>(g.vertexCount);
    if (g.indexKind != 0)
        gpu->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, vertices, 0, static_cast<u32>(g.indexCount / 3));
    else
        gpu->drawPrimitive(GpuPrimitive::TriangleList, 0, vertices / 3);
    for (size_t s = 0; s < g.streams.size(); ++s)
        gpu->setStreamSource(static_cast<u32>(s), nullptr, 0, 0);
}

bool MultiStreamSkeletalMeshSurface::skinnedPositions(std::vector<Point3_float>& out) const
{
    out.clear();
    if (m_geometry == nullptr || m_skeleton == nullptr || m_geometry->streams.empty() || m_geometry->vertexCount == 0)
        return false;
    const StaticMeshGeometry& g = *m_geometry;
    if (g.indexKind != 1)
        return false;
    m_skeleton->updateSkinMatricesIfNeeded();
    const VertexStream& s = g.streams[0];
    const Matrix_float* skin = m_skeleton->skin.count() > 0 ? &m_skeleton->skin[0] : nullptr;
    return qdSkinPositions(s.data.data(), static_cast<s32>(s.data.size()), s.stride, s.elements.data(),
                           static_cast<s32>(s.elements.size()), g.indexData.data(), g.indexCount, skin,
                           m_skeleton->skin.count(), out);
}

// ---- Mesh.

MultiStreamSkeletalMesh::MultiStreamSkeletalMesh() { m_typeInfo = &qdSceneType(SceneType::MultiStreamSkeletalMesh); }

MultiStreamSkeletalMesh::~MultiStreamSkeletalMesh()
{
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces)
        delete s;
}

void MultiStreamSkeletalMesh::read(InputStream& in, ObjectTable& table)
{
    for (int i = 0; i < 3; ++i)
        read32(in, "the mesh's reserved words");
    boundsJoint = static_cast<s32>(read32(in, "the bounds joint"));
    for (float& f : boundingSphere) {
        const u32 b = read32(in, "the bounding sphere");
        std::memcpy(&f, &b, 4);
    }
    if (!std::isfinite(boundingSphere[0]) || !std::isfinite(boundingSphere[1]) || !std::isfinite(boundingSphere[2]) ||
        !std::isfinite(boundingSphere[3]))
        fail("a bounding sphere that is not finite");
    // Every surface record takes at least 37 bytes.
    const u32 n = qdReadBoundedCount(in, 37, "surface");
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces)
        delete s;
    m_surfaces.clear();
    for (u32 i = 0; i < n; ++i) {
        m_surfaces.push_back(new MultiStreamSkeletalMeshSurface());
        m_surfaces.back()->read(in, table);
    }
}

Skeleton* MultiStreamSkeletalMesh::firstSkeleton() const
{
    return m_surfaces.empty() ? nullptr : m_surfaces[0]->skeleton();
}

void MultiStreamSkeletalMesh::addToRenderList(Space& node, void* list)
{
    auto* l = static_cast<RenderList*>(list);
    if (Skeleton* s = firstSkeleton())
        l->addExtraResource(s);
    if (!m_surfaces.empty())
        l->addRenderable(&node);
}

void MultiStreamSkeletalMesh::removeFromRenderList(Space& node, void* list)
{
    auto* l = static_cast<RenderList*>(list);
    if (Skeleton* s = firstSkeleton())
        l->removeExtraResource(s);
    if (!m_surfaces.empty())
        l->removeRenderable(&node);
}

void MultiStreamSkeletalMesh::removeSurface(s32 i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_surfaces.size())
        return;
    delete m_surfaces[static_cast<size_t>(i)];
    m_surfaces.erase(m_surfaces.begin() + i);
}

void MultiStreamSkeletalMesh::getWorldBoundingSphere(Space&, float out[4])
{
    Skeleton* s = firstSkeleton();
    if (s == nullptr || boundsJoint < 0 || boundsJoint >= s->skin.count()) {
        std::memcpy(out, boundingSphere, sizeof boundingSphere);
        return;
    }
    s->updateSkinMatricesIfNeeded();
    const Matrix_float& m = s->skin[boundsJoint];
    const Point3_float c = m.transformPoint({boundingSphere[0], boundingSphere[1], boundingSphere[2]});
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
    out[3] = boundingSphere[3] * qdMaxAxisScale(m);
}

s32 MultiStreamSkeletalMesh::classifyInView(const Frustum& frustum, const Matrix_float& view) const
{
    Skeleton* s = firstSkeleton();
    Matrix_float m = view;
    if (s != nullptr && boundsJoint >= 0 && boundsJoint < s->skin.count()) {
        s->updateSkinMatricesIfNeeded();
        m.multiply(s->skin[boundsJoint], view);
    }
    BoundingSphere b{{boundingSphere[0], boundingSphere[1], boundingSphere[2]}, boundingSphere[3]}, v;
    qdTransformSphere(m, b, v);
    return frustum.classifySphere(v.centre, v.radius);
}

s32 MultiStreamSkeletalMesh::getRenderTransform(Space&, Matrix_float& out)
{
    out = renderMatrix;
    Skeleton* s = firstSkeleton();
    if (s == nullptr || s->skin.count() == 0)
        return 0;
    s->updateSkinMatricesIfNeeded();
    return s->skin[0].isMirrored() ? 4 : 0;
}

float MultiStreamSkeletalMesh::pick(Space&, const Point3_float& origin, const Point3_float& direction,
                                    RenderableSurface*& surface) const
{
    float best = kNoHit;
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces) {
        if (!s->skinnedPositions(m_corners))
            continue;
        float t = kNoHit;
        for (size_t i = 0; i + 3 <= m_corners.size(); i += 3)
            t = std::fmin(t, qdSegmentTriangle(m_corners[i], m_corners[i + 1], m_corners[i + 2], origin, direction));
        if (t < best) {
            best = t;
            surface = s;
        }
    }
    return best;
}

Mesh* MultiStreamSkeletalMesh::clone(bool) const { fail("a skinned mesh is copied only with its model"); }

Mesh* MultiStreamSkeletalMesh::cloneForCopy(s32 flags, ObjectTable& source, ObjectTable& copy) const
{
    auto* m = new MultiStreamSkeletalMesh();
    try {
        m->boundsJoint = boundsJoint;
        std::memcpy(m->boundingSphere, boundingSphere, sizeof boundingSphere);
        SkeletonCollection* from = skeletonsOf(source);
        SkeletonCollection* to = skeletonsOf(copy);
        for (MultiStreamSkeletalMeshSurface* s : m_surfaces) {
            m->m_surfaces.push_back(new MultiStreamSkeletalMeshSurface());
            MultiStreamSkeletalMeshSurface& c = *m->m_surfaces.back();
            c.copyFrom(*s, flags == -1);
            if (s->skeleton() != nullptr) {
                const s32 position = from != nullptr ? ObjectTable::find(from->items, s->skeleton()) : -1;
                Skeleton* k = position >= 0 && to != nullptr ? to->at(static_cast<u32>(position)) : nullptr;
                if (k == nullptr)
                    fail("a skinned surface's copy has no skeleton");
                c.setSkeleton(k);
            }
            if (flags != -1 && s->getMaterial() != nullptr) {
                const s32 i = source.indexOfMaterial(s->getMaterial());
                c.setMaterial(copy.materialAt(static_cast<u32>(i)));
            }
        }
    } catch (...) {
        delete m;
        throw;
    }
    return m;
}

void MultiStreamSkeletalMesh::registerDependents(ObjectTable& table)
{
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces)
        s->registerDependents(table);
}

void MultiStreamSkeletalMesh::bindToTable(ObjectTable& table)
{
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces)
        s->bindToTable(table);
    // The bounds joint places the sphere through the first skeleton.
    if (Skeleton* s = firstSkeleton(); s != nullptr && (boundsJoint < 0 || boundsJoint >= s->jointCount()))
        fail("bounds joint " + std::to_string(boundsJoint) + " is past the skeleton's " +
             std::to_string(s->jointCount()) + " joints");
}

void MultiStreamSkeletalMesh::computeBoundingSphere()
{
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    growBox(lo, hi);
    if (lo[0] > hi[0]) {
        boundingSphere[3] = -1;
        return;
    }
    const Point3_float c{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    float r2 = 0;
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces) {
        if (s->geometry() == nullptr)
            continue;
        forEachPosition(*s->geometry(), [&](const Point3_float& p) {
            const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
            r2 = std::fmax(r2, dx * dx + dy * dy + dz * dz);
        });
    }
    boundingSphere[0] = c.x;
    boundingSphere[1] = c.y;
    boundingSphere[2] = c.z;
    boundingSphere[3] = std::sqrt(r2);
}

void MultiStreamSkeletalMesh::growBox(float lo[3], float hi[3]) const
{
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces) {
        if (s->geometry() == nullptr)
            continue;
        forEachPosition(*s->geometry(), [&](const Point3_float& p) {
            const float v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], v[k]);
                hi[k] = std::fmax(hi[k], v[k]);
            }
        });
    }
}

// ---- Creator.

namespace {

using SkeletalMeshCreator = MeshReadCreator<MultiStreamSkeletalMesh>;

} // namespace

const TypeCreator& qdMultiStreamSkeletalMeshCreator()
{
    static const SkeletalMeshCreator creator;
    return creator;
}

} // namespace Qd::Fp
