// The demo table's lamp inserts: the lit material with the lamp's level
// added as light of the insert's own colour (the lamp raises
// "additiveAmount" from 0, off, to 1, fully lit).
float4x4 WorldViewProjection;
float4x4 World;
float3 lightDirection;
float4 diffuseColor;
float4 ambientColor;
float additiveAmount;
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)World));
    float light = saturate(dot(n, -lightDirection));
    float3 lit = ambientColor.rgb + diffuseColor.rgb * light;
    o.colour = float4(saturate(lit * 0.4 + diffuseColor.rgb * additiveAmount), 1.0);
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
