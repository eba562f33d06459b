#include "table/render/table_renderer.h"

#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/model/model.h"
#include "os/gpu/gpu_device.h"
#include "table/render/table_draw_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qd;

namespace {

// The HUD panel: the dot frame at two texels a dot, with a margin from the
// bottom of the canvas.
constexpr float kHudDotScale = 2.0f;
constexpr float kHudMargin = 8.0f;

Matrix_float ortho(float width, float height)
{
    // Canvas pixels, y down, to clip space; depth 0.
    Matrix_float p;
    p.m[0][0] = 2.0f / width;
    p.m[1][1] = -2.0f / height;
    p.m[2][2] = 1.0f;
    p.m[3][0] = -1.0f;
    p.m[3][1] = 1.0f;
    return p;
}

} // namespace

TableRenderer::~TableRenderer() { releaseDeviceObjects(); }

Matrix_float TableRenderer::perspective(float fov, float aspect, float zNear, float zFar)
{
    const float t = std::tan(fov * 0.5f);
    Matrix_float p;
    p.m[0][0] = 1.0f / (t * aspect);
    p.m[1][1] = 1.0f / t;
    p.m[2][2] = zFar / (zNear - zFar);
    p.m[2][3] = -1.0f;
    p.m[3][2] = zNear * zFar / (zNear - zFar);
    p.m[3][3] = 0.0f;
    return p;
}

void TableRenderer::layout(s32 index, s32 screenWidth, s32 screenHeight, s32 out[4])
{
    const s32 w = index >= 3 ? CanvasWidth : screenWidth;
    const s32 h = index >= 3 ? CanvasHeight : screenHeight;
    const s32 kind = index % 3;
    out[0] = kind == 2 ? w / 2 : 0;
    out[1] = 0;
    out[2] = kind == 0 ? w : w / 2;
    out[3] = h;
}

bool TableRenderer::createDeviceObjects(RenderDevice& device)
{
    releaseDeviceObjects();
    device_ = &device;
    for (s32 i = 0; i < source_.modelCount(); ++i)
        source_.model(i).createDeviceObjects(device, false);
    preparedModels_ = source_.modelCount();
    dotsValid_ = false;
    // The texture exists whether or not the table has its dot frame yet (a
    // table may attach its display after its device objects are made).
    if (!device.direct())
        return true;
    if (device.direct()->createTexture(TableDrawSource::DotWidth, TableDrawSource::DotHeight, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, dots_) !=
        GpuResult::Ok) {
        dots_.reset();
        return false;
    }
    return true;
}

void TableRenderer::releaseDeviceObjects()
{
    if (!device_)
        return;
    dots_.reset();
    dotsValid_ = false;
    for (s32 i = 0; i < source_.modelCount(); ++i)
        source_.model(i).releaseDeviceObjects(*device_);
    device_ = nullptr;
}

void TableRenderer::prepareModels()
{
    // Models the source added since: their device data, once.
    if (preparedModels_ > source_.modelCount())
        preparedModels_ = source_.modelCount();
    for (; device_ && preparedModels_ < source_.modelCount(); ++preparedModels_)
        source_.model(preparedModels_).createDeviceObjects(*device_, false);
    if (const u8* frame = source_.dotFrame(); frame && dots_)
        uploadDots(frame);
}

void TableRenderer::uploadDots(const u8* frame)
{
    constexpr size_t bytes = sizeof uploaded_;
    if (dotsValid_ && std::memcmp(uploaded_, frame, bytes) == 0)
        return;
    GpuLockedRect rect;
    if (dots_->lockRect(0, rect, 0) != GpuResult::Ok || !rect.bits)
        return;
    for (s32 y = 0; y < TableDrawSource::DotHeight; ++y) {
        u32* row = reinterpret_cast<u32*>(static_cast<u8*>(rect.bits) + y * rect.pitch);
        for (s32 x = 0; x < TableDrawSource::DotWidth; ++x) {
            const u8 shade = frame[y * TableDrawSource::DotWidth + x];
            row[x] = DotColours[shade < 3 ? shade : 2];
        }
    }
    dots_->unlockRect(0);
    std::memcpy(uploaded_, frame, bytes);
    dotsValid_ = true;
    ++dotUploads_;
}

void TableRenderer::renderScene(RenderContext& context, s32 index, float aspect, s32 screenWidth, s32 screenHeight)
{
    s32 vp[4];
    layout(index, screenWidth, screenHeight, vp);
    const bool half = index % 3 != 0;
    const CameraView view = source_.cameraView();
    const float fov = half ? view.fov * HalfLayoutFovScale : view.fov;
    projection_ = perspective(fov, half ? aspect * 0.5f : aspect, view.zNear, view.zFar);
    // The camera's roll turns the view about its own axis.
    Matrix_float camera = view.matrix;
    if (view.roll != 0.0f) {
        const float c = std::cos(view.roll), s = std::sin(view.roll);
        Matrix_float r;
        r.m[0][0] = c;
        r.m[0][1] = s;
        r.m[1][0] = -s;
        r.m[1][1] = c;
        Matrix_float rolled;
        rolled.multiply(r, view.matrix);
        camera = rolled;
    }
    context.setViewport(vp[0], vp[1], vp[2], vp[3]);
    context.applyViewport();
    context.setCamera(camera, projection_);
    list_.clear();
    drawnModels_ = 0;
    for (s32 i = 0; i < source_.modelCount(); ++i)
        if (source_.modelVisible(i)) {
            list_.addModel(source_.model(i));
            ++drawnModels_;
        }
    list_.draw(context, Fp::DrawOptions{});
    drawLamps(context);
    Matrix_float panel;
    if (dots_ && dotsValid_ && source_.dotPanel(panel))
        drawDotQuad(context, panel, true);
}

void TableRenderer::drawLamps(RenderContext& context)
{
    drawnLamps_ = 0;
    GpuDevice* gpu = context.device().direct();
    const s32 n = source_.lampCount();
    if (!gpu || n == 0)
        return;
    context.useFixedFunction();
    context.setTexture(nullptr);
    context.disableLights();
    // Through the context, so that its caches and the vertex colour switch
    // agree: lit, the material's emissive colour alone.
    context.setLightingMode(2);
    context.setCullMode(0);
    gpu->setRenderState(GpuRs::Lighting, 1);
    gpu->setRenderState(GpuRs::Ambient, 0);
    gpu->setRenderState(GpuRs::CullMode, GpuCull::None);
    gpu->setRenderState(GpuRs::ZWriteEnable, 0);
    gpu->setRenderState(GpuRs::AlphaBlendEnable, 1);
    gpu->setRenderState(GpuRs::SrcBlend, 2); // one
    gpu->setRenderState(GpuRs::DestBlend, 2); // one: the glow adds to the playfield
    for (s32 i = 0; i < n; ++i) {
        float at[3];
        float level = 0.0f;
        if (!source_.lamp(i, at, level) || !(level > 0.01f))
            continue;
        level = level < 1.0f ? level : 1.0f;
        RenderMaterial m;
        for (int c = 0; c < 3; ++c)
            m.emissive[c] = LampColour[c] * level;
        m.emissive[3] = 1.0f;
        context.setMaterial(m);
        // A quad lying on the playfield just above the lamp's node.
        Matrix_float world;
        world.m[0][0] = LampGlowSize;
        world.m[1][1] = 0.0f;
        world.m[1][2] = -LampGlowSize;
        world.m[2][1] = 1.0f;
        world.m[2][2] = 0.0f;
        world.m[3][0] = at[0];
        world.m[3][1] = at[1] + 0.003f;
        world.m[3][2] = at[2];
        context.setWorld(world);
        quad(context);
        ++drawnLamps_;
    }
    gpu->setRenderState(GpuRs::AlphaBlendEnable, 0);
    gpu->setRenderState(GpuRs::ZWriteEnable, 1);
    gpu->setRenderState(GpuRs::Lighting, 0);
    context.device().invalidateStateCaches();
}

void TableRenderer::quad(RenderContext& context)
{
    context.beginQuad();
    context.resetNormal();
    // A strip: top left, bottom left, top right, bottom right.
    context.setTexCoordPixels(0.0f, 0.0f);
    context.vertex(-0.5f, 0.5f);
    context.setTexCoordPixels(0.0f, float(TableDrawSource::DotHeight));
    context.vertex(-0.5f, -0.5f);
    context.setTexCoordPixels(float(TableDrawSource::DotWidth), 0.0f);
    context.vertex(0.5f, 0.5f);
    context.setTexCoordPixels(float(TableDrawSource::DotWidth), float(TableDrawSource::DotHeight));
    context.vertex(0.5f, -0.5f);
    context.endPrimitive();
}

void TableRenderer::drawHud(RenderContext& context, s32 index, s32 screenWidth, s32 screenHeight)
{
    if (!dots_ || !dotsValid_)
        return;
    s32 vp[4];
    layout(index, screenWidth, screenHeight, vp);
    context.setViewport(vp[0], vp[1], vp[2], vp[3]);
    context.applyViewport();
    const float w = float(vp[2]), h = float(vp[3]);
    context.setCamera(Matrix_float::identity(), ortho(w, h));
    // A fifth of the view's width (two pixels a dot at 1280), at most two.
    const float scale = std::clamp(w * 0.2f / float(TableDrawSource::DotWidth), 0.25f, kHudDotScale);
    const float pw = float(TableDrawSource::DotWidth) * scale, ph = float(TableDrawSource::DotHeight) * scale;
    Matrix_float world;
    world.m[0][0] = pw;
    world.m[1][1] = -ph; // the quad's +y is up, the canvas's down
    world.m[3][0] = std::floor(w * 0.5f);
    world.m[3][1] = h - kHudMargin - ph * 0.5f;
    drawDotQuad(context, world, false);
}

void TableRenderer::drawDotQuad(RenderContext& context, const Matrix_float& world, bool depthTest)
{
    GpuDevice* gpu = context.device().direct();
    if (!gpu)
        return;
    context.useFixedFunction();
    // Through the context: unlit with the vertex colour, no culling (the
    // canvas's flipped y mirrors the quad).
    context.setLightingMode(0);
    context.setCullMode(0);
    gpu->setRenderState(GpuRs::Lighting, 0);
    gpu->setRenderState(GpuRs::CullMode, GpuCull::None);
    gpu->setRenderState(GpuRs::AlphaBlendEnable, 0);
    gpu->setRenderState(GpuRs::AlphaTestEnable, 0);
    gpu->setRenderState(GpuRs::ZEnable, depthTest ? 1 : 0);
    // The texels as they are: stage 0 selects the texture's colour and alpha.
    gpu->setTextureStageState(0, 1, 2); // colour operation: first argument
    gpu->setTextureStageState(0, 2, 2); // first argument: the texture
    gpu->setTextureStageState(0, 4, 2); // alpha operation: first argument
    gpu->setTextureStageState(0, 5, 2); // alpha's first argument: the texture
    // One level, sampled dot by dot.
    gpu->setSamplerState(0, 5, 1); // magnification: point
    gpu->setSamplerState(0, 6, 1); // minification: point
    gpu->setSamplerState(0, 7, 0); // no mip levels
    context.setWorld(world);
    context.setTexture(dots_.get());
    quad(context);
    context.setTexture(nullptr);
    // The caches must not keep what was set behind them.
    context.device().invalidateStateCaches();
}
