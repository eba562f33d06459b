// The mesh family root, the model's mesh component (typed collection
// 0xB001) and the multi-stream static mesh: one
// or two vertex streams per surface in a file layout described element by
// element, a bounds tree over index ranges for culled draws, and one set of
// device buffers per render device and geometry block, however many
// surfaces share the block.
//
// Read-time checks (each a SceneLoadError, never stale data): at most 2
// streams and 32 elements per stream, a material index inside the reading
// table's material list, bounds-node second children inside the node array
// and after their parent, node ranges inside the index data, a vertex block
// as long as its header says, a source format up to 10, legacy element types
// up to 6.
#pragma once
#include "engine/core/array.h"
#include "engine/core/types.h"
#include "engine/scene/model_component.h"
#include "engine/scene/model/vertex_streams.h"
#include "engine/scene/renderable.h"
#include <vector>

namespace Qd {

class InputStream;

namespace Fp {

class Mesh : public Renderable {
public:
    Mesh();
    ~Mesh() override;

    // Slots 14 to 21.
    virtual Mesh* clone(bool cloneMaterials) const = 0;
    virtual Mesh* cloneForCopy(s32 flags, ObjectTable& source, ObjectTable& copy) const = 0;
    virtual void registerDependents(ObjectTable& table) {}
    virtual void bindToTable(ObjectTable& table) {}

    const TypeInfo* typeInfo() const { return m_typeInfo; }
    u32 typeId() const;

    // The typed read of the family (root "Fp::Mesh"); null for id 0.
    static Mesh* readTyped(InputStream& in, ObjectTable& table);

protected:
    const TypeInfo* m_typeInfo;
};

// The world segment origin + t direction in the node's local space (its
// inverse world matrix): the origin o and the direction d.
void qdSegmentToLocal(Space& node, const Point3_float& origin, const Point3_float& direction, Point3_float& o,
                      Point3_float& d);
// The smallest t in [0, 1] of a hit of origin + t direction against the
// triangles of corner triples; 2 for none.
float qdPickCorners(const std::vector<Point3_float>& corners, const Point3_float& origin, const Point3_float& direction);
// A bounding sphere (centre, radius) placed by m: the centre through m, the
// radius grown by m's largest axis scale.
void qdPlaceSphere(const Matrix_float& m, const float sphere[4], float out[4]);
// The frustum's class of a bounding sphere through the view matrix.
s32 qdClassifySphere(const Frustum& frustum, const Matrix_float& view, const float sphere[4]);

// The model's meshes (0xB001), in record order.
class MeshCollection : public ModelComponentCollection<Mesh, true> {
public:
    MeshCollection();
    // Releases the creators' references of a collection read from a file
    // (the nodes hold their own); a collected one holds none.
    ~MeshCollection() override;

    bool holdsReferences = false;
};

// ---- Multi-stream static mesh.

class MultiStreamStaticMeshSurface : public VertexStreamSurface {
public:
    MultiStreamStaticMeshSurface();

    void read(InputStream& in, ObjectTable& table);
    // Shares the geometry; the material is shared, or cloned and registered.
    void copyFrom(const MultiStreamStaticMeshSurface& source, bool cloneMaterial)
    {
        VertexStreamSurface::copyFrom(source, cloneMaterial);
    }

    void discardSourceData() override;
    void draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 flags) override;
    // The geometry's position bounds, taken when it was read.
    bool vertexBounds(float box[6]) const override;

    // Position queries over the first stream.
    void gatherVertexPositions(std::vector<Point3_float>& out) const;
    void gatherCornerPositions(std::vector<Point3_float>& out) const;
};

class MultiStreamStaticMesh : public Mesh {
public:
    MultiStreamStaticMesh();
    ~MultiStreamStaticMesh() override;

    void read(InputStream& in, ObjectTable& table);

    void addToRenderList(Space& node, void* list) override;
    void removeFromRenderList(Space& node, void* list) override;
    s32 getSurfaceCount() const override { return static_cast<s32>(m_surfaces.size()); }
    RenderableSurface* getSurface(s32 i) const override { return m_surfaces[static_cast<size_t>(i)]; }
    MultiStreamStaticMeshSurface* surface(s32 i) const { return m_surfaces[static_cast<size_t>(i)]; }
    void removeSurface(s32 i) override;
    void getBoundingSphere(float out[4]) const override;
    void getWorldBoundingSphere(Space& node, float out[4]) override;
    s32 classifyInView(const Frustum& frustum, const Matrix_float& worldView) const override;

    // The segment origin + t direction (world space) against the node's
    // triangles: the smallest t in [0, 1] of a hit, its surface written to
    // surface (ties keep the earlier one); 2 and surface untouched on a miss.
    float pick(Space& node, const Point3_float& origin, const Point3_float& direction, RenderableSurface*& surface) const;

    Mesh* clone(bool cloneMaterials) const override;
    Mesh* cloneForCopy(s32 flags, ObjectTable& source, ObjectTable& copy) const override;
    void registerDependents(ObjectTable& table) override;

    float boundingSphere[4] = {0, 0, 0, -1};

private:
    std::vector<MultiStreamStaticMeshSurface*> m_surfaces;
};

const TypeCreator& qdMeshCollectionCreator();
const TypeCreator& qdMultiStreamStaticMeshCreator();

} // namespace Fp
} // namespace Qd

namespace Qd {
// Attaches the creators of the mesh node, the mesh component and the static
// mesh to their rows of the scene type table (this library sits above the
// scene framework, next to the renderer); call before engine start.
void qdAttachModelTypes();
} // namespace Qd
