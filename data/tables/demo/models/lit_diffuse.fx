// The demo table's lit material: one directional light, per-vertex diffuse
// over a constant ambient term, in the material's colour.
float4x4 WorldViewProjection;
float4x4 World;
float3 lightDirection;
float4 diffuseColor;
float4 ambientColor;
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)World));
    float light = saturate(dot(n, -lightDirection));
    o.colour = float4(ambientColor.rgb + diffuseColor.rgb * light, 1.0);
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
    }
}
