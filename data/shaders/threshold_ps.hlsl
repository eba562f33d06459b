sampler2D TextureSampler;
float threshold;

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(TextureSampler, uv);
    return saturate((c - threshold) / (1.0 - threshold));
}
