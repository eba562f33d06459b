// A scene node whose geometry the program rewrites while it is shown (the
// GUI's text meshes): at once a transformable node, its renderable and that
// renderable's one surface. The owner declares the vertex layout element by
// element; the geometry lives in per-device dynamic buffers used as a ring
// of three copies, so the owner fills one copy while the card still reads
// the copies of the previous frames. The per-device objects sit in the
// render device's surface table under three slots taken at construction.
#pragma once
#include "engine/core/types.h"
#include "engine/scene/renderable.h"
#include "engine/scene/transformable.h"
#include <array>

namespace Qd {

class SimpleDynamicRenderable : public Fp::Transformable, public Fp::Renderable, public Fp::RenderableSurface {
public:
    static constexpr s32 kRingSize = 3;
    static constexpr s32 kMaxElements = 16;
    static constexpr s32 kMaxStreams = 2;
    static constexpr s32 kMaxBatches = 2;
    // Position FLOAT3 and one FLOAT2 texture coordinate.
    static constexpr s32 kTextStride = 20;

    struct Element {
        u32 typeCode = 0;
        s32 offset = 0;
        u8 stream = 0;
        u8 method = 1;
        u8 usage = 0;
        u8 usageIndex = 0;
    };
    // Primitive kinds: 0 points, 1 lines, 2 line strip, 3 triangles,
    // 4 triangle fan, 5 triangle strip.
    struct Batch {
        s32 kind = 0;
        s32 start = 0; // first vertex, or first index with an index buffer
        s32 count = 0; // vertices or indices
    };

    SimpleDynamicRenderable();
    ~SimpleDynamicRenderable() override;

    // Appends an element in stream 0 after the elements already declared;
    // false (nothing added) past 16 elements or for a type or usage code the
    // device has no declaration for.
    bool addVertexElement(u32 typeCode, s32 usage);
    // Appends a vertex stream of the text-mesh stride; false past 2 streams.
    bool addStream();
    // Replaces the batch list with one batch, or appends one (false past 2).
    void setBatch(s32 kind, s32 start, s32 count);
    bool addBatch(s32 kind, s32 start, s32 count);
    // Moves the ring on to the next copy (0, 1, 2, 0, ...).
    void advanceRing()
    {
        ringIndex = (ringIndex + 1) % kRingSize;
        ++writes;
    }

    // The current copy's stream-0 vertex buffer or index buffer, locked
    // whole; null without one on the device (nothing to unlock then).
    void* lockVertices(RenderDevice& device);
    void unlockVertices(RenderDevice& device);
    void* lockIndices(RenderDevice& device);
    void unlockIndices(RenderDevice& device);

    s32 slot(s32 i) const { return m_slots[static_cast<size_t>(i)]; }
    s32 elementCount() const { return m_elementCount; }
    const Element& element(s32 i) const { return m_elements[static_cast<size_t>(i)]; }
    s32 streamCount() const { return m_streamCount; }
    s32 streamStride(s32 i) const { return m_streamStrides[static_cast<size_t>(i)]; }
    s32 batchCount() const { return m_batchCount; }
    const Batch& batch(s32 i) const { return m_batches[static_cast<size_t>(i)]; }
    // The ring copy a draw reads: the current one, or the one written
    // before it when drawPrevious is set.
    s32 drawnCopy() const { return drawPrevious ? (ringIndex + 2) % kRingSize : ringIndex; }
    // The slot of a ring copy; -1 (no record) outside 0..2.
    s32 slotOf(s32 copy) const { return copy >= 0 && copy < kRingSize ? m_slots[static_cast<size_t>(copy)] : -1; }

    // ---- Renderable: one surface, always in view. The node's own
    // render-list operations stay as they are.
    using Fp::Transformable::addToRenderList;
    using Fp::Transformable::removeFromRenderList;
    void addToRenderList(Fp::Space& node, void* list) override;
    void removeFromRenderList(Fp::Space& node, void* list) override;
    s32 getSurfaceCount() const override { return 1; }
    Fp::RenderableSurface* getSurface(s32) const override;
    void removeSurface(s32) override;

    // ---- Surface.
    void createDeviceObjects(RenderDevice& device, bool flag) override;
    void releaseDeviceObjects(RenderDevice& device) override;
    Material* getMaterial() const override { return m_material; }
    void setMaterial(Material* m) override;
    void draw(RenderContext& context, void* passState, const Fp::RenderTransforms& transforms, u32 flags) override;
    // The drawn copy's extent at z 0, when a planar writer gave it.
    bool vertexBounds(float box[6]) const override;

    s32 ringIndex = 0;
    s32 vertexCount = 0; // vertices per copy: sizes the buffers when made
    s32 indexKind = 0;   // 0 none, 1 16-bit, 2 32-bit
    s32 indexCount = 0;  // indices per copy
    u8 drawPrevious = 0;
    // Set by a writer whose every vertex lies at z 0 in the renderable's own
    // space (a text's glyph quads): its depth is its placement's.
    u8 planar = 0;
    // Copies begun (advanceRing): a copy written again is told from the old.
    u32 writes = 0;
    // Where each ring copy's vertices lie in x and y (least x, least y,
    // greatest x, greatest y), when its writer knows (planar writers).
    float copyExtent[kRingSize][4] = {};
    u8 copyExtentKnown[kRingSize] = {};

private:
    Material* m_material = nullptr;
    std::array<s32, kRingSize> m_slots{-1, -1, -1};
    std::array<Element, kMaxElements> m_elements{};
    s32 m_elementCount = 0;
    std::array<s32, kMaxStreams> m_streamStrides{};
    s32 m_streamCount = 0;
    std::array<Batch, kMaxBatches> m_batches{};
    s32 m_batchCount = 0;
};

} // namespace Qd
