// Polished metal and the ball: the lit colour under a reflection of the
// room around the table (a cube map seen along the view ray mirrored about
// the surface's normal). envAmount is how much of the room the surface
// mirrors. The ball's mesh is faceted, so a material with sphereCentre.w 1
// takes its normals from the sphere round sphereCentre.xyz (model space)
// instead, for a round highlight.
float4x4 WorldViewProjection;
float4x4 World;
float4 WorldCameraPosition;
float3 lightDirection;
float4 diffuseColor;
float4 ambientColor;
float envAmount;
float4 sphereCentre;
// Nearest texel of the nearest mip level: one texel read a fragment, as
// cheap as sampling gets on a software rasteriser.
samplerCUBE envSampler = sampler_state { MinFilter = Point; MagFilter = Point; MipFilter = Point; };
struct VsOut
{
    float4 position : POSITION;
    float4 colour : COLOR0;
    float3 mirrored : TEXCOORD0;
};
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float3 local = lerp(normal, normalize(position - sphereCentre.xyz), sphereCentre.w);
    float3 n = normalize(mul(local, (float3x3)World));
    float3 world = mul(float4(position, 1.0), World).xyz;
    float3 view = normalize(world - WorldCameraPosition.xyz);
    float light = saturate(dot(n, -lightDirection));
    float3 halfway = normalize(-lightDirection - view);
    float shine = pow(saturate(dot(n, halfway)), 24.0);
    o.colour = float4((ambientColor.rgb + diffuseColor.rgb * light) * (1.0 - envAmount) + shine * 0.6, 1.0);
    o.mirrored = reflect(view, n);
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    float3 room = texCUBE(envSampler, i.mirrored).rgb;
    return float4(i.colour.rgb + room * diffuseColor.rgb * envAmount, 1.0);
}
technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 mainPS();
    }
}
