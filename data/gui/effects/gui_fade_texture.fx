// The GUI's textured material: the texture the program binds to
// textureSampler times the colour, faded like gui_fade.fx.
float4x4 WorldViewProjection;
float4 color;
float4 fadeHorizontal;
float4 fadeVertical;
sampler2D textureSampler;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; float2 local : TEXCOORD1; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.uv = uv;
    o.local = position.xy;
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    // Without a band (no slope, constants 0 or less) every pixel shows:
    // the bands are not computed.
    float fade = 0.0;
    if (fadeHorizontal.y != 0.0 || fadeHorizontal.z != 0.0 || fadeVertical.y != 0.0 || fadeVertical.z != 0.0 ||
        max(max(fadeHorizontal.x, fadeHorizontal.w), max(fadeVertical.x, fadeVertical.w)) > 0.0) {
        float l = fadeHorizontal.x - i.local.x * fadeHorizontal.y;
        float r = fadeHorizontal.w - i.local.x * fadeHorizontal.z;
        float t = fadeVertical.x - i.local.y * fadeVertical.y;
        float b = fadeVertical.w - i.local.y * fadeVertical.z;
        fade = saturate(max(max(l, r), max(t, b)));
    }
    float4 texel = tex2D(textureSampler, i.uv) * color;
    return float4(texel.rgb, texel.a * (1.0 - fade));
}
// The same picture without the work its parameters leave undone: with
// every fade showing everything (fade 0: the alpha times 1), and with the
// colour also 1 1 1 1 (the texel times 1). The material draws these in
// place of T0 when its parameters allow.
float4 unfadedPS(VsOut i) : COLOR
{
    return tex2D(textureSampler, i.uv) * color;
}
float4 untintedPS(VsOut i) : COLOR
{
    return tex2D(textureSampler, i.uv);
}
// Solid (colour alpha 1, fades showing everything, an opaque texture) it
// is opaque: the engine then draws it without blending.
technique T0 < bool opaqueWhenSolid = true; >
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 mainPS();
    }
}
technique Unfaded < bool opaqueWhenSolid = true; bool unfaded = true; >
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 unfadedPS();
    }
}
technique Untinted < bool opaqueWhenSolid = true; bool untinted = true; >
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 untintedPS();
    }
}
