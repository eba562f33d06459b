#pragma warning(disable: 3571)
// Depth-edge outline over the glow composite. parameters0: glow amount,
// original amount, 1 / gamma, saturation; parameters1: depth linearisation
// (far / (near - far), near / (near - far)) and the edge threshold;
// parameters2: contrast times tint, brightness; parameters3: the texel steps.
#ifdef QD_PS3
#define texDepth2D(s, tc) tex2Dproj(s, float4(tc, 0, 1)).r
#else
#define texDepth2D(s, tc) tex2D(s, tc).r
#endif

sampler2D OrigTextureSampler;
sampler2D DofTextureSampler;
sampler2D GlowTextureSampler;
sampler2D DepthTextureSampler;
float4 parameters0;
float3 parameters1;
float4 parameters2;
float4 parameters3;

float linearDepth(float2 q)
{
    return parameters1.y / (texDepth2D(DepthTextureSampler, q) + parameters1.x);
}

float edge(float2 q)
{
    float l = linearDepth(q + parameters3.xy) + linearDepth(q - parameters3.xy) + linearDepth(q + parameters3.zw) +
              linearDepth(q - parameters3.zw) - 4.0 * linearDepth(q);
#ifdef OUTLINE_SIGNED
    return l > parameters1.z ? 1.0 : 0.0;
#else
    return abs(l) > parameters1.z ? 1.0 : 0.0;
#endif
}

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    float m = 1.0 - (4.0 * edge(uv) + edge(uv + parameters3.xy) + edge(uv - parameters3.xy) +
                     edge(uv + parameters3.zw) + edge(uv - parameters3.zw)) / 8.0;
    float3 orig = tex2D(OrigTextureSampler, uv).rgb;
    float4 dof = tex2D(DofTextureSampler, uv);
    float3 o = lerp(orig, dof.rgb, dof.a);
    float3 glow = tex2D(GlowTextureSampler, uv).rgb;
    float3 res = (glow * parameters0.x + o * parameters0.y * m) * parameters2.xyz + parameters2.w;
    float lum = dot(res, float3(0.299, 0.587, 0.114));
    res = lerp(float3(lum, lum, lum), res, parameters0.w);
    return float4(pow(res, parameters0.z), 1.0);
}
