// The recording device for tests: resources in memory, every device call
// written to a log, capabilities and adapter answers set by the test, fault
// injection for creates, resets and device loss, and a memory back buffer
// that clears and flat-shaded pre-transformed triangles draw into, so that a
// test can read pixels back.
#pragma once
#include "os/gpu/gpu_device.h"
#include <array>
#include <string>

namespace Qd {

struct GpuRecordingConfig {
    GpuCaps caps;
    GpuAdapterIdentifier identifier;
    GpuDisplayMode desktop{1280, 720, 60, GpuFormat::X8R8G8B8};
    // Modes offered per format (X8R8G8B8 and A8R8G8B8 lists).
    std::vector<GpuDisplayMode> modesX8;
    std::vector<GpuDisplayMode> modesA8;
    // Quality levels per sample count 0..16 (0 = not offered), the same for
    // every format unless depthQuality is set for depth formats.
    std::array<u32, 17> colourQuality{};
    std::array<u32, 17> depthQuality{};
    bool failIdentifier = false;
    bool failHardwareDevice = false;
    bool failSoftwareDevice = false;
};

class GpuRecordingDevice;

class GpuRecordingSystem : public GpuSystem {
public:
    explicit GpuRecordingSystem(GpuRecordingConfig config = {}) : m_config(std::move(config)) {}
    GpuRecordingConfig& config() { return m_config; }
    // The last device created (owned by its caller), null before one.
    GpuRecordingDevice* lastDevice() const { return m_last; }

    GpuResult adapterIdentifier(u32 adapter, GpuAdapterIdentifier& out) override;
    GpuResult desktopMode(u32 adapter, GpuDisplayMode& out) override;
    u32 adapterModeCount(u32 adapter, GpuFormat format) override;
    GpuResult enumAdapterMode(u32 adapter, GpuFormat format, u32 index, GpuDisplayMode& out) override;
    GpuResult checkMultiSample(u32 adapter, GpuFormat format, bool windowed, u32 samples, u32& quality) override;
    GpuResult createDevice(u32 adapter, bool hardwareVertexProcessing, const GpuPresentParameters& params,
                           std::unique_ptr<GpuDevice>& out) override;

private:
    const std::vector<GpuDisplayMode>* modes(GpuFormat f) const;
    GpuRecordingConfig m_config;
    GpuRecordingDevice* m_last = nullptr;
};

class GpuRecordingDevice : public GpuDevice {
public:
    GpuRecordingDevice(const GpuCaps& caps, const GpuPresentParameters& params);
    ~GpuRecordingDevice() override;

    // The call log: one line per call, "name arg arg ...".
    const std::vector<std::string>& log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // Lines of the log that start with the text.
    size_t count(const std::string& prefix) const;

    // Loss: the device reports lost; resettable says whether a reset may
    // succeed now (DeviceNotReset) or must wait for allowReset (DeviceLost).
    void injectLoss(bool resettable);
    void allowReset() { m_resettable = true; }
    bool lost() const { return m_lost; }
    // The next n resets fail; the next n creates of resources fail.
    void failResets(int n) { m_failResets = n; }
    void failCreates(int n) { m_failCreates = n; }
    // Quality levels per sample count that explicit multisampled surfaces may use.
    void setQualityLevels(const std::array<u32, 17>& colour, const std::array<u32, 17>& depth)
    {
        m_colourQuality = colour;
        m_depthQuality = depth;
    }
    // Default-pool resources alive (a reset fails while any exist).
    int liveDefaultResources() const { return *m_liveDefault; }
    // The four floats last written to a vertex or pixel constant register
    // (zero until written; kept across resets like the other values); null
    // past the register file.
    const float* shaderConstant(bool vertex, u32 reg) const;
    // The fixed-function state as set.
    u32 textureStageState(u32 stage, u32 type) const;
    const GpuMaterial& material() const;
    const GpuLight& light(u32 index) const;
    bool lightEnabled(u32 index) const;

    const GpuCaps& caps() const override { return m_caps; }
    const GpuPresentParameters& presentParameters() const override { return m_params; }
    GpuResult testCooperativeLevel() override;
    GpuResult reset(const GpuPresentParameters& params) override;
    GpuResult present() override;
    GpuResult beginScene() override;
    GpuResult endScene() override;
    GpuResult clear(u32 flags, u32 argb, float z, u32 stencil) override;

    GpuResult createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                            std::unique_ptr<GpuTexture>& out) override;
    GpuResult createCubeTexture(u32 edge, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                std::unique_ptr<GpuTexture>& out) override;
    GpuResult createVertexBuffer(u32 bytes, u32 usage, u32 fvf, GpuPool pool,
                                 std::unique_ptr<GpuVertexBuffer>& out) override;
    GpuResult createIndexBuffer(u32 bytes, u32 usage, GpuFormat format, GpuPool pool,
                                std::unique_ptr<GpuIndexBuffer>& out) override;
    GpuResult createVertexDeclaration(const GpuVertexElement* elements,
                                      std::unique_ptr<GpuVertexDeclaration>& out) override;
    GpuResult createVertexShader(const u8* code, size_t length, std::unique_ptr<GpuVertexShader>& out) override;
    GpuResult createPixelShader(const u8* code, size_t length, std::unique_ptr<GpuPixelShader>& out) override;

    GpuSurface* backBufferSurface(u32 index) override;
    GpuSurface* depthStencilSurface() override;
    GpuResult setRenderTarget(u32 index, GpuSurface* surface) override;
    GpuResult setDepthStencilSurface(GpuSurface* surface) override;
    GpuResult createRenderTargetSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32 quality,
                                        bool lockable, std::unique_ptr<GpuSurface>& out) override;
    GpuResult createDepthStencilSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32 quality,
                                        bool discard, std::unique_ptr<GpuSurface>& out) override;
    GpuResult stretchRect(GpuSurface* source, GpuSurface* dest, bool linear) override;
    GpuResult readBack(GpuSurface* surface, GpuImage& out) override;

    GpuResult setRenderState(u32 state, u32 value) override;
    u32 renderState(u32 state) const override;
    GpuResult setSamplerState(u32 sampler, u32 type, u32 value) override;
    u32 samplerState(u32 sampler, u32 type) const override;
    GpuResult setTextureStageState(u32 stage, u32 type, u32 value) override;
    GpuResult setTexture(u32 stage, GpuTexture* texture) override;
    GpuResult setViewport(const GpuViewport& viewport) override;
    GpuViewport viewport() const override;
    GpuResult setScissorRect(const GpuRect& rect) override;

    GpuResult setTransform(GpuTransform which, const GpuMatrix& m) override;
    GpuResult setLight(u32 index, const GpuLight& light) override;
    GpuResult lightEnable(u32 index, bool enable) override;
    GpuResult setMaterial(const GpuMaterial& material) override;
    GpuResult setFvf(u32 fvf) override;

    GpuResult setVertexShader(GpuVertexShader* shader) override;
    GpuResult setPixelShader(GpuPixelShader* shader) override;
    GpuResult setVertexShaderConstants(u32 start, const float* data, u32 registers) override;
    GpuResult setPixelShaderConstants(u32 start, const float* data, u32 registers) override;

    GpuResult setVertexDeclaration(GpuVertexDeclaration* declaration) override;
    GpuResult setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 offset, u32 stride) override;
    GpuResult setIndices(GpuIndexBuffer* buffer) override;
    GpuResult drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitives) override;
    GpuResult drawIndexedPrimitive(GpuPrimitive type, s32 baseVertex, u32 minIndex, u32 vertices, u32 startIndex,
                                   u32 primitives) override;
    GpuResult drawPrimitiveUp(GpuPrimitive type, u32 primitives, const void* vertices, u32 stride) override;

    struct State;
    class MemorySurface;

private:
    GpuResult createSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32 quality,
                            std::unique_ptr<GpuSurface>& out);
    void record(std::string line);
    bool consumeCreateFault();
    void makeBackBuffer();
    void fillTriangles(GpuPrimitive type, u32 primitives, const u8* vertices, u32 stride);

    GpuCaps m_caps;
    GpuPresentParameters m_params;
    std::unique_ptr<State> m_state;
    std::unique_ptr<MemorySurface> m_backBuffer;
    std::unique_ptr<MemorySurface> m_depth;
    GpuSurface* m_target = nullptr;
    std::shared_ptr<int> m_liveDefault = std::make_shared<int>(0);
    std::vector<std::string> m_log;
    bool m_lost = false;
    bool m_resettable = false;
    bool m_inScene = false;
    std::array<u32, 17> m_colourQuality{};
    std::array<u32, 17> m_depthQuality{};
    int m_failResets = 0;
    int m_failCreates = 0;
};

} // namespace Qd
