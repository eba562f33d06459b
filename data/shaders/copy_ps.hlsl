sampler2D TextureSampler;

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(TextureSampler, uv);
}
