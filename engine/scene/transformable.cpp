/*
 * Gives a scene node a local matrix and derives its world matrix from it and the parent's. Setters
 * write ownLocalMatrix and mark the node; readers go through m_localMatrix, which points at
 * ownLocalMatrix without constraints and at m_constrainedMatrix with them. Pending constraints run
 * when getLocalMatrix or updateWorldMatrix next needs the result. The constraints form a linked
 * list that the node deletes with itself.
 */
#include "engine/scene/transformable.h"

#include <cmath>
#include <cstring>

#include "engine/core/quaternion.h"
#include "engine/io/input_stream.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_geometry.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

// ---- Constraints.

TransformableConstraint::TransformableConstraint() : m_typeInfo(&qdSceneType(SceneType::TransformableConstraint)) {}

// A constraint deleted on its own unlinks itself here. deleteConstraints clears m_owner
// beforehand, so this step is skipped there.
TransformableConstraint::~TransformableConstraint()
{
    if (m_owner != nullptr)
        m_owner->removeConstraint(*this);
}

TransformableConstraint* TransformableConstraint::readTyped(InputStream& in, ObjectTable& table)
{
    // The reader returns void*, so the creators of this family must hand back a pointer already
    // converted to TransformableConstraint for the cast to be valid.
    return static_cast<TransformableConstraint*>(qdReadTyped(qdSceneType(SceneType::TransformableConstraint), in, &table));
}

// ---- Transformable.

Transformable::Transformable() : Space(&ownLocalMatrix) { m_typeInfo = &qdSceneType(SceneType::Transformable); }

Transformable::Transformable(const Matrix_float& local) : Transformable() { ownLocalMatrix = local; }

// The base is constructed before ownLocalMatrix, so at that point only the address of the matrix
// may be used.
Transformable::Transformable(InputStream& in, ObjectTable& table) : Space(in, table, &ownLocalMatrix)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable);
    // The destructor does not run for a failed constructor: constraints read
    // before the failure go here.
    try {
        readTransformable(in, table);
    } catch (...) {
        deleteConstraints();
        throw;
    }
}

Transformable::~Transformable() { deleteConstraints(); }

void Transformable::readTransformable(InputStream& in, ObjectTable& table)
{
    table.addTransformable(this);
    float m[16];
    if (in.read(m, sizeof m) != static_cast<s32>(sizeof m))
        shortRead("local matrix");
    // The values are checked in the temporary array, so ownLocalMatrix changes only when all 16
    // are finite. A NaN let through would spread by multiplication into the world matrices below
    // this node.
    for (float v : m) {
        if (!std::isfinite(v))
            throw SceneLoadError("a scene node's local matrix holds a value that is not finite");
    }
    std::memcpy(ownLocalMatrix.m, m, sizeof m);
    // Each record takes at least its 4-byte id, so the stream bounds the list.
    while (TransformableConstraint* c = TransformableConstraint::readTyped(in, table))
        addConstraintBack(*c);
}

// Only the unconstrained matrix is handed over here; this step attaches no constraints to the
// destination.
void Transformable::copyTransformable(Transformable& destination, u32 copyFlags) const
{
    copyBase(destination, *this, copyFlags);
    destination.ownLocalMatrix = ownLocalMatrix;
}

Space* Transformable::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* t = new Transformable();
    copyTransformable(*t, copyFlags);
    return t;
}

// The base's position is what the caller gets back; the entry in the table's transformable list is
// made in addition.
s32 Transformable::collect(ObjectTable& table)
{
    const s32 position = Space::collect(table);
    table.addTransformable(this);
    return position;
}

void Transformable::resolveReferences(ObjectTable& table)
{
    for (TransformableConstraint* c = m_constraintsHead; c != nullptr; c = c->m_next)
        c->resolveReferences(table);
}

// Starts from ownLocalMatrix on each run, so repeated runs do not pile up. Constraints apply from
// head to tail, each one seeing the result of those before it, and the list must stay unchanged
// while they do.
void Transformable::applyConstraints()
{
    if (m_constraintsHead == nullptr)
        return;
    Matrix_float m = ownLocalMatrix;
    for (TransformableConstraint* c = m_constraintsHead; c != nullptr; c = c->m_next)
        c->apply(m);
    m_constrainedMatrix = m;
}

void Transformable::updateWorldMatrix()
{
    // Has to come before the local matrix is read below, since with constraints m_localMatrix
    // refers to the matrix this pass fills.
    if (changeFlags & kChangedConstraints) {
        applyConstraints();
        changeFlags &= ~kChangedConstraints;
    }
    const Matrix_float& local = *m_localMatrix;
    Space* p = parent();
    if (p == nullptr) {
        // A root's world matrix is its local matrix, fourth column included; under a parent that
        // column is set to 0, 0, 0, 1 instead.
        worldMatrix = local;
        return;
    }
    const Matrix_float& pw = p->getWorldMatrix();
    for (int r = 0; r < 4; ++r) {
        const float x = local.m[r][0], y = local.m[r][1], z = local.m[r][2];
        for (int c = 0; c < 3; ++c) {
            // Row vectors: world = local * parent. Rows 0 to 2 are directions and take no
            // translation; row 3 is the position. A local x of 1 under a parent scaled by 2 and
            // placed at x = 5 lands at 1 * 2 + 5 = 7.
            float v = x * pw.m[0][c] + y * pw.m[1][c] + z * pw.m[2][c];
            if (r == 3)
                v += pw.m[3][c];
            worldMatrix.m[r][c] = v;
        }
        worldMatrix.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

// Clears only the constraint flag, so other pending changes stay marked for the world matrix. The
// reference may point to either matrix, and which one is in use changes when the first constraint
// arrives or the last one leaves.
const Matrix_float& Transformable::getLocalMatrix()
{
    if (changeFlags & kChangedConstraints) {
        applyConstraints();
        changeFlags &= ~kChangedConstraints;
    }
    return *m_localMatrix;
}

void Transformable::setLocalMatrix(const Matrix_float& m)
{
    ownLocalMatrix = m;
    writtenLocal();
}

void Transformable::setWorldMatrix(const Matrix_float& m)
{
    if (parent() == nullptr) {
        ownLocalMatrix = m;
    } else {
        // The step m * inverse(world) carries the current placement to the wanted one and is
        // applied in front of the local matrix, so the parent's matrix is not needed. With a
        // parent at x = 6 and a local x of 1, asking for world x = 10 gives a step of 3 and a
        // local x of 4. The current world matrix must be invertible.
        const Matrix_float& w = getWorldMatrix();
        Matrix_float inverse;
        w.invert(inverse);
        Matrix_float step;
        step.multiply(m, inverse);
        ownLocalMatrix.preMultiply(step);
    }
    writtenLocal();
}

// ---- Animatable setters.

void Transformable::setMatrix(s32, const float m[16])
{
    std::memcpy(ownLocalMatrix.m, m, 16 * sizeof(float));
    writtenLocal();
}

// Multiplies the present matrix instead of replacing it, so successive calls accumulate.
void Transformable::scaleBy(s32, const float s[3])
{
    ownLocalMatrix.scaleRows(s[0], s[1], s[2]);
    writtenLocal();
}

void Transformable::setRotation(s32, const Quaternion_float& q)
{
    q.toMatrix(ownLocalMatrix);
    writtenLocal();
}

void Transformable::setPoint3(s32, const float p[3])
{
    ownLocalMatrix.m[3][0] = p[0];
    ownLocalMatrix.m[3][1] = p[1];
    ownLocalMatrix.m[3][2] = p[2];
    writtenLocal();
}

bool Transformable::hasProperty(AnimatableSetter setter, s32 handle) const
{
    switch (setter) {
    case AnimatableSetter::Float:
        // These must stay the same handles that setFloat acts on.
        return handle == 16 || (handle >= 0 && handle <= 2);
    case AnimatableSetter::Bool:
        return true;
    default:
        return true; // the matrix setters ignore the handle
    }
}

void Transformable::setFloat(s32 handle, float value)
{
    if (handle == 16) {
        // Visibility is no part of the matrix, so the local matrix is not marked as written.
        setVisible(value > 0.5f);
        return;
    }
    // Any other handle addresses nothing here (the binding refuses such a
    // track; a caller that skipped it writes nothing).
    if (handle < 0 || handle > 2)
        return;
    ownLocalMatrix.m[3][handle] = value;
    writtenLocal();
}

// Takes the upper 3 x 3 part of a 4 x 4 source; the node's translation and fourth column stay as
// they are.
void Transformable::setRotationMatrix(s32, const float m[16])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            ownLocalMatrix.m[r][c] = m[r * 4 + c];
    writtenLocal();
}

// The source is packed three floats to a row, so the translation comes from m[9] to m[11]. The
// fourth column is kept.
void Transformable::setMatrix3x4(s32, const float m[12])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            ownLocalMatrix.m[r][c] = m[r * 3 + c];
    writtenLocal();
}

// ---- Constraint list.

void Transformable::addConstraintFront(TransformableConstraint& c)
{
    // A constraint has one pair of links and can be in one list only. This also covers one already
    // attached here, which then moves to the front.
    if (c.m_owner != nullptr)
        c.m_owner->removeConstraint(c);
    c.m_owner = this;
    c.m_prev = nullptr;
    c.m_next = m_constraintsHead;
    if (m_constraintsHead != nullptr)
        m_constraintsHead->m_prev = &c;
    else
        m_constraintsTail = &c;
    m_constraintsHead = &c;
    m_localMatrix = &m_constrainedMatrix;
    markChangedIfNeeded(kChangedAll);
}

// Appending keeps the order in which constraints are read from a stream, which is then the order
// in which they apply.
void Transformable::addConstraintBack(TransformableConstraint& c)
{
    if (c.m_owner != nullptr)
        c.m_owner->removeConstraint(c);
    c.m_owner = this;
    c.m_next = nullptr;
    c.m_prev = m_constraintsTail;
    if (m_constraintsTail != nullptr)
        m_constraintsTail->m_next = &c;
    else
        m_constraintsHead = &c;
    m_constraintsTail = &c;
    m_localMatrix = &m_constrainedMatrix;
    markChangedIfNeeded(kChangedAll);
}

// A constraint of another node, or of none, is ignored. The removed one is not deleted, so the
// caller becomes responsible for it.
void Transformable::removeConstraint(TransformableConstraint& c)
{
    if (c.m_owner != this)
        return;
    if (c.m_prev != nullptr)
        c.m_prev->m_next = c.m_next;
    else
        m_constraintsHead = c.m_next;
    if (c.m_next != nullptr)
        c.m_next->m_prev = c.m_prev;
    else
        m_constraintsTail = c.m_prev;
    c.m_prev = c.m_next = nullptr;
    c.m_owner = nullptr;
    // With no constraint left, nothing refreshes m_constrainedMatrix any more, so readers return
    // to the node's own matrix.
    if (m_constraintsHead == nullptr)
        m_localMatrix = &ownLocalMatrix;
    markChangedIfNeeded(kChangedAll);
}

void Transformable::removeAllConstraints()
{
    while (m_constraintsHead != nullptr)
        removeConstraint(*m_constraintsHead);
}

// The next link is saved before the delete, and the owner is cleared so that the constraint's
// destructor does not call back into the list being torn down.
void Transformable::deleteConstraints()
{
    while (m_constraintsHead != nullptr) {
        TransformableConstraint* c = m_constraintsHead;
        m_constraintsHead = c->m_next;
        c->m_owner = nullptr;
        delete c;
    }
    m_constraintsTail = nullptr;
    m_localMatrix = &ownLocalMatrix;
}

// ---- Rectangle marker.

Transformable_MaxRectangle::Transformable_MaxRectangle()
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_MaxRectangle);
}

Transformable_MaxRectangle::Transformable_MaxRectangle(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    // The base constructor has stored its own type record, so this assignment must follow it.
    m_typeInfo = &qdSceneType(SceneType::Transformable_MaxRectangle);
    if (!in.tryReadUInt32(length) || !in.tryReadUInt32(width))
        shortRead("rectangle size");
    // If this throws, the Transformable part is already complete and its destructor deletes the
    // constraints.
    if (!std::isfinite(length) || !std::isfinite(width))
        throw SceneLoadError("a rectangle's size is not finite");
}

Space* Transformable_MaxRectangle::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* r = new Transformable_MaxRectangle();
    copyTransformable(*r, copyFlags);
    r->length = length;
    r->width = width;
    return r;
}

float Transformable_MaxRectangle::rayDistance(const Point3_float& start, const Point3_float& delta)
{
    const Matrix_float& w = getWorldMatrix();
    // Builds three consecutive corners from the world axes, so the node's scale counts. With an
    // identity matrix, width 4 and length 2, a is (2, 1), b is (2, -1) and c is (-2, -1).
    const Point3_float p = w.getRow(3);
    const Point3_float x = w.getRow(0).scale(width / 2.0f);
    const Point3_float y = w.getRow(1).scale(length / 2.0f);
    const Point3_float a = p.add(x).add(y);
    const Point3_float b = p.add(x).subtract(y);
    const Point3_float c = p.subtract(x).subtract(y);
    return qdSegmentQuad(c, start, delta, b, a);
}

namespace {

class TransformableCreator final : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        // The cast to Space matters because the pointer travels as void* and must be turned back
        // into the same type. The table is dereferenced, so it may not be null.
        return static_cast<Space*>(new Transformable(in, *table));
    }
};

class MaxRectangleCreator final : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        return static_cast<Space*>(new Transformable_MaxRectangle(in, *table));
    }
};

} // namespace

// The creator is built on the first call, so it can be used even during the initialisation of
// other static objects.
const TypeCreator& qdTransformableCreator()
{
    static const TransformableCreator creator;
    return creator;
}

const TypeCreator& qdMaxRectangleCreator()
{
    static const MaxRectangleCreator creator;
    return creator;
}

} // namespace Qd::Fp
