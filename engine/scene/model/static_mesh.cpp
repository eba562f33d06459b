/*
 * Loads, draws, culls, picks and copies static meshes, and attaches the creators of the model
 * types. A surface reads its layouts, a tree of bounding spheres, indices and vertices in that
 * order, and checks the tree so that drawing can walk it without further tests. Drawing sends
 * either the whole geometry or the index ranges of the nodes that the frustum does not exclude.
 * Picking works on the CPU copy of the vertices and indices in mesh space, so it finds nothing
 * once discardSourceData has dropped that copy. The position bounds are taken at load and outlast
 * it.
 */
#include "engine/scene/model/mesh_creator.h"
#include "engine/scene/model/static_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/core/geometry.h"
#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/surface_slots.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/frustum.h"
#include "engine/scene/object_table.h"
#include "engine/scene/model/mesh_read.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/vertex_elements.h"
#include "engine/scene/scene_geometry.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"

namespace Qd::Fp {

namespace {

constexpr const char* kKind = "static mesh";

[[noreturn]] void fail(const std::string& what) { qdMeshLoadError(kKind, what); }

constexpr LegacyVertexElement kLegacy[] = {
    {VertexUsage::Position, VertexFormat::Float3}, {VertexUsage::Normal, VertexFormat::Float3},
    {VertexUsage::TexCoord, VertexFormat::Float2}, {VertexUsage::TexCoord, VertexFormat::Float3},
    {VertexUsage::TexCoord, VertexFormat::Float4}, {VertexUsage::Colour, VertexFormat::ColourRgba},
    {VertexUsage::Colour, VertexFormat::ColourReversed},
};

constexpr VertexElementRules kRules{
    kKind, qdVertexDeviceFormat, qdVertexDeclType, qdVertexDeclUsage, qdConvertVertexElement, kLegacy, std::size(kLegacy)};

} // namespace


// ---- Mesh root and component.

Mesh::Mesh() : m_typeInfo(&qdSceneType(SceneType::Mesh)) {}
Mesh::~Mesh() = default;
// The constructors of derived classes replace m_typeInfo, so the id is that of the concrete type.
u32 Mesh::typeId() const { return m_typeInfo->id; }

Mesh* Mesh::readTyped(InputStream& in, ObjectTable& table)
{
    // The cast has no run-time check and relies on qdReadTyped keeping to the type it is given.
    return static_cast<Mesh*>(qdReadTyped(qdSceneType(SceneType::Mesh), in, &table));
}

void qdSegmentToLocal(Space& node, const Point3_float& origin, const Point3_float& direction, Point3_float& o,
                      Point3_float& d)
{
    Matrix_float inverse;
    node.getWorldMatrix().invert(inverse);
    o = inverse.transformPoint(origin);
    // A direction takes no translation, so row 3 is left out. It is not normalised either, so a
    // hit parameter means the same point in both spaces: under a node scaled by 2, direction (4,
    // 0, 0) becomes (2, 0, 0), and t = 0.5 marks the middle of both segments.
    d = {direction.x * inverse.m[0][0] + direction.y * inverse.m[1][0] + direction.z * inverse.m[2][0],
         direction.x * inverse.m[0][1] + direction.y * inverse.m[1][1] + direction.z * inverse.m[2][1],
         direction.x * inverse.m[0][2] + direction.y * inverse.m[1][2] + direction.z * inverse.m[2][2]};
}

void qdPlaceSphere(const Matrix_float& m, const float sphere[4], float out[4])
{
    const Point3_float c = m.transformPoint({sphere[0], sphere[1], sphere[2]});
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
    // The largest axis scale keeps the sphere enclosing under uneven scaling: radius 2 under
    // scales 1, 2 and 3 becomes 6.
    out[3] = sphere[3] * qdMaxAxisScale(m);
}

// The sphere is moved into view space and tested there, so view must map from whatever space the
// sphere is given in.
s32 qdClassifySphere(const Frustum& frustum, const Matrix_float& view, const float sphere[4])
{
    BoundingSphere s{{sphere[0], sphere[1], sphere[2]}, sphere[3]}, v;
    qdTransformSphere(view, s, v);
    return frustum.classifySphere(v.centre, v.radius);
}

float qdPickCorners(const std::vector<Point3_float>& corners, const Point3_float& origin, const Point3_float& direction)
{
    float t = kNoHit;
    // Writing the test as i + 3 <= size avoids an unsigned wrap on short lists and drops an
    // incomplete triangle: 7 corners give 2 triangles. An empty list returns kNoHit.
    for (size_t i = 0; i + 3 <= corners.size(); i += 3)
        t = std::fmin(t, qdSegmentTriangle(corners[i], corners[i + 1], corners[i + 2], origin, direction));
    return t;
}

MeshCollection::MeshCollection() { m_typeInfo = &qdSceneType(SceneType::ModelComponentCollection_Mesh); }

MeshCollection::~MeshCollection()
{
    // A collection without references must leave its meshes alone, since releasing them would take
    // away references held by others.
    if (!holdsReferences)
        return;
    for (Mesh*& m : items)
        qdReleaseShared(m);
}

// ---- Surface.

MultiStreamStaticMeshSurface::MultiStreamStaticMeshSurface() : VertexStreamSurface(kRules) {}

namespace {
// The first stream's position bounds into the geometry, when it has finite
// Float3 or Half3 positions.
void takePositionBounds(StaticMeshGeometry& g)
{
    // Set to false first, so each early return below leaves the bounds marked as unknown.
    g.positionBoundsKnown = false;
    if (g.streams.empty() || g.streams[0].stride <= 0)
        return;
    const VertexStream& s = g.streams[0];
    const VertexElement* e = nullptr;
    for (const VertexElement& x : s.elements)
        if (x.usage == VertexUsage::Position && (x.format == VertexFormat::Float3 || x.format == VertexFormat::Half3))
            e = &x;
    const size_t n = s.data.size() / static_cast<size_t>(s.stride);
    if (e == nullptr || n == 0)
        return;
    // The box is built in a local array and copied at the end, so one non-finite vertex leaves no
    // half-built bounds in the geometry.
    float b[6] = {0, 0, 0, 0, 0, 0};
    for (size_t v = 0; v < n; ++v) {
        const Point3_float p = qdVertexPoint(s, *e, v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return;
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            // The first vertex seeds the box. Starting from the zeros would pull the origin in: x
            // values from 5 to 9 would give a minimum of 0.
            b[k] = v == 0 ? c[k] : std::min(b[k], c[k]);
            b[k + 3] = v == 0 ? c[k] : std::max(b[k + 3], c[k]);
        }
    }
    std::copy(b, b + 6, g.positionBounds);
    g.positionBoundsKnown = true;
}
} // namespace

void MultiStreamStaticMeshSurface::read(InputStream& in, ObjectTable& table)
{
    MeshRecordReader r(in, kKind);
    readHead(r, table);
    std::vector<u32> dataSizes;
    StaticMeshGeometry& g = readLayouts(r, dataSizes);
    const u32 nodes = r.read32BE("the bounds-node count");
    // A node takes 28 bytes, four floats and three words. The product is formed in 64 bits so a
    // huge count cannot wrap, and the test comes before the resize so such a count allocates
    // nothing.
    if (static_cast<s64>(nodes) * 28 > qdBytesLeft(in))
        fail("bounds-node count runs past the data");
    g.boundsNodes.resize(nodes);
    for (u32 i = 0; i < nodes; ++i) {
        BoundsNode& n = g.boundsNodes[i];
        for (float& f : n.sphere) {
            f = r.readF32BE("a bounds sphere");
            if (!std::isfinite(f))
                fail("a bounds sphere that is not finite");
        }
        // Values above 0x7FFFFFFF turn negative in the cast and are refused by the range check
        // further down.
        n.firstIndex = static_cast<s32>(r.read32BE("a node's first index"));
        n.indexCount = static_cast<s32>(r.read32BE("a node's index count"));
        const u32 second = r.read32BE("a node's second child");
        // A second child comes after its node and its first child.
        if (second != 0 && (second >= nodes || second <= i + 1))
            fail("bounds node " + std::to_string(i) + " names second child " + std::to_string(second));
        n.secondChild = static_cast<s32>(second);
    }
    // The culled draw pushes the root's second child without testing it for 0.
    if (nodes > 1 && g.boundsNodes[0].secondChild == 0)
        fail("the root bounds node of a tree has no second child");
    if (nodes > 1 && g.indexKind == 0)
        fail("a bounds tree over a geometry without indices");
    readIndices(r);
    for (const BoundsNode& n : g.boundsNodes) {
        // A count divisible by three keeps whole triangles in a range, which draw relies on when
        // it divides by 3. The sum is taken in 64 bits because two large 32-bit values could
        // overflow. A geometry without indices has no index count to compare with, so the largest
        // s32 is the limit.
        if (n.firstIndex < 0 || n.indexCount < 0 || n.indexCount % 3 != 0 ||
            static_cast<s64>(n.firstIndex) + n.indexCount > (g.indexKind != 0 ? g.indexCount : 0x7FFFFFFF))
            fail("a bounds node's range lies outside the index data");
    }
    readVertices(r, dataSizes, false);
    // Needs the vertex data, so it has to follow readVertices.
    takePositionBounds(g);
}

// The box is the minimum x, y, z followed by the maximum x, y, z. It is left untouched when the
// result is false.
bool MultiStreamStaticMeshSurface::vertexBounds(float box[6]) const
{
    if (m_geometry == nullptr || !m_geometry->positionBoundsKnown)
        return false;
    std::copy(m_geometry->positionBounds, m_geometry->positionBounds + 6, box);
    return true;
}

void MultiStreamStaticMeshSurface::discardSourceData()
{
    if (m_geometry == nullptr)
        return;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity. The
    // element lists and strides stay, so the gather methods still run and return empty lists.
    for (VertexStream& s : m_geometry->streams)
        std::vector<u8>().swap(s.data);
    std::vector<u8>().swap(m_geometry->indexData);
}

void MultiStreamStaticMeshSurface::draw(RenderContext& context, void* passState, const RenderTransforms& t, u32 flags)
{
    SurfaceDeviceRecord* rec = bindStreams(context);
    if (rec == nullptr)
        return;
    StaticMeshGeometry& g = *m_geometry;
    GpuDevice* gpu = context.device().direct();
    // Bits 16 and 17 of the flags: 0x10000 gives mode 1, which draws everything without culling.
    const u32 mode = (flags >> 16) & 3;
    gpu->setVertexDeclaration(rec->declaration.get());
    gpu->setIndices(rec->indices.get());
    applyMaterial(qdDrawMaterial(m_material), context, passState, t, flags);
    const u32 vertices = static_cast<u32>(g.vertexCount);
    const Frustum* culling = context.frustum();
    // With at most one node there is no tree to walk, and without a frustum nothing to test
    // against.
    if (mode == 1 || g.boundsNodes.size() <= 1 || culling == nullptr) {
        drawTriangles(*gpu);
    } else {
        if (g.indexKind == 0)
            fail("a culled draw of a geometry without indices");
        // The range still waiting to be drawn; -1 means none. Read refuses negative first indices,
        // so no node's range can match the initial end by chance.
        s32 pendingStart = -1, pendingEnd = -1;
        auto flush = [&]() {
            if (pendingStart >= 0)
                gpu->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, vertices, static_cast<u32>(pendingStart),
                                          static_cast<u32>((pendingEnd - pendingStart) / 3));
        };
        // Adjacent ranges are joined to save draw calls. Ranges (0, 30), (30, 12) and (60, 6)
        // become one draw of 14 triangles from index 0 and one of 2 triangles from index 60. For
        // index kind 2 each range is drawn at once and nothing is left pending.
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
        // The root itself is not tested. Its first child, node 1, is pushed last and so popped
        // first, which visits nodes in rising order and gives neighbouring ranges the chance to
        // join.
        stack[top++] = g.boundsNodes[0].secondChild;
        stack[top++] = 1;
        while (top > 0) {
            const s32 i = stack[--top];
            const BoundsNode& n = g.boundsNodes[static_cast<size_t>(i)];
            BoundingSphere s{{n.sphere[0], n.sphere[1], n.sphere[2]}, n.sphere[3]}, v;
            qdTransformSphere(t.worldView, s, v);
            const s32 c = frustum.classifySphere(v.centre, v.radius);
            // Dropping a node drops its whole subtree, so a sphere has to enclose everything below
            // it.
            if (c == kSphereOutside)
                continue;
            // Only a node that straddles the frustum is opened. A leaf, a node fully inside, or
            // one for which the stack has no room for two more entries is drawn as a whole, so an
            // inner node's range has to cover its subtree. A full stack therefore costs finer
            // culling but no triangles.
            if (c != kSphereInside && n.secondChild != 0 && top + 2 <= 64) {
                stack[top++] = n.secondChild;
                stack[top++] = i + 1;
            } else {
                emit(n.firstIndex, n.indexCount);
            }
        }
        // The last joined range has no successor to trigger its draw.
        flush();
    }
    unbindStreams(*gpu);
}

namespace {
// Throws instead of returning null, so callers may dereference the result at once. The first
// position element of stream 0 decides, and a format that qdVertexPoint is not used with here is
// an error even if another position element follows.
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
} // namespace

void MultiStreamStaticMeshSurface::gatherVertexPositions(std::vector<Point3_float>& out) const
{
    out.clear();
    if (m_geometry == nullptr)
        return;
    const VertexElement& e = *positionElement(*m_geometry);
    // The division needs a stride above 0; bytes of a partial last vertex are ignored.
    const size_t n = m_geometry->streams[0].data.size() / static_cast<size_t>(m_geometry->streams[0].stride);
    for (size_t v = 0; v < n; ++v)
        out.push_back(qdVertexPoint(m_geometry->streams[0], e, v));
}

// One local segment serves all surfaces, so their hit parameters can be compared directly. On
// equal distance the earlier surface wins, and without a hit surface keeps the caller's value.
float MultiStreamStaticMesh::pick(Space& node, const Point3_float& origin, const Point3_float& direction,
                                  RenderableSurface*& surface) const
{
    Point3_float o, d;
    qdSegmentToLocal(node, origin, direction, o, d);
    float best = kNoHit;
    std::vector<Point3_float> corners;
    for (MultiStreamStaticMeshSurface* s : m_surfaces) {
        s->gatherCornerPositions(corners);
        const float t = qdPickCorners(corners, o, d);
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
    // Without indices the vertices already stand in triangle order, three per triangle.
    if (g.indexKind == 0) {
        gatherVertexPositions(out);
        return;
    }
    const VertexElement& e = *positionElement(g);
    const size_t n = g.streams[0].data.size() / static_cast<size_t>(g.streams[0].stride);
    // The second condition stops at the end of the index bytes, at 2 bytes per index for kind 1
    // and 4 otherwise. Once the data is discarded it fails at i = 0, although indexCount is still
    // set.
    for (s32 i = 0; i < g.indexCount && static_cast<size_t>(i) * (g.indexKind == 1 ? 2 : 4) < g.indexData.size(); ++i) {
        const u32 idx = g.index(i);
        if (idx < n)
            out.push_back(qdVertexPoint(g.streams[0], e, idx));
    }
}

// ---- Mesh.

MultiStreamStaticMesh::MultiStreamStaticMesh() { m_typeInfo = &qdSceneType(SceneType::MultiStreamStaticMesh); }

// The mesh owns its surfaces, which is why both clone methods create new ones instead of sharing
// the pointers.
MultiStreamStaticMesh::~MultiStreamStaticMesh() { qdDeleteSurfaces(m_surfaces); }

void MultiStreamStaticMesh::read(InputStream& in, ObjectTable& table)
{
    for (float& f : boundingSphere) {
        u32 b;
        if (!in.tryReadUInt32(b))
            fail("short read of the bounding sphere");
        std::memcpy(&f, &b, 4);
        if (!std::isfinite(f))
            fail("a bounding sphere that is not finite");
    }
    // Every surface record takes at least 34 bytes.
    qdReadSurfaces(m_surfaces, qdReadBoundedCount(in, 34, "surface"), in, table);
}

// A mesh without surfaces is not listed. removeFromRenderList makes the same test, so a node has
// to leave the list before its mesh loses the last surface.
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

void MultiStreamStaticMesh::removeSurface(s32 i) { qdRemoveSurface(m_surfaces, i); }

void MultiStreamStaticMesh::getBoundingSphere(float out[4]) const { std::memcpy(out, boundingSphere, sizeof boundingSphere); }

void MultiStreamStaticMesh::getWorldBoundingSphere(Space& node, float out[4])
{
    qdPlaceSphere(node.getWorldMatrix(), boundingSphere, out);
}

s32 MultiStreamStaticMesh::classifyInView(const Frustum& frustum, const Matrix_float& worldView) const
{
    // The matrix must lead from mesh space straight to view space, because the stored sphere is in
    // mesh space.
    return qdClassifySphere(frustum, worldView, boundingSphere);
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
        // With flags of -1 copyFrom is asked to clone the materials, and the block below is
        // skipped.
        c.copyFrom(*s, flags == -1);
        if (flags != -1 && s->getMaterial() != nullptr) {
            // Otherwise the material is matched by position: one at index 2 of the source table
            // becomes the one at index 2 of the copy's. The copy's materials therefore have to be
            // in place, in the same order, before its meshes are cloned.
            const s32 i = source.indexOfMaterial(s->getMaterial());
            c.setMaterial(copy.materialAt(static_cast<u32>(i)));
        }
    }
    return m;
}

// Enters the surfaces and then what their materials collect; a surface without a material enters
// alone.
void MultiStreamStaticMesh::registerDependents(ObjectTable& table)
{
    for (MultiStreamStaticMeshSurface* s : m_surfaces) {
        table.addSurface(s);
        if (Material* m = s->getMaterial())
            m->collect(table);
    }
}

// ---- Creators.

const TypeCreator& qdMeshCollectionCreator()
{
    // Built on the first call and kept until the program ends, so the returned reference may be
    // stored.
    static const CollectionReadCreator<MeshCollection> creator;
    return creator;
}

const TypeCreator& qdMultiStreamStaticMeshCreator()
{
    static const MeshReadCreator<MultiStreamStaticMesh> creator;
    return creator;
}

} // namespace Qd::Fp

#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/general_mesh.h"
#include "engine/scene/model/skeletal_mesh.h"
#include "engine/scene/model/skeleton.h"

// Ties each model type to the creator for it, so it has to run before a model with these types is
// read. A new readable model type needs its own line here.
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
