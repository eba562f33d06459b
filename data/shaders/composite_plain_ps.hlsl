#pragma warning(disable: 3571)
sampler2D OrigTextureSampler;
sampler2D GlowTextureSampler;
float parameter;

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    float3 orig = tex2D(OrigTextureSampler, uv).rgb;
    float3 glow = tex2D(GlowTextureSampler, uv).rgb;
    return float4(orig + glow * parameter, 1.0);
}
