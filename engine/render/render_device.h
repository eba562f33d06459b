// The render device: the window's graphics device with its present
// parameters, the render-state and sampler-state caches that keep redundant
// sets off the device, the shared vertex and pixel shader caches, the shared
// quad index buffer, and the release / reset / restore sequence of device
// loss and resizing. When no device could be created, valid() is false and
// every operation does nothing (nothing calls through a missing device).
#pragma once
#include "engine/core/types.h"
#include "engine/render/surface_slots.h"
#include "engine/render/texture_cache.h"
#include "os/gpu/gpu_device.h"
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace Qd {

class Display;
class RenderTarget;

struct RenderDeviceSettings {
    u32 presentationInterval = 1;
    u8 fullscreen = 0;
};

// The engine's multisample kinds offered by the adapter (0, 2..16, 17..20).
struct MultisampleList {
    std::array<s32, 64> kinds{};
    s32 count = 0;
};

class RenderDevice {
public:
    static constexpr u32 kNotCached = 0xFFFFFFFFu;
    static constexpr u32 kQuadCount = 16384;
    static constexpr u32 kQuadIndexBytes = 0x30000;

    // The texture cache defaults to the program's one.
    RenderDevice(GpuSystem& system, Display& display, const RenderDeviceSettings& settings,
                 TextureCache* textures = nullptr);
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    bool valid() const { return m_device != nullptr; }
    GpuDevice* direct() const { return m_device.get(); }
    Display& display() const { return m_display; }
    const GpuPresentParameters& presentParameters() const { return m_params; }
    const GpuAdapterIdentifier& adapterIdentifier() const { return m_identifier; }
    const GpuCaps& caps() const { return m_caps; }
    GpuIndexBuffer* quadIndexBuffer() const { return m_quadIndexBuffer.get(); }
    s32 rotation = 0;

    void releaseDeviceObjects();
    // False when a device object could not be made (the device then holds none).
    bool createDeviceObjects();
    bool reset(const GpuPresentParameters& params);
    bool resize(u32 width, u32 height, bool fullscreen);
    // False when the device is lost.
    bool present();

    void setRenderState(u32 state, u32 value);
    void setSamplerState(u32 sampler, u32 type, u32 value);
    void invalidateStateCaches();
    u32 cachedRenderState(u32 state) const { return state < GpuRs::Count ? m_renderStates[state] : kNotCached; }

    // Shared shaders by byte code: equal code gives the same object, counted.
    GpuVertexShader* getVertexShader(const u8* code, size_t length);
    void releaseVertexShader(GpuVertexShader* shader);
    GpuPixelShader* getPixelShader(const u8* code, size_t length);
    void releasePixelShader(GpuPixelShader* shader);
    size_t vertexShaderRecords() const { return m_vertexShaders.size(); }
    size_t pixelShaderRecords() const { return m_pixelShaders.size(); }

    // The per-device texture table: one entry per texture-cache slot.
    struct DeviceTexture {
        s32 state = 0; // 0 empty, 1 on the device
        std::unique_ptr<GpuTexture> texture;
    };
    TextureCache& textureCache() const { return m_textures; }
    // The table grown to the cache's slot count.
    void growTextureTable();
    // The entry of a slot (>= 0), the table grown first.
    DeviceTexture& textureEntry(s32 slot);
    GpuTexture* deviceTexture(s32 slot) const;
    void releaseTexture(s32 slot);
    size_t textureTableSize() const { return m_textureTable.size(); }

    // This device's record per renderable-surface slot; extended to the
    // program-wide slot count before a surface makes its objects.
    SurfaceTable& surfaceTable() { return m_surfaceTable; }
    // The program's render devices, the newest first.
    static const std::vector<RenderDevice*>& all();

    void unbindAll();
    bool hasDepthBuffer() const;
    RenderTarget* currentTarget() const { return m_currentTarget; }
    // Makes a target current (resolving the one it replaces).
    void setRenderTarget(RenderTarget* target);
    void restoreBackBuffer();
    // Deletes a target, resolving it first when it is current.
    void deleteRenderTarget(std::unique_ptr<RenderTarget>& target);
    // Back-buffer colour surface 0 into memory (A8R8G8B8, top row first).
    bool readBackBuffer(GpuImage& out);

    void listDisplayModes(std::vector<std::pair<u32, u32>>& list);
    void listMultisampleTypes(MultisampleList& list);

private:
    template <class Shader>
    struct ShaderRecord {
        s32 useCount = 0;
        std::vector<u8> code;
        std::unique_ptr<Shader> shader;
    };
    template <class Shader, class Create>
    Shader* getShader(std::vector<ShaderRecord<Shader>>& cache, const u8* code, size_t length, Create create);
    template <class Shader>
    void releaseShader(std::vector<ShaderRecord<Shader>>& cache, Shader* shader);

    bool createBuiltinTextures();
    void resolveCurrentTarget();

    GpuSystem& m_system;
    Display& m_display;
    TextureCache& m_textures;
    std::vector<DeviceTexture> m_textureTable;
    SurfaceTable m_surfaceTable;
    RenderTarget* m_currentTarget = nullptr;
    GpuPresentParameters m_params;
    GpuAdapterIdentifier m_identifier;
    GpuCaps m_caps;
    std::unique_ptr<GpuDevice> m_device;
    std::array<GpuSurface*, kGpuRenderTargets> m_backBufferColour{};
    GpuSurface* m_backBufferDepth = nullptr;
    bool m_backBufferHasDepth = true;
    std::unique_ptr<GpuIndexBuffer> m_quadIndexBuffer;
    std::array<u32, GpuRs::Count> m_renderStates{};
    std::array<u32, kGpuSamplers * GpuSamp::Count> m_samplerStates{};
    std::vector<ShaderRecord<GpuVertexShader>> m_vertexShaders;
    std::vector<ShaderRecord<GpuPixelShader>> m_pixelShaders;
};

} // namespace Qd
