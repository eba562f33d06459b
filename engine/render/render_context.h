// The per-frame drawing state over a render device: viewport, clear colour,
// world / view / projection with world-view, the cull setting mirrored with
// the view, blend and lighting modes, fixed-function lights and material,
// and the immediate-mode quad builder of sprites. Every state goes through
// the device's caches.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "os/gpu/gpu_device.h"
#include <vector>

namespace Qd {

class RenderDevice;
namespace Fp {
class Camera;
class Frustum;
class OrthoCamera;
class PerspectiveCamera;
} // namespace Fp

struct RenderLight {
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    Point3_float direction;
};

struct RenderMaterial {
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float emissive[4] = {0, 0, 0, 0};
    float power = 0;
};

class RenderContext {
public:
    static constexpr u32 kDirtyWorld = 1u << 1;
    static constexpr u32 kDirtyView = 1u << 2;
    static constexpr u32 kDirtyProjection = 1u << 3;
    static constexpr u32 kQuadFvf = kGpuFvfXyz | kGpuFvfNormal | kGpuFvfTex1; // 0x112
    static constexpr u32 kQuadStride = 32;

    explicit RenderContext(RenderDevice& device);
    RenderDevice& device() const { return m_device; }

    void beginScene();
    void endScene();
    void setViewport(s32 x, s32 y, s32 width, s32 height);
    void applyViewport();
    void setCullMode(s32 setting);
    void setBlendMode(s32 mode);
    void reapplyBlendMode();
    void setLightingMode(s32 mode);
    void setWorld(const Matrix_float& m);
    void setWorldRotationTranslation(const float rotation[3][3], const Point3_float& translation);
    void resetWorld();
    void resetWorldReversedCull();
    void setProjection(const Matrix_float& m);
    // The camera's world matrix (brought up to date), its cached inverse as
    // the view, its frustum as the culling volume and the frustum's
    // projection; culling follows a mirroring camera. The frustum is the
    // camera's own: it stays the context's until the next setCamera.
    void setCamera(Fp::Camera& camera);
    // A placement and projection without a view volume (sprites, screen
    // passes): the context then has no frustum and every test passes.
    void setCamera(const Matrix_float& cameraWorld, const Matrix_float& projection);
    // Colour with red in the lowest byte; stored with red and blue exchanged.
    void setClearColour(u32 abgr);
    void setClearColourFloat(float r, float g, float b, float a);
    // Stage 0 texture (null clears the stage).
    void setTexture(GpuTexture* texture);
    void useFixedFunction();
    void setLight(u32 index, const RenderLight& light);
    void enableLight(u32 index);
    void disableLights();
    void setMaterial(const RenderMaterial& material);
    void uploadTransforms();

    // Immediate-mode quads.
    void beginQuad();
    void resetNormal();
    void setTexCoordPixels(float u, float v);
    void vertex(float x, float y);
    void endPrimitive();

    // Screen mapping in viewport pixels with depth 0..1: N maps pixels to
    // normalised device coordinates.
    Matrix_float viewportMatrix() const;
    Matrix_float objectToScreenMatrix() const;
    Point3_float projectPoint(const Point3_float& p) const;
    Matrix_float screenToObjectMatrix() const;
    Point3_float unprojectPoint(float x, float y, float z) const;
    Point3_float unprojectPoint2D(float x, float y) const { return unprojectPoint(x, y, 0.0f); }
    Point3_float unprojectDirection(float dx, float dy) const;
    Matrix_float screenToWorldMatrix() const;
    Point3_float unprojectToWorld(const Point3_float& p) const;

    // Visibility against the current frustum (true / inside without one):
    // a point through world and view; a sphere through world and view with
    // its radius scaled by world's largest axis; the same with a given
    // matrix in place of world. The sphere tests answer kSphereOutside,
    // kSphereInside or kSphereIntersecting.
    bool isPointVisible(const Point3_float& p) const;
    s32 isSphereVisible(const Point3_float& centre, float radius) const;
    s32 isSphereVisibleWith(const Matrix_float& m, const Point3_float& centre, float radius) const;
    // The current camera's view volume, or null.
    const Fp::Frustum* frustum() const { return m_frustum; }

    // The camera's world matrix (the inverse view; row 3 is its position).
    const Matrix_float& cameraWorld() const { return m_cameraWorld; }
    const GpuViewport& viewport() const { return m_viewport; }
    u32 clearColour() const { return m_clearColour; }
    s32 cullSetting() const { return m_cullSetting; }
    s32 blendMode() const { return m_blendMode; }
    s32 lightingMode() const { return m_lightingMode; }
    u32 dirtyFlags() const { return m_dirty; }
    const Matrix_float& world() const { return m_world; }
    const Matrix_float& view() const { return m_view; }
    const Matrix_float& worldView() const { return m_worldView; }
    const Matrix_float& projection() const { return m_projection; }
    s32 vertexCount() const { return m_vertexCount; }

    // The device cull value of a setting under a world-view matrix.
    static u32 cullValue(s32 setting, bool mirrored);

private:
    void applyCull();

    RenderDevice& m_device;
    GpuDevice* m_direct;
    GpuViewport m_viewport;
    GpuTexture* m_texture = nullptr;
    u32 m_clearColour = 0;
    s32 m_lightingMode = 0;
    s32 m_blendMode = 0;
    s32 m_cullSetting = 0;
    Matrix_float m_world, m_cameraWorld, m_view, m_projection, m_worldView;
    const Fp::Frustum* m_frustum = nullptr;
    u32 m_dirty = 0xFFFFFFFFu;
    std::vector<u8> m_vertexBytes;
    s32 m_vertexCount = 0;
    float m_current[8] = {0, 0, 0, 0, 0, -1, 0, 0}; // position, normal, texture coordinate
    u32 m_vertexStride = kQuadStride;
    u32 m_vertexFormat = 0;
};

// Fits a GUI model's camera to a back buffer of width x height turned by
// quarterTurns x 90 degrees: an orthographic model camera into the ortho
// render camera, a perspective one into the perspective render camera; the
// chosen render camera, placed at the model camera turned about z, is
// returned. A camera of any other type (the derived oblique and stereo
// kinds included) is returned itself, unfitted.
Fp::Camera* qdFitCameraToScreen(Fp::Camera& model, Fp::OrthoCamera& orthoCamera,
                                Fp::PerspectiveCamera& perspectiveCamera, bool keepVertical, s32 quarterTurns,
                                s32 width, s32 height);

} // namespace Qd
