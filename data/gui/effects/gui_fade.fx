// The GUI's flat material: one colour, faded out towards the edges of a clip
// area. fadeHorizontal and fadeVertical hold the clip area's bands in the
// object's local plane: for the left band, 1 - (x - outer) / (inner - outer)
// is fadeHorizontal.x - x * fadeHorizontal.y (1 at the outer edge, 0 at the
// inner one); the right band uses .w and .z, the vertical bands the same.
// Outside every band the pixel shows; (-1, 0, 0, -1) shows everything.
float4x4 WorldViewProjection;
float4 color;
float4 fadeHorizontal;
float4 fadeVertical;
struct VsOut { float4 position : POSITION; float2 local : TEXCOORD1; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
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
    return float4(color.rgb, color.a * (1.0 - fade));
}
// The same picture with every fade showing everything (fade 0: the alpha
// times 1), drawn in place of T0 when the material's parameters allow.
float4 unfadedPS(VsOut i) : COLOR
{
    return color;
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
