// links: kv_shaders
// Compile time per shader through the program compile path: cold (the cache
// emptied before every compile, so HLSL goes through the front end, the
// SPIR-V translation and the register layout) and from the cache (the same
// request again: a lookup and the copies of the stored outcome).
#include "bench/checked_run.h"
#include "engine/shaders/shader_compile.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace Qd;

const char* const kVertex = R"(float4x4 WorldViewProjection;
float4 Tint;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; float4 colour : COLOR0; };
VsOut main(float3 p : POSITION, float2 uv : TEXCOORD0, float4 c : COLOR0)
{
    VsOut o;
    o.position = mul(float4(p, 1.0), WorldViewProjection);
    o.uv = uv;
    o.colour = c * Tint;
    return o;
}
)";

// The glow chain's 15-tap blur.
const char* const kBlur = R"(sampler2D TextureSampler;
float4 delta0; float4 delta1; float4 delta2; float4 delta3;
float4 weights0; float4 weights1;
float4 pair(float2 uv, float2 d) { return tex2D(TextureSampler, uv + d) + tex2D(TextureSampler, uv - d); }
float4 main(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(TextureSampler, uv) * weights0.x;
    c += pair(uv, delta0.xy) * weights0.y; c += pair(uv, delta0.zw) * weights0.z;
    c += pair(uv, delta1.xy) * weights0.w; c += pair(uv, delta1.zw) * weights1.x;
    c += pair(uv, delta2.xy) * weights1.y; c += pair(uv, delta2.zw) * weights1.z;
    c += pair(uv, delta3.xy) * weights1.w;
    return c;
}
)";

PureString view(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }

void compile(benchmark::State& state, const char* source, const char* profile, bool cold)
{
    std::vector<u8> code;
    std::vector<ShaderConstantInfo> parameters;
    String messages;
    const std::vector<String> macros;
    qdShaderCache().clear();
    for (auto _ : state) {
        if (cold)
            qdShaderCache().clear();
        qdCompileProgramD3D9(macros, code, D3D9CompileMode::Plain, 1, parameters, nullptr, messages, view(source),
                             view("main"), view(profile));
        benchmark::DoNotOptimize(code.data());
    }
    if (code.empty())
        state.SkipWithError("the shader did not compile");
    state.counters["code_bytes"] = static_cast<double>(code.size());
    qdShaderCache().clear();
}

void BM_VertexCold(benchmark::State& s) { compile(s, kVertex, "vs_2_0", true); }
void BM_VertexFromCache(benchmark::State& s) { compile(s, kVertex, "vs_2_0", false); }
void BM_BlurPixelCold(benchmark::State& s) { compile(s, kBlur, "ps_2_0", true); }
void BM_BlurPixelFromCache(benchmark::State& s) { compile(s, kBlur, "ps_2_0", false); }

BENCHMARK(BM_VertexCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VertexFromCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurPixelCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurPixelFromCache)->Unit(benchmark::kMicrosecond);

} // namespace

KV_BENCHMARK_MAIN()
