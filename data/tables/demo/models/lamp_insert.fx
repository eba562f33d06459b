// The demo table's lamp inserts and bumper lights: coloured plastic that
// shows a dim tint of its colour unlit and glows in it lit (the lamp raises
// "additiveAmount" from 0, off, to 1, fully lit); a fully lit insert is a
// touch whiter than its colour.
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
    float3 unlit = diffuseColor.rgb * (0.18 + 0.2 * light);
    float3 glow = diffuseColor.rgb * 1.05 + additiveAmount * 0.1;
    o.colour = float4(saturate(lerp(unlit, glow, additiveAmount)), 1.0);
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
