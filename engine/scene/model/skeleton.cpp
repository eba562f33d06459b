/*
 * Reads skeletons and their joint nodes, and turns joint transforms into world and skin matrices
 * on demand. The skeleton owns the per-joint arrays; an attached joint points its local matrix
 * into them, so animation written through the skeleton's setters and code that goes through the
 * node work on one transform. A write sets dirty bits and marks the node, and the matrices are
 * computed when they are next asked for, world before skin. Loading has a fixed order: skeletons
 * first, then the joints that attach to them by index, then bindToTable, which checks that no slot
 * stayed empty.
 */
#include "engine/scene/model/skeleton.h"

#include <cstring>
#include <string>

#include "engine/core/quaternion.h"
#include "engine/io/input_stream.h"
#include "engine/scene/model/mesh_creator.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

namespace {

// Bytes of one joint in a skeleton record: bind inverse, local, parent.
constexpr s32 kJointRecordBytes = 64 + 64 + 4;

// Each word is swapped as an integer and then copied into the float bit by bit, so no float ever
// holds the unswapped pattern. NaN and infinity are refused here because the matrix products would
// carry them on to the joints below.
void readMatrixBE(InputStream& in, Matrix_float& m)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            u32 bits;
            if (!in.tryReadUInt32(bits))
                throw SceneLoadError("short read of a skeleton matrix");
            bits = __builtin_bswap32(bits);
            std::memcpy(&m.m[r][c], &bits, 4);
        }
    }
    if (!m.isFinite())
        throw SceneLoadError("a skeleton matrix holds a value that is not finite");
}

// With an equal count the storage and its old contents stay, so callers have to clear or overwrite
// what must be fresh.
template <class T> void sizeTo(DynamicArray<T>& a, s32 n)
{
    if (a.count() != n) {
        a.freeStorage();
        a.resize(n);
    }
}

} // namespace

// ---- Skeleton.

// Never found by name (its kind is -1), so it has none.
const char* Skeleton::animatableName() const { return nullptr; }

// The sign is tested first because division rounds towards zero: -1 / 4 is 0 and would name the
// root joint. Handle 14 gives joint 3, and its component 2 is read by the caller as handle % 4.
s32 Skeleton::jointOf(s32 handle) const
{
    if (handle < 0 || handle / 4 >= records.count())
        return -1;
    return handle / 4;
}

void Skeleton::written(s32 joint)
{
    dirtyFlags |= kSkeletonWorldDirty | kSkeletonSkinDirty;
    // A node that already carries kChangedAll is skipped, which saves repeated marking when
    // several properties of one joint are animated.
    if (joint < joints.count() && joints[joint] != nullptr && joints[joint]->changeFlags != kChangedAll)
        joints[joint]->markChanged(kChangedAll);
}

bool Skeleton::hasProperty(AnimatableSetter setter, s32 handle) const
{
    switch (setter) {
    case AnimatableSetter::Matrix:
    case AnimatableSetter::Rotation:
    case AnimatableSetter::Matrix3x4:
        return jointOf(handle) >= 0;
    case AnimatableSetter::Float:
        // Components 0 to 2 are the translation x, y and z; component 3 has no float behind it,
        // and setFloat ignores it as well.
        return jointOf(handle) >= 0 && handle % 4 != 3;
    default:
        return false;
    }
}

void Skeleton::setMatrix(s32 handle, const float m[16])
{
    const s32 j = jointOf(handle);
    if (j < 0)
        return;
    std::memcpy(records[j].local.m, m, 16 * sizeof(float));
    written(j);
}

void Skeleton::setRotation(s32 handle, const Quaternion_float& q)
{
    const s32 j = jointOf(handle);
    if (j < 0)
        return;
    Matrix_float r;
    q.toMatrix(r);
    // Only the upper 3x3 is replaced: the translation in row 3 survives, while a scale held in
    // those rows is lost.
    Matrix_float& local = records[j].local;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            local.m[row][c] = r.m[row][c];
    written(j);
}

void Skeleton::setFloat(s32 handle, float value)
{
    const s32 j = jointOf(handle);
    if (j < 0 || handle % 4 == 3)
        return;
    // Row 3 holds the translation, so handle 9 writes the y translation of joint 2.
    records[j].local.m[3][handle % 4] = value;
    written(j);
}

void Skeleton::setMatrix3x4(s32 handle, const float m[12])
{
    const s32 j = jointOf(handle);
    if (j < 0)
        return;
    Matrix_float& local = records[j].local;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 3; ++c)
            local.m[row][c] = m[row * 3 + c];
        // The source has four rows of three, and the missing column is filled with 0, 0, 0, 1 to
        // keep the matrix affine.
        local.m[row][3] = row == 3 ? 1.0f : 0.0f;
    }
    written(j);
}

// The five arrays keep one length, so one joint index fits them all. Attached joints point into
// records, so the count may change only while no joint is attached.
void Skeleton::resize(s32 n)
{
    sizeTo(joints, n);
    sizeTo(records, n);
    sizeTo(bindInverse, n);
    sizeTo(world, n);
    sizeTo(skin, n);
    for (s32 i = 0; i < n; ++i)
        joints[i] = nullptr;
}

void Skeleton::read(InputStream& in, ObjectTable&)
{
    const u32 count = qdReadBoundedCount(in, kJointRecordBytes, "skeleton joint");
    if (count == 0)
        throw SceneLoadError("a skeleton without joints");
    const s32 n = static_cast<s32>(count);
    resize(n);
    for (s32 i = 0; i < n; ++i)
        readMatrixBE(in, bindInverse[i]);
    for (s32 i = 0; i < n; ++i) {
        readMatrixBE(in, records[i].local);
        if (!in.tryReadInt32(records[i].parent))
            throw SceneLoadError("short read of a joint's parent");
        // A parent before its child lets updateWorldMatrices work in one forward pass. The root's
        // parent value is not checked because nothing here uses it.
        if (i > 0 && (records[i].parent < 0 || records[i].parent >= i))
            throw SceneLoadError("joint " + std::to_string(i) + " names parent " + std::to_string(records[i].parent) +
                                 ", not an earlier joint");
    }
    dirtyFlags = 0xFFFFFFFFu;
}

Skeleton* Skeleton::clone() const
{
    auto* s = new Skeleton();
    s->resize(records.count());
    for (s32 i = 0; i < records.count(); ++i) {
        s->records[i] = records[i];
        s->bindInverse[i] = bindInverse[i];
    }
    // World and skin matrices are not copied, so the new skeleton has to compute them itself.
    s->dirtyFlags = 0xFFFFFFFFu;
    return s;
}

bool Skeleton::allJointsFilled() const
{
    for (Joint* j : joints)
        if (j == nullptr)
            return false;
    return true;
}

void Skeleton::noteTreeChange()
{
    if (joints.count() > 0 && joints[0] != nullptr && (joints[0]->changeFlags & 0x100u))
        dirtyFlags |= kSkeletonWorldDirty | kSkeletonSkinDirty;
}

void Skeleton::updateWorldMatrices()
{
    // Clean before the parent is asked: a file that hangs the root joint
    // below a joint of its own skeleton then reads stale matrices instead of
    // recursing without end.
    dirtyFlags &= ~kSkeletonWorldDirty;
    const s32 n = records.count();
    // An empty skeleton passes allJointsFilled, so n is tested too before slot 0 is read.
    if (n > 0 && allJointsFilled()) {
        Joint* root = joints[0];
        if (Space* p = root->parent())
            world[0].multiplyAffine(records[0].local, p->getWorldMatrix());
        else
            world[0] = records[0].local;
        // The bit is cleared once the move is taken in; left set, noteTreeChange would make the
        // skeleton dirty again at each request.
        root->changeFlags &= ~0x100u;
        for (s32 i = 1; i < n; ++i) {
            // The parent's world matrix is already current because its index is lower: with
            // parents 0 and 1 for joints 1 and 2, world[1] is ready when world[2] needs it.
            world[i].multiplyAffine(records[i].local, world[records[i].parent]);
            joints[i]->changeFlags &= ~0x100u;
        }
    }
}

void Skeleton::updateSkinMatrices()
{
    updateWorldMatricesIfNeeded();
    for (s32 i = 0; i < joints.count(); ++i)
        skin[i].multiplyAffine(bindInverse[i], world[i]);
    // Cleared last, because the world update above calls noteTreeChange, which may set this bit
    // again.
    dirtyFlags &= ~kSkeletonSkinDirty;
}

void Skeleton::markJointsChanged()
{
    for (Joint* j : joints)
        if (j != nullptr && j->changeFlags != kChangedAll)
            j->markChanged(kChangedAll);
}

// Undoes the bind inverses to get local matrices: a joint bound at x = 5 under a parent bound at x
// = 3 gets 5 - 3 = 2. For the root joint the argument stands in for the parent's inverse, so it
// has to be the inverse of what lies above the skeleton.
void Skeleton::resetToBindPose(const Matrix_float& root)
{
    for (s32 i = 0; i < records.count(); ++i) {
        Matrix_float b;
        bindInverse[i].invert(b);
        records[i].local.multiply(b, i == 0 ? root : bindInverse[records[i].parent]);
    }
    dirtyFlags |= kSkeletonWorldDirty | kSkeletonSkinDirty;
    markJointsChanged();
}

// ---- Skeleton collection.

SkeletonCollection::SkeletonCollection() { m_typeInfo = &qdSceneType(SceneType::ModelComponentCollection_Skeleton); }

SkeletonCollection::~SkeletonCollection()
{
    if (holdsReferences)
        for (Skeleton* s : items)
            if (s != nullptr)
                s->release();
}

void SkeletonCollection::bindToTable(ObjectTable&)
{
    for (s32 i = 0; i < items.count(); ++i)
        if (items[i] != nullptr && !items[i]->allJointsFilled())
            throw SceneLoadError("skeleton " + std::to_string(i) + " has a joint index without a joint node");
}

// ---- Joint.

Joint::Joint() : Space(nullptr) { m_typeInfo = &qdSceneType(SceneType::Joint); }

Joint::Joint(InputStream& in, ObjectTable& table) : Space(in, table, nullptr)
{
    m_typeInfo = &qdSceneType(SceneType::Joint);
    u32 skeletonIndex, index;
    if (!in.tryReadUInt32(skeletonIndex) || !in.tryReadUInt32(index))
        throw SceneLoadError("short read of a joint record");
    auto* skeletons = qdSkeletonsOf(table);
    if (skeletons == nullptr)
        throw SceneLoadError("a joint in a model without a skeleton component");
    Skeleton* s = skeletons->at(skeletonIndex);
    if (s == nullptr || index >= static_cast<u32>(s->jointCount()))
        throw SceneLoadError("joint index " + std::to_string(index) + " past its skeleton");
    // Attaching comes last, so a failed check above throws before a skeleton reference is taken
    // that no destructor would give back.
    attach(*s, static_cast<s32>(index));
}

Joint::~Joint()
{
    if (m_skeleton != nullptr) {
        // The slot is emptied only if it still names this node, since another joint with the same
        // index may have taken it over. The release follows because it may end the skeleton's
        // life.
        if (jointIndex < m_skeleton->joints.count() && m_skeleton->joints[jointIndex] == this)
            m_skeleton->joints[jointIndex] = nullptr;
        m_skeleton->release();
    }
}

void Joint::attach(Skeleton& s, s32 index)
{
    // The new reference is taken before the old one is dropped, so attaching again to the same
    // skeleton cannot destroy it in between.
    s.addReference();
    if (m_skeleton != nullptr)
        m_skeleton->release();
    m_skeleton = &s;
    jointIndex = index;
    s.joints[index] = this;
    m_localMatrix = &s.records[index].local;
}

// Handle 0 means the joint's own transform, which lives in the skeleton: joint 3 becomes handle 12
// there, and jointOf turns that back into 3. Other handles stay with the node.
Animatable* Joint::resolveTarget(s32& handle)
{
    if (handle != 0 || m_skeleton == nullptr)
        return this;
    handle = jointIndex * 4;
    return m_skeleton;
}

Space* Joint::clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const
{
    auto* n = new Joint();
    try {
        copyBase(*n, *this, copyFlags);
        n->jointIndex = jointIndex;
        if (m_skeleton != nullptr) {
            auto* from = static_cast<SkeletonCollection*>(source.findComponent(kSkeletonComponent));
            auto* to = static_cast<SkeletonCollection*>(copy.findComponent(kSkeletonComponent));
            // The two collections are matched by position, so the copy's skeletons must be in
            // place, in the source's order, before its joints are cloned.
            Skeleton* s = to->at(static_cast<u32>(from->indexOf(m_skeleton)));
            if (s == nullptr || jointIndex >= s->jointCount())
                throw SceneLoadError("a joint's copy has no skeleton joint");
            n->attach(*s, jointIndex);
        }
    } catch (...) {
        delete n;
        throw;
    }
    return n;
}

s32 Joint::collect(ObjectTable& table)
{
    auto* skeletons = static_cast<SkeletonCollection*>(table.component(kSkeletonComponent));
    if (m_skeleton != nullptr && ObjectTable::find(skeletons->items, m_skeleton) < 0)
        skeletons->items.append(m_skeleton);
    return -1;
}

void Joint::accumulateBox(float*, float*) { throw SceneLoadError("accumulateBox on a joint"); }
void Joint::accumulateSphere(const float*, float&) { throw SceneLoadError("accumulateSphere on a joint"); }

// The whole skeleton becomes dirty, not just this joint, because the matrices of the joints below
// depend on it.
void Joint::markChanged(u32 bits)
{
    Space::markChanged(bits);
    if (m_skeleton != nullptr)
        m_skeleton->dirtyFlags = 0xFFFFFFFFu;
}

void Joint::updateWorldMatrix()
{
    if (m_skeleton == nullptr)
        return;
    m_skeleton->updateWorldMatricesIfNeeded();
    worldMatrix = m_skeleton->world[jointIndex];
}

SkeletonCollection* qdSkeletonsOf(const ObjectTable& table)
{
    // The cast gives null both for a missing component and for one of another class.
    return dynamic_cast<SkeletonCollection*>(table.findComponentOrNull(kSkeletonComponent));
}

// ---- Creators.

const TypeCreator& qdJointCreator()
{
    static const SceneNodeCreator<Space, Joint> creator;
    return creator;
}

const TypeCreator& qdSkeletonCollectionCreator()
{
    static const CollectionReadCreator<SkeletonCollection> creator;
    return creator;
}

} // namespace Qd::Fp
