#pragma warning(disable: 3571)
// parameters: glow amount, original amount, 1 / gamma, saturation.
sampler2D OrigTextureSampler;
sampler2D GlowTextureSampler;
float4 parameters;

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    float3 orig = tex2D(OrigTextureSampler, uv).rgb;
    float3 glow = tex2D(GlowTextureSampler, uv).rgb;
    float3 res = glow * parameters.x + orig * parameters.y;
    float lum = dot(res, float3(0.299, 0.587, 0.114));
    res = lerp(float3(lum, lum, lum), res, parameters.w);
    return float4(pow(res, parameters.z), 1.0);
}
