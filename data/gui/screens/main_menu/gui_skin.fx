// The main menu's skinnable backdrop: its own texture (tex1) and the two
// skin textures the skin handlers put into tex2 and tex3, mixed by their
// weights tw1..tw3 (the cross-fade between table skins), times the colour.
float4x4 WorldViewProjection;
float4 color;
float tw1;
float tw2;
float tw3;
sampler2D tex1;
sampler2D tex2;
sampler2D tex3;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.uv = uv;
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    // A skin at weight 0 adds nothing: it is not sampled (at rest only
    // one skin shows, and the backdrop covers most of the screen).
    float4 texel = float4(0.0, 0.0, 0.0, 0.0);
    if (tw1 != 0.0)
        texel += tex2D(tex1, i.uv) * tw1;
    if (tw2 != 0.0)
        texel += tex2D(tex2, i.uv) * tw2;
    if (tw3 != 0.0)
        texel += tex2D(tex3, i.uv) * tw3;
    return float4(texel.rgb * color.rgb, color.a);
}
technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 mainPS();
    }
}
