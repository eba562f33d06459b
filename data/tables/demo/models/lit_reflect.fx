// The playfield's material: the lit diffuse term of lit_diffuse.fx plus the
// planar reflection. The reflection target holds the mirrored scene as the
// screen sees it, so each pixel samples it at its own screen position; the
// program binds the target to reflectionTextureSampler and sets
// reflStrength when reflections are on (0 leaves the surface unreflected).
// reflSize is the size of the screen the reflection was drawn for.
float4x4 WorldViewProjection;
float4x4 World;
float3 lightDirection;
float4 diffuseColor;
float4 ambientColor;
float reflStrength;
float2 reflSize;
float NoReflection;
sampler2D reflectionTextureSampler;
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; float4 screen : TEXCOORD0; };
VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL)
{
    VsOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)World));
    float light = saturate(dot(n, -lightDirection));
    o.colour = float4(ambientColor.rgb + diffuseColor.rgb * light, 1.0);
    o.screen = o.position;
    return o;
}
float4 mainPS(VsOut i) : COLOR
{
    float2 uv = i.screen.xy / i.screen.w * float2(0.5, -0.5) + 0.5;
    float3 mirrored = tex2D(reflectionTextureSampler, uv).rgb;
    return float4(i.colour.rgb + mirrored * reflStrength, 1.0);
}
technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 mainVS();
        PixelShader = compile ps_2_0 mainPS();
    }
}
