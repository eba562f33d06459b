#include "table/render/table_renderer.h"

#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/render_target.h"
#include "engine/scene/model/model.h"
#include "os/gpu/gpu_device.h"
#include "table/play/table_camera_view.h"
#include "table/scene/score_texts.h"
#include "table/render/table_draw_source.h"
#include "table/util/hud_layout.h"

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
    if (source_.reflectionsOn()) {
        if (RenderTarget* target = source_.reflectionTarget()) {
            source_.bindReflection(target);
            reflectionBound_ = true;
        }
    }
    const bool displays = source_.createDisplayTextures(device);
    // The fallback panel's texture (a table without a usable GUI model, and
    // the playfield's display panel) exists whether or not the table has
    // its dot frame yet: a table may attach after its device objects.
    if (!device.direct())
        return displays;
    if (device.direct()->createTexture(TableDrawSource::DotWidth, TableDrawSource::DotHeight, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, dots_) !=
        GpuResult::Ok) {
        dots_.reset();
        return false;
    }
    return displays;
}

void TableRenderer::releaseDeviceObjects()
{
    if (!device_)
        return;
    dots_.reset();
    dotsValid_ = false;
    source_.releaseDisplayTextures();
    if (reflectionBound_) {
        source_.bindReflection(nullptr);
        reflectionBound_ = false;
    }
    for (s32 i = 0; i < source_.modelCount(); ++i)
        source_.model(i).releaseDeviceObjects(*device_);
    if (guiPrepared_)
        guiPrepared_->releaseDeviceObjects(*device_);
    guiPrepared_ = nullptr;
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
    // The table's displays: each writes the frame once a frame.
    if (device_)
        source_.uploadDisplays();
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

s32 TableRenderer::detailLevelFor(s32 index, bool stereoscopic)
{
    return index % 3 != 0 && stereoscopic ? TableDrawSource::LowDetail : TableDrawSource::HighDetail;
}

namespace {

// m turned about its own view axis by the angle whose cosine and sine are
// given.
Matrix_float turnedAboutViewAxis(const Matrix_float& m, float c, float s)
{
    Matrix_float r;
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    Matrix_float turned;
    turned.multiply(r, m);
    return turned;
}

} // namespace

Matrix_float TableRenderer::trophyPlacement(const Matrix_float& kept, s32 orientation)
{
    // Exact quarter turns: no rounding in the sines.
    switch (orientation & 3) {
    case 1:
        return turnedAboutViewAxis(kept, 0.0f, 1.0f);
    case 2:
        return turnedAboutViewAxis(kept, -1.0f, 0.0f);
    case 3:
        return turnedAboutViewAxis(kept, 0.0f, -1.0f);
    default:
        return kept;
    }
}

Matrix_float TableRenderer::rolledCamera(const CameraView& view)
{
    if (view.roll == 0.0f)
        return view.matrix;
    return turnedAboutViewAxis(view.matrix, std::cos(view.roll), std::sin(view.roll));
}

void TableRenderer::applyDetailLevel(s32 level)
{
    if (level == level_)
        return;
    level_ = level;
    const s32 hidden = level == TableDrawSource::LowDetail ? TableDrawSource::HighDetail : TableDrawSource::LowDetail;
    for (s32 i = 0; i < source_.detailNodeCount(level); ++i)
        if (Fp::Space* node = source_.detailNode(level, i))
            node->setVisible(true);
    for (s32 i = 0; i < source_.detailNodeCount(hidden); ++i)
        if (Fp::Space* node = source_.detailNode(hidden, i))
            node->setVisible(false);
}

bool TableRenderer::isPipDrawn()
{
    if (source_.stereoscopic() || !source_.pipCamera())
        return false;
    HudDisplaySettings settings;
    hudUnpackDisplaySettings(settings, source_.displaySettings());
    return TableCameraView::pipDrawn(true, source_.gameMode(), source_.pipTarget() != nullptr,
                                     settings.pipSetting != 0);
}

void TableRenderer::renderScene(RenderContext& context, s32 index, float aspect, s32 screenWidth, s32 screenHeight,
                                bool tableRectangle)
{
    sceneViewport_ = index;
    s32 vp[4];
    layout(index, screenWidth, screenHeight, vp);
    const bool inRect = tableRectangle && sceneRectSet_ && sceneRect_[2] > 0 && sceneRect_[3] > 0;
    if (inRect)
        for (int i = 0; i < 4; ++i)
            vp[i] = sceneRect_[i];
    const bool half = index % 3 != 0;
    const bool stereo = source_.stereoscopic();
    applyDetailLevel(detailLevelFor(index, stereo));

    RenderTarget* reflection = source_.reflectionsOn() && !tableRectangle && !half && !stereo
                                   ? source_.reflectionTarget()
                                   : nullptr;
    if (reflection) {
        const float w = index == 0 ? float(screenWidth) : float(CanvasWidth);
        const float h = index == 0 ? float(screenHeight) : float(CanvasHeight);
        if (w != reflectionSize_[0] || h != reflectionSize_[1]) {
            source_.setReflectionSize(w, h);
            reflectionSize_[0] = w;
            reflectionSize_[1] = h;
        }
    }

    const CameraView view = source_.cameraView();
    // A half keeps the view's vertical field of view at half the aspect: it
    // frames its table as the whole window does (a field of view widened
    // for the half left the table a third of its height).
    const float fov = view.fov;
    const float a = half ? aspect * 0.5f : aspect;
    projection_ = perspective(fov, a, view.zNear, view.zFar);
    const Matrix_float camera = rolledCamera(view);

    list_.clear();
    drawnModels_ = 0;
    for (s32 i = 0; i < source_.modelCount(); ++i)
        if (source_.modelVisible(i)) {
            list_.addModel(source_.model(i));
            ++drawnModels_;
        }

    reflectionDrawn_ = false;
    pipDrawn_ = false;
    if (reflection) {
        // The scene camera of the table view: the mirror's source.
        camera_.setLocalMatrix(camera);
        camera_.setProjection(2.0f * std::atan(std::tan(fov * 0.5f) * a), a, view.zNear, view.zFar);
        reflectionDrawn_ = renderReflection(context, *reflection);
    }
    if (isPipDrawn())
        renderPip(context, *source_.pipTarget(), *source_.pipCamera());
    if (reflectionDrawn_ || pipDrawn_)
        bindSceneTarget(context);

    context.setViewport(vp[0], vp[1], vp[2], vp[3]);
    context.applyViewport();
    // Drawn over a screen: the rectangle starts clear (a clear covers the
    // viewport only).
    if (inRect)
        if (GpuDevice* gpu = context.device().direct())
            gpu->clear(kGpuClearTarget | kGpuClearZBuffer, RectangleClear, 1.0f, 0);
    context.setCamera(camera, projection_);
    list_.draw(context, Fp::DrawOptions{});
    drawLamps(context);
    Matrix_float panel;
    if (dots_ && dotsValid_ && source_.dotPanel(panel))
        drawDotQuad(context, panel, true);
    drawScoreTexts(context, view.matrix);
    drawTrophy(context, screenHeight > 0 ? float(screenWidth) / float(screenHeight) : aspect);
}

void TableRenderer::drawTrophy(RenderContext& context, float screenAspect)
{
    trophyDrawn_ = false;
    Fp::Model* model = source_.trophyModel();
    Fp::PerspectiveCamera* camera = source_.trophyCamera();
    if (!model || !camera)
        return;
    camera->setLocalMatrix(trophyPlacement(source_.trophyMatrix(), source_.orientation()));
    camera->frustum.setAspect(screenAspect);
    context.setCamera(*camera);
    trophyList_.clear();
    trophyList_.addModel(*model);
    trophyList_.draw(context, Fp::DrawOptions{});
    trophyDrawn_ = true;
}

bool TableRenderer::renderReflection(RenderContext& context, RenderTarget& target)
{
    // The mirror image in the playfield plane, clipped just above it so that
    // nothing below the playfield shows in the reflection. A plane that is
    // no plane draws no reflection.
    float plane[4];
    source_.playfieldPlane(plane);
    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    if (!(length > 0.0f) || !std::isfinite(length) || !std::isfinite(plane[3]))
        return false;
    for (float& p : plane)
        p /= length;
    RenderDevice& device = context.device();
    device.setRenderTarget(&target);
    context.setViewport(0, 0, target.width(), target.height());
    context.applyViewport();
    if (GpuDevice* gpu = device.direct())
        gpu->clear(kGpuClearTarget | (target.hasDepth() ? kGpuClearZBuffer : 0u), ReflectionClear, 1.0f, 0);
    mirror_.setMirrored(camera_, plane);
    const float clip[4] = {plane[0], plane[1], plane[2], plane[3] - MirrorClipOffset};
    // The clip plane in the mirror camera's view space (row vectors: the
    // plane times the transposed inverse view, which is the camera's world).
    const Matrix_float& w = mirror_.getWorldMatrix();
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = w.m[i][0] * clip[0] + w.m[i][1] * clip[1] + w.m[i][2] * clip[2] + w.m[i][3] * clip[3];
    mirror_.setClipPlane(c[0], c[1], c[2], c[3]);
    context.setCamera(mirror_);
    mirrorList_.clear();
    source_.addReflections(mirrorList_);
    mirrorList_.draw(context, Fp::DrawOptions{});
    device.setRenderTarget(nullptr);
    return true;
}

void TableRenderer::renderPip(RenderContext& context, RenderTarget& target, Fp::Camera& camera)
{
    RenderDevice& device = context.device();
    device.setRenderTarget(&target);
    context.setViewport(0, 0, target.width(), target.height());
    context.applyViewport();
    if (GpuDevice* gpu = device.direct())
        gpu->clear(kGpuClearTarget | (target.hasDepth() ? kGpuClearZBuffer : 0u), ReflectionClear, 1.0f, 0);
    context.setCamera(camera);
    list_.draw(context, Fp::DrawOptions{});
    device.setRenderTarget(nullptr);
    pipDrawn_ = true;
}

void TableRenderer::bindSceneTarget(RenderContext& context)
{
    if (RenderTarget* scene = source_.sceneTarget())
        context.device().setRenderTarget(scene);
    else
        context.device().restoreBackBuffer();
}

void TableRenderer::drawScoreTexts(RenderContext& context, const Matrix_float& camera)
{
    drawnGlyphs_ = 0;
    const ScoreTexts* texts = source_.scoreTexts();
    if (!texts || texts->count() == 0)
        return;
    // The glyphs face the viewer with the camera's orientation before its
    // roll; they lie along the camera's right axis and rise along its up axis.
    const float right[3] = {camera.m[0][0], camera.m[0][1], camera.m[0][2]};
    const float up[3] = {camera.m[1][0], camera.m[1][1], camera.m[1][2]};
    for (s32 t = 0; t < texts->count(); ++t) {
        const ScoreTexts::Text& text = texts->text(t);
        const float g = ScoreTexts::scale(text.kind, text.age);
        if (!(g > 0.0f))
            continue;
        const float rise = text.age * ScoreTexts::riseSpeed(text.kind);
        float width = 0.0f;
        for (s32 i = 0; i < text.length; ++i) {
            float w = 0.0f;
            const s32 glyph = ScoreTexts::glyphOf(text.chars[i]);
            if (glyph >= 0 && source_.scoreGlyph(glyph, w))
                width += w;
        }
        float x = -width * 0.5f;
        for (s32 i = 0; i < text.length; ++i) {
            float w = 0.0f;
            const s32 glyph = ScoreTexts::glyphOf(text.chars[i]);
            Fp::Transformable* node = glyph >= 0 ? source_.scoreGlyph(glyph, w) : nullptr;
            if (!node)
                continue;
            const float along = (x + w * 0.5f) * g;
            x += w;
            Matrix_float world;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    world.m[r][c] = camera.m[r][c] * g;
            for (int c = 0; c < 3; ++c)
                world.m[3][c] = text.position[c] + up[c] * rise + right[c] * along;
            node->setWorldMatrix(world);
            glyphList_.clear();
            glyphList_.addRenderable(node);
            glyphList_.draw(context, Fp::DrawOptions{});
            ++drawnGlyphs_;
        }
    }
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

void TableRenderer::quad(RenderContext& context, float u, float v)
{
    context.beginQuad();
    context.resetNormal();
    // A strip: top left, bottom left, top right, bottom right.
    context.setTexCoordPixels(0.0f, 0.0f);
    context.vertex(-0.5f, 0.5f);
    context.setTexCoordPixels(0.0f, v);
    context.vertex(-0.5f, -0.5f);
    context.setTexCoordPixels(u, 0.0f);
    context.vertex(0.5f, 0.5f);
    context.setTexCoordPixels(u, v);
    context.vertex(0.5f, -0.5f);
    context.endPrimitive();
}

void TableRenderer::drawHud(RenderContext& context, s32 index, s32 screenWidth, s32 screenHeight)
{
    guiHudDrawn_ = false;
    lastCountdown_ = -1;
    hudViewport_ = index;
    const bool gui = drawGuiHud(context, index, screenWidth, screenHeight);
    drawHudOverlay(context, index, screenWidth, screenHeight);
    if (gui)
        return;
    if (!dots_ || !dotsValid_)
        return;
    s32 vp[4];
    layout(index, screenWidth, screenHeight, vp);
    context.setViewport(vp[0], vp[1], vp[2], vp[3]);
    context.applyViewport();
    const float w = float(vp[2]), h = float(vp[3]);
    // A fifth of the view's width (two pixels a dot at 1280), at most two.
    const float scale = std::clamp(w * 0.2f / float(TableDrawSource::DotWidth), 0.25f, kHudDotScale);
    const float pw = float(TableDrawSource::DotWidth) * scale, ph = float(TableDrawSource::DotHeight) * scale;
    drawPanel(context, w, h, std::floor(w * 0.5f) - pw * 0.5f, h - kHudMargin - ph, pw, ph);
}

bool TableRenderer::drawGuiHud(RenderContext& context, s32 index, s32 screenWidth, s32 screenHeight)
{
    Fp::Model* gui = source_.hudModel();
    Fp::Camera* camera = source_.hudCamera();
    if (!gui || !camera || !device_)
        return false;
    // A GUI model the source gives for the first time gets its device data
    // (one it gave before went with its table).
    if (guiPrepared_ != gui) {
        gui->createDeviceObjects(*device_, false);
        guiPrepared_ = gui;
    }
    s32 size = 0;
    float panel[4] = {};
    if (!source_.layoutHud(index, screenWidth, screenHeight, size, panel))
        return true;
    // The whole canvas: the layout places the nodes of a half itself.
    const s32 cw = index >= 3 ? CanvasWidth : screenWidth, ch = index >= 3 ? CanvasHeight : screenHeight;
    context.setViewport(0, 0, cw, ch);
    context.applyViewport();
    if (GpuDevice* gpu = context.device().direct())
        gpu->clear(kGpuClearZBuffer, 0, 1.0f, 0);
    context.setCamera(*camera);
    // A handful of nodes, all in front of the camera: no culling.
    guiList_.clear();
    guiList_.visibilityTest = 0;
    guiList_.addModel(*gui);
    guiList_.draw(context, Fp::DrawOptions{});
    float r[4] = {};
    lastCountdown_ = source_.hudCountdown(r);
    guiHudDrawn_ = true;
    return true;
}

void TableRenderer::drawHudOverlay(RenderContext& context, s32 index, s32 screenWidth, s32 screenHeight)
{
    Fp::RenderList* list = nullptr;
    Fp::Camera* camera = nullptr;
    if (!device_ || !source_.hudOverlay(list, camera))
        return;
    s32 vp[4];
    layout(index, screenWidth, screenHeight, vp);
    context.setViewport(vp[0], vp[1], vp[2], vp[3]);
    context.applyViewport();
    if (GpuDevice* gpu = context.device().direct())
        gpu->clear(kGpuClearZBuffer, 0, 1.0f, 0);
    context.setCamera(*camera);
    list->draw(context, Fp::DrawOptions{});
}

void TableRenderer::drawPanel(RenderContext& context, float cw, float ch, float x, float y, float w, float h)
{
    context.setCamera(Matrix_float::identity(), ortho(cw, ch));
    Matrix_float world;
    world.m[0][0] = w;
    world.m[1][1] = -h; // the quad's +y is up, the canvas's down
    world.m[3][0] = x + w * 0.5f;
    world.m[3][1] = y + h * 0.5f;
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
