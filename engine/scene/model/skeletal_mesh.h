// The multi-stream skeletal mesh: one or two vertex streams per surface,
// each vertex bound to up to four joints of a skeleton. The skinning runs in
// the vertex shader: before each draw a surface uploads its skeleton's skin
// matrices as vertex shader constants, in the matrix form when the pass
// declares "jointMatrices", else in the quaternion form ("jointQuaternions"
// and "jointTranslations"); a pass with none of them uploads nothing. The
// CPU repeats the skinning only for picking. The geometry block is the
// static mesh's, without bounds nodes, shared between surface copies.
//
// Read-time checks (each a SceneLoadError): at most 2 streams of equal
// length and 32 elements per stream, elements inside their stride with a
// device form, a material index inside the reading table's materials, a
// source format up to 10, legacy element types up to 9, a vertex block and
// index data as long as their headers say, indices inside the vertices.
// Binding checks each surface's skeleton index against the model's skeleton
// component and the bounds joint against the first surface's skeleton.
#pragma once
#include "engine/scene/model/static_mesh.h"

#include <vector>

namespace Qd::Fp {

class Skeleton;

namespace VertexFormat {
inline constexpr u32 JointIndices = 0x688023;
inline constexpr u32 JointIndicesReversed = 0x053023;
} // namespace VertexFormat

namespace VertexUsage {
inline constexpr s32 BlendWeights = 2;
inline constexpr s32 BlendIndices = 3;
} // namespace VertexUsage

// The skeletal mesh's device form of a file format (the code itself when
// unlisted): the static mesh's forms plus reversed joint indices.
u32 qdSkinnedDeviceFormat(u32 code);

class MultiStreamSkeletalMeshSurface : public VertexStreamSurface {
public:
    MultiStreamSkeletalMeshSurface();
    ~MultiStreamSkeletalMeshSurface() override;

    void read(InputStream& in, ObjectTable& table);
    // Shares the geometry; the material is shared, or cloned and
    // registered; stream flags and source format copied. The skeleton is
    // the caller's to set.
    void copyFrom(const MultiStreamSkeletalMeshSurface& source, bool cloneMaterial);
    // The stored skeleton index becomes the skeleton of the table's
    // skeleton component (a missing component or index is a load error).
    void bindToTable(ObjectTable& table);
    void registerDependents(ObjectTable& table);

    // The file layout stays in memory: picking reads it.
    void discardSourceData() override {}
    void draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 flags) override;

    // The skinned corners of the surface's triangles (three per triangle)
    // in the skeleton's world space, replacing out's content; false with out
    // empty when the surface cannot be skinned (no skeleton, indices other
    // than 16-bit, formats picking does not read, joint indices past the
    // skeleton).
    bool skinnedPositions(std::vector<Point3_float>& out) const;

    Skeleton* skeleton() const { return m_skeleton; }
    void setSkeleton(Skeleton* s);
    u32 skeletonIndex() const { return m_skeletonIndex; }

private:
    // One reference held: a mesh shared by a model copy outlives neither
    // its skeleton nor the source model's.
    Skeleton* m_skeleton = nullptr;
    u32 m_skeletonIndex = 0;
};

class MultiStreamSkeletalMesh : public Mesh {
public:
    MultiStreamSkeletalMesh();
    ~MultiStreamSkeletalMesh() override;

    void read(InputStream& in, ObjectTable& table);

    // The first surface's skeleton joins the list's updateable resources
    // once, then the node its renderables.
    void addToRenderList(Space& node, void* list) override;
    void removeFromRenderList(Space& node, void* list) override;
    s32 getSurfaceCount() const override { return static_cast<s32>(m_surfaces.size()); }
    RenderableSurface* getSurface(s32 i) const override { return m_surfaces[static_cast<size_t>(i)]; }
    MultiStreamSkeletalMeshSurface* surface(s32 i) const { return m_surfaces[static_cast<size_t>(i)]; }
    void removeSurface(s32 i) override;
    // Placed by the skin matrix of the bounds joint; the node is not used.
    void getWorldBoundingSphere(Space& node, float out[4]) override;
    // The bounding sphere through skin matrix x worldView.
    s32 classifyInView(const Frustum& frustum, const Matrix_float& worldView) const override;
    // Never culled by a camera test.
    s32 classifyBoundingSphere() const { return 3; }
    // Identity (the skinned vertices are in world space); 4 when the first
    // skin matrix mirrors.
    s32 getRenderTransform(Space& node, Matrix_float& out) override;

    // The world-space segment origin + t direction against the skinned
    // triangles (the node's matrix is not applied): the smallest t in
    // [0, 1], its surface written to surface (ties keep the earlier one); 2
    // and surface untouched on a miss.
    float pick(Space& node, const Point3_float& origin, const Point3_float& direction, RenderableSurface*& surface) const;

    // A skinned mesh is copied only with its model (cloneForCopy); a plain
    // clone is refused.
    Mesh* clone(bool cloneMaterials) const override;
    // Shares geometry; each surface's skeleton maps to the same position in
    // the copy's skeleton component; materials cloned for flags -1, else
    // mapped by position between the tables.
    Mesh* cloneForCopy(s32 flags, ObjectTable& source, ObjectTable& copy) const override;
    void registerDependents(ObjectTable& table) override;
    void bindToTable(ObjectTable& table) override;

    // Recomputes boundingSphere from the unskinned positions of the first
    // surface's first stream (radius -1 without positions).
    void computeBoundingSphere();
    // Grows a min/max box by those positions.
    void growBox(float min[3], float max[3]) const;

    s32 boundsJoint = 0;
    float boundingSphere[4] = {0, 0, 0, -1};
    Matrix_float renderMatrix = Matrix_float::identity();

private:
    Skeleton* firstSkeleton() const;
    mutable std::vector<Point3_float> m_corners; // picking's scratch

    std::vector<MultiStreamSkeletalMeshSurface*> m_surfaces;
};

const TypeCreator& qdMultiStreamSkeletalMeshCreator();

} // namespace Qd::Fp
