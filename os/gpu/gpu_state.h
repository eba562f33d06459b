// The state every backend keeps the same way: render, sampler and
// texture-stage values with their defaults, transforms, viewport, bindings.
#pragma once
#include "os/gpu/gpu_device.h"
#include <array>

namespace Qd {

struct GpuStateBlock {
    std::array<u32, GpuRs::Count> render{};
    std::array<std::array<u32, GpuSamp::Count>, kGpuSamplers> sampler{};
    std::array<std::array<u32, GpuTss::Count>, kGpuTextureStages> stage{};
    std::array<GpuTexture*, kGpuSamplers> textures{};
    GpuMatrix world, view, projection;
    std::array<GpuMatrix, kGpuTextureStages> texture{};
    GpuViewport viewport;
    GpuRect scissor;
    GpuMaterial material;
    std::array<GpuLight, kGpuLights> lights{};
    std::array<bool, kGpuLights> lightOn{};
    u32 fvf = 0;
    GpuVertexDeclaration* declaration = nullptr;
    GpuVertexShader* vertexShader = nullptr;
    GpuPixelShader* pixelShader = nullptr;
    struct Stream {
        GpuVertexBuffer* buffer = nullptr;
        u32 offset = 0;
        u32 stride = 0;
    };
    std::array<Stream, kGpuStreams> streams{};
    GpuIndexBuffer* indices = nullptr;

    // The state of a fresh or reset device over a back buffer of that size.
    void setDefaults(u32 width, u32 height, bool depth)
    {
        *this = GpuStateBlock{};
        for (u32 s = 0; s < GpuRs::Count; ++s)
            render[s] = gpuDefaultRenderState(s);
        render[GpuRs::ZEnable] = depth ? 1 : 0;
        for (auto& smp : sampler)
            for (u32 t = 0; t < GpuSamp::Count; ++t)
                smp[t] = gpuDefaultSamplerState(t);
        for (u32 i = 0; i < kGpuTextureStages; ++i)
            for (u32 t = 0; t < GpuTss::Count; ++t)
                stage[i][t] = gpuDefaultTextureStageState(i, t);
        viewport = GpuViewport{0, 0, width, height, 0.0f, 1.0f};
        scissor = GpuRect{0, 0, static_cast<s32>(width), static_cast<s32>(height)};
    }
};

} // namespace Qd
