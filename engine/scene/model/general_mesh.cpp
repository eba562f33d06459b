/*
 * Loads triangle meshes from a model stream, checks them, and lets them be picked, compared and
 * copied with their model; asking for one to be drawn is an error. A mesh owns its surfaces, and a
 * surface owns its modifiers and holds a shared reference to its material. Reading a surface takes
 * the positions first, since normals, channels, colours, triangle indices and modifiers are all
 * checked against their number. Modifiers that use a skeleton are counted both on the surface and
 * on the mesh, and addSurface carries a surface's count over to the mesh.
 */
#include "engine/scene/model/mesh_creator.h"
#include "engine/scene/model/general_mesh.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/camera.h"
#include "engine/scene/material.h"
#include "engine/scene/model/mesh_read.h"
#include "engine/scene/model/shared_slot.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_geometry.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"

namespace Qd::Fp {

namespace {

constexpr const char* kKind = "general mesh";

// Never returns, which is why functions with a result, such as classifyInView and clone, can
// consist of this call alone.
[[noreturn]] void fail(const std::string& what) { qdMeshLoadError(kKind, what); }

// Replaces the contents of out with n groups of N floats. A colour has four, which matches the 16
// bytes its caller gives as the item size.
template <size_t N> void readArrays(MeshRecordReader& r, std::vector<std::array<float, N>>& out, u32 n, const char* what)
{
    out.resize(n);
    for (auto& a : out)
        for (float& f : a)
            f = r.readFinite(what);
}

// Per-vertex arrays hold nothing or one value per vertex.
void checkPerVertex(size_t n, size_t vertices, const char* what)
{
    // For 24 vertices, 0 or 24 normals pass and 23 are refused. Later code can then index a filled
    // array by vertex number.
    if (n != 0 && n != vertices)
        fail(std::to_string(n) + " " + what + " for " + std::to_string(vertices) + " vertices");
}

template <class Visit> void forEachStripTriangle(const std::vector<u32>& s, Visit visit)
{
    // Each index from the second to the last but one is the middle of a triangle: four indices a,
    // b, c, d give (a, b, c) and (b, c, d). Fewer than three give none. The order is not flipped
    // for every second triangle, so a visitor must not rely on the winding.
    for (size_t k = 1; k + 1 < s.size(); ++k)
        visit(s[k - 1], s[k], s[k + 1]);
}

} // namespace

// ---- Channels.

s32 GeneralMeshChannel::count() const
{
    // The kind decides which array holds the values. A kind above 5 has none and counts 0, which
    // checkPerVertex accepts.
    switch (kind) {
    case 0: return static_cast<s32>(values2.size());
    case 1:
    case 2:
    case 3: return static_cast<s32>(values3.size());
    case 4:
    case 5: return static_cast<s32>(values4.size());
    default: return 0;
    }
}

bool GeneralMeshChannel::operator==(const GeneralMeshChannel& o) const
{
    // Equal sizes are established first, so the loops below can index both sides with one bound.
    if (kind != o.kind || values2.size() != o.values2.size() || values3.size() != o.values3.size() ||
        values4.size() != o.values4.size())
        return false;
    for (size_t i = 0; i < values2.size(); ++i)
        if (values2[i][0] != o.values2[i][0] || values2[i][1] != o.values2[i][1])
            return false;
    for (size_t i = 0; i < values3.size(); ++i)
        if (values3[i].x != o.values3[i].x || values3[i].y != o.values3[i].y || values3[i].z != o.values3[i].z)
            return false;
    for (size_t i = 0; i < values4.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (values4[i][static_cast<size_t>(k)] != o.values4[i][static_cast<size_t>(k)])
                return false;
    return true;
}

// ---- Surface.

GeneralMeshSurface::~GeneralMeshSurface() { qdReleaseShared(m_material); }

// Leaves out the material and the modifiers, which the two callers copy in different ways. The
// mesh pointer is taken from the source too, so a copy meant for another mesh needs it set again
// afterwards.
void GeneralMeshSurface::copyArrays(const GeneralMeshSurface& o)
{
    mesh = o.mesh;
    indexed = o.indexed;
    positions = o.positions;
    normals = o.normals;
    channels = o.channels;
    colors = o.colors;
    triangles = o.triangles;
    strips = o.strips;
    quadStrips = o.quadStrips;
    skinnedModifierCount = o.skinnedModifierCount;
    triangleUserAttributes = o.triangleUserAttributes;
    stripUserAttributes = o.stripUserAttributes;
    quadStripUserAttributes = o.quadStripUserAttributes;
}

GeneralMeshSurface::GeneralMeshSurface(const GeneralMeshSurface& o) : RenderableSurface()
{
    *this = o;
}

GeneralMeshSurface& GeneralMeshSurface::operator=(const GeneralMeshSurface& o)
{
    // Without this test a self-assignment would clear the very modifiers it is about to clone.
    if (this == &o)
        return *this;
    setMaterial(o.m_material);
    copyArrays(o);
    modifiers.clear();
    // Appended directly: copyArrays has already brought the count of skinned modifiers, and
    // addModifier would count them a second time.
    for (const auto& m : o.modifiers)
        modifiers.push_back(m->clone());
    return *this;
}

// Copies into another model. The material is not shared with the source: its index in the from
// table selects the material at the same index in the to table, so both tables must list their
// materials in the same order. Modifiers receive both tables to do their own mapping.
void GeneralMeshSurface::assignForModelCopy(const GeneralMeshSurface& source, ObjectTable& from, ObjectTable& to)
{
    if (source.m_material != nullptr)
        setMaterial(to.materialAt(static_cast<u32>(from.indexOfMaterial(source.m_material))));
    else
        setMaterial(nullptr);
    copyArrays(source);
    modifiers.clear();
    for (const auto& m : source.modifiers)
        modifiers.push_back(m->cloneForCopy(from, to));
}

void GeneralMeshSurface::setMaterial(Material* m) { qdHoldShared(m_material, m); }

// Takes ownership; null adds nothing. On a surface that already belongs to a mesh the mesh's count
// rises as well. Before that only the surface counts, and addSurface adds the sum later.
void GeneralMeshSurface::addModifier(std::unique_ptr<MeshSurfaceModifier> m)
{
    if (m == nullptr)
        return;
    if (m->usesSkeleton()) {
        ++skinnedModifierCount;
        if (mesh != nullptr)
            ++mesh->skinnedModifierCount;
    }
    modifiers.push_back(std::move(m));
}

void GeneralMeshSurface::registerDependents(ObjectTable& table)
{
    if (m_material != nullptr)
        m_material->collect(table);
    for (const auto& mod : modifiers)
        mod->registerDependents(table);
}

void GeneralMeshSurface::bindToTable(ObjectTable& table)
{
    for (const auto& mod : modifiers)
        mod->bindToTable(table);
}

void GeneralMeshSurface::read(InputStream& in, ObjectTable& table)
{
    MeshRecordReader r(in, kKind);
    setMaterial(r.readMaterial(table));
    indexed = r.read8("the indexed flag") != 0;
    r.readFinitePoints(positions, qdReadBoundedCount(in, 12, "position"), "a position");
    const size_t v = positions.size();
    // Without indices every three positions in a row form a triangle, so 7 positions would leave
    // one over.
    if (!indexed && v % 3 != 0)
        fail(std::to_string(v) + " positions are not whole triangles");
    r.readFinitePoints(normals, qdReadBoundedCount(in, 12, "normal"), "a normal");
    checkPerVertex(normals.size(), v, "normals");
    // The least size is 1 because a channel of unknown kind consists of its kind byte alone.
    channels.resize(qdReadBoundedCount(in, 1, "channel"));
    for (GeneralMeshChannel& c : channels) {
        const u8 kind = r.read8("a channel kind");
        c.kind = kind;
        // resize keeps channels from an earlier read, and values left in an array of another kind
        // would make operator== see a difference.
        c.values2.clear();
        c.values3.clear();
        c.values4.clear();
        if (kind == 0)
            readArrays(r, c.values2, qdReadBoundedCount(in, 8, "channel value"), "a channel value");
        else if (kind >= 1 && kind <= 3)
            r.readFinitePoints(c.values3, qdReadBoundedCount(in, 12, "channel value"), "a channel value");
        else if (kind == 4 || kind == 5)
            readArrays(r, c.values4, qdReadBoundedCount(in, 16, "channel value"), "a channel value");
        checkPerVertex(static_cast<size_t>(c.count()), v, "channel values");
    }
    readArrays(r, colors, qdReadBoundedCount(in, 16, "colour"), "a colour");
    checkPerVertex(colors.size(), v, "colours");
    triangles.resize(qdReadBoundedCount(in, 12, "triangle"));
    for (Triangle& t : triangles)
        for (u32& i : t) {
            i = r.read32("a triangle index");
            // pick indexes the positions with these values without testing them, so a bad index
            // has to be stopped here.
            if (i >= v)
                fail("triangle index " + std::to_string(i) + " is past the " + std::to_string(v) + " vertices");
        }
    modifiers.clear();
    skinnedModifierCount = 0;
    const u32 m = qdReadBoundedCount(in, 4, "modifier");
    for (u32 k = 0; k < m; ++k) {
        std::unique_ptr<MeshSurfaceModifier> mod = MeshSurfaceModifier::readTyped(in, table);
        if (mod == nullptr)
            continue; // an empty entry adds nothing
        // A modifier that covers other vertices than the surface would
        // read or write past them.
        const s32 covered = mod->vertexCount();
        // A modifier that uses the skeleton must cover exactly the surface's vertices. Another
        // kind may cover more, or report a negative number, which is not checked. For 24 vertices
        // a skinned 30 fails, while an unskinned 30 or -1 passes and an unskinned 20 fails.
        if (mod->usesSkeleton() ? covered != static_cast<s32>(v) : covered >= 0 && covered < static_cast<s32>(v))
            fail("a modifier covers " + std::to_string(covered) + " of " + std::to_string(v) + " vertices");
        // Only the surface's count goes up, although mesh is already set. GeneralMesh::read passes
        // the surface to addSurface next, which adds this count to the mesh; using addModifier
        // here would count it twice.
        if (mod->usesSkeleton())
            ++skinnedModifierCount;
        modifiers.push_back(std::move(mod));
    }
}

// Every modifier gets this surface's own arrays as its source and the target's as its destination.
// With a separate target, the result of one modifier is therefore not the input of the next.
void GeneralMeshSurface::applyModifiers(GeneralMeshSurface& target)
{
    const ModifiedVertices from{&positions, &normals};
    const ModifiedVertices to{&target.positions, &target.normals};
    for (const auto& m : modifiers)
        m->apply(from, to);
}

void GeneralMeshSurface::draw(RenderContext&, void*, const RenderTransforms&, u32)
{
    GeneralMeshSurface scratch;
    applyModifiers(scratch);
    fail("a general mesh surface is never drawn");
}

// Returns the smallest value over all triangles, or kNoHit. The segment must already be in the
// mesh's own space, as GeneralMesh::pick passes it.
float GeneralMeshSurface::pick(const Point3_float& origin, const Point3_float& direction) const
{
    float best = kNoHit;
    auto test = [&](u32 a, u32 b, u32 c) {
        // fmin keeps the other operand when one is NaN, so a NaN from one triangle cannot wipe out
        // a hit already found.
        best = std::fmin(best, qdSegmentTriangle(positions[a], positions[b], positions[c], origin, direction));
    };
    if (!indexed) {
        // Written as k + 3 <= size, so that an empty or incomplete tail ends the loop without
        // unsigned wrap-around.
        for (size_t k = 0; k + 3 <= positions.size(); k += 3)
            test(static_cast<u32>(k), static_cast<u32>(k + 1), static_cast<u32>(k + 2));
        return best;
    }
    for (const Triangle& t : triangles)
        test(t[0], t[1], t[2]);
    for (const std::vector<u32>& s : strips)
        forEachStripTriangle(s, test);
    // A quad strip goes through the same walk: its first four indices give the two triangles that
    // make up the first quad.
    for (const std::vector<u32>& s : quadStrips)
        forEachStripTriangle(s, test);
    return best;
}

// Compares values exactly, with no tolerance, and the material by pointer: two separate materials
// with the same content make the surfaces differ.
bool GeneralMeshSurface::equals(const GeneralMeshSurface& o) const
{
    auto samePoints = [](const std::vector<Point3_float>& a, const std::vector<Point3_float>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
                return false;
        return true;
    };
    if (m_material != o.m_material || indexed != o.indexed || !samePoints(positions, o.positions) ||
        !samePoints(normals, o.normals) || channels != o.channels)
        return false;
    if (colors.size() != o.colors.size())
        return false;
    for (size_t i = 0; i < colors.size(); ++i)
        for (size_t k = 0; k < 4; ++k)
            if (colors[i][k] != o.colors[i][k])
                return false;
    // Modifiers are not compared. A surface that has any equals nothing, not even itself.
    return triangles == o.triangles && strips == o.strips && quadStrips == o.quadStrips && modifiers.empty() &&
           o.modifiers.empty();
}

// ---- Mesh.

GeneralMesh::GeneralMesh() { m_typeInfo = &qdSceneType(SceneType::GeneralMesh); }
GeneralMesh::~GeneralMesh() = default;

// Takes ownership and attaches the surface. The returned reference stays valid when more surfaces
// are added, because growing the vector moves only the pointers.
GeneralMeshSurface& GeneralMesh::addSurface(std::unique_ptr<GeneralMeshSurface> s)
{
    s->mesh = this;
    skinnedModifierCount += s->skinnedModifierCount;
    surfaces.push_back(std::move(s));
    return *surfaces.back();
}

void GeneralMesh::read(InputStream& in, ObjectTable& table)
{
    MeshRecordReader r(in, kKind);
    for (float& f : boundingSphere)
        f = r.readFinite("the bounding sphere");
    surfaces.clear();
    // Every surface record takes at least 29 bytes.
    const u32 n = qdReadBoundedCount(in, 29, "surface");
    surfaces.reserve(n);
    for (u32 i = 0; i < n; ++i) {
        auto s = std::make_unique<GeneralMeshSurface>();
        // Set before the read so that the surface knows its mesh while its modifiers are read.
        s->mesh = this;
        s->read(in, table);
        addSurface(std::move(s));
    }
}

void GeneralMesh::removeSurface(s32 i)
{
    // An index out of range is ignored. After a removal the later surfaces move down by one, so
    // indices kept elsewhere no longer match.
    if (i < 0 || static_cast<size_t>(i) >= surfaces.size())
        return;
    surfaces.erase(surfaces.begin() + i);
}

// Fills all four floats: the centre in the mesh's own space, then the radius.
void GeneralMesh::getBoundingSphere(float out[4]) const { std::memcpy(out, boundingSphere, sizeof boundingSphere); }

void GeneralMesh::getWorldBoundingSphere(Space&, float*) { fail("a general mesh has no world bounding sphere"); }

s32 GeneralMesh::classifyInView(const Frustum&, const Matrix_float&) const { fail("a general mesh is never drawn"); }

// The centre and radius are passed untransformed; the node's world matrix goes with them for the
// camera to place the sphere.
s32 GeneralMesh::classifyBoundingSphere(Space& node, Camera& camera) const
{
    return camera.classifyBoundingSphere(node.getWorldMatrix(), {boundingSphere[0], boundingSphere[1], boundingSphere[2]},
                                         boundingSphere[3]);
}

float GeneralMesh::pick(Space& node, const Point3_float& origin, const Point3_float& direction,
                        RenderableSurface*& surface) const
{
    if (surfaces.empty())
        return kNoHit;
    Point3_float o, d;
    // Converted once for all surfaces, so their results are measured along the same local segment
    // and can be compared.
    qdSegmentToLocal(node, origin, direction, o, d);
    float best = kNoHit;
    for (const auto& s : surfaces) {
        const float t = s->pick(o, d);
        // The strict test keeps the earlier surface on a tie. The caller's surface is written only
        // on a hit, so on kNoHit it still holds whatever it held before.
        if (t < best) {
            best = t;
            surface = s.get();
        }
    }
    return best;
}

Mesh* GeneralMesh::clone(bool) const { fail("a general mesh is copied only with its model"); }

// The caller owns the result. The new mesh stays in a unique_ptr until the end, so an exception on
// the way frees what was built.
Mesh* GeneralMesh::cloneForCopy(s32, ObjectTable& source, ObjectTable& copy) const
{
    auto m = std::make_unique<GeneralMesh>();
    for (const auto& s : surfaces) {
        auto c = std::make_unique<GeneralMeshSurface>();
        c->assignForModelCopy(*s, source, copy);
        // Must come after assignForModelCopy, which copies the source surface's mesh pointer.
        c->mesh = m.get();
        m->surfaces.push_back(std::move(c));
    }
    std::memcpy(m->boundingSphere, boundingSphere, sizeof boundingSphere);
    // Copied as a whole because the surfaces were appended without addSurface, which would have
    // added their counts.
    m->skinnedModifierCount = skinnedModifierCount;
    return m.release();
}

void GeneralMesh::registerDependents(ObjectTable& table)
{
    for (const auto& s : surfaces)
        s->registerDependents(table);
}

void GeneralMesh::bindToTable(ObjectTable& table)
{
    for (const auto& s : surfaces)
        s->bindToTable(table);
}

bool GeneralMesh::equals(const Mesh& other) const
{
    const auto* o = dynamic_cast<const GeneralMesh*>(&other);
    // The cast also accepts classes derived from GeneralMesh, so the type id is compared as well.
    if (o == nullptr || o->typeId() != 0xC001 || o->surfaces.size() != surfaces.size())
        return false;
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (!surfaces[i]->equals(*o->surfaces[i]))
            return false;
    return true;
}

// ---- Creator.

const TypeCreator& qdGeneralMeshCreator()
{
    // Built on the first call and shared by all later ones, so the returned reference can be kept.
    static const MeshReadCreator<GeneralMesh> creator;
    return creator;
}

} // namespace Qd::Fp
