// What a scene node draws: a counted renderable the node
// forwards its render-list calls to, made of renderable surfaces (a piece of
// geometry with one material, the thing that holds device objects and is
// drawn). The first two operations are the node's view of it; the rest have
// defaults so that a renderable written against the node view alone still
// compiles: it has no surfaces and is always in view.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/shared_object.h"
#include "engine/core/types.h"
#include "engine/render/texture.h"

namespace Qd {

class Material;
class RenderContext;
class RenderDevice;

// Objects with device-side data are the
// renderer's GraphicsResource (engine/render/texture.h).

// A resource the render list keeps beside its surfaces (skeletons of skinned
// meshes): its device objects follow the list's, and it is updated per frame.
class UpdateableGraphicsResource : public GraphicsResource {
public:
    virtual void update(void* argument) {}
};

namespace Fp {

class Frustum;
class Space;
class RenderList;

// The three matrices of one drawn node: world, world x view, world x view x
// projection (row vectors).
struct RenderTransforms {
    Matrix_float world;
    Matrix_float worldView;
    Matrix_float worldViewProjection;
};

class RenderableSurface : public GraphicsResource {
public:
    virtual Material* getMaterial() const = 0;
    virtual void setMaterial(Material* m) = 0;
    // Draws the surface with its material's pass state (passState: what the
    // material's beginPass returned); flags = (entry flag byte << 16) | pass.
    virtual void draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 flags) = 0;
    // The least and greatest x, y and z (box: x0, y0, z0, x1, y1, z1) of
    // every vertex the next draw reads, in the renderable's own space, as
    // its vertex shader places them through the world-view-projection;
    // false when not known.
    virtual bool vertexBounds(float box[6]) const { return false; }

    // The defaults: forward to the material when it draws.
    void createDeviceObjects(RenderDevice& device, bool flag) override;
    void releaseDeviceObjects(RenderDevice& device) override;
};

class Renderable : public SharedObject {
public:
    // The node's addToRenderList and removeFromRenderList land here; `list`
    // is a RenderList.
    virtual void addToRenderList(Space& node, void* list) = 0;
    virtual void removeFromRenderList(Space& node, void* list) = 0;

    // ---- The surfaces.
    virtual s32 getSurfaceCount() const { return 0; }
    virtual RenderableSurface* getSurface(s32 i) const { return nullptr; }
    virtual void removeSurface(s32 i) {}
    // The surface whose material carries the name; none is a fatal error.
    RenderableSurface* findSurfaceByMaterialName(const char* name, s32 length) const;

    // ---- Placement and culling.
    // The bounding sphere in the renderable's own space (radius < 0: empty).
    virtual void getBoundingSphere(float out[4]) const
    {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = -1.0f;
    }
    virtual void getWorldBoundingSphere(Space& node, float out[4]);
    // Visibility bits 0 and 1 against the frustum in view space (0 outside,
    // 1 inside, 3 intersecting); matrix is world x view.
    virtual s32 classifyInView(const Frustum& frustum, const Matrix_float& worldView) const { return 1; }
    // The node's world matrix, brought up to date, into out; 4 when it
    // mirrors, else 0.
    virtual s32 getRenderTransform(Space& node, Matrix_float& out);
};

} // namespace Fp
} // namespace Qd
