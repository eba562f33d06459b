// Full-screen quad: the position comes in clip space, the texture coordinate
// passes through.
struct VsOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VsOut main(float2 position : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = float4(position, 0.0, 1.0);
    o.uv = uv;
    return o;
}
