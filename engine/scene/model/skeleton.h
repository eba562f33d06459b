// Skeletons and joints. A skeleton holds, per joint, the local transform,
// the parent joint, the inverse bind-pose matrix, the current world matrix
// and the skin matrix (bind inverse x world) that skinned meshes read; it is
// the animation target of its joints' transforms and recomputes world and
// skin matrices lazily. A joint is the scene node of one joint: it names its
// skeleton by position in the model's skeleton component (0xB100) and takes
// its world matrix from the skeleton.
//
// Read-time checks (each a SceneLoadError): a joint count bounded by the
// bytes left and above 0, every parent index below its joint's index, a
// joint's skeleton index inside the skeleton component, its joint index
// inside its skeleton, and, once the node tree is read, every joint index of
// every skeleton filled by a joint node (so that no skeleton outlives the
// joints that keep it, and no matrix is computed over a missing node).
#pragma once
#include "engine/core/array.h"
#include "engine/core/matrix.h"
#include "engine/core/shared_object.h"
#include "engine/core/types.h"
#include "engine/scene/animatable.h"
#include "engine/scene/model_component.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"

namespace Qd {

class InputStream;

namespace Fp {

class Joint;

struct JointRecord {
    Matrix_float local;
    s32 parent = 0;
};

inline constexpr u32 kSkeletonWorldDirty = 1u;
inline constexpr u32 kSkeletonSkinDirty = 2u;

class Skeleton : public Animatable, public UpdateableGraphicsResource, public SharedObject {
public:
    Skeleton() = default;
    ~Skeleton() override = default;

    // ---- Animatable: handle h addresses joint h / 4, component h mod 4.
    // A handle outside the skeleton writes nothing.
    s32 animatableKind() const override { return -1; }
    const char* animatableName() const override;
    void setMatrix(s32 handle, const float m[16]) override;
    void setRotation(s32 handle, const Quaternion_float& q) override;
    void setFloat(s32 handle, float value) override;
    void setMatrix3x4(s32 handle, const float m[12]) override;
    // The four setters above, at a handle of one of the joints.
    bool hasProperty(AnimatableSetter setter, s32 handle) const override;

    // ---- Updateable graphics resource (no device objects).
    void createDeviceObjects(RenderDevice&, bool) override {}
    void releaseDeviceObjects(RenderDevice&) override {}
    void update(void*) override { updateSkinMatricesIfNeeded(); }

    // The skeleton record: count, bind inverses, then (local, parent) pairs.
    void read(InputStream& in, ObjectTable& table);
    void resize(s32 n);
    // Records and bind inverses copied, no joints, all dirty, one reference
    // (the caller's).
    Skeleton* clone() const;

    s32 jointCount() const { return records.count(); }
    void updateWorldMatrices();
    void updateSkinMatrices();
    // A node above the root joint that moved leaves bit 0x100 on the root
    // joint's change flags: the skeleton is then dirty too.
    void updateWorldMatricesIfNeeded()
    {
        noteTreeChange();
        if (dirtyFlags & kSkeletonWorldDirty)
            updateWorldMatrices();
    }
    void updateSkinMatricesIfNeeded()
    {
        noteTreeChange();
        if (dirtyFlags & kSkeletonSkinDirty)
            updateSkinMatrices();
    }
    void noteTreeChange();
    void markJointsChanged();
    void resetToBindPose(const Matrix_float& root);
    // Whether every joint index has its node.
    bool allJointsFilled() const;

    DynamicArray<Joint*> joints;
    DynamicArray<JointRecord> records;
    DynamicArray<Matrix_float> bindInverse;
    DynamicArray<Matrix_float> world;
    DynamicArray<Matrix_float> skin;
    u32 dirtyFlags = 0xFFFFFFFFu;

private:
    // The joint a handle addresses after a write: dirty, and its node marked.
    s32 jointOf(s32 handle) const;
    void written(s32 joint);
};

// The model's skeletons (0xB100), in record order. One read from a file or
// filled with clones for a copy holds one reference per skeleton and drops
// them when its table dies (the joints hold their own); a collected one
// holds none.
class SkeletonCollection : public ModelComponentCollection<Skeleton, false> {
public:
    SkeletonCollection();
    ~SkeletonCollection() override;
    // Every joint index of every skeleton filled (else a load error).
    void bindToTable(ObjectTable& table) override;

    bool holdsReferences = false;
};

// The type id of the skeleton component in a model's table.
inline constexpr u32 kSkeletonComponent = 0xB100;
// The table's skeleton component; null without one.
SkeletonCollection* qdSkeletonsOf(const ObjectTable& table);

class Joint : public Space {
public:
    Joint();
    // The scene node record, then skeleton index and joint index.
    Joint(InputStream& in, ObjectTable& table);
    ~Joint() override;

    Animatable* resolveTarget(s32& handle) override;
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    // The joint's skeleton enters the table's skeleton component once; the
    // joint itself enters no list.
    s32 collect(ObjectTable& table) override;
    void addToRenderList(void*) override {}
    void removeFromRenderList(void*) override {}
    void accumulateBox(float min[3], float max[3]) override;
    void accumulateSphere(const float centre[3], float& squaredRadius) override;
    void markChanged(u32 bits) override;
    void applyConstraints() override {}
    void updateWorldMatrix() override;

    Skeleton* skeleton() const { return m_skeleton; }
    s32 jointIndex = 0;

private:
    void attach(Skeleton& s, s32 index);
    Skeleton* m_skeleton = nullptr;
};

const TypeCreator& qdJointCreator();
const TypeCreator& qdSkeletonCollectionCreator();

} // namespace Fp
} // namespace Qd
