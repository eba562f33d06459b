/*
 * Keeps the drawing state of a scene (matrices, viewport, cull, blend, lighting and texture) and
 * passes it to the device. Matrix changes are recorded at once but marked dirty, and reach the
 * device in uploadTransforms, which beginQuad calls before vertices are collected. The cull mode
 * depends on whether the world-view matrix mirrors, so it is sent again whenever world or view
 * changes. Calls that need the direct device do nothing when there is none, while the tracked
 * matrices still serve visibility tests and conversions between screen, object and world space. A
 * free function at the end refits a camera to the screen's shape.
 */
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/render_geometry.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_math.h"
#include "engine/scene/frustum.h"
#include "engine/scene/type_info.h"
#include "os/core/debug.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qd {

namespace {

// Copies the elements as they lie, so both types must share one layout: row vectors, with the
// translation in row 3.
GpuMatrix toGpu(const Matrix_float& m)
{
    GpuMatrix g;
    std::memcpy(g.m, m.m, sizeof g.m);
    return g;
}

GpuColourValue colour(const float c[4]) { return {c[0], c[1], c[2], c[3]}; }

// Clamps first so the conversion to a byte cannot overflow, then rounds to nearest: 0.5 becomes
// 128.
u8 unitByte(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return u8(std::floor(v * 255.0f + 0.5f));
}

} // namespace

// Starts from the viewport already set on the device, so screen conversions match it before
// setViewport is first called.
RenderContext::RenderContext(RenderDevice& device) : m_device(device), m_direct(device.direct())
{
    if (m_direct)
        m_viewport = m_direct->viewport();
}

void RenderContext::beginScene()
{
    if (!m_direct)
        return;
    m_direct->beginScene();
    applyViewport();
    m_direct->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::Modulate);
}

void RenderContext::endScene()
{
    if (m_direct)
        m_direct->endScene();
}

// Negative values become 0 one by one; a negative x does not shorten the width, so x -10 with
// width 100 gives 0 and 100.
void RenderContext::setViewport(s32 x, s32 y, s32 width, s32 height)
{
    m_viewport = GpuViewport{u32(std::max(0, x)), u32(std::max(0, y)), u32(std::max(0, width)), u32(std::max(0, height)), 0.0f, 1.0f};
    applyViewport();
}

// Forces the full depth range, since a viewport taken over from the device may carry another one.
void RenderContext::applyViewport()
{
    if (m_direct) {
        m_viewport.minZ = 0.0f;
        m_viewport.maxZ = 1.0f;
        m_direct->setViewport(m_viewport);
    }
}

// Only the low two bits of the setting count. A mirrored matrix reverses triangle winding, so the
// two bits are swapped: 1 becomes 2 and 2 becomes 1, while 0 (no culling) and 3 stay as they are.
u32 RenderContext::cullValue(s32 setting, bool mirrored)
{
    u32 s = u32(setting) & 3;
    if (mirrored)
        s = ((s >> 1) | (s << 1)) & 3;
    return s == 0 ? GpuCull::None : s == 1 ? GpuCull::Cw : GpuCull::Ccw;
}

void RenderContext::applyCull() { m_device.setRenderState(GpuRs::CullMode, cullValue(m_cullSetting, m_worldView.isMirrored())); }

void RenderContext::setCullMode(s32 setting)
{
    m_cullSetting = setting;
    applyCull();
}

// Mode 0 overwrites, 1 blends by source alpha and 2 adds. Another value is remembered but sends
// nothing, so the device keeps its previous blend states.
void RenderContext::setBlendMode(s32 mode)
{
    if (mode == m_blendMode)
        return;
    m_blendMode = mode;
    struct Row {
        u32 src, dst;
    };
    static constexpr Row rows[] = {{GpuBlend::One, GpuBlend::Zero}, {GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha},
                                   {GpuBlend::SrcAlpha, GpuBlend::One}};
    if (mode < 0 || mode > 2)
        return;
    m_device.setRenderState(GpuRs::SrcBlend, rows[mode].src);
    m_device.setRenderState(GpuRs::DestBlend, rows[mode].dst);
    m_device.setRenderState(GpuRs::BlendOp, GpuBlendOp::Add);
}

void RenderContext::reapplyBlendMode()
{
    const s32 mode = m_blendMode;
    m_blendMode = mode == -1 ? -2 : -1;
    setBlendMode(mode);
}

// From mode 2 up the device lights the geometry and ignores vertex colours; below that the vertex
// colours are used unlit. Mode 3 adds specular.
void RenderContext::setLightingMode(s32 mode)
{
    m_lightingMode = mode;
    const bool lit = mode >= 2;
    m_device.setRenderState(GpuRs::Lighting, lit ? 1 : 0);
    m_device.setRenderState(GpuRs::ColorVertex, lit ? 0 : 1);
    m_device.setRenderState(GpuRs::SpecularEnable, mode == 3 ? 1 : 0);
}

// Vectors are rows, so world comes before view in the product. The cull mode goes out immediately,
// while the matrix itself waits for uploadTransforms.
void RenderContext::setWorld(const Matrix_float& m)
{
    m_world = m;
    m_worldView.multiply(m_world, m_view);
    m_dirty |= kDirtyWorld;
    applyCull();
}

void RenderContext::setWorldRotationTranslation(const float r[3][3], const Point3_float& t)
{
    Matrix_float m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = r[i][j];
        m.m[i][3] = 0.0f;
    }
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
    setWorld(m);
}

void RenderContext::resetWorld()
{
    m_world = Matrix_float::identity();
    m_worldView = m_view;
    m_dirty |= kDirtyWorld;
    applyCull();
}

// Culls the opposite side from resetWorld, for example Ccw instead of Cw for setting 1 with an
// unmirrored view. This lasts until the next call that applies the cull mode, such as setWorld or
// setCamera.
void RenderContext::resetWorldReversedCull()
{
    m_world = Matrix_float::identity();
    m_worldView = m_view;
    m_dirty |= kDirtyWorld;
    m_device.setRenderState(GpuRs::CullMode, cullValue(m_cullSetting, !m_view.isMirrored()));
}

void RenderContext::setProjection(const Matrix_float& m)
{
    m_projection = m;
    m_dirty |= kDirtyProjection;
}

// Keeps a pointer to the camera's frustum but copies its matrices. The camera must outlive its use
// here, and a later change to it needs another call to reach the view and projection.
void RenderContext::setCamera(Fp::Camera& camera)
{
    m_cameraWorld = camera.getWorldMatrix();
    m_view = camera.getViewMatrix();
    Fp::Frustum& f = camera.getFrustum();
    m_frustum = &f;
    f.makeProjection(m_projection);
    m_worldView.multiply(m_world, m_view);
    m_dirty |= kDirtyView | kDirtyProjection;
    applyCull();
}

// Takes a point in object space and tests it in view space. Without a frustum the point counts as
// visible.
bool RenderContext::isPointVisible(const Point3_float& p) const
{
    return m_frustum == nullptr || m_frustum->containsPoint(m_worldView.transformPoint(p));
}

// The centre goes through world and view, but the radius is scaled by the world matrix alone, so
// the view is taken to have no scale.
s32 RenderContext::isSphereVisible(const Point3_float& centre, float radius) const
{
    if (m_frustum == nullptr)
        return Fp::kSphereInside;
    return m_frustum->classifySphere(m_worldView.transformPoint(centre), radius * qdMaxAxisScale(m_world));
}

// Tests with the caller's matrix in place of the current world, leaving the tracked state and the
// cull mode untouched.
s32 RenderContext::isSphereVisibleWith(const Matrix_float& m, const Point3_float& centre, float radius) const
{
    if (m_frustum == nullptr)
        return Fp::kSphereInside;
    Matrix_float mv;
    mv.multiply(m, m_view);
    return m_frustum->classifySphere(mv.transformPoint(centre), radius * qdMaxAxisScale(m));
}

// No frustum comes with bare matrices, so the old one is dropped; until a camera object is set
// again, the visibility tests report everything as inside.
void RenderContext::setCamera(const Matrix_float& cameraWorld, const Matrix_float& projection)
{
    m_frustum = nullptr;
    m_cameraWorld = cameraWorld;
    cameraWorld.invert(m_view);
    m_projection = projection;
    m_worldView.multiply(m_world, m_view);
    m_dirty |= kDirtyView | kDirtyProjection;
    applyCull();
}

// Swaps the lowest and third bytes to turn ABGR into ARGB, leaving alpha and green in place:
// 0x11223344 becomes 0x11443322.
void RenderContext::setClearColour(u32 abgr)
{
    m_clearColour = (abgr & 0xFF00FF00u) | ((abgr & 0xFFu) << 16) | ((abgr >> 16) & 0xFFu);
}

void RenderContext::setClearColourFloat(float r, float g, float b, float a)
{
    m_clearColour = (u32(unitByte(a)) << 24) | (u32(unitByte(r)) << 16) | (u32(unitByte(g)) << 8) | unitByte(b);
}

// The pointer is kept even without a direct device, because setTexCoordPixels reads the texture's
// size from it.
void RenderContext::setTexture(GpuTexture* texture)
{
    m_texture = texture;
    if (m_direct)
        m_direct->setTexture(0, texture);
}

void RenderContext::useFixedFunction()
{
    if (!m_direct)
        return;
    m_direct->setVertexShader(nullptr);
    m_direct->setPixelShader(nullptr);
}

// The direction is rotated by the world matrix in force at this call and then negated, so setWorld
// has to come first and a later change does not move the light. With an identity world, (0, 1, 0)
// is sent as (0, -1, 0). Any scale in the world matrix also scales the result.
void RenderContext::setLight(u32 index, const RenderLight& light)
{
    if (!m_direct)
        return;
    GpuLight l;
    l.diffuse = colour(light.diffuse);
    l.specular = colour(light.specular);
    l.ambient = colour(light.ambient);
    const Point3_float& d = light.direction;
    for (int j = 0; j < 3; ++j)
        l.direction[j] = -(d.x * m_world.m[0][j] + d.y * m_world.m[1][j] + d.z * m_world.m[2][j]);
    m_direct->setLight(index, l);
}

void RenderContext::enableLight(u32 index)
{
    if (m_direct)
        m_direct->lightEnable(index, true);
}

void RenderContext::disableLights()
{
    if (!m_direct)
        return;
    for (u32 i = 0; i < 8; ++i)
        m_direct->lightEnable(i, false);
}

void RenderContext::setMaterial(const RenderMaterial& material)
{
    if (!m_direct)
        return;
    GpuMaterial m;
    m.diffuse = colour(material.diffuse);
    m.ambient = colour(material.ambient);
    m.specular = colour(material.specular);
    m.emissive = colour(material.emissive);
    m.power = material.power;
    m_direct->setMaterial(m);
}

void RenderContext::uploadTransforms()
{
    if (m_direct) {
        if (m_dirty & kDirtyWorld)
            m_direct->setTransform(GpuTransform::World, toGpu(m_world));
        if (m_dirty & kDirtyView)
            m_direct->setTransform(GpuTransform::View, toGpu(m_view));
        if (m_dirty & kDirtyProjection)
            m_direct->setTransform(GpuTransform::Projection, toGpu(m_projection));
    }
    // The flags are cleared even when there is no direct device to receive the matrices.
    m_dirty &= ~(kDirtyWorld | kDirtyView | kDirtyProjection);
}

// Opens an immediate draw: vertex calls follow, then endPrimitive. Matrices are uploaded here, so
// a world or camera change made after this call does not affect the quad being built.
void RenderContext::beginQuad()
{
    m_vertexStride = kQuadStride;
    m_vertexCount = 0;
    m_vertexBytes.clear();
    uploadTransforms();
    if (m_direct && m_direct->setFvf(kQuadFvf) != GpuResult::Ok)
        osFatal("render context: the quad vertex format was refused");
    m_vertexFormat = kQuadFvf;
}

// The current vertex is eight floats: position in 0 to 2, normal in 3 to 5 and texture coordinates
// in 6 and 7. The order has to match kQuadFvf.
void RenderContext::resetNormal()
{
    m_current[3] = 0.0f;
    m_current[4] = 0.0f;
    m_current[5] = -1.0f;
}

// Divides by the size of the current texture, so setTexture must come first: pixel 32 of a
// 128-wide texture gives 0.25. With no texture the values pass unchanged.
void RenderContext::setTexCoordPixels(float u, float v)
{
    const float w = m_texture ? float(m_texture->width()) : 1.0f;
    const float h = m_texture ? float(m_texture->height()) : 1.0f;
    m_current[6] = u / w;
    m_current[7] = v / h;
}

// Appends a copy of the current vertex, so the normal and texture coordinates must be set
// beforehand; they carry over to later vertices until changed.
void RenderContext::vertex(float x, float y)
{
    m_current[0] = x;
    m_current[1] = y;
    m_current[2] = 0.0f;
    const size_t at = m_vertexBytes.size();
    m_vertexBytes.resize(at + kQuadStride);
    std::memcpy(m_vertexBytes.data() + at, m_current, kQuadStride);
    ++m_vertexCount;
}

// Each vertex after the second adds a triangle to the strip, so 4 vertices draw 2. Fewer than 3
// draw nothing.
void RenderContext::endPrimitive()
{
    if (!m_direct || m_vertexCount < 3)
        return;
    if (m_direct->drawPrimitiveUp(GpuPrimitive::TriangleStrip, u32(m_vertexCount - 2), m_vertexBytes.data(),
                                  m_vertexStride) != GpuResult::Ok)
        osFatal("render context: an immediate draw failed");
}

// Maps screen pixels to clip space, not the other way round. With X 100 and W 200, pixel 100 gives
// 1 - 2 = -1 and pixel 300 gives 3 - 2 = 1. Depth 0 to 1 is spread over -1 to 1.
Matrix_float RenderContext::viewportMatrix() const
{
    const float x = float(m_viewport.x), y = float(m_viewport.y);
    const float w = float(m_viewport.width), h = float(m_viewport.height);
    Matrix_float n;
    n.m[0][0] = 2.0f / w;
    n.m[1][1] = -2.0f / h;
    n.m[2][2] = 2.0f;
    n.m[3][0] = -2.0f * x / w - 1.0f;
    // y' = 1 - 2 (sy - Y) / H, as x' = 2 (sx - X) / W - 1: the viewport's
    // top row maps to 1 wherever the viewport starts.
    n.m[3][1] = 1.0f + 2.0f * y / h;
    n.m[3][2] = -1.0f;
    return n;
}

// Inverts the screen-to-clip matrix and appends it to world, view and projection, so object points
// land in pixels.
Matrix_float RenderContext::objectToScreenMatrix() const
{
    Matrix_float wvp, inverseN, r;
    wvp.multiply(m_worldView, m_projection);
    viewportMatrix().invert(inverseN);
    r.multiply(wvp, inverseN);
    return r;
}

Point3_float RenderContext::projectPoint(const Point3_float& p) const
{
    return qdTransformPointProjective(p, objectToScreenMatrix());
}

Matrix_float RenderContext::screenToObjectMatrix() const
{
    Matrix_float wvp, inverse, r;
    wvp.multiply(m_worldView, m_projection);
    wvp.invert(inverse);
    r.multiply(viewportMatrix(), inverse);
    return r;
}

Point3_float RenderContext::unprojectPoint(float x, float y, float z) const
{
    return qdTransformPointProjective({x, y, z}, screenToObjectMatrix());
}

// Transforms a pixel offset, so the translation row is left out. Dividing by m[3][3] alone is the
// w of screen depth 0, which holds while w does not vary with x and y.
Point3_float RenderContext::unprojectDirection(float dx, float dy) const
{
    const Matrix_float m = screenToObjectMatrix();
    const float d = m.m[3][3];
    return {(dx * m.m[0][0] + dy * m.m[1][0]) / d, (dx * m.m[0][1] + dy * m.m[1][1]) / d,
            (dx * m.m[0][2] + dy * m.m[1][2]) / d};
}

// Goes back through the camera's own world matrix, so the view needs no inverting and the current
// world matrix plays no part.
Matrix_float RenderContext::screenToWorldMatrix() const
{
    Matrix_float inverseP, np, r;
    m_projection.invert(inverseP);
    np.multiply(viewportMatrix(), inverseP);
    r.multiply(np, m_cameraWorld);
    return r;
}

Point3_float RenderContext::unprojectToWorld(const Point3_float& p) const
{
    return qdTransformPointProjective(p, screenToWorldMatrix());
}

// Writes the fitted camera into one of the two cameras the caller supplies and returns a pointer
// to it, leaving the model's frustum as it was. A model of another type, or with no type
// information, is returned itself, unfitted.
Fp::Camera* qdFitCameraToScreen(Fp::Camera& model, Fp::OrthoCamera& orthoCamera,
                                Fp::PerspectiveCamera& perspectiveCamera, bool keepVertical, s32 quarterTurns,
                                s32 width, s32 height)
{
    const u32 type = model.typeInfo() != nullptr ? model.typeInfo()->id : 0;
    if (type != 0x1201 && type != 0x1202)
        return &model;
    // Width over height of the screen, 2 for 1280x640; an empty or negative size counts as square.
    const float s = width > 0 && height > 0 ? float(width) / float(height) : 1.0f;
    Fp::Camera* result;
    if (type == 0x1201) {
        const Fp::OrthoFrustum& from = static_cast<Fp::OrthoCamera&>(model).frustum;
        // Copies the whole frustum first, so the values other than the four sides fitted below
        // carry over from the model.
        orthoCamera.frustum.copyValues(from);
        const OrthoExtents e =
            qdFitOrthoExtents({from.left, from.right, from.bottom, from.top}, keepVertical, quarterTurns, s);
        orthoCamera.frustum.left = e.left;
        orthoCamera.frustum.right = e.right;
        orthoCamera.frustum.bottom = e.bottom;
        orthoCamera.frustum.top = e.top;
        result = &orthoCamera;
    } else {
        Fp::PerspectiveFrustum& f = perspectiveCamera.frustum;
        f.copyValues(static_cast<Fp::PerspectiveCamera&>(model).frustum);
        // An odd number of quarter turns swaps the screen's axes, so the field of view is
        // converted and keepVertical is not consulted. The copy above must come first, as these
        // calls work from the copied frustum.
        if ((quarterTurns & 1) != 0)
            perspectiveCamera.setProjection(qdVerticalFov(f.fov, f.aspect), s, f.near, f.far);
        else if (keepVertical)
            perspectiveCamera.setAspectKeepHeight(s);
        else
            perspectiveCamera.setAspectKeepWidth(s);
        result = &perspectiveCamera;
    }
    // The turn itself goes into the camera's placement; the frustum changes above only fit its
    // shape.
    static_cast<Fp::Transformable*>(result)->setWorldMatrix(qdFitWorldMatrix(model.getWorldMatrix(), quarterTurns));
    return result;
}

} // namespace Qd
