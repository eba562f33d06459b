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
#include "engine/scene/renderable.h"
#include "os/core/lock.h"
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

inline constexpr s32 kMaxVertexStreams = 2;
inline constexpr s32 kMaxStreamElements = 32;

namespace VertexFormat {
inline constexpr u32 Float2 = 0xB08049;
inline constexpr u32 Float3 = 0xA8804A;
inline constexpr u32 Float4 = 0x68804B;
inline constexpr u32 Colour = 0x60A033;
inline constexpr u32 Half1 = 0xB20044;
inline constexpr u32 Half1Device = 0xB20048;
inline constexpr u32 Half2 = 0xB08045;
inline constexpr u32 Half3 = 0xA88046;
inline constexpr u32 Half4 = 0x688047;
inline constexpr u32 Byte4N = 0x688013;
inline constexpr u32 ColourRgba = 0x688033;
inline constexpr u32 ColourReversed = 0x443033;
} // namespace VertexFormat

namespace VertexUsage {
inline constexpr s32 Position = 1;
inline constexpr s32 Normal = 4;
inline constexpr s32 TexCoord = 6;
inline constexpr s32 Colour = 10;
} // namespace VertexUsage

// Bytes of one element of a format code.
s32 qdVertexFormatSize(u32 code);
// The device format of a file format (the code itself when unlisted).
u32 qdVertexDeviceFormat(u32 code);

struct VertexElement {
    s32 offset = 0;
    u32 format = 0;
    s32 usage = 0;
    s32 usageIndex = 0;
};

struct VertexStream {
    s32 stride = 0;
    s32 deviceStride = 0;
    std::vector<VertexElement> elements;
    std::vector<u8> data;
};

struct BoundsNode {
    float sphere[4] = {0, 0, 0, -1};
    s32 firstIndex = 0;
    s32 indexCount = 0;
    s32 secondChild = 0; // 0 none, else the position of the node in the array
};

// The geometry block shared by counted reference between surface copies.
struct StaticMeshGeometry {
    StaticMeshGeometry();
    ~StaticMeshGeometry();
    StaticMeshGeometry(const StaticMeshGeometry&) = delete;
    StaticMeshGeometry& operator=(const StaticMeshGeometry&) = delete;
    void addReference() { ++refCount; }
    void release();

    std::vector<BoundsNode> boundsNodes;
    s32 refCount = 1;
    s32 deviceSlot = -1;
    s32 vertexCount = 0;
    s32 indexCount = 0;
    s32 indexKind = 0; // 0 none, 1 16-bit, 2 32-bit
    std::vector<VertexStream> streams;
    std::vector<u8> indexData;
};

// The process-wide geometry slot table is engine/render's surface-slot
// table; the loader thread takes slots while it reads models and the main
// thread returns them when models die, so every use goes through this lock.
OsRecursiveLock& qdGeometrySlotLock();
s32 qdAcquireGeometrySlot(StaticMeshGeometry& geometry);
void qdReleaseGeometrySlot(StaticMeshGeometry& geometry);

class MultiStreamStaticMeshSurface : public RenderableSurface {
public:
    MultiStreamStaticMeshSurface() = default;
    ~MultiStreamStaticMeshSurface() override;
    MultiStreamStaticMeshSurface(const MultiStreamStaticMeshSurface&) = delete;
    MultiStreamStaticMeshSurface& operator=(const MultiStreamStaticMeshSurface&) = delete;

    void read(InputStream& in, ObjectTable& table);
    // Shares the geometry; the material is shared, or cloned and registered.
    void copyFrom(const MultiStreamStaticMeshSurface& source, bool cloneMaterial);

    void createDeviceObjects(RenderDevice& device, bool discard) override;
    void releaseDeviceObjects(RenderDevice& device) override;
    void discardSourceData() override;
    Material* getMaterial() const override { return m_material; }
    void setMaterial(Material* m) override;
    void draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 flags) override;

    // Position queries over the first stream.
    void gatherVertexPositions(std::vector<Point3_float>& out) const;
    void gatherCornerPositions(std::vector<Point3_float>& out) const;

    StaticMeshGeometry* geometry() const { return m_geometry; }
    s32 sourceFormat() const { return m_sourceFormat; }
    bool streamEnabled(s32 i) const { return m_streamEnabled[i] != 0; }

private:
    void releaseGeometry();

    Material* m_material = nullptr;
    StaticMeshGeometry* m_geometry = nullptr;
    u8 m_streamEnabled[2] = {0, 0};
    s32 m_sourceFormat = 0;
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
