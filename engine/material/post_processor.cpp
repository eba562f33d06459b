/*
 * Builds render targets and full-screen passes in a fixed order, then runs them in two calls:
 * prepareGlow turns the scene into a blurred glow image and composite mixes that with the scene.
 * setUp has to come first, since both calls return at once without a created device or enough
 * passes. Passes 0 to 3 are copy, threshold, horizontal blur and vertical blur, and 4 and 5 are
 * the composites, so creation order is also the indexing used when drawing. A settings change of
 * type or divisor tears existing targets and passes down and builds them again.
 */
#include "engine/material/post_processor.h"

#include "engine/io/config.h"
#include "engine/material/builtin_shaders.h"
#include "engine/material/material_log.h"
#include "engine/render/render_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Qd {
namespace {

[[noreturn]] void fatal(const std::string& what)
{
    std::fprintf(stderr, "post-processing: %s\n", what.c_str());
    std::abort();
}

// Returns true or not at all, as a missing source and a failed compile both end in fatal; callers
// can ignore the result.
bool compile(ShaderStage& stage, RenderDevice& device, const char* file, bool vertex)
{
    const std::string_view text = qdBuiltinShader(file);
    if (text.empty())
        fatal(std::string("no built-in shader ") + file);
    std::string messages;
    const bool ok = vertex ? stage.createVertexShader(device, text.data(), text.size(), &messages)
                           : stage.createPixelShader(device, text.data(), text.size(), &messages);
    // The sources are the program's own: a failure is a broken build.
    if (!ok)
        fatal(std::string(file) + " does not compile: " + messages);
    return ok;
}

// Packs eight sample distances, two per constant: delta0 holds s and 2s, delta3 holds 7s and 8s.
// The vertical pass puts them in y and w, the horizontal one in x and z, so one shader serves both
// directions.
void setBlurOffsets(ShaderProgram& p, float s, bool vertical)
{
    const char* names[4] = {"delta0", "delta1", "delta2", "delta3"};
    for (int i = 0; i < 4; ++i) {
        const float a = float(2 * i + 1) * s, b = float(2 * i + 2) * s;
        if (vertical)
            p.setFloat4(names[i], 0, a, 0, b);
        else
            p.setFloat4(names[i], a, 0, b, 0);
    }
}

void setWeights(ShaderProgram& p, float radius)
{
    float w[8];
    PostProcessor::gaussianWeights(radius, w);
    p.setFloat4("weights0", w[0], w[1], w[2], w[3]);
    p.setFloat4("weights1", w[4], w[5], w[6], w[7]);
}

// Has to match the layout draw selects with setFvf: a position, then one pair of texture
// coordinates.
struct Vertex {
    float x, y, z, u, v;
};

} // namespace

// The caller sets target, viewport, textures and constants first. The states below are set on each
// draw, so values left by earlier drawing do not affect the quad.
void PostProcessPass::draw(RenderContext& context)
{
    RenderDevice& d = *m_device;
    m_program.bind();
    d.setRenderState(GpuRs::ZEnable, 0);
    d.setRenderState(GpuRs::AlphaTestEnable, 0);
    d.setRenderState(GpuRs::CullMode, GpuCull::None);
    d.setRenderState(GpuRs::AlphaBlendEnable, 0);
    d.setRenderState(GpuRs::FillMode, GpuFill::Solid);
    const float w = float(context.viewport().width), h = float(context.viewport().height);
    // Shifts the texture coordinates by half a viewport pixel: a width of 320 gives 0.5 / 320 =
    // 0.0015625. A zero size gives no shift instead of a division by zero.
    const float du = w > 0 ? 0.5f / w : 0.0f, dv = h > 0 ? 0.5f / h : 0.0f;
    const Vertex quad[4] = {{-1, -1, 0, du, 1 + dv}, {1, -1, 0, 1 + du, 1 + dv}, {-1, 1, 0, du, dv}, {1, 1, 0, 1 + du, dv}};
    if (GpuDevice* g = d.direct()) {
        g->setFvf(kGpuFvfXyz | kGpuFvfTex1);
        g->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
    }
    if (m_program.vertexStage())
        m_program.vertexStage()->unbind();
    m_pixel.unbind();
}

// The program is reset too, because it was given pointers to the pixel stage and the shared vertex
// stage.
void PostProcessPass::release()
{
    m_pixel.release();
    m_program = ShaderProgram();
    m_device = nullptr;
}

PostProcessor::~PostProcessor()
{
    releaseTargets();
    releasePasses();
}

// The sum counts each off-centre weight twice, once per side, so w0 + 2(w1 + ... + w7) is 1 and
// the blur keeps the overall brightness. Radius 1 gives a sum of about 2.507, hence w0 of about
// 0.399 and w1 of about 0.242. A radius of 0 or less gives w0 = 1 and zeros, which blurs nothing.
void PostProcessor::gaussianWeights(float r, float w[8])
{
    float c[8];
    c[0] = 1.0f;
    float sum = 1.0f;
    for (int k = 1; k < 8; ++k) {
        c[k] = r > 0 ? std::exp(-float(k * k) / (2.0f * r * r)) : 0.0f;
        sum += 2.0f * c[k];
    }
    const float n = 1.0f / sum;
    for (int k = 0; k < 8; ++k)
        w[k] = c[k] * n;
}

// The array owns the target; the returned pointer is borrowed. Sizes are raised to at least 1, so
// 100 / 128 = 0 still makes a one-pixel target.
RenderTarget* PostProcessor::appendTarget(s32 w, s32 h, bool scene, s32 multisample)
{
    if (m_targetCount >= kMaxTargets)
        fatal("more post-processing targets than the array holds");
    RenderTargetDesc d;
    d.width = std::max(1, w);
    d.height = std::max(1, h);
    d.colourFormat = kPixelFormatB8G8R8A8;
    if (scene) {
        d.depthFormat = kPixelFormatDepth24X8;
        d.multisampleKind = multisample;
    }
    m_targets[m_targetCount] = qdCreateRenderTarget(*m_device, d);
    return m_targets[m_targetCount++].get();
}

PostProcessPass* PostProcessor::addPass(const char* file)
{
    if (m_passCount >= kMaxPasses)
        fatal("more post-processing passes than the array holds");
    PostProcessPass& p = m_passes[m_passCount++];
    p.m_device = m_device;
    compile(p.m_pixel, *m_device, file, false);
    p.m_program.setStages(&m_vertex, &p.m_pixel);
    return &p;
}

// Fills index 5 for types 2 and 3, keeping the count at the six composite requires; composite does
// not pick it for those types.
void PostProcessor::addEmptyPass()
{
    if (m_passCount >= kMaxPasses)
        fatal("more post-processing passes than the array holds");
    m_passes[m_passCount++].release();
}

// Expects no targets or passes to exist yet, as prepareGlow uses passes 0 to 3 and target 2 by
// fixed index.
void PostProcessor::create(s32 sceneTargetMode, RenderDevice& device, s32 width, s32 height, s32 divisor,
                           s32 multisample)
{
    const s32 D = std::clamp(divisor, 1, kMaxGlowDownScale);
    m_device = &device;
    m_width = width;
    m_height = height;
    m_glowDownScale = D;
    m_createdDevice = &device;
    // Entry 0 may be null and entry 1 is null, but both are counted, so the glow pair lands at 2
    // and 3 in either mode.
    if (sceneTargetMode == 1)
        appendTarget(width, height, true, multisample);
    else
        m_targets[m_targetCount++].reset();
    m_targets[m_targetCount++].reset();
    compile(m_vertex, device, "fullscreen_vs.hlsl", true);
    // Two targets serve three steps: threshold writes B, the horizontal blur goes from B to A, the
    // vertical one from A back to B, so no pass samples the target it draws to. Source index 0
    // stands for the scene itself.
    m_thresholdSource = D > 1 ? m_targetCount : 0;
    m_blurSourceA = m_targetCount;
    m_blurSourceB = m_glowResult = m_targetCount + 1;
    appendTarget(width / D, height / D, false, 0);
    appendTarget(width / D, height / D, false, 0);
    PostProcessPass* copy = addPass("copy_ps.hlsl");
    copy->pixelStage().setLinearFiltering("TextureSampler");
    copy->pixelStage().setClampAddressing("TextureSampler");
    m_chainStart = m_targetCount;
    m_chainCount = 0;
    // Holds the sizes between full and glow size: divisor 8 gives 1/2 and 1/4. Divisor 128 gives
    // six, which with the four entries before them fills kMaxTargets exactly.
    for (s32 t = 2; t < D; t *= 2) {
        appendTarget(width / t, height / t, false, 0);
        ++m_chainCount;
    }
    PostProcessPass* threshold = addPass("threshold_ps.hlsl");
    threshold->pixelStage().setClampAddressing("TextureSampler");
    PostProcessPass* h = addPass("blur15_ps.hlsl");
    PostProcessPass* v = addPass("blur15_ps.hlsl");
    // One step is one glow texel: width 1280 and divisor 4 give 4 / 1280 = 1 / 320.
    setBlurOffsets(h->program(), width > 0 ? float(D) / float(width) : 0.0f, false);
    setBlurOffsets(v->program(), height > 0 ? float(D) / float(height) : 0.0f, true);
    h->pixelStage().setClampAddressing("TextureSampler");
    v->pixelStage().setClampAddressing("TextureSampler");
    // The blur inputs stay the same, so they are set once; copy and threshold get theirs in
    // prepareGlow, where the source can differ per call.
    h->program().setDeviceTexture("TextureSampler", m_targets[m_blurSourceB]->colourTexture());
    v->program().setDeviceTexture("TextureSampler", m_targets[m_blurSourceA]->colourTexture());
}

void PostProcessor::setUp(s32 t, RenderDevice& device, s32 width, s32 height, s32 divisor, s32 multisample,
                          s32 sceneTargetMode)
{
    type = std::clamp(t, 0, 3);
    create(sceneTargetMode, device, width, height, divisor, multisample);
    // These passes land at indices 4 and 5, where composite expects them.
    if (type <= 1) {
        addPass("composite_colour_ps.hlsl");
        addPass("composite_plain_ps.hlsl");
    } else {
        addPass("outline_composite_ps.hlsl");
        addEmptyPass();
    }
}

void PostProcessor::releasePasses()
{
    for (s32 i = 0; i < m_passCount; ++i)
        m_passes[i].release();
    m_passCount = 0;
    m_vertex.release();
}

// Passes go first, since their programs refer to textures of these targets. Clearing
// m_createdDevice makes prepareGlow and composite do nothing until the next setUp.
void PostProcessor::releaseTargets()
{
    releasePasses();
    for (s32 i = 0; i < m_targetCount; ++i)
        if (m_targets[i] && m_device)
            m_device->deleteRenderTarget(m_targets[i]);
    m_targetCount = 0;
    m_createdDevice = nullptr;
}

void PostProcessor::makeCurrent(RenderContext& context, RenderTarget* t, s32 w, s32 h)
{
    m_device->setRenderTarget(t);
    context.setViewport(0, 0, w, h);
}

// A null scene falls back to target 0. The viewport is restored at the end but the render target
// is not: the glow result stays current, so the caller selects another target before composite
// samples it.
void PostProcessor::prepareGlow(RenderContext& context, GpuTexture* scene)
{
    if (m_createdDevice == nullptr || m_passCount < 4)
        return;
    const GpuViewport saved = context.viewport();
    GpuTexture* source = scene ? scene : (m_targets[0] ? m_targets[0]->colourTexture() : nullptr);
    const s32 D = m_glowDownScale;
    PostProcessPass& copy = m_passes[0];
    RenderTarget* glowSize = m_targets[2].get();
    // Each copy reads the previous one: with divisor 8 the scene goes to 1/2, 1/4 and then 1/8 in
    // target 2. Divisor 1 needs no copy.
    if (D > 2) {
        GpuTexture* from = source;
        for (s32 k = 0; k < m_chainCount; ++k) {
            RenderTarget* t = m_targets[m_chainStart + k].get();
            makeCurrent(context, t, t->width(), t->height());
            copy.program().setDeviceTexture("TextureSampler", from);
            copy.draw(context);
            from = t->colourTexture();
        }
        makeCurrent(context, glowSize, glowSize->width(), glowSize->height());
        copy.program().setDeviceTexture("TextureSampler", from);
        copy.draw(context);
    } else if (D == 2) {
        makeCurrent(context, glowSize, glowSize->width(), glowSize->height());
        copy.program().setDeviceTexture("TextureSampler", source);
        copy.draw(context);
    }
    PostProcessPass& threshold = m_passes[1];
    GpuTexture* input = m_thresholdSource != 0 ? m_targets[m_thresholdSource]->colourTexture() : source;
    const s32 iw = m_thresholdSource != 0 ? m_targets[m_thresholdSource]->width() : m_width;
    const s32 ih = m_thresholdSource != 0 ? m_targets[m_thresholdSource]->height() : m_height;
    threshold.program().setDeviceTexture("TextureSampler", input);
    makeCurrent(context, m_targets[m_blurSourceB].get(), iw, ih);
    // Type 1 halves the threshold (0.25 becomes 0.125) and composite doubles both amounts for it,
    // so the two adjustments belong together.
    threshold.program().setFloat("threshold", type == 1 ? glowThreshold * 0.5f : glowThreshold);
    threshold.draw(context);
    RenderTarget* a = m_targets[m_blurSourceA].get();
    makeCurrent(context, a, a->width(), a->height());
    setWeights(m_passes[2].program(), glowBlurRadius);
    m_passes[2].draw(context);
    RenderTarget* g = m_targets[m_glowResult].get();
    makeCurrent(context, g, g->width(), g->height());
    setWeights(m_passes[3].program(), glowBlurRadius);
    m_passes[3].draw(context);
    context.setViewport(s32(saved.x), s32(saved.y), s32(saved.width), s32(saved.height));
}

void PostProcessor::composite(RenderContext& context, GpuTexture* scene, s32 width, s32 height)
{
    if (m_createdDevice == nullptr || m_passCount < 6)
        return;
    context.setViewport(0, 0, width, height);
    s32 chosen = 4;
    const float invGamma = gamma != 0.0f ? 1.0f / gamma : 1.0f;
    if (type == 0) {
        // At exactly these neutral values the plain pass needs nothing but the glow amount; any
        // other value selects the colour pass.
        if (originalAmount == 1.0f && gamma == 1.0f && saturation == 1.0f) {
            chosen = 5;
            m_passes[5].program().setFloat("parameter", glowAmount);
        } else {
            m_passes[4].program().setFloat4("parameters", glowAmount, originalAmount, invGamma, saturation);
        }
    } else if (type == 1) {
        m_passes[4].program().setFloat4("parameters", 2 * glowAmount, 2 * originalAmount, invGamma, saturation);
    } else {
        ShaderProgram& p = m_passes[4].program();
        // Near 1 and far 101 give a range of -100, so -1.01 and -0.01 are sent. Equal depths, such
        // as the default zeros, send 0 instead of dividing by zero.
        const float range = depthNear - depthFar;
        p.setFloat4("parameters0", glowAmount, originalAmount, invGamma, saturation);
        p.setFloat3("parameters1", range != 0 ? depthFar / range : 0.0f, range != 0 ? depthNear / range : 0.0f,
                    zThreshold);
        p.setFloat4("parameters2", contrast * tintRed, contrast * tintGreen, contrast * tintBlue, brightness);
        p.setFloat4("parameters3", width > 0 ? 1.0f / float(width) : 0.0f, 0, 0, height > 0 ? 1.0f / float(height) : 0.0f);
    }
    PostProcessPass& pass = m_passes[chosen];
    GpuTexture* orig = scene ? scene : (m_targets[0] ? m_targets[0]->colourTexture() : nullptr);
    pass.program().setDeviceTexture("OrigTextureSampler", orig);
    pass.program().setDeviceTexture("GlowTextureSampler", m_targets[m_glowResult]->colourTexture());
    // The glow image is stretched when the divisor is above 1, hence the linear filter; clamping
    // stops edge samples from wrapping to the opposite side.
    pass.program().setLinearFiltering("GlowTextureSampler");
    pass.program().setClampAddressing("GlowTextureSampler");
    pass.program().setClampAddressing("OrigTextureSampler");
    pass.draw(context);
    m_lastComposite = chosen;
}

void PostProcessor::readSettings(const ConfigStruct& s)
{
    const struct {
        const char* key;
        float* value;
    } floats[] = {{"originalAmount", &originalAmount}, {"gamma", &gamma},           {"brightness", &brightness},
                  {"contrast", &contrast},             {"tintRed", &tintRed},       {"tintGreen", &tintGreen},
                  {"tintBlue", &tintBlue},             {"saturation", &saturation}, {"glowBlurRadius", &glowBlurRadius},
                  {"glowThreshold", &glowThreshold},   {"glowAmount", &glowAmount}, {"zThreshold", &zThreshold}};
    // Each lookup starts from the current value, and a NaN or infinite result is dropped, leaving
    // the setting as it was.
    for (const auto& f : floats) {
        float v = *f.value;
        s.getFloat(PureString(f.key, s32(std::strlen(f.key))), v);
        if (std::isfinite(v))
            *f.value = v;
    }
    s32 newType = type, newScale = m_glowDownScale;
    s.getInt(PureString("type", 4), newType);
    s.getInt(PureString("glowDownScale", 13), newScale);
    // Table data: the type selects one of four composites and the divisor
    // sizes a fixed array of targets.
    newType = std::clamp(newType, 0, 3);
    newScale = std::clamp(newScale, 1, kMaxGlowDownScale);
    if (m_createdDevice != nullptr && (newType != type || newScale != m_glowDownScale)) {
        // These values are copied out first because releaseTargets clears the device pointer and
        // target 0 they are read from.
        const bool hadScene = m_targets[0] != nullptr;
        const s32 multisample = hadScene ? m_targets[0]->multisampleKind() : 0;
        RenderDevice& device = *m_createdDevice;
        const s32 w = m_width, h = m_height;
        releaseTargets();
        setUp(newType, device, w, h, newScale, multisample, hadScene ? 1 : 0);
    }
    type = newType;
    m_glowDownScale = newScale;
}

// Uses the same keys as readSettings, so the two have to change together; depthNear and depthFar
// are in neither.
void PostProcessor::writeSettings(ConfigStruct& s) const
{
    auto f = [&](const char* key, float v) { s.setFloat(PureString(key, s32(std::strlen(key))), v); };
    s.setInt(PureString("type", 4), type);
    f("originalAmount", originalAmount);
    f("gamma", gamma);
    f("brightness", brightness);
    f("contrast", contrast);
    f("tintRed", tintRed);
    f("tintGreen", tintGreen);
    f("tintBlue", tintBlue);
    f("saturation", saturation);
    s.setInt(PureString("glowDownScale", 13), m_glowDownScale);
    f("glowBlurRadius", glowBlurRadius);
    f("glowThreshold", glowThreshold);
    f("glowAmount", glowAmount);
    f("zThreshold", zThreshold);
}

} // namespace Qd
