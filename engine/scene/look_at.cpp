/*
 * Turns a transformable's local matrix so that its -z axis faces a target node. A constraint is
 * read or cloned with table positions only; resolveReferences later turns the target position into
 * a watched node, and until then apply changes nothing. The target is held as a plain pointer,
 * kept valid by registering as its dependent and dropping it in spaceDestroyed.
 */
#include "engine/scene/look_at.h"

#include <cmath>
#include <string>

#include "engine/core/math.h"
#include "engine/io/input_stream.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

TransformableConstraint_LookAt::TransformableConstraint_LookAt()
{
    m_typeInfo = &qdSceneType(SceneType::TransformableConstraint_LookAt);
}

// The delegated constructor has finished by the time the body runs, so a throw here still runs the
// destructor.
TransformableConstraint_LookAt::TransformableConstraint_LookAt(InputStream& in, ObjectTable&)
    : TransformableConstraint_LookAt()
{
    if (!in.tryReadUInt32(m_ownerPosition) || !in.tryReadUInt32(m_targetPosition))
        throw SceneLoadError("short read in a look-at constraint");
}

// The SpaceDependent part unlinks from the target's dependents.
TransformableConstraint_LookAt::~TransformableConstraint_LookAt() = default;

void TransformableConstraint_LookAt::setTarget(Space* node)
{
    // Unlinks from the old target first, so the constraint is registered with one node at most.
    if (m_target != nullptr)
        m_target->removeDependent(*this);
    m_target = node;
    if (node != nullptr)
        node->addDependent(*this);
}

void TransformableConstraint_LookAt::spaceDestroyed(Space& node)
{
    // Clearing the pointer keeps a later setTarget from calling removeDependent on a dead node.
    if (&node == m_target)
        m_target = nullptr;
}

void TransformableConstraint_LookAt::invalidateOwner()
{
    Transformable* o = owner();
    if (o != nullptr)
        o->markChangedIfNeeded(kChangedWorld | kChangedConstraints);
}

void TransformableConstraint_LookAt::resolveReferences(ObjectTable& table)
{
    // With 3 transformables, positions 0 to 2 pass.
    if (m_ownerPosition >= static_cast<u32>(table.transformables.count()))
        throw SceneLoadError("look-at owner index " + std::to_string(m_ownerPosition) + " is past the " +
                             std::to_string(table.transformables.count()) + " transformables of the model");
    // The constraint already sits in its owner's list; the stored owner is
    // only checked, so that a record naming another node cannot split the
    // list from the owner that deletes it.
    setTarget(m_targetPosition == kLookAtNoTarget ? nullptr : table.spaceAt(m_targetPosition));
}

TransformableConstraint* TransformableConstraint_LookAt::clone(const ObjectTable& table) const
{
    auto* c = new TransformableConstraint_LookAt();
    c->m_ownerPosition = static_cast<u32>(table.indexOfTransformable(owner()));
    c->m_targetPosition = m_target != nullptr ? static_cast<u32>(table.indexOfSpace(m_target)) : kLookAtNoTarget;
    return c;
}

void TransformableConstraint_LookAt::apply(Matrix_float& m)
{
    // getWorldMatrix on a target below the owner can lead back here; the flag makes that inner
    // call leave its matrix alone instead of recursing without end.
    if (m_target == nullptr || m_applying)
        return;
    m_applying = true;
    const Point3_float t = m_target->getWorldMatrix().getTranslation();
    m_applying = false;
    Point3_float w = m.getTranslation();
    Transformable* o = owner();
    Space* parent = o != nullptr ? o->parent() : nullptr;
    // The owner's translation is in its parent's frame, so it is brought to world space to be
    // compared with the target's.
    if (parent != nullptr)
        w = parent->getWorldMatrix().transformPoint(w);
    // Points from target to owner, because it becomes the local +z row and -z must face the
    // target. Owner at the origin and target at (0, 0, -5) give (0, 0, 1), and the rows below come
    // out as the identity.
    Point3_float d{w.x - t.x, w.y - t.y, w.z - t.z};
    const float length = qdSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A target at the owner's position gives no direction.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    d = {d.x / length, d.y / length, d.z / length};
    if (parent != nullptr) {
        Matrix_float inverse;
        parent->getWorldMatrix().invert(inverse);
        const Point3_float p = d;
        // Brings the direction back into the parent's frame; the inverse's translation is left out
        // because a direction has no position.
        d = {p.x * inverse.m[0][0] + p.y * inverse.m[1][0] + p.z * inverse.m[2][0],
             p.x * inverse.m[0][1] + p.y * inverse.m[1][1] + p.z * inverse.m[2][1],
             p.x * inverse.m[0][2] + p.y * inverse.m[1][2] + p.z * inverse.m[2][2]};
        // A degenerate parent matrix gives no usable frame either.
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
            return;
    }
    // Fallback for a target straight above or below, where s would be 0 and the division would
    // fail.
    Point3_float x{1, 0, 0};
    if (d.z != 0.0f || d.x != 0.0f) {
        const float s = qdSqrt(d.x * d.x + d.z * d.z);
        x = {d.z / s, 0.0f, -d.x / s};
    }
    // The cross product of d and x. With d (-1, 0, 0), x is (0, 0, 1) and y is (0, 1, 0).
    const Point3_float y{d.y * x.z - d.z * x.y, d.z * x.x - d.x * x.z, d.x * x.y - d.y * x.x};
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[1][0] = y.x, m.m[1][1] = y.y, m.m[1][2] = y.z;
    m.m[2][0] = d.x, m.m[2][1] = d.y, m.m[2][2] = d.z;
}

namespace {

class LookAtCreator final : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        // The cast comes before the conversion to void* because the class has two bases: the
        // pointer must be turned back into the same type it was made from.
        return static_cast<TransformableConstraint*>(new TransformableConstraint_LookAt(in, *table));
    }
};

} // namespace

const TypeCreator& qdLookAtCreator()
{
    static const LookAtCreator creator;
    return creator;
}

} // namespace Qd::Fp
