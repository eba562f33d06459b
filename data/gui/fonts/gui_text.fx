// The GUI's text material: the glyph cells of the font texture (white, the
// glyph's coverage in alpha) drawn in the text's colour. The alpha parameter
// scales the coverage as the other GUI materials' colour alpha does: 1 draws
// the text as it is, 0.5 half through, 0 hides it. Text nodes and components
// write their own alpha over the 0.5 a text is bound with.
float4x4 WorldViewProjection;
float3 color;
float alpha;
sampler2D textureSampler;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VsOut mainVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.uv = uv;
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    float coverage = tex2D(textureSampler, i.uv).a;
    return float4(color, coverage * saturate(alpha));
}
technique T0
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
