// The ball's shadow on the playfield: a dark disc on the floor, cast along
// the light from the ball (its centre off the ball's foot), darkest at its
// centre and fading to nothing at its rim (the alpha from the vertex's
// distance to the disc's centre, so the fan's rim vertices are clear).
// Blended, writing no depth.
float4x4 WorldViewProjection;
float4 diffuseColor;
float opacity;
float radius;
float2 centre;
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };
VsOut mainVS(float3 position : POSITION)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float fade = 1.0 - saturate(length(position.xy - centre) / radius);
    o.colour = float4(diffuseColor.rgb, opacity * fade);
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
