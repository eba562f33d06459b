/*
 * Loads, draws, picks, bounds and copies meshes whose vertices follow skeleton joints. A surface
 * reads only a skeleton index; bindToTable later turns it into a counted reference, which draw and
 * skinnedPositions use to fetch skin matrices. Those matrices are brought up to date before each
 * use, since the skeleton refreshes them on demand. The mesh owns its surfaces and takes the first
 * one's skeleton to place its bounding sphere, test for mirroring and join render lists. Copies go
 * through cloneForCopy, which needs both object tables to find the matching skeletons.
 */
#include "engine/scene/model/mesh_creator.h"
#include "engine/scene/model/skeletal_mesh.h"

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
#include "engine/scene/model/mesh_read.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/shared_slot.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/model/skin_constants.h"
#include "engine/scene/model/vertex_elements.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_geometry.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"

namespace Qd::Fp {

namespace {

constexpr const char* kKind = "skeletal mesh";

// Being noreturn, it lets clone below consist of this call alone, without a return value.
[[noreturn]] void fail(const std::string& what) { qdMeshLoadError(kKind, what); }

// The static mesh's element rules plus the joint indices and blend usages.
bool deviceDeclType(u32 format, GpuDeclType& out)
{
    // qdSkinnedDeviceFormat turns reversed joint indices into this format, so only this order
    // needs a declaration type here.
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

// One element from the file layout into the device layout; false for a
// pair without a conversion.
bool convertElement(u32 from, u32 to, const u8* src, u8* dst)
{
    // Reverses the byte order: file bytes 1, 2, 3, 4 become 4, 3, 2, 1. When source and target
    // formats are equal, the shared converter handles the element instead.
    if (from == VertexFormat::JointIndicesReversed && from != to) {
        dst[0] = src[3], dst[1] = src[2], dst[2] = src[1], dst[3] = src[0];
        return true;
    }
    return qdConvertVertexElement(from, to, src, dst);
}

// Legacy element types (usage byte 0): the static mesh's and the blend ones.
constexpr LegacyVertexElement kLegacy[] = {
    {VertexUsage::Position, VertexFormat::Float3},      {VertexUsage::Normal, VertexFormat::Float3},
    {VertexUsage::TexCoord, VertexFormat::Float2},      {VertexUsage::TexCoord, VertexFormat::Float3},
    {VertexUsage::TexCoord, VertexFormat::Float4},      {VertexUsage::Colour, VertexFormat::ColourRgba},
    {VertexUsage::Colour, VertexFormat::ColourReversed}, {VertexUsage::BlendWeights, VertexFormat::Float4},
    {VertexUsage::BlendIndices, VertexFormat::JointIndices},
    {VertexUsage::BlendIndices, VertexFormat::JointIndicesReversed},
};

// Handed to the VertexStreamSurface constructor, so the base class's shared reading code works
// with the joint formats and blend usages above.
constexpr VertexElementRules kRules{
    kKind, qdSkinnedDeviceFormat, deviceDeclType, deviceUsage, convertElement, kLegacy, std::size(kLegacy)};

// Accepts full and half precision positions. A stream with neither yields null, and
// forEachPosition then visits nothing.
const VertexElement* positionElement(const VertexStream& s)
{
    for (const VertexElement& e : s.elements)
        if (e.usage == VertexUsage::Position && (e.format == VertexFormat::Float3 || e.format == VertexFormat::Half3))
            return &e;
    return nullptr;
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
    // Counts whole vertices only: 100 bytes at a stride of 24 give 4, and the index check below
    // then skips any index of 4 or more.
    const size_t vertices = s.data.size() / static_cast<size_t>(s.stride);
    if (g.indexKind == 0) {
        for (size_t v = 0; v < vertices; ++v)
            visit(qdVertexPoint(s, *e, v));
        return;
    }
    // A vertex shared by several triangles is visited once per index. The box and radius
    // computations tolerate this, as they only take minima and maxima.
    for (s32 i = 0; i < g.indexCount; ++i) {
        const u32 idx = g.index(i);
        if (idx < vertices)
            visit(qdVertexPoint(s, *e, idx));
    }
}

} // namespace

u32 qdSkinnedDeviceFormat(u32 code)
{
    return code == VertexFormat::JointIndicesReversed ? VertexFormat::JointIndices : qdVertexDeviceFormat(code);
}

// ---- Surface.

MultiStreamSkeletalMeshSurface::MultiStreamSkeletalMeshSurface() : VertexStreamSurface(kRules) {}

// Gives back the reference taken by setSkeleton.
MultiStreamSkeletalMeshSurface::~MultiStreamSkeletalMeshSurface() { setSkeleton(nullptr); }

void MultiStreamSkeletalMeshSurface::setSkeleton(Skeleton* s) { qdHoldShared(m_skeleton, s); }

void MultiStreamSkeletalMeshSurface::read(InputStream& in, ObjectTable& table)
{
    MeshRecordReader r(in, kKind);
    readHead(r, table);
    m_skeletonIndex = r.read32("the skeleton index");
    // Drops any skeleton from earlier use. The record holds only an index, so the surface has no
    // skeleton until bindToTable or setSkeleton runs.
    setSkeleton(nullptr);
    std::vector<u32> dataSizes;
    // Fills dataSizes, which readVertices needs further down; the calls follow the order of the
    // record and can't be swapped.
    readLayouts(r, dataSizes);
    readIndices(r);
    readVertices(r, dataSizes, true);
}

void MultiStreamSkeletalMeshSurface::copyFrom(const MultiStreamSkeletalMeshSurface& source, bool cloneMaterial)
{
    VertexStreamSurface::copyFrom(source, cloneMaterial);
    // Only the index is copied. cloneForCopy sets the skeleton itself afterwards, because the copy
    // must refer to a skeleton of its own model.
    m_skeletonIndex = source.m_skeletonIndex;
}

void MultiStreamSkeletalMeshSurface::bindToTable(ObjectTable& table)
{
    SkeletonCollection* skeletons = qdSkeletonsOf(table);
    if (skeletons == nullptr)
        fail("a skinned surface in a model without skeletons");
    Skeleton* s = skeletons->at(m_skeletonIndex);
    if (s == nullptr)
        fail("skeleton index " + std::to_string(m_skeletonIndex) + " is past the model's skeletons");
    setSkeleton(s);
}

// Registers the surface and whatever its material collects; the skeleton is not registered here.
void MultiStreamSkeletalMeshSurface::registerDependents(ObjectTable& table)
{
    table.addSurface(this);
    if (m_material != nullptr)
        m_material->collect(table);
}

void MultiStreamSkeletalMeshSurface::draw(RenderContext& context, void* passState, const RenderTransforms& t, u32 flags)
{
    SurfaceDeviceRecord* rec = bindStreams(context);
    if (rec == nullptr)
        return;
    GpuDevice* gpu = context.device().direct();
    DrawMaterial* material = qdDrawMaterial(m_material);
    if (m_skeleton != nullptr) {
        // Must come before the matrices are packed, or the shader would get those of an earlier
        // pose.
        m_skeleton->updateSkinMatricesIfNeeded();
        s32 reg[3];
        if (material != nullptr)
            material->jointRegisters(passState, reg);
        else
            reg[0] = reg[1] = reg[2] = -1;
        // Fixed staging (main thread only): the draw allocates nothing.
        static JointConstants staging;
        // Element 0 may be addressed only when there is one, so an empty skin array is passed on
        // as null with a count of 0.
        const Matrix_float* skin = m_skeleton->skin.count() > 0 ? &m_skeleton->skin[0] : nullptr;
        const s32 n = m_skeleton->skin.count();
        if (reg[0] >= 0) {
            const s32 joints = qdPackJointMatrices(skin, n, staging);
            // A joint takes three registers in matrix form: 20 joints fill 60, starting at reg[0].
            if (joints > 0)
                gpu->setVertexShaderConstants(static_cast<u32>(reg[0]), &staging.matrices[0][0], static_cast<u32>(3 * joints));
        } else if (reg[1] >= 0 || reg[2] >= 0) {
            // A pass that declares neither form uploads nothing.
            const s32 joints = qdPackJointQuaternions(skin, n, staging);
            // In this form a joint takes one quaternion register and one translation register. The
            // two are checked separately, so a pass that declares just one of them gets just that
            // one.
            if (joints > 0 && reg[1] >= 0)
                gpu->setVertexShaderConstants(static_cast<u32>(reg[1]), &staging.quaternions[0][0], static_cast<u32>(joints));
            if (joints > 0 && reg[2] >= 0)
                gpu->setVertexShaderConstants(static_cast<u32>(reg[2]), &staging.translations[0][0], static_cast<u32>(joints));
        }
    }
    gpu->setIndices(rec->indices.get());
    gpu->setVertexDeclaration(rec->declaration.get());
    applyMaterial(material, context, passState, t, flags);
    drawTriangles(*gpu);
    // Pairs with the bindStreams call at the top; the early return above is taken before anything
    // else has been set on the device.
    unbindStreams(*gpu);
}

bool MultiStreamSkeletalMeshSurface::skinnedPositions(std::vector<Point3_float>& out) const
{
    out.clear();
    if (m_geometry == nullptr || m_skeleton == nullptr || m_geometry->streams.empty() || m_geometry->vertexCount == 0)
        return false;
    const StaticMeshGeometry& g = *m_geometry;
    // Surfaces without indices are turned down too, so pick passes over them although
    // forEachPosition can walk them.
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

// The mesh owns its surfaces; deleting them also drops their skeleton references.
MultiStreamSkeletalMesh::~MultiStreamSkeletalMesh() { qdDeleteSurfaces(m_surfaces); }

void MultiStreamSkeletalMesh::read(InputStream& in, ObjectTable& table)
{
    MeshRecordReader r(in, kKind);
    for (int i = 0; i < 3; ++i)
        r.read32("the mesh's reserved words");
    boundsJoint = static_cast<s32>(r.read32("the bounds joint"));
    for (float& f : boundingSphere) {
        const u32 b = r.read32("the bounding sphere");
        // Copies the bits of the word into the float, so the value is reinterpreted rather than
        // converted.
        std::memcpy(&f, &b, 4);
    }
    // Rejects NaN and infinity at load time, before they can reach the sphere placement and view
    // tests. A negative radius passes, as -1 marks a mesh without positions.
    if (!std::isfinite(boundingSphere[0]) || !std::isfinite(boundingSphere[1]) || !std::isfinite(boundingSphere[2]) ||
        !std::isfinite(boundingSphere[3]))
        fail("a bounding sphere that is not finite");
    // Every surface record takes at least 37 bytes.
    qdReadSurfaces(m_surfaces, qdReadBoundedCount(in, 37, "surface"), in, table);
}

// Null when there are no surfaces, and also before the first surface has been bound, so callers
// have to test the result.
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
    // Looks up the first skeleton afresh. If surface 0 or its skeleton changed since
    // addToRenderList, a different resource is removed than was added.
    if (Skeleton* s = firstSkeleton())
        l->removeExtraResource(s);
    if (!m_surfaces.empty())
        l->removeRenderable(&node);
}

// Removing surface 0 can change the result of firstSkeleton, and with it the skeleton that places
// the bounding sphere.
void MultiStreamSkeletalMesh::removeSurface(s32 i) { qdRemoveSurface(m_surfaces, i); }

void MultiStreamSkeletalMesh::getWorldBoundingSphere(Space&, float out[4])
{
    Skeleton* s = firstSkeleton();
    // Without a usable bounds joint the stored sphere is returned as it is, not placed by any
    // matrix.
    if (s == nullptr || boundsJoint < 0 || boundsJoint >= s->skin.count()) {
        std::memcpy(out, boundingSphere, sizeof boundingSphere);
        return;
    }
    s->updateSkinMatricesIfNeeded();
    qdPlaceSphere(s->skin[boundsJoint], boundingSphere, out);
}

s32 MultiStreamSkeletalMesh::classifyInView(const Frustum& frustum, const Matrix_float& view) const
{
    Skeleton* s = firstSkeleton();
    // Stays the plain view matrix when there is no skeleton or the bounds joint is out of range,
    // matching the fallback in getWorldBoundingSphere.
    Matrix_float m = view;
    if (s != nullptr && boundsJoint >= 0 && boundsJoint < s->skin.count()) {
        s->updateSkinMatricesIfNeeded();
        m.multiply(s->skin[boundsJoint], view);
    }
    return qdClassifySphere(frustum, m, boundingSphere);
}

s32 MultiStreamSkeletalMesh::getRenderTransform(Space&, Matrix_float& out)
{
    out = renderMatrix;
    Skeleton* s = firstSkeleton();
    // A mesh without skin matrices counts as not mirrored.
    if (s == nullptr || s->skin.count() == 0)
        return 0;
    s->updateSkinMatricesIfNeeded();
    return s->skin[0].isMirrored() ? 4 : 0;
}

float MultiStreamSkeletalMesh::pick(Space&, const Point3_float& origin, const Point3_float& direction,
                                    RenderableSurface*& surface) const
{
    // kNoHit lies above the valid range of t, so a first hit replaces it. The strict comparison
    // below keeps the earlier surface on a tie.
    float best = kNoHit;
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces) {
        // The corners go into the shared scratch vector m_corners, refilled for each surface, so
        // two threads must not pick the same mesh at once even though pick is const.
        if (!s->skinnedPositions(m_corners))
            continue;
        const float t = qdPickCorners(m_corners, origin, direction);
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
        SkeletonCollection* from = qdSkeletonsOf(source);
        SkeletonCollection* to = qdSkeletonsOf(copy);
        for (MultiStreamSkeletalMeshSurface* s : m_surfaces) {
            // Stored in the new mesh before it is filled, so the catch block's delete also frees a
            // surface whose copying threw.
            m->m_surfaces.push_back(new MultiStreamSkeletalMeshSurface());
            MultiStreamSkeletalMeshSurface& c = *m->m_surfaces.back();
            c.copyFrom(*s, flags == -1);
            if (s->skeleton() != nullptr) {
                // Skeletons are matched by position: one at position 2 in the source's collection
                // maps to position 2 in the copy's. An unlisted skeleton gives -1 and ends in the
                // failure below.
                const s32 position = from != nullptr ? ObjectTable::find(from->items, s->skeleton()) : -1;
                Skeleton* k = position >= 0 && to != nullptr ? to->at(static_cast<u32>(position)) : nullptr;
                if (k == nullptr)
                    fail("a skinned surface's copy has no skeleton");
                c.setSkeleton(k);
            }
            // With flags -1, copyFrom has already cloned the material. Otherwise the shared one is
            // replaced by the material at the same position in the copy's table.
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
    // Surfaces are bound first because the check below needs the first surface's skeleton. With 30
    // joints, a bounds joint of 29 passes and 30 fails.
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces)
        s->bindToTable(table);
    // The bounds joint places the sphere through the first skeleton.
    if (Skeleton* s = firstSkeleton(); s != nullptr && (boundsJoint < 0 || boundsJoint >= s->jointCount()))
        fail("bounds joint " + std::to_string(boundsJoint) + " is past the skeleton's " +
             std::to_string(s->jointCount()) + " joints");
}

void MultiStreamSkeletalMesh::computeBoundingSphere()
{
    // Starts as an inverted box, so the first position sets both ends. If it is still inverted
    // after growBox, no position was found; the radius becomes -1 and the centre keeps its old
    // value.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    growBox(lo, hi);
    if (lo[0] > hi[0]) {
        boundingSphere[3] = -1;
        return;
    }
    // The centre is the middle of the box, and a second walk finds the farthest position from it.
    // Positions at x = 0 and x = 4 give centre 2, squared distance 4 and radius 2.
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

// Visits the first stream of each surface that has geometry. It only widens the box, so the caller
// must initialise lo and hi, and one box can gather several meshes.
void MultiStreamSkeletalMesh::growBox(float lo[3], float hi[3]) const
{
    for (MultiStreamSkeletalMeshSurface* s : m_surfaces) {
        if (s->geometry() == nullptr)
            continue;
        forEachPosition(*s->geometry(), [&](const Point3_float& p) {
            const float v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                // fmin and fmax return the other operand when one is NaN, so a NaN coordinate
                // leaves the box unchanged.
                lo[k] = std::fmin(lo[k], v[k]);
                hi[k] = std::fmax(hi[k], v[k]);
            }
        });
    }
}

// ---- Creator.

const TypeCreator& qdMultiStreamSkeletalMeshCreator()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // until static objects are destroyed at exit.
    static const MeshReadCreator<MultiStreamSkeletalMesh> creator;
    return creator;
}

} // namespace Qd::Fp
