// The look-at constraint: turns its owner so that the owner's local -z axis
// points at a target node, with the local x axis kept horizontal in the
// parent's frame. Read from the owner's record with the positions of owner
// and target in the object table; the positions become nodes once the whole
// model is read. The constraint watches its target and forgets it when the
// target is destroyed; with no target, or a target at the owner's own
// position, it leaves the matrix as it is.
#pragma once
#include "engine/scene/transformable.h"

namespace Qd {
class TypeCreator;
}

namespace Qd::Fp {

// The stored target position of a constraint without a target.
inline constexpr u32 kLookAtNoTarget = 0xFFFFFFFFu;

class TransformableConstraint_LookAt : public TransformableConstraint, public SpaceDependent {
public:
    TransformableConstraint_LookAt();
    // uint32 owner position in the table's transformables, uint32 target
    // position in its spaces.
    TransformableConstraint_LookAt(InputStream& in, ObjectTable& table);
    ~TransformableConstraint_LookAt() override;

    void apply(Matrix_float& local) override;
    // The stored positions checked against the table (a position outside is
    // a load error); the target is watched from then on.
    void resolveReferences(ObjectTable& table) override;
    // A new constraint holding the positions of this one's owner and target
    // in the table; resolved later against a copy's table.
    TransformableConstraint* clone(const ObjectTable& table) const override;
    void spaceDestroyed(Space& node) override;
    // Marks the owner's world matrix and constraints stale.
    void invalidateOwner();
    void setTarget(Space* node);

    Space* target() const { return m_target; }
    u32 storedOwnerPosition() const { return m_ownerPosition; }
    u32 storedTargetPosition() const { return m_targetPosition; }

private:
    Space* m_target = nullptr;
    bool m_applying = false; // a target below its owner asks for the owner again
    u32 m_ownerPosition = 0;
    u32 m_targetPosition = 0;
};

const TypeCreator& qdLookAtCreator();

} // namespace Qd::Fp
