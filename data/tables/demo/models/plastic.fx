// Clear coloured plastic (the slingshots' and bumpers' covers): lit, with a
// sharp highlight, seen through by opacity. Blended over what is behind and
// writing no depth, so it draws after the opaque surfaces, farthest first.
float4x4 WorldViewProjection;
float4x4 World;
float4 WorldCameraPosition;
float3 lightDirection;
float4 diffuseColor;
float4 ambientColor;
float opacity;
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)World));
    float3 world = mul(float4(position, 1.0), World).xyz;
    float3 view = normalize(world - WorldCameraPosition.xyz);
    float light = saturate(dot(n, -lightDirection));
    float shine = pow(saturate(dot(n, normalize(-lightDirection - view))), 32.0);
    float3 lit = ambientColor.rgb * 1.5 + diffuseColor.rgb * light;
    o.colour = float4(saturate(lit * diffuseColor.rgb + shine), saturate(opacity + shine));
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
