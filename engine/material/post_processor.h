// The glow and composite post-processing chain: the scene is down-sampled,
// thresholded and blurred with a separable 15-tap Gaussian into a glow image,
// then composited with the scene (plus saturation and gamma, or a depth-edge
// outline) into the current target. Every pass is one full-screen quad with a
// built-in pixel shader.
#pragma once
#include "engine/render/display_manager.h"
#include "engine/render/render_target.h"
#include "engine/shaders/shader_program.h"

#include <memory>

namespace Qd {

class ConfigStruct;
class PostProcessor;

class PostProcessPass {
public:
    // Draws one full-screen quad over the context's viewport.
    void draw(RenderContext& context);
    void release();
    bool empty() const { return m_pixel.empty(); }
    ShaderProgram& program() { return m_program; }
    ShaderStage& pixelStage() { return m_pixel; }

private:
    friend class PostProcessor;
    RenderDevice* m_device = nullptr;
    ShaderStage m_pixel;
    ShaderProgram m_program;
};

class PostProcessor : public DisplayPostProcessor {
public:
    static constexpr s32 kMaxPasses = 16;
    static constexpr s32 kMaxTargets = 10;
    static constexpr s32 kMinGlowDownScale = 2;
    static constexpr s32 kMaxGlowDownScale = 128;

    PostProcessor() = default;
    ~PostProcessor() override;
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    // Targets and glow passes; sceneTargetMode 1 makes a full-size scene
    // target of its own in entry 0. A divisor of 1 or less reads the scene
    // directly for the threshold; above 128 it is taken as 128.
    void create(s32 sceneTargetMode, RenderDevice& device, s32 width, s32 height, s32 glowDownScale,
                s32 multisample);
    void setUp(s32 type, RenderDevice& device, s32 width, s32 height, s32 glowDownScale, s32 multisample,
               s32 sceneTargetMode) override;
    void releaseTargets() override;
    void releasePasses();
    void prepareGlow(RenderContext& context, GpuTexture* scene) override;
    void composite(RenderContext& context, GpuTexture* scene, s32 width, s32 height) override;
    void setGlowAmount(float amount) override { glowAmount = amount; }
    // The plain composite of a zero glow is the scene itself.
    bool changesScene() const override
    {
        return m_createdDevice == nullptr || type != 0 || glowAmount != 0.0f || originalAmount != 1.0f ||
               gamma != 1.0f || saturation != 1.0f;
    }
    void setGlowBlurRadius(float radius) override { glowBlurRadius = radius; }
    // Settings from a table's "pe" struct; a change of type or divisor
    // rebuilds when targets exist. The type is clamped to 0..3 and the
    // divisor to 1..128 (1 and below: no down-sampling).
    void readSettings(const ConfigStruct& settings);
    void writeSettings(ConfigStruct& settings) const;

    // The 15-tap weights for a radius, w0..w7.
    static void gaussianWeights(float radius, float w[8]);

    s32 passCount() const { return m_passCount; }
    s32 targetCount() const { return m_targetCount; }
    RenderTarget* target(s32 i) const { return i >= 0 && i < m_targetCount ? m_targets[i].get() : nullptr; }
    PostProcessPass& pass(s32 i) { return m_passes[i]; }
    // The pass composite() last drew (4 or 5), -1 before.
    s32 lastComposite() const { return m_lastComposite; }
    s32 thresholdSource() const { return m_thresholdSource; }
    s32 chainStart() const { return m_chainStart; }
    s32 glowDownScale() const { return m_glowDownScale; }
    RenderDevice* createdDevice() const { return m_createdDevice; }

    s32 type = 0;
    float glowThreshold = 0.25f;
    float glowBlurRadius = 1.0f;
    float originalAmount = 1.0f;
    float glowAmount = 1.0f;
    float gamma = 1.0f;
    float saturation = 1.0f;
    float brightness = 0.0f;
    float contrast = 1.0f;
    float tintRed = 1.0f, tintGreen = 1.0f, tintBlue = 1.0f;
    float zThreshold = 0.0001f;
    float depthNear = 0.0f, depthFar = 0.0f;

private:
    PostProcessPass* addPass(const char* file);
    void addEmptyPass();
    RenderTarget* appendTarget(s32 w, s32 h, bool scene, s32 multisample);
    void makeCurrent(RenderContext& context, RenderTarget* t, s32 w, s32 h);

    RenderDevice* m_device = nullptr;
    ShaderStage m_vertex;
    PostProcessPass m_passes[kMaxPasses];
    s32 m_passCount = 0;
    s32 m_width = 0, m_height = 0;
    s32 m_glowDownScale = 4;
    RenderDevice* m_createdDevice = nullptr;
    std::unique_ptr<RenderTarget> m_targets[kMaxTargets];
    s32 m_targetCount = 0;
    s32 m_thresholdSource = 0;
    s32 m_blurSourceA = 2, m_blurSourceB = 3, m_glowResult = 3;
    s32 m_chainStart = 0;
    s32 m_chainCount = 0;
    s32 m_lastComposite = -1;
};

} // namespace Qd
