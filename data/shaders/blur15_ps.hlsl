// Separable 15-tap Gaussian: the centre and seven pairs along one axis.
sampler2D TextureSampler;
float4 delta0;
float4 delta1;
float4 delta2;
float4 delta3;
float4 weights0;
float4 weights1;

float4 pair(float2 uv, float2 d)
{
    return tex2D(TextureSampler, uv + d) + tex2D(TextureSampler, uv - d);
}

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(TextureSampler, uv) * weights0.x;
    c += pair(uv, delta0.xy) * weights0.y;
    c += pair(uv, delta0.zw) * weights0.z;
    c += pair(uv, delta1.xy) * weights0.w;
    c += pair(uv, delta1.zw) * weights1.x;
    c += pair(uv, delta2.xy) * weights1.y;
    c += pair(uv, delta2.zw) * weights1.z;
    c += pair(uv, delta3.xy) * weights1.w;
    return c;
}
