// The operator-menu overlay's icons on the table model: the texture the
// program binds to textureSampler (or the model's own), unlit, blended by
// its alpha; uvExtent 1 1 uses the whole texture.
float4x4 WorldViewProjection;
float2 uvExtent;
sampler2D textureSampler;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.uv = uv * uvExtent;
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    return tex2D(textureSampler, i.uv);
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
