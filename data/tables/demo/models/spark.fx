// The demo's particle material: each particle in its own vertex colour,
// tinted by the material's colour; no lighting (particles carry no normal).
// Translucent: blended by the vertex alpha over what is behind, writing no
// depth, so the sparks sort after the opaque surfaces.
float4x4 WorldViewProjection;
float4 diffuseColor;
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };
VsOut mainVS(float3 position : POSITION, float4 colour : COLOR0)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.colour = colour * diffuseColor;
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    return i.colour;
}
technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 mainPS();
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZWriteEnable = false;
    }
}
