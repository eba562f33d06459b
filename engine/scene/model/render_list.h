// The render list: the nodes one view draws with their
// per-frame matrices and visibility, the cameras and lights registered for
// that view, and the updateable resources whose device objects follow the
// list's. draw sorts one 16-byte record per visible surface by a 64-bit key
// and draws runs of compatible materials as one batch per material pass.
// Every array keeps its storage between frames: a steady-state draw
// allocates nothing.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/scene/camera.h"
#include "engine/scene/light.h"
#include "engine/scene/renderable.h"

namespace Qd {

class Material;
class RenderContext;
class RenderDevice;

namespace Fp {

class Camera;
class Frustum;
class Light;
class Model;
class Space;

struct DrawOptions {
    u32 mode = 0; // 1: only nodes with render flag bit 0; 0 and 1 solid, else wireframe
    u8 firstColour[4] = {0, 0, 0, 0};
    u8 secondColour[4] = {0, 0, 0, 0};
    u32 passSelector = 0;
    // The draws that come first in the sorted order and draw opaque are
    // drawn in reverse (front to back) under a strict depth test: covered
    // fragments fail it instead of being shaded and overwritten, and each
    // pixel ends as in the sorted order (the nearest, on a tie the later).
    // Only on a target with a depth buffer. With it, prepare also moves
    // every later opaque draw into that run that, against each draw it
    // passes, shares no pixel or is nearer at every one it may share (under
    // the list's depth test the same picture either way).
    bool opaqueFrontToBack = false;
    // With opaqueFrontToBack: false keeps the later opaque draws in the
    // sorted order (comparisons).
    bool hoistOpaque = true;
};

struct DrawRecord {
    u32 keyLow = 0;
    s32 keyHigh = 0;
    s32 entry = 0;
    RenderableSurface* surface = nullptr;

    // The class's high half is offset by 0x8000: flipping the sign bit
    // orders a negative priority before 0, and a material without a
    // registry slot (all bits set) after everything.
    s64 key() const
    {
        return static_cast<s64>((static_cast<u64>(static_cast<u32>(keyHigh) ^ 0x80000000u) << 32) | keyLow);
    }
};
static_assert(sizeof(u32) * 2 + sizeof(s32) + sizeof(void*) <= 24, "a draw record stays small");

// Where a draw may write on the screen (x0, y0, x1, y1 in normalised device
// coordinates) and its depths there (least, greatest), when known.
struct DrawExtent {
    bool known = false;
    bool listDepth = false; // its fragments pass the list's depth test alone
    float box[4] = {0, 0, 0, 0};
    float depth[2] = {0, 0};
};

// The order-preserving depth bits of a float.
u32 qdDepthBits(float f);

// LightRenderTarget onto the renderer's render context: the world matrix
// and directional lights go to the context (which turns the direction by
// the world matrix), enabling to the device.
class RenderContextLightTarget : public LightRenderTarget {
public:
    explicit RenderContextLightTarget(RenderContext& context) : m_context(context) {}
    void setWorldMatrix(const Matrix_float& world) override;
    void setDirectionalLight(u32 index, const float description[15]) override;
    void enableLight(u32 index) override;

private:
    RenderContext& m_context;
};

class RenderList final : public RenderListCameras {
public:
    RenderList() = default;
    RenderList(const RenderList&) = delete;
    RenderList& operator=(const RenderList&) = delete;

    void clear();
    void reset();

    // ---- Entries.
    void addRenderable(Space* node);
    void removeRenderable(Space* node);
    void reserve(s32 n);
    void addModel(Model& model);
    void addModelWithLayers(Model& model, u32 mask);
    void addModelWithoutLayer0(Model& model);
    void removeModel(Model& model);
    void removeModelWithLayers(Model& model, u32 mask);
    void removeModelWithoutLayers(Model& model, u32 mask);
    s32 entryCount() const { return entries.count(); }

    // ---- Cameras and lights.
    s32 addCamera(Camera* camera) override;
    // A camera that is not listed is refused with a message.
    void removeCamera(Camera* camera) override;
    void removeCameraAt(s32 position);
    s32 cameraIndex(PureString name) const; // -1 when absent
    Camera* getCamera(PureString name) const; // null when absent
    void selectCamera(PureString name);
    void clearCameraSelection();
    void sortCamerasByName();
    // The camera onto the context (its frustum becomes the culling volume),
    // then draw.
    RenderList& drawWithCamera(s32 position, RenderContext& context, const DrawOptions& options);
    void addLight(Light* light);
    void removeLight(Light* light);
    Light* getLight(PureString name) const; // null when absent
    // Every listed light's applyToDevice through the context, device light
    // numbers from 0; the count of device lights set.
    u32 applyLights(RenderContext& context);
    void addExtraResource(UpdateableGraphicsResource* r);
    void removeExtraResource(UpdateableGraphicsResource* r);
    void updateExtraResources(void* argument);

    // ---- Device objects.
    void createDeviceObjects(RenderDevice& device, bool flag);
    void releaseDeviceObjects(RenderDevice& device);
    void applyDebugState(RenderContext& context, const DrawOptions& options);
    void collectMaterials(DynamicArray<Material*>& out) const;

    // ---- Drawing.
    // Culls against the context's frustum (the current camera's) when
    // visibilityTest is set and the context has one.
    RenderList& draw(RenderContext& context, const DrawOptions& options);
    // draw in two steps: prepare builds and sorts the records (the count),
    // drawRange draws the sorted records [first, last) with the device
    // state draw sets. Ranges drawn one after another in order over a
    // target give draw's picture as long as the later ones are not depth
    // tested against the earlier ones' (the caller's concern) and no range
    // starts inside a batch of a material of several passes (splitKeepsOrder).
    s32 prepare(RenderContext& context, const DrawOptions& options);
    void drawRange(RenderContext& context, const DrawOptions& options, s32 first, s32 last);
    bool splitKeepsOrder(RenderContext& context, u32 passSelector, s32 at) const;
    // Draw calls and batches of the last draw.
    s32 lastBatchCount() const { return m_lastBatches; }
    // Opaque draws the last prepare moved into the leading run.
    s32 lastHoistedCount() const { return m_lastHoisted; }

    u8 visibilityTest = 1;
    s32 sortMode = 0;
    DynamicArray<Camera*> cameras;
    DynamicArray<Space*> entries;
    DynamicArray<u8> entryFlags;
    DynamicArray<RenderTransforms> entryMatrices;
    DynamicArray<DrawRecord> records;
    DynamicArray<Light*> lights;
    DynamicArray<UpdateableGraphicsResource*> resources;
    Camera* selectedCamera = nullptr;
    s32 selectedPosition = -1;

private:
    template <class Pred> void addModelIf(Model& model, Pred pred);
    void sortRecords(s32 lo, s32 hi);
    // The length of the leading run of opaque draws.
    s32 opaquePrefix(RenderContext& context, u32 passSelector) const;
    // The opaque draws after that run that may go before the draws they
    // pass (see opaqueFrontToBack), moved to its end in their order.
    void hoistOpaque(RenderContext& context, u32 passSelector);

    // The hoist's scratch, kept from frame to frame.
    DynamicArray<DrawRecord> m_hoisted, m_stayed;
    DynamicArray<DrawExtent> m_stayedExtents;

    s32 m_lastBatches = 0;
    s32 m_lastHoisted = 0;
};

} // namespace Fp
} // namespace Qd
