/*
 * Loads, copies and applies the morph and skin modifiers of a mesh surface. A typed read goes
 * through a creator, which builds the object and lets it read its own record. A morph can be
 * applied straight after that, while a skin holds just a skeleton index until bindToTable checks
 * it and takes a reference. The skin's apply, comparison and renumbering all rely on the starts
 * array, in which neighbouring entries delimit one vertex's influences. Bad records and
 * unsupported operations end in the same load error.
 */
#include "engine/scene/model/mesh_modifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/model/mesh_read.h"
#include "engine/scene/model/shared_slot.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

namespace Qd::Fp {

namespace {

constexpr const char* kKind = "mesh modifier";

// Being noreturn lets functions with a result, such as the morph's sameInfluences, end in this
// call without a return statement.
[[noreturn]] void fail(const std::string& what) { qdMeshLoadError(kKind, what); }

} // namespace

// ---- Root.

MeshSurfaceModifier::MeshSurfaceModifier() : m_typeInfo(&qdSceneType(SceneType::MeshSurfaceModifier)) {}

u32 MeshSurfaceModifier::typeId() const { return m_typeInfo->id; }

std::unique_ptr<MeshSurfaceModifier> MeshSurfaceModifier::readTyped(InputStream& in, ObjectTable& table)
{
    // The cast from void* is valid because the creators below convert to MeshSurfaceModifier*
    // before returning.
    return std::unique_ptr<MeshSurfaceModifier>(
        static_cast<MeshSurfaceModifier*>(qdReadTyped(qdSceneType(SceneType::MeshSurfaceModifier), in, &table)));
}

// ---- Morph.

MeshSurfaceModifier_Morph::MeshSurfaceModifier_Morph() { m_typeInfo = &qdSceneType(SceneType::MeshSurfaceModifier_Morph); }

void MeshSurfaceModifier_Morph::read(InputStream& in)
{
    MeshRecordReader r(in, kKind);
    // Each target takes at least a weight and a vertex count.
    const u32 n = qdReadBoundedCount(in, 8, "morph target");
    targets.resize(n);
    for (MorphTarget& t : targets) {
        t.weight = r.readFinite("a morph weight");
        // Each vertex takes 24 bytes, a 12-byte position offset and a 12-byte normal offset. One
        // count serves both arrays, which lets apply index them with the same i.
        const u32 c = qdReadBoundedCount(in, 24, "morph vertex");
        r.readFinitePoints(t.positionOffsets, c, "a morph position offset");
        r.readFinitePoints(t.normalOffsets, c, "a morph normal offset");
    }
}

std::unique_ptr<MeshSurfaceModifier> MeshSurfaceModifier_Morph::cloneForCopy(ObjectTable&, ObjectTable&) const
{
    return clone();
}

std::unique_ptr<MeshSurfaceModifier> MeshSurfaceModifier_Morph::clone() const
{
    auto m = std::make_unique<MeshSurfaceModifier_Morph>();
    m->targets = targets;
    return m;
}

void MeshSurfaceModifier_Morph::apply(const ModifiedVertices& source, const ModifiedVertices& target)
{
    // Offsets cover the vertices as read; vertices an editing tool added
    // since take none.
    size_t v = source.positions->size();
    for (const MorphTarget& t : targets)
        v = std::min(v, t.positionOffsets.size());
    // A target that already has positions keeps them and the offsets add to those, so an earlier
    // result is built upon; just an empty one starts from the source.
    std::vector<Point3_float>& tp = *target.positions;
    if (tp.empty())
        tp = *source.positions;
    for (size_t i = 0; i < v && i < tp.size(); ++i) {
        // The offsets of all targets are summed before the position changes. Weights 0.5 and 0.25
        // with x offsets 2 and 4 move x by 1 + 1 = 2.
        Point3_float sum{0, 0, 0};
        for (const MorphTarget& t : targets) {
            sum.x += t.weight * t.positionOffsets[i].x;
            sum.y += t.weight * t.positionOffsets[i].y;
            sum.z += t.weight * t.positionOffsets[i].z;
        }
        tp[i].x += sum.x;
        tp[i].y += sum.y;
        tp[i].z += sum.z;
    }
    // Normals only where the source has them.
    if (source.normals->size() < v)
        return;
    std::vector<Point3_float>& tn = *target.normals;
    if (tn.empty())
        tn = *source.normals;
    for (size_t i = 0; i < v && i < tn.size(); ++i) {
        Point3_float n = tn[i];
        for (const MorphTarget& t : targets) {
            n.x += t.weight * t.normalOffsets[i].x;
            n.y += t.weight * t.normalOffsets[i].y;
            n.z += t.weight * t.normalOffsets[i].z;
        }
        // Adding offsets changes the length, so the normal is scaled back to 1: (0, 0, 1) plus 0.5
        // x (0, 2, 0) is (0, 1, 1), which s = 1 / sqrt(2) turns into about (0, 0.707, 0.707).
        const float s = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        tn[i] = {n.x * s, n.y * s, n.z * s};
    }
}

bool MeshSurfaceModifier_Morph::sameInfluences(s32, s32) const { fail("a morph has no influences to compare"); }
void MeshSurfaceModifier_Morph::remapVertices(const std::vector<u32>&) { fail("a morph cannot renumber its vertices"); }

// Registering in the table is what makes the weights reachable for animation through setFloat.
void MeshSurfaceModifier_Morph::registerDependents(ObjectTable& table) { table.addAnimatable(this); }

// Takes the smallest offset count among the targets, so targets with 10 and 8 offsets give 8.
s32 MeshSurfaceModifier_Morph::vertexCount() const
{
    // Every target covers at least this many vertices; -1 without targets.
    s32 n = -1;
    for (const MorphTarget& t : targets)
        if (n < 0 || static_cast<s32>(t.positionOffsets.size()) < n)
            n = static_cast<s32>(t.positionOffsets.size());
    return n;
}

// A morph is reached by object index only, never by kind and name.
s32 MeshSurfaceModifier_Morph::animatableKind() const { return -1; }
const char* MeshSurfaceModifier_Morph::animatableName() const { return nullptr; }

void MeshSurfaceModifier_Morph::setFloat(s32 handle, float value)
{
    if (handle >= 0 && static_cast<size_t>(handle) < targets.size())
        targets[static_cast<size_t>(handle)].weight = value;
}

// ---- Skin.

MeshSurfaceModifier_Skin::MeshSurfaceModifier_Skin() { m_typeInfo = &qdSceneType(SceneType::MeshSurfaceModifier_Skin); }

// Drops the reference that setSkeleton took, so the skeleton's count stays balanced.
MeshSurfaceModifier_Skin::~MeshSurfaceModifier_Skin() { setSkeleton(nullptr); }

void MeshSurfaceModifier_Skin::setSkeleton(Skeleton* s) { qdHoldShared(skeleton, s); }

void MeshSurfaceModifier_Skin::read(InputStream& in)
{
    MeshRecordReader r(in, kKind);
    // The record names its skeleton by index alone, so a skeleton from an earlier binding is
    // released and bindToTable must run again.
    setSkeleton(nullptr);
    skeletonIndex = r.read32("the skin's skeleton index");
    const u32 e = qdReadBoundedCount(in, 8, "skin influence");
    influences.resize(e);
    for (SkinInfluence& i : influences) {
        i.weight = r.readFinite("an influence weight");
        i.joint = r.read32("an influence joint");
    }
    // Without influences no starts follow in the stream, so the bytes left cannot bound the vertex
    // count; the fixed limit below then caps the allocation.
    const u32 v = e > 0 ? qdReadBoundedCount(in, 4, "skin vertex") : r.read32("the skin's vertex count");
    if (e > 0 && v == 0)
        fail("influences without vertices");
    // Widening to u64 before adding 1 keeps a count of 0xFFFFFFFF from wrapping to 0 and passing
    // the check.
    if (static_cast<u64>(v) + 1 > 0x10000000u)
        fail("a skin of " + std::to_string(v) + " vertices");
    starts.assign(static_cast<size_t>(v) + 1, 0);
    if (e > 0) {
        // Vertex 0 starts at 0 and is not stored, so reading begins at vertex 1. With e = 5, v = 3
        // and stored starts 2 and 4, the array becomes 0, 2, 4, 5. Equal neighbours mean a vertex
        // without influences.
        for (u32 k = 1; k < v; ++k) {
            const u32 s = r.read32("an influence start");
            // Starts ascend and stay inside the influences.
            if (s < starts[k - 1] || s > e)
                fail("influence start " + std::to_string(s) + " of vertex " + std::to_string(k));
            starts[k] = s;
        }
        starts[v] = e;
    }
}

std::unique_ptr<MeshSurfaceModifier> MeshSurfaceModifier_Skin::clone() const
{
    auto s = std::make_unique<MeshSurfaceModifier_Skin>();
    // Goes through setSkeleton so that the clone holds its own reference and either skin can be
    // destroyed first.
    s->setSkeleton(skeleton);
    s->skeletonIndex = skeletonIndex;
    s->influences = influences;
    s->starts = starts;
    return s;
}

std::unique_ptr<MeshSurfaceModifier> MeshSurfaceModifier_Skin::cloneForCopy(ObjectTable& source, ObjectTable& copy) const
{
    SkeletonCollection* skeletons = qdSkeletonsOf(source);
    // The pointer is turned into a position because the copied model has its own skeleton objects;
    // the same position there names the matching one.
    const s32 position = skeletons != nullptr && skeleton != nullptr ? ObjectTable::find(skeletons->items, skeleton) : -1;
    if (position < 0)
        fail("a skin's copy finds no skeleton in the source model");
    auto s = std::make_unique<MeshSurfaceModifier_Skin>();
    s->skeletonIndex = static_cast<u32>(position);
    s->influences = influences;
    s->starts = starts;
    // A model copy holds the copied skeletons at the source's positions
    // before its meshes are copied: bind to them now.
    if (qdSkeletonsOf(copy) != nullptr)
        s->bindToTable(copy);
    return s;
}

void MeshSurfaceModifier_Skin::apply(const ModifiedVertices& source, const ModifiedVertices& target)
{
    const size_t v = source.positions->size();
    target.positions->resize(v);
    target.normals->resize(v);
    if (skeleton == nullptr)
        return;
    Skeleton& s = *skeleton;
    // Must run before the loop, which reads the skin, bindInverse and world matrices directly.
    s.updateSkinMatricesIfNeeded();
    const bool hasNormals = source.normals->size() >= v;
    for (size_t i = 0; i < v; ++i) {
        const Point3_float p = (*source.positions)[i];
        const Point3_float n = hasNormals ? (*source.normals)[i] : Point3_float{0, 0, 0};
        Point3_float acc{0, 0, 0};
        // Starting below zero lets an influence of weight 0 still supply the normal's matrix. The
        // strict comparison keeps the first of equal weights.
        float best = -1.0f;
        // Without influences the normal stays as it is.
        Matrix_float m = Matrix_float::identity();
        // Vertices past the end of starts are treated as having no influences.
        if (i + 1 < starts.size()) {
            for (u32 k = starts[i]; k < starts[i + 1]; ++k) {
                const SkinInfluence& in = influences[k];
                const Matrix_float& K = s.skin[static_cast<s32>(in.joint)];
                // Points are row vectors, so the translation sits in row 3. With p.x = 1, weights
                // 0.75 and 0.25 and joints that shift x by 4 and 8, the sum is 0.75 x 5 + 0.25 x 9
                // = 6.
                acc.x += in.weight * (p.x * K.m[0][0] + p.y * K.m[1][0] + p.z * K.m[2][0] + K.m[3][0]);
                acc.y += in.weight * (p.x * K.m[0][1] + p.y * K.m[1][1] + p.z * K.m[2][1] + K.m[3][1]);
                acc.z += in.weight * (p.x * K.m[0][2] + p.y * K.m[1][2] + p.z * K.m[2][2] + K.m[3][2]);
                if (in.weight > best) {
                    best = in.weight;
                    m.multiply(s.bindInverse[static_cast<s32>(in.joint)], s.world[static_cast<s32>(in.joint)]);
                }
            }
        }
        (*target.positions)[i] = acc;
        (*target.normals)[i] = {n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                                n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                                n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]};
    }
}

// A vertex outside the skin gets an empty range at 0, so callers can build iterators from the
// result without a check. With starts 0, 2, 4, 5, vertex 1 gives first 2 and count 2, and vertex 3
// gives 0 and 0.
void MeshSurfaceModifier_Skin::influenceRange(s32 v, s32& first, s32& count) const
{
    if (v < 0 || static_cast<size_t>(v) + 1 >= starts.size()) {
        first = count = 0;
        return;
    }
    first = static_cast<s32>(starts[static_cast<size_t>(v)]);
    count = static_cast<s32>(starts[static_cast<size_t>(v) + 1]) - first;
}

bool MeshSurfaceModifier_Skin::sameInfluences(s32 a, s32 b) const
{
    s32 fa, ca, fb, cb;
    influenceRange(a, fa, ca);
    influenceRange(b, fb, cb);
    if (ca != cb)
        return false;
    // Sorting works on copies, since the stored order belongs to starts. It makes the order
    // irrelevant: joint 2 at 0.6 then joint 1 at 0.4 equals the same pair reversed. Weights must
    // match exactly.
    std::vector<SkinInfluence> x(influences.begin() + fa, influences.begin() + fa + ca);
    std::vector<SkinInfluence> y(influences.begin() + fb, influences.begin() + fb + cb);
    auto byJoint = [](const SkinInfluence& l, const SkinInfluence& r) { return l.joint < r.joint; };
    std::stable_sort(x.begin(), x.end(), byJoint);
    std::stable_sort(y.begin(), y.end(), byJoint);
    for (size_t i = 0; i < x.size(); ++i)
        if (!qdSameInfluence(x[i], y[i]))
            return false;
    return true;
}

void MeshSurfaceModifier_Skin::remapVertices(const std::vector<u32>& oldIndices)
{
    // The result is built aside because an old vertex may be used several times or dropped. With
    // starts 0, 2, 3 and oldIndices 1, 0, 1, the new starts are 0, 1, 3, 4.
    std::vector<SkinInfluence> next;
    std::vector<u32> nextStarts;
    nextStarts.reserve(oldIndices.size() + 1);
    size_t total = 0;
    for (u32 old : oldIndices) {
        s32 f, c;
        influenceRange(static_cast<s32>(old), f, c);
        total += static_cast<size_t>(c);
    }
    next.reserve(total);
    for (u32 old : oldIndices) {
        s32 f, c;
        influenceRange(static_cast<s32>(old), f, c);
        nextStarts.push_back(static_cast<u32>(next.size()));
        next.insert(next.end(), influences.begin() + f, influences.begin() + f + c);
    }
    // The closing entry gives the last vertex its end; influenceRange would otherwise treat that
    // vertex as outside.
    nextStarts.push_back(static_cast<u32>(next.size()));
    influences = std::move(next);
    starts = std::move(nextStarts);
}

void MeshSurfaceModifier_Skin::registerDependents(ObjectTable& table)
{
    auto* skeletons = static_cast<SkeletonCollection*>(table.component(kSkeletonComponent));
    // Skins can share a skeleton, so it is appended just when the component does not list it yet.
    if (skeleton != nullptr && ObjectTable::find(skeletons->items, skeleton) < 0)
        skeletons->items.append(skeleton);
}

void MeshSurfaceModifier_Skin::bindToTable(ObjectTable& table)
{
    SkeletonCollection* skeletons = qdSkeletonsOf(table);
    if (skeletons == nullptr)
        fail("a skin in a model without skeletons");
    Skeleton* s = skeletons->at(skeletonIndex);
    if (s == nullptr)
        fail("skeleton index " + std::to_string(skeletonIndex) + " is past the model's skeletons");
    // apply indexes the joint matrices without a check of its own, so every joint is tested here.
    // The skeleton is set last, so a failed binding leaves the previous one in place.
    for (const SkinInfluence& i : influences)
        if (i.joint >= static_cast<u32>(s->jointCount()))
            fail("influence joint " + std::to_string(i.joint) + " is past the skeleton's " +
                 std::to_string(s->jointCount()) + " joints");
    setSkeleton(s);
}

void MeshSurfaceModifier_Skin::selectStrongestInfluences(s32 v, SkinInfluence out[4]) const
{
    s32 f, c;
    influenceRange(v, f, c);
    std::vector<SkinInfluence> x(influences.begin() + f, influences.begin() + f + c);
    // The stable sort keeps influences of equal weight in stored order, so the choice among ties
    // is repeatable.
    std::stable_sort(x.begin(), x.end(), [](const SkinInfluence& l, const SkinInfluence& r) { return l.weight > r.weight; });
    float sum = 0;
    for (int k = 0; k < 4; ++k) {
        // Vertices with fewer than four influences are filled up with weight 0 on joint 0, which
        // adds nothing to the sum.
        out[k] = k < static_cast<int>(x.size()) ? x[static_cast<size_t>(k)] : SkinInfluence{0, 0};
        sum += out[k].weight;
    }
    // Restores the share lost with the dropped influences: from 0.3, 0.2, 0.2, 0.1, 0.1, 0.1 the
    // first four sum to 0.8 and become 0.375, 0.25, 0.25, 0.125.
    for (int k = 0; k < 4; ++k)
        out[k].weight /= sum;
}

bool qdSameInfluence(const SkinInfluence& a, const SkinInfluence& b) { return a.weight == b.weight && a.joint == b.joint; }

s32 qdCompareInfluenceWeights(const SkinInfluence& a, const SkinInfluence& b)
{
    return a.weight > b.weight ? 1 : a.weight < b.weight ? -1 : 0;
}

// The sign runs opposite to the weight comparison: joints 2 and 5 give 1, while weights 2 and 5
// give -1.
s32 qdCompareInfluenceJoints(const SkinInfluence& a, const SkinInfluence& b)
{
    return a.joint < b.joint ? 1 : a.joint > b.joint ? -1 : 0;
}

// ---- Creators.

namespace {

template <class T> class ModifierCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable*) const override
    {
        // The unique_ptr frees the new modifier when read throws; ownership passes to the caller
        // just after a complete read.
        auto m = std::make_unique<T>();
        m->read(in);
        // The conversion to the base must happen before the pointer becomes void*. The morph has
        // two bases, and readTyped casts back to exactly this one.
        return static_cast<MeshSurfaceModifier*>(m.release());
    }
};

} // namespace

const TypeCreator& qdMorphModifierCreator()
{
    // The creator is built on the first call and lives until the program ends, so the returned
    // reference can be kept.
    static const ModifierCreator<MeshSurfaceModifier_Morph> creator;
    return creator;
}

const TypeCreator& qdSkinModifierCreator()
{
    static const ModifierCreator<MeshSurfaceModifier_Skin> creator;
    return creator;
}

} // namespace Qd::Fp
