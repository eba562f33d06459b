// Nodes with their own placement: a local matrix relative to the parent, a
// world matrix recomputed on demand, and constraints that rewrite the local
// matrix before it is used.
#pragma once
#include "engine/scene/space.h"

namespace Qd {

struct Quaternion_float;
class TypeCreator;

namespace Fp {

class Transformable;

// Rewrites a transformable's local matrix (the look-at constraint and its
// kin derive from it). Owned by the node it is attached to.
class TransformableConstraint {
public:
    TransformableConstraint();
    virtual ~TransformableConstraint();
    TransformableConstraint(const TransformableConstraint&) = delete;
    TransformableConstraint& operator=(const TransformableConstraint&) = delete;

    // Rewrites the matrix in place (a copy of the owner's own local matrix).
    virtual void apply(Matrix_float& local) = 0;
    // Once the whole file is read: turn stored positions into objects.
    virtual void resolveReferences(ObjectTable& table) {}
    // A copy for a copied model, holding positions in the source's table
    // (resolved against the copy's); null for a kind that is not copied.
    virtual TransformableConstraint* clone(const ObjectTable& table) const { return nullptr; }

    Transformable* owner() const { return m_owner; }
    TransformableConstraint* next() const { return m_next; }
    const TypeInfo* typeInfo() const { return m_typeInfo; }

    // The typed read of the constraint family; null for id 0.
    static TransformableConstraint* readTyped(InputStream& in, ObjectTable& table);

protected:
    const TypeInfo* m_typeInfo;

private:
    friend class Transformable;
    Transformable* m_owner = nullptr;
    TransformableConstraint* m_prev = nullptr;
    TransformableConstraint* m_next = nullptr;
};

class Transformable : public Space {
public:
    Transformable();
    explicit Transformable(const Matrix_float& local);
    // The base record, then the transformable layer: 16 floats of the local
    // matrix and constraint records up to a type id of 0.
    Transformable(InputStream& in, ObjectTable& table);
    ~Transformable() override;

    // ---- Animatable: the matrix setters write the local matrix.
    void setMatrix(s32 handle, const float m[16]) override;
    void scaleBy(s32 handle, const float s[3]) override;
    void setRotation(s32 handle, const Quaternion_float& q) override;
    void setPoint3(s32 handle, const float p[3]) override;
    // Handle 16: visibility (value > 0.5); 0, 1, 2: translation x, y, z.
    void setFloat(s32 handle, float value) override;
    void setRotationMatrix(s32 handle, const float m[16]) override;
    void setMatrix3x4(s32 handle, const float m[12]) override;
    // The matrix setters at any handle, the float setter at 0, 1, 2 and 16,
    // the node's visibility.
    bool hasProperty(AnimatableSetter setter, s32 handle) const override;

    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    s32 collect(ObjectTable& table) override;
    void resolveReferences(ObjectTable& table) override;
    void applyConstraints() override;
    void updateWorldMatrix() override;

    // ---- Placement.
    // The local matrix in use, constraints applied first when pending.
    const Matrix_float& getLocalMatrix();
    void setLocalMatrix(const Matrix_float& m);
    // Places the node so that its world matrix becomes m.
    void setWorldMatrix(const Matrix_float& m);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    // ---- Constraints.
    void addConstraintFront(TransformableConstraint& c);
    void addConstraintBack(TransformableConstraint& c);
    void removeConstraint(TransformableConstraint& c);
    void removeAllConstraints();
    void deleteConstraints();
    TransformableConstraint* firstConstraint() const { return m_constraintsHead; }

    // The storage the local-matrix writers change.
    Matrix_float ownLocalMatrix;

protected:
    void readTransformable(InputStream& in, ObjectTable& table);
    void copyTransformable(Transformable& destination, u32 copyFlags) const;

private:
    void writtenLocal() { markChangedIfNeeded(kChangedLocal); }

    // The constrained copy of the local matrix while constraints exist.
    Matrix_float m_constrainedMatrix;
    TransformableConstraint* m_constraintsHead = nullptr;
    TransformableConstraint* m_constraintsTail = nullptr;
};

// A rectangle marker in the node's local x/y plane, centred on the node;
// the GUI picks it with rayDistance.
class Transformable_MaxRectangle : public Transformable {
public:
    Transformable_MaxRectangle();
    // The transformable record, then float length, float width.
    Transformable_MaxRectangle(InputStream& in, ObjectTable& table);

    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    // The parameter in [0, 1] of the first hit of the segment start + t *
    // delta, or 2 for a miss.
    float rayDistance(const Point3_float& start, const Point3_float& delta);

    float length = 0.0f; // extent along the local y axis
    float width = 0.0f;  // extent along the local x axis
};

const TypeCreator& qdTransformableCreator();
const TypeCreator& qdMaxRectangleCreator();

} // namespace Fp
} // namespace Qd
