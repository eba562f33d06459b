// The vertex data of the meshes drawn from device buffers (the multi-stream
// static and skeletal meshes): one or two vertex streams per surface in a
// file layout described element by element, indices of 16 or 32 bits, one
// geometry block shared by counted reference between surface copies and
// one set of device buffers per render device and geometry block. The
// surface base holds what both kinds read, copy, create and draw alike; a
// kind's element rules (vertex_elements.h) say which formats and usages its
// device takes.
#pragma once
#include "engine/core/types.h"
#include "engine/scene/renderable.h"
#include "os/core/lock.h"

#include <string>
#include <vector>

namespace Qd {
class DrawMaterial;
class GpuDevice;
class InputStream;
struct SurfaceDeviceRecord;
} // namespace Qd

namespace Qd::Fp {

class MeshRecordReader;
class ObjectTable;
struct VertexElementRules;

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

// A Float3 or Half3 element of vertex v, as floats.
Point3_float qdVertexPoint(const VertexStream& s, const VertexElement& e, size_t v);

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
    // Index i of the index data (of either width).
    u32 index(s32 i) const;

    std::vector<BoundsNode> boundsNodes;
    // The least and greatest x, y, z of the first stream's positions, kept
    // when read (the vertex data may be discarded after upload).
    bool positionBoundsKnown = false;
    float positionBounds[6] = {0, 0, 0, 0, 0, 0};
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

// A surface over one geometry block and one material.
class VertexStreamSurface : public RenderableSurface {
public:
    ~VertexStreamSurface() override;
    VertexStreamSurface(const VertexStreamSurface&) = delete;
    VertexStreamSurface& operator=(const VertexStreamSurface&) = delete;

    // The declaration and buffers of the block on the device, made by the
    // first surface that asks and freed when the last one lets go.
    void createDeviceObjects(RenderDevice& device, bool discard) override;
    void releaseDeviceObjects(RenderDevice& device) override;
    Material* getMaterial() const override { return m_material; }
    void setMaterial(Material* m) override;

    StaticMeshGeometry* geometry() const { return m_geometry; }
    s32 sourceFormat() const { return m_sourceFormat; }
    bool streamEnabled(s32 i) const { return m_streamEnabled[i] != 0; }

protected:
    explicit VertexStreamSurface(const VertexElementRules& rules) : m_rules(&rules) {}

    // The record's head: a reserved word, the source format (up to 10),
    // reserved bytes and words, the material index (inside the table's).
    void readHead(MeshRecordReader& r, ObjectTable& table);
    // A new geometry block with its index kind and stream layouts (elements
    // inside their stride with a device form); each stream's data size into
    // dataSizes.
    StaticMeshGeometry& readLayouts(MeshRecordReader& r, std::vector<u32>& dataSizes);
    // The index count and data.
    void readIndices(MeshRecordReader& r);
    // The vertex blocks (streams of one length), big-endian float words and
    // indices of the old source formats swapped, then every index checked
    // against the vertices (with no streams only when asked).
    void readVertices(MeshRecordReader& r, const std::vector<u32>& dataSizes, bool checkIndicesWithoutStreams);

    // Shares the geometry; the material is shared, or cloned and registered;
    // stream flags and source format copied.
    void copyFrom(const VertexStreamSurface& source, bool cloneMaterial);

    // Binds the enabled streams of the block's device record for a draw;
    // null (nothing bound) when there is nothing to draw on this device.
    SurfaceDeviceRecord* bindStreams(RenderContext& context);
    // The material's pass for the draw, or the world matrix alone without one.
    static void applyMaterial(DrawMaterial* material, RenderContext& context, void* passState,
                              const RenderTransforms& transforms, u32 flags);
    // Every triangle, indexed or not.
    void drawTriangles(GpuDevice& gpu) const;
    void unbindStreams(GpuDevice& gpu) const;

    Material* m_material = nullptr;
    StaticMeshGeometry* m_geometry = nullptr;
    u8 m_streamEnabled[2] = {0, 0};
    s32 m_sourceFormat = 0;

private:
    void releaseGeometry();

    const VertexElementRules* m_rules;
};

// The surface lists the static and skeletal meshes own.
template <class S> void qdDeleteSurfaces(std::vector<S*>& surfaces)
{
    for (S* s : surfaces)
        delete s;
    surfaces.clear();
}

// n new surfaces, each reading its record, in place of the list's.
template <class S> void qdReadSurfaces(std::vector<S*>& surfaces, u32 n, InputStream& in, ObjectTable& table)
{
    qdDeleteSurfaces(surfaces);
    for (u32 i = 0; i < n; ++i) {
        surfaces.push_back(new S());
        surfaces.back()->read(in, table);
    }
}

// Deletes surface i; nothing for an index outside the list.
template <class S> void qdRemoveSurface(std::vector<S*>& surfaces, s32 i)
{
    if (i < 0 || static_cast<size_t>(i) >= surfaces.size())
        return;
    delete surfaces[static_cast<size_t>(i)];
    surfaces.erase(surfaces.begin() + i);
}

} // namespace Qd::Fp
