// The GUI's text material: the glyph cells of the font texture (white, the
// glyph's coverage in alpha) drawn in the text's colour. The program's alpha
// parameter is 0.5 for a text drawn as it is, so the coverage is scaled by
// twice the alpha (clamped): 0 hides the text, 0.25 shows it half through.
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
    return float4(color, coverage * saturate(alpha * 2.0));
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
