// Default state values and small format helpers shared by the backends.
#include "os/gpu/gpu_device.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qd {

namespace {
// Carries a float's bits in a u32 state value: 1.0f becomes 0x3F800000. The copy avoids the
// undefined behaviour of reading a float through a u32 pointer.
u32 floatBits(float f)
{
    u32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
} // namespace

u32 gpuFormatBytes(GpuFormat f)
{
    switch (f) {
    case GpuFormat::A8R8G8B8:
    case GpuFormat::X8R8G8B8:
    case GpuFormat::D24S8:
    case GpuFormat::D24X8:
    case GpuFormat::Intz:
    case GpuFormat::Df24:
    case GpuFormat::X8L8V8U8:
    case GpuFormat::Index32: return 4;
    case GpuFormat::R5G6B5:
    case GpuFormat::A1R5G5B5:
    case GpuFormat::A4R4G4B4:
    case GpuFormat::A8L8:
    case GpuFormat::V8U8:
    case GpuFormat::D16:
    case GpuFormat::Index16: return 2;
    case GpuFormat::A8:
    case GpuFormat::L8: return 1;
    default: return 0;
    }
}

u32 gpuFormatBlockBytes(GpuFormat f)
{
    switch (f) {
    case GpuFormat::Dxt1: return 8;
    case GpuFormat::Dxt2:
    case GpuFormat::Dxt3:
    case GpuFormat::Dxt4:
    case GpuFormat::Dxt5: return 16;
    default: return 0;
    }
}

bool gpuIsDepthFormat(GpuFormat f)
{
    return f == GpuFormat::D24S8 || f == GpuFormat::D24X8 || f == GpuFormat::D16 || f == GpuFormat::Intz ||
           f == GpuFormat::Df24;
}

u32 gpuLevelPitch(GpuFormat f, u32 width)
{
    // Compressed widths round up to whole blocks, so a Dxt1 row 10 texels wide takes 3 blocks of 8
    // bytes, 24 in all. Even width 0 counts as one block, while an uncompressed width 0 gives 0.
    if (const u32 block = gpuFormatBlockBytes(f))
        return std::max(1u, (width + 3) / 4) * block;
    return width * gpuFormatBytes(f);
}

size_t gpuLevelBytes(GpuFormat f, u32 width, u32 height)
{
    // Heights round up to block rows in the same way: a 10 x 6 Dxt5 level has 2 rows of 48 bytes,
    // 96 in all.
    const size_t rows = gpuFormatBlockBytes(f) ? std::max(1u, (height + 3) / 4) : height;
    return rows * gpuLevelPitch(f, width);
}

// Float-valued states come back as bit patterns, to be stored like the integer ones. Numbers not
// listed, even those past GpuRs::Count, give 0.
u32 gpuDefaultRenderState(u32 s)
{
    switch (s) {
    case 7: return 1;                  // depth test on (off without a depth buffer: the device says)
    case 8: return 3;                  // solid fill
    case 9: return 2;                  // Gouraud shading
    case 14: return 1;                 // depth writes
    case 16: return 1;                 // last pixel
    // One and Zero with Add pass the source colour through unchanged; cases 207 to 209 do the same
    // for alpha.
    case 19: return GpuBlend::One;
    case 20: return GpuBlend::Zero;
    case 22: return GpuCull::Ccw;
    case 23: return GpuCmp::LessEqual;
    case 25: return GpuCmp::Always;
    case 37: return floatBits(1.0f);   // fog end
    case 38: return floatBits(1.0f);   // fog density
    case 53: case 54: case 55: return 1; // stencil keep
    case 56: return GpuCmp::Always;
    case 58: case 59: return 0xFFFFFFFFu;
    case 60: return 0xFFFFFFFFu;       // texture factor
    case 136: return 1;                // clipping
    case 137: return 1;                // lighting
    case 141: return 1;                // colour vertex
    case 142: return 1;                // local viewer
    case 145: return 1;                // diffuse from vertex colour 1
    case 146: return 2;                // specular from vertex colour 2
    case 154: case 155: return floatBits(1.0f); // point size, minimum
    case 158: return floatBits(1.0f);  // point scale A
    case 161: return 1;                // multisample antialias
    case 162: return 0xFFFFFFFFu;      // multisample mask
    case 166: return floatBits(64.0f); // point size maximum
    case 168: return 0xF;              // colour writes
    case 171: return GpuBlendOp::Add;
    case 172: return 3;                // cubic positions
    case 173: return 1;                // linear normals
    case 178: case 179: return floatBits(1.0f); // tessellation levels
    case 182: return floatBits(1.0f);  // adaptive tessellation z
    case 186: case 187: case 188: return 1; // counter-clockwise stencil keep
    case 189: return GpuCmp::Always;
    case 190: case 191: case 192: return 0xF;
    case 193: return 0xFFFFFFFFu;      // blend factor
    case 207: return GpuBlend::One;
    case 208: return GpuBlend::Zero;
    case 209: return GpuBlendOp::Add;
    default: return 0;
    }
}

u32 gpuDefaultSamplerState(u32 type)
{
    switch (type) {
    case GpuSamp::AddressU:
    case GpuSamp::AddressV:
    case GpuSamp::AddressW: return GpuAddress::Wrap;
    case GpuSamp::MagFilter:
    case GpuSamp::MinFilter: return GpuFilter::Point;
    case GpuSamp::MaxAnisotropy: return 1;
    // MipFilter lands here too, and its 0 is GpuFilter::None.
    default: return 0;
    }
}

// Only stage 0 is active by default: its colour is Texture times Current and its alpha is the
// Texture argument alone. Later stages are disabled, yet each still selects the coordinate set of
// its own number.
u32 gpuDefaultTextureStageState(u32 stage, u32 type)
{
    switch (type) {
    case GpuTss::ColorOp: return stage == 0 ? GpuTop::Modulate : GpuTop::Disable;
    case GpuTss::AlphaOp: return stage == 0 ? GpuTop::SelectArg1 : GpuTop::Disable;
    case GpuTss::ColorArg1:
    case GpuTss::AlphaArg1: return GpuTa::Texture;
    case GpuTss::ColorArg2:
    case GpuTss::AlphaArg2: return GpuTa::Current;
    case GpuTss::TexCoordIndex: return stage;
    case 26: case 27: case 28: return GpuTa::Current; // argument 0 and result
    default: return 0;
    }
}

// Judges the value alone, without the stage or the other states; a type that has no case, such as
// GpuTss::Constant, is accepted.
GpuResult gpuCheckTextureStageState(u32 type, u32 value)
{
    switch (type) {
    case GpuTss::ColorOp:
    case GpuTss::AlphaOp:
        // Bump mapping is a colour operation only.
        return value >= GpuTop::Disable && value <= GpuTop::Lerp &&
                       (type == GpuTss::ColorOp || (value != GpuTop::BumpEnvMap && value != GpuTop::BumpEnvMapLuminance))
                   ? GpuResult::Ok
                   : GpuResult::NotAvailable;
    case GpuTss::ColorArg0:
    case GpuTss::ColorArg1:
    case GpuTss::ColorArg2:
    case GpuTss::AlphaArg0:
    case GpuTss::AlphaArg1:
    case GpuTss::AlphaArg2:
        // The low four bits name the source and two modifier bits may be added: 0x12, Texture
        // complemented, passes, while 7 is past Constant and 0x42 has a bit outside the masks, so
        // both are refused.
        return (value & ~(GpuTa::SelectMask | GpuTa::Complement | GpuTa::AlphaReplicate)) == 0 &&
                       (value & GpuTa::SelectMask) <= GpuTa::Constant
                   ? GpuResult::Ok
                   : GpuResult::NotAvailable;
    case GpuTss::ResultArg:
        return value == GpuTa::Current || value == GpuTa::Temp ? GpuResult::Ok : GpuResult::NotAvailable;
    case GpuTss::TexCoordIndex:
        // The low word must be a set below 8 and the high word one of the four GpuTci values:
        // 0x20003 passes, 0x40000 does not.
        return (value & 0xFFFF) < kGpuTextureStages && (value & ~0xFFFFu) <= GpuTci::CameraSpaceReflectionVector
                   ? GpuResult::Ok
                   : GpuResult::NotAvailable;
    case GpuTss::TextureTransformFlags: {
        // A division needs a component to divide by.
        const u32 count = value & ~GpuTtff::Projected;
        // 0x103 leaves a count of 3 and passes; 0x101 leaves 1 and is refused. Any other high bit
        // stays in count and pushes it past Count4.
        return count <= GpuTtff::Count4 && (!(value & GpuTtff::Projected) || count >= 2) ? GpuResult::Ok
                                                                                          : GpuResult::NotAvailable;
    }
    case GpuTss::BumpEnvMat00:
    case GpuTss::BumpEnvMat01:
    case GpuTss::BumpEnvMat10:
    case GpuTss::BumpEnvMat11:
    case GpuTss::BumpEnvLScale:
    case GpuTss::BumpEnvLOffset: {
        float f;
        std::memcpy(&f, &value, sizeof f);
        // The value holds float bits, so 0x7F800000, infinity, gives InvalidCall rather than
        // NotAvailable.
        return std::isfinite(f) ? GpuResult::Ok : GpuResult::InvalidCall;
    }
    default:
        return GpuResult::Ok;
    }
}

u32 gpuFvfStride(u32 fvf)
{
    constexpr u32 known = kGpuFvfXyz | kGpuFvfXyzRhw | kGpuFvfNormal | kGpuFvfDiffuse | kGpuFvfTex1;
    // An unknown bit would stand for bytes this sum cannot count, so it yields 0 instead of a
    // short stride.
    if ((fvf & ~known) != 0)
        return 0;
    u32 n = 0;
    if (fvf & kGpuFvfXyz)
        n += 12;
    if (fvf & kGpuFvfXyzRhw)
        n += 16;
    if (fvf & kGpuFvfNormal)
        n += 12;
    if (fvf & kGpuFvfDiffuse)
        n += 4;
    if (fvf & kGpuFvfTex1)
        n += 8;
    // For example kGpuFvfXyz, kGpuFvfNormal and kGpuFvfTex1 make 12 + 12 + 8 = 32 bytes; no bits
    // at all also give 0.
    return n;
}

u32 gpuVertexCount(GpuPrimitive type, u32 primitives)
{
    switch (type) {
    case GpuPrimitive::PointList: return primitives;
    case GpuPrimitive::LineList: return primitives * 2;
    // In strips and fans each primitive after the first adds one vertex, so 4 triangles need 6;
    // the zero test keeps an empty draw from counting the 1 or 2 starting vertices.
    case GpuPrimitive::LineStrip: return primitives ? primitives + 1 : 0;
    case GpuPrimitive::TriangleList: return primitives * 3;
    case GpuPrimitive::TriangleStrip:
    case GpuPrimitive::TriangleFan: return primitives ? primitives + 2 : 0;
    }
    return 0;
}

} // namespace Qd
