// A printed or painted surface (the apron, the cabinet's wood, the
// backglass): its texture lit by one directional light over a constant
// ambient term; emissive 1 shows the texture at full strength whatever the
// light (a backlit glass).
float4x4 WorldViewProjection;
float4x4 World;
float3 lightDirection;
float4 diffuseColor;
float4 ambientColor;
float emissive;
// Nearest texel of the nearest mip level: one texel read a fragment, as
// cheap as sampling gets on a software rasteriser.
sampler2D artSampler = sampler_state { MinFilter = Point; MagFilter = Point; MipFilter = Point; };
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)World));
    float light = saturate(dot(n, -lightDirection));
    o.colour = float4(lerp(ambientColor.rgb + diffuseColor.rgb * light, diffuseColor.rgb, emissive), 1.0);
    o.uv = uv;
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    return float4(tex2D(artSampler, i.uv).rgb * i.colour.rgb, 1.0);
}
technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 mainPS();
    }
}
