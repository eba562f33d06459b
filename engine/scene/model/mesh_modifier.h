// Mesh surface modifiers: serialised objects of their own family (root
// 0x9000) that deform one general mesh surface on the processor. A morph
// adds weighted per-vertex offsets to positions and normals (its weights
// are animatable); a skin replaces each vertex by the weighted sum of its
// images under its skeleton's skin matrices. The surface that lists a
// modifier owns it alone: copies of a surface get copies of its modifiers.
//
// Read-time checks (each a SceneLoadError): counts bounded by the bytes
// left, skin starts ascending and inside the influences; the surface reader
// checks a skin's vertex count and every morph target's offset count
// against the surface. Binding checks the skeleton index against the
// skeleton component and every influence's joint against the skeleton.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/scene/animatable.h"

#include <memory>
#include <vector>

namespace Qd {

class InputStream;
struct TypeInfo;
class TypeCreator;

namespace Fp {

class ObjectTable;
class Skeleton;

// What a modifier reads of a source surface and writes into a target: its
// positions and normals.
struct ModifiedVertices {
    std::vector<Point3_float>* positions;
    std::vector<Point3_float>* normals;
};

class MeshSurfaceModifier {
public:
    MeshSurfaceModifier();
    virtual ~MeshSurfaceModifier() = default;

    // Slots 1 to 8.
    virtual std::unique_ptr<MeshSurfaceModifier> cloneForCopy(ObjectTable& source, ObjectTable& copy) const = 0;
    virtual std::unique_ptr<MeshSurfaceModifier> clone() const = 0;
    virtual void apply(const ModifiedVertices& source, const ModifiedVertices& target) = 0;
    virtual bool usesSkeleton() const { return false; }
    virtual bool sameInfluences(s32 a, s32 b) const = 0;
    virtual void remapVertices(const std::vector<u32>& oldIndices) = 0;
    virtual void registerDependents(ObjectTable& table) {}
    virtual void bindToTable(ObjectTable& table) {}
    // The vertices the modifier covers, for the surface reader's check.
    virtual s32 vertexCount() const = 0;

    const TypeInfo* typeInfo() const { return m_typeInfo; }
    u32 typeId() const;

    // The typed read of the family: null for id 0; an id outside the family
    // or the abstract root is a SceneLoadError.
    static std::unique_ptr<MeshSurfaceModifier> readTyped(InputStream& in, ObjectTable& table);

protected:
    const TypeInfo* m_typeInfo;
};

struct MorphTarget {
    float weight = 0;
    std::vector<Point3_float> positionOffsets;
    std::vector<Point3_float> normalOffsets; // as many as positionOffsets
};

class MeshSurfaceModifier_Morph : public MeshSurfaceModifier, public Animatable {
public:
    MeshSurfaceModifier_Morph();
    void read(InputStream& in);

    // A copy's morph is registered with the copy's table by the copy's own
    // collection (weights copied as they stand).
    std::unique_ptr<MeshSurfaceModifier> cloneForCopy(ObjectTable& source, ObjectTable& copy) const override;
    std::unique_ptr<MeshSurfaceModifier> clone() const override;
    // Positions (and normals, renormalised) += sum of weight x offset; a
    // target array without content starts from the source's.
    void apply(const ModifiedVertices& source, const ModifiedVertices& target) override;
    bool sameInfluences(s32, s32) const override;
    void remapVertices(const std::vector<u32>&) override;
    void registerDependents(ObjectTable& table) override;
    s32 vertexCount() const override;

    // Animatable: the float setter writes the weight of target `handle`
    // (outside the targets: nothing).
    s32 animatableKind() const override;
    const char* animatableName() const override;
    void setFloat(s32 handle, float value) override;
    bool hasProperty(AnimatableSetter setter, s32 handle) const override
    {
        return setter == AnimatableSetter::Float && handle >= 0 && static_cast<size_t>(handle) < targets.size();
    }

    std::vector<MorphTarget> targets;
};

struct SkinInfluence {
    float weight = 0;
    u32 joint = 0;
};

class MeshSurfaceModifier_Skin : public MeshSurfaceModifier {
public:
    MeshSurfaceModifier_Skin();
    ~MeshSurfaceModifier_Skin() override;
    MeshSurfaceModifier_Skin(const MeshSurfaceModifier_Skin&) = delete;
    MeshSurfaceModifier_Skin& operator=(const MeshSurfaceModifier_Skin&) = delete;
    void read(InputStream& in);

    // The copy names the position of this skin's skeleton in the source
    // table's skeleton component; the copy's binding resolves it.
    std::unique_ptr<MeshSurfaceModifier> cloneForCopy(ObjectTable& source, ObjectTable& copy) const override;
    std::unique_ptr<MeshSurfaceModifier> clone() const override;
    // Position = sum of w (p x skin[j]); normal through the 3 x 3 part of
    // the dominant influence's bind inverse x world (the source normal for
    // a vertex without influences). Positions and normals are overwritten.
    void apply(const ModifiedVertices& source, const ModifiedVertices& target) override;
    bool usesSkeleton() const override { return true; }
    // The two vertices' influences, sorted by joint, equal record by record.
    bool sameInfluences(s32 a, s32 b) const override;
    // New vertex i takes old vertex oldIndices[i]'s influences.
    void remapVertices(const std::vector<u32>& oldIndices) override;
    void registerDependents(ObjectTable& table) override;
    void bindToTable(ObjectTable& table) override;
    s32 vertexCount() const override { return starts.empty() ? 0 : static_cast<s32>(starts.size()) - 1; }

    // The first influence and the count of vertex v.
    void influenceRange(s32 v, s32& first, s32& count) const;
    // The four strongest influences of v, weights scaled to sum 1.
    void selectStrongestInfluences(s32 v, SkinInfluence out[4]) const;

    // Takes a reference on the skeleton (a mesh shared by a model copy may
    // outlive the model that holds the skeleton), drops the previous one.
    void setSkeleton(Skeleton* s);

    Skeleton* skeleton = nullptr; // after binding; set through setSkeleton
    u32 skeletonIndex = 0;        // before binding
    std::vector<SkinInfluence> influences;
    // Per vertex the index of its first influence, plus one entry at the end.
    std::vector<u32> starts;
};

// Influence comparisons: equality; weights (1 when a's is greater); joints
// (1 when a's is smaller).
bool qdSameInfluence(const SkinInfluence& a, const SkinInfluence& b);
s32 qdCompareInfluenceWeights(const SkinInfluence& a, const SkinInfluence& b);
s32 qdCompareInfluenceJoints(const SkinInfluence& a, const SkinInfluence& b);

const TypeCreator& qdMorphModifierCreator();
const TypeCreator& qdSkinModifierCreator();

} // namespace Fp
} // namespace Qd
