// The playfield's material: its printed art lit by one directional light
// over a constant ambient term, plus the planar reflection. The reflection
// target holds the mirrored scene as the screen sees it, so each pixel
// samples it at its own screen position; the program binds the target to
// reflectionTextureSampler, sets reflStrength (0 leaves the surface
// unreflected) and draws Reflected (annotated "reflection") while
// reflections are on, and T0, which reads neither, otherwise. reflSize is
// the size of the screen the reflection was drawn for.
float4x4 WorldViewProjection;
float4x4 World;
float3 lightDirection;
float4 diffuseColor;
float4 ambientColor;
float reflStrength;
float2 reflSize;
float NoReflection;
// Nearest texel of the nearest mip level: one texel read a fragment, as
// cheap as sampling gets on a software rasteriser.
sampler2D artSampler = sampler_state { MinFilter = Point; MagFilter = Point; MipFilter = Point; };
sampler2D reflectionTextureSampler;
struct VsOut
{
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float4 screen : TEXCOORD1;
};
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)World));
    float light = saturate(dot(n, -lightDirection));
    o.colour = float4(ambientColor.rgb + diffuseColor.rgb * light, 1.0);
    o.uv = uv;
    o.screen = o.position;
    return o;
}
float3 litArt(VsOut i)
{
    return tex2D(artSampler, i.uv).rgb * i.colour.rgb;
}
float4 plainPS(VsOut i) : COLOR
{
    return float4(litArt(i), 1.0);
}
float4 reflectedPS(VsOut i) : COLOR
{
    float3 lit = litArt(i);
    if (reflStrength > 0.0)
    {
        float2 uv = i.screen.xy / i.screen.w * float2(0.5, -0.5) + 0.5;
        lit += tex2D(reflectionTextureSampler, uv).rgb * reflStrength;
    }
    return float4(lit, 1.0);
}
technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 plainPS();
    }
}
technique Reflected < bool reflection = true; >
{
    pass P0
    {
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 reflectedPS();
    }
}
