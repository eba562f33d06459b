// The graphics device behind a neutral interface: an adapter object that
// answers display-mode and multisample queries and creates devices, and a
// device with resources, render / sampler / texture-stage states, transforms,
// draw calls, present, reset and device loss. The numbering of states and
// their default values follow the renderer's expectations (a render-state
// number indexes the renderer's cache directly).
//
// Every create returns a result and leaves its out pointer null on failure.
// Backends: gpu_recording.h (memory buffers and a call log, for tests) and
// gpu_gl.h (OpenGL 3.3 core over the window's context).
#pragma once
#include "os/core/os_types.h"
#include <memory>
#include <vector>

namespace Qd {

class OsWindow;

enum class GpuResult {
    Ok,
    Fail,
    InvalidCall,
    OutOfMemory,
    NotAvailable,
    DeviceLost,     // the device is lost and cannot be reset yet
    DeviceNotReset, // the device is lost and can be reset now
};

enum class GpuFormat : u32 {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    A8 = 28,
    L8 = 50,
    A8L8 = 51,
    D24S8 = 75,
    D24X8 = 77,
    D16 = 80,
    Index16 = 101,
    Index32 = 102,
    // Four-character formats: block-compressed colour and readable depth.
    // DXT2 and DXT4 hold colour premultiplied by alpha in the blocks of DXT3
    // and DXT5; the texels sample as stored.
    // Signed offsets for bump mapping: u in the first byte, v in the second
    // (then an unsigned luminance).
    V8U8 = 60,
    X8L8V8U8 = 62,
    Dxt1 = 0x31545844,
    Dxt2 = 0x32545844,
    Dxt3 = 0x33545844,
    Dxt4 = 0x34545844,
    Dxt5 = 0x35545844,
    Intz = 0x5A544E49,
    Df24 = 0x34324644,
};

// Bytes per pixel of the uncompressed formats above (0 for Unknown and the
// block-compressed formats).
u32 gpuFormatBytes(GpuFormat f);
// Bytes per 4 x 4 block of a block-compressed format, 0 for the others.
u32 gpuFormatBlockBytes(GpuFormat f);
bool gpuIsDepthFormat(GpuFormat f);
// Row pitch and size in bytes of one w x h level (rows of blocks for the
// compressed formats); 0 for a format with no memory layout.
u32 gpuLevelPitch(GpuFormat f, u32 width);
size_t gpuLevelBytes(GpuFormat f, u32 width, u32 height);

enum class GpuPool : u32 { Default = 0, Managed = 1, SystemMemory = 2 };

// Resource usage bits.
constexpr u32 kGpuUsageRenderTarget = 0x1;
constexpr u32 kGpuUsageDepthStencil = 0x2;
constexpr u32 kGpuUsageDynamic = 0x200;

// Lock flags.
constexpr u32 kGpuLockReadOnly = 0x10;
constexpr u32 kGpuLockDiscard = 0x2000;

enum class GpuPrimitive : u32 { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };

// Clear flags.
constexpr u32 kGpuClearTarget = 0x1;
constexpr u32 kGpuClearZBuffer = 0x2;
constexpr u32 kGpuClearStencil = 0x4;

// Render-state numbers (0 to 209) and the values the renderer uses.
namespace GpuRs {
constexpr u32 Count = 210;
constexpr u32 ZEnable = 7;
constexpr u32 FillMode = 8;
constexpr u32 ShadeMode = 9;
constexpr u32 ZWriteEnable = 14;
constexpr u32 AlphaTestEnable = 15;
constexpr u32 LastPixel = 16;
constexpr u32 SrcBlend = 19;
constexpr u32 DestBlend = 20;
constexpr u32 CullMode = 22;
constexpr u32 ZFunc = 23;
constexpr u32 AlphaRef = 24;
constexpr u32 AlphaFunc = 25;
constexpr u32 DitherEnable = 26;
constexpr u32 AlphaBlendEnable = 27;
constexpr u32 FogEnable = 28;
constexpr u32 SpecularEnable = 29;
constexpr u32 StencilEnable = 52;
constexpr u32 StencilFail = 53;
constexpr u32 StencilZFail = 54;
constexpr u32 StencilPass = 55;
constexpr u32 StencilFunc = 56;
constexpr u32 StencilRef = 57;
constexpr u32 StencilMask = 58;
constexpr u32 StencilWriteMask = 59;
constexpr u32 TextureFactor = 60;
constexpr u32 Lighting = 137;
constexpr u32 Ambient = 139;
constexpr u32 ColorVertex = 141;
constexpr u32 LocalViewer = 142;
constexpr u32 NormalizeNormals = 143;
constexpr u32 DiffuseMaterialSource = 145;
constexpr u32 SpecularMaterialSource = 146;
constexpr u32 AmbientMaterialSource = 147;
constexpr u32 EmissiveMaterialSource = 148;
constexpr u32 TwoSidedStencilMode = 185;
constexpr u32 CcwStencilFail = 186; // the counter-clockwise triangles' states under two-sided stencil
constexpr u32 CcwStencilZFail = 187;
constexpr u32 CcwStencilPass = 188;
constexpr u32 CcwStencilFunc = 189;
constexpr u32 ScissorTestEnable = 174;
constexpr u32 ColorWriteEnable = 168;
constexpr u32 BlendOp = 171;
constexpr u32 SrgbWriteEnable = 194;
constexpr u32 SeparateAlphaBlendEnable = 206;
constexpr u32 SrcBlendAlpha = 207;
constexpr u32 DestBlendAlpha = 208;
constexpr u32 BlendOpAlpha = 209;
} // namespace GpuRs

namespace GpuCull {
constexpr u32 None = 1;
constexpr u32 Cw = 2;
constexpr u32 Ccw = 3;
} // namespace GpuCull

namespace GpuFill {
constexpr u32 Point = 1;
constexpr u32 Wireframe = 2;
constexpr u32 Solid = 3;
} // namespace GpuFill

namespace GpuStencilOp {
constexpr u32 Keep = 1;
constexpr u32 Zero = 2;
constexpr u32 Replace = 3;
constexpr u32 IncrSat = 4;
constexpr u32 DecrSat = 5;
constexpr u32 Invert = 6;
constexpr u32 Incr = 7;
constexpr u32 Decr = 8;
} // namespace GpuStencilOp

// Where lighting takes a material colour from (the colour-source states).
namespace GpuMcs {
constexpr u32 Material = 0;
constexpr u32 Colour1 = 1;
constexpr u32 Colour2 = 2;
} // namespace GpuMcs

namespace GpuBlend {
constexpr u32 Zero = 1;
constexpr u32 One = 2;
constexpr u32 SrcColor = 3;
constexpr u32 InvSrcColor = 4;
constexpr u32 SrcAlpha = 5;
constexpr u32 InvSrcAlpha = 6;
constexpr u32 DestAlpha = 7;
constexpr u32 InvDestAlpha = 8;
constexpr u32 DestColor = 9;
constexpr u32 InvDestColor = 10;
} // namespace GpuBlend

namespace GpuBlendOp {
constexpr u32 Add = 1;
constexpr u32 Subtract = 2;
constexpr u32 RevSubtract = 3;
constexpr u32 Min = 4;
constexpr u32 Max = 5;
} // namespace GpuBlendOp

// Comparison functions (ZFunc, AlphaFunc).
namespace GpuCmp {
constexpr u32 Never = 1;
constexpr u32 Less = 2;
constexpr u32 Equal = 3;
constexpr u32 LessEqual = 4;
constexpr u32 Greater = 5;
constexpr u32 NotEqual = 6;
constexpr u32 GreaterEqual = 7;
constexpr u32 Always = 8;
} // namespace GpuCmp

// Sampler-state numbers (1 to 13; 0 unused) and filter / address values.
namespace GpuSamp {
constexpr u32 Count = 14;
constexpr u32 AddressU = 1;
constexpr u32 AddressV = 2;
constexpr u32 AddressW = 3;
constexpr u32 BorderColor = 4;
constexpr u32 MagFilter = 5;
constexpr u32 MinFilter = 6;
constexpr u32 MipFilter = 7;
constexpr u32 MipMapLodBias = 8;
constexpr u32 MaxMipLevel = 9;
constexpr u32 MaxAnisotropy = 10;
constexpr u32 SrgbTexture = 11;
constexpr u32 ElementIndex = 12;
constexpr u32 DmapOffset = 13;
} // namespace GpuSamp

namespace GpuAddress {
constexpr u32 Wrap = 1;
constexpr u32 Mirror = 2;
constexpr u32 Clamp = 3;
constexpr u32 Border = 4;
} // namespace GpuAddress

namespace GpuFilter {
constexpr u32 None = 0;
constexpr u32 Point = 1;
constexpr u32 Linear = 2;
constexpr u32 Anisotropic = 3;
} // namespace GpuFilter

// Texture-stage-state numbers (1 to 32) and the operations the renderer sets.
namespace GpuTss {
constexpr u32 Count = 33;
constexpr u32 ColorOp = 1;
constexpr u32 ColorArg1 = 2;
constexpr u32 ColorArg2 = 3;
constexpr u32 AlphaOp = 4;
constexpr u32 AlphaArg1 = 5;
constexpr u32 AlphaArg2 = 6;
constexpr u32 BumpEnvMat00 = 7; // floats: the bump stage's 2 x 2 matrix
constexpr u32 BumpEnvMat01 = 8;
constexpr u32 BumpEnvMat10 = 9;
constexpr u32 BumpEnvMat11 = 10;
constexpr u32 TexCoordIndex = 11; // a coordinate set, with a GpuTci generation in the high word
constexpr u32 BumpEnvLScale = 22; // floats: the luminance's scale and offset
constexpr u32 BumpEnvLOffset = 23;
constexpr u32 TextureTransformFlags = 24; // a count 0 to 4, with GpuTtff::Projected
constexpr u32 ColorArg0 = 26;
constexpr u32 AlphaArg0 = 27;
constexpr u32 ResultArg = 28;
constexpr u32 Constant = 32;
} // namespace GpuTss

// Texture coordinates generated in camera space (TexCoordIndex's high word).
namespace GpuTci {
constexpr u32 PassThru = 0;
constexpr u32 CameraSpaceNormal = 0x10000;
constexpr u32 CameraSpacePosition = 0x20000;
constexpr u32 CameraSpaceReflectionVector = 0x30000;
} // namespace GpuTci

// Texture-transform flags: the matrix's first n outputs reach the stage,
// divided by the last of them when projected.
namespace GpuTtff {
constexpr u32 Disable = 0;
constexpr u32 Count1 = 1;
constexpr u32 Count4 = 4;
constexpr u32 Projected = 0x100;
} // namespace GpuTtff

namespace GpuTop {
constexpr u32 Disable = 1;
constexpr u32 SelectArg1 = 2;
constexpr u32 SelectArg2 = 3;
constexpr u32 Modulate = 4;
constexpr u32 Modulate2x = 5;
constexpr u32 Modulate4x = 6;
constexpr u32 Add = 7;
constexpr u32 AddSigned = 8;
constexpr u32 AddSigned2x = 9;
constexpr u32 Subtract = 10;
constexpr u32 AddSmooth = 11;
constexpr u32 BlendDiffuseAlpha = 12;
constexpr u32 BlendTextureAlpha = 13;
constexpr u32 BlendFactorAlpha = 14;
constexpr u32 BlendTextureAlphaPm = 15;
constexpr u32 BlendCurrentAlpha = 16;
constexpr u32 PreModulate = 17;
constexpr u32 ModulateAlphaAddColor = 18;
constexpr u32 ModulateColorAddAlpha = 19;
constexpr u32 ModulateInvAlphaAddColor = 20;
constexpr u32 ModulateInvColorAddAlpha = 21;
constexpr u32 BumpEnvMap = 22;
constexpr u32 BumpEnvMapLuminance = 23;
constexpr u32 DotProduct3 = 24;
constexpr u32 MultiplyAdd = 25;
constexpr u32 Lerp = 26;
} // namespace GpuTop

namespace GpuTa {
constexpr u32 Diffuse = 0;
constexpr u32 Current = 1;
constexpr u32 Texture = 2;
constexpr u32 TFactor = 3;
constexpr u32 Specular = 4;
constexpr u32 Temp = 5;
constexpr u32 Constant = 6;
constexpr u32 SelectMask = 0x0F;
constexpr u32 Complement = 0x10;
constexpr u32 AlphaReplicate = 0x20;
} // namespace GpuTa

// Limits of the state tables.
constexpr u32 kGpuSamplers = 16;
constexpr u32 kGpuTextureStages = 8;
constexpr u32 kGpuStreams = 16;
constexpr u32 kGpuLights = 8;
constexpr u32 kGpuRenderTargets = 4;

// Default value of every render, sampler and texture-stage state of a fresh or
// reset device (0 where the state is unused).
u32 gpuDefaultRenderState(u32 state);
u32 gpuDefaultSamplerState(u32 type);
u32 gpuDefaultTextureStageState(u32 stage, u32 type);

// The texture-stage values no backend builds: NotAvailable (and the state
// left as it was) for operations, arguments, coordinate sources and
// transform flags outside the listed ones; InvalidCall for a bump-mapping
// number that is not finite; Ok for every other value.
GpuResult gpuCheckTextureStageState(u32 type, u32 value);

// Flexible vertex-format bits the fixed-function paths use.
constexpr u32 kGpuFvfXyz = 0x002;
constexpr u32 kGpuFvfXyzRhw = 0x004;
constexpr u32 kGpuFvfNormal = 0x010;
constexpr u32 kGpuFvfDiffuse = 0x040;
constexpr u32 kGpuFvfTex1 = 0x100;
// Vertex size in bytes of a format made of the bits above; 0 for other bits.
u32 gpuFvfStride(u32 fvf);

// Texture0 + s: texture stage s's coordinate matrix (see the texture-transform flags).
enum class GpuTransform : u32 { View = 2, Projection = 3, Texture0 = 16, World = 256 };

struct GpuMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct GpuColourValue {
    float r = 0, g = 0, b = 0, a = 0;
};

struct GpuLight {
    GpuColourValue diffuse, specular, ambient;
    float direction[3] = {0, 0, 1};
};

struct GpuMaterial {
    GpuColourValue diffuse, ambient, specular, emissive;
    float power = 0;
};

struct GpuViewport {
    u32 x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

struct GpuRect {
    s32 left = 0, top = 0, right = 0, bottom = 0;
};

// Vertex declaration elements; a declaration ends at the first element with
// stream 0xFF.
enum class GpuDeclType : u8 { Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Colour = 4, UByte4 = 5, Short2 = 6, Short4 = 7, UByte4N = 8, Unused = 17 };
enum class GpuDeclUsage : u8 { Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, TexCoord = 5, Tangent = 6, Binormal = 7, PositionT = 9, Colour = 10 };
struct GpuVertexElement {
    u16 stream = 0xFF;
    u16 offset = 0;
    GpuDeclType type = GpuDeclType::Unused;
    u8 method = 0;
    GpuDeclUsage usage = GpuDeclUsage::Position;
    u8 usageIndex = 0;
};

struct GpuPresentParameters {
    u32 backBufferWidth = 0;
    u32 backBufferHeight = 0;
    GpuFormat backBufferFormat = GpuFormat::A8R8G8B8;
    u32 backBufferCount = 1;
    u32 multiSampleType = 0;
    u32 multiSampleQuality = 0;
    u32 swapEffect = 1; // discard
    OsWindow* window = nullptr;
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    GpuFormat autoDepthStencilFormat = GpuFormat::D24S8;
    u32 flags = 0;
    u32 fullscreenRefreshRate = 0;
    u32 presentationInterval = 1; // 0 default (one), 1, 2, 4, 8 (one to four blanks), or immediate
};

constexpr u32 kGpuPresentImmediate = 0x80000000u;

struct GpuCaps {
    u32 maxTextureWidth = 4096;
    u32 maxTextureHeight = 4096;
    u32 maxSimultaneousTextures = 8;
    u32 maxStreams = 16;
    u32 maxVertexShaderConst = 256;
    u32 vertexShaderVersion = 0xFFFE0300; // model 3.0
    u32 pixelShaderVersion = 0xFFFF0300;
    u32 numSimultaneousRTs = 4;
    bool hardwareVertexProcessing = true;
};

struct GpuAdapterIdentifier {
    char description[128] = {};
    u32 vendorId = 0;
    u32 deviceId = 0;
};

struct GpuDisplayMode {
    u32 width = 0, height = 0, refreshRate = 0;
    GpuFormat format = GpuFormat::X8R8G8B8;
};

struct GpuLockedRect {
    s32 pitch = 0;
    void* bits = nullptr;
};

// A pixel image read back from a colour surface: A8R8G8B8 values, top row first.
struct GpuImage {
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;
    u32 at(u32 x, u32 y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class GpuResource {
public:
    virtual ~GpuResource() = default;
    virtual GpuPool pool() const = 0;
};

class GpuSurface {
public:
    virtual ~GpuSurface() = default;
    virtual u32 width() const = 0;
    virtual u32 height() const = 0;
    virtual GpuFormat format() const = 0;
};

// The faces of a cube texture, in the order its memory and its GL targets use.
constexpr u32 kGpuCubeFaces = 6;
enum class GpuCubeFace : u32 { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

class GpuTexture : public GpuResource {
public:
    // 1 for a plane texture, 6 for a cube (width and height are its edge).
    virtual u32 faces() const { return 1; }
    virtual u32 width() const = 0;
    virtual u32 height() const = 0;
    virtual u32 levels() const = 0;
    virtual GpuFormat format() const = 0;
    virtual u32 usage() const = 0;
    // Locks a whole mip level; out stays empty on failure.
    virtual GpuResult lockRect(u32 level, GpuLockedRect& out, u32 flags) = 0;
    virtual GpuResult unlockRect(u32 level) = 0;
    // A cube's face level; face 0 of a plane texture is the plane itself.
    virtual GpuResult lockFace(u32 face, u32 level, GpuLockedRect& out, u32 flags)
    {
        if (face != 0) {
            out = {};
            return GpuResult::InvalidCall;
        }
        return lockRect(level, out, flags);
    }
    virtual GpuResult unlockFace(u32 face, u32 level) { return face == 0 ? unlockRect(level) : GpuResult::InvalidCall; }
    // A level's surface, owned by the texture (null for a bad level).
    virtual GpuSurface* surfaceLevel(u32 level) = 0;
};

class GpuBuffer : public GpuResource {
public:
    virtual u32 size() const = 0;
    // Locks [offset, offset + size) (size 0: to the end); out null on failure.
    virtual GpuResult lock(u32 offset, u32 size, void*& out, u32 flags) = 0;
    virtual GpuResult unlock() = 0;
};

class GpuVertexBuffer : public GpuBuffer {};

class GpuIndexBuffer : public GpuBuffer {
public:
    virtual GpuFormat indexFormat() const = 0;
};

class GpuVertexDeclaration {
public:
    virtual ~GpuVertexDeclaration() = default;
    virtual const std::vector<GpuVertexElement>& elements() const = 0;
};

class GpuShader {
public:
    virtual ~GpuShader() = default;
    virtual const std::vector<u8>& code() const = 0;
};
class GpuVertexShader : public GpuShader {};
class GpuPixelShader : public GpuShader {};

class GpuDevice {
public:
    virtual ~GpuDevice() = default;

    virtual const GpuCaps& caps() const = 0;
    virtual const GpuPresentParameters& presentParameters() const = 0;

    // Loss: Ok while usable; DeviceLost, then DeviceNotReset once it may be reset.
    virtual GpuResult testCooperativeLevel() = 0;
    // Fails while default-pool resources made by the caller are alive, and
    // while the device cannot be reset yet. All states return to their defaults.
    virtual GpuResult reset(const GpuPresentParameters& params) = 0;
    virtual GpuResult present() = 0;
    virtual GpuResult beginScene() = 0;
    virtual GpuResult endScene() = 0;
    virtual GpuResult clear(u32 flags, u32 argb, float z, u32 stencil) = 0;

    // Resources.
    virtual GpuResult createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                    std::unique_ptr<GpuTexture>& out) = 0;
    // Six square faces of edge x edge texels (levels 0: the full chain); in
    // the managed pool only, never a target. Face level locks go through
    // lockFace; lockRect locks face 0.
    virtual GpuResult createCubeTexture(u32 edge, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                        std::unique_ptr<GpuTexture>& out) = 0;
    virtual GpuResult createVertexBuffer(u32 bytes, u32 usage, u32 fvf, GpuPool pool,
                                         std::unique_ptr<GpuVertexBuffer>& out) = 0;
    virtual GpuResult createIndexBuffer(u32 bytes, u32 usage, GpuFormat format, GpuPool pool,
                                        std::unique_ptr<GpuIndexBuffer>& out) = 0;
    virtual GpuResult createVertexDeclaration(const GpuVertexElement* elements,
                                              std::unique_ptr<GpuVertexDeclaration>& out) = 0;
    virtual GpuResult createVertexShader(const u8* code, size_t length, std::unique_ptr<GpuVertexShader>& out) = 0;
    virtual GpuResult createPixelShader(const u8* code, size_t length, std::unique_ptr<GpuPixelShader>& out) = 0;

    // Targets. The back buffer's surfaces belong to the device and stay valid
    // until the next reset; null where the device has none.
    virtual GpuSurface* backBufferSurface(u32 index) = 0;
    virtual GpuSurface* depthStencilSurface() = 0;
    virtual GpuResult setRenderTarget(u32 index, GpuSurface* surface) = 0;
    virtual GpuResult setDepthStencilSurface(GpuSurface* surface) = 0;
    // Explicit default-pool surfaces, multisampled when samples >= 2.
    virtual GpuResult createRenderTargetSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32 quality,
                                                bool lockable, std::unique_ptr<GpuSurface>& out) = 0;
    virtual GpuResult createDepthStencilSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32 quality,
                                                bool discard, std::unique_ptr<GpuSurface>& out) = 0;
    // Copies a whole surface into another of the same kind (colour or
    // depth), resolving multisampled ones; point filter when not linear.
    virtual GpuResult stretchRect(GpuSurface* source, GpuSurface* dest, bool linear) = 0;
    // Copies a colour surface (the back buffer when null) into memory.
    virtual GpuResult readBack(GpuSurface* surface, GpuImage& out) = 0;

    // States.
    virtual GpuResult setRenderState(u32 state, u32 value) = 0;
    virtual u32 renderState(u32 state) const = 0;
    virtual GpuResult setSamplerState(u32 sampler, u32 type, u32 value) = 0;
    virtual u32 samplerState(u32 sampler, u32 type) const = 0;
    virtual GpuResult setTextureStageState(u32 stage, u32 type, u32 value) = 0;
    virtual GpuResult setTexture(u32 stage, GpuTexture* texture) = 0;
    virtual GpuResult setViewport(const GpuViewport& viewport) = 0;
    virtual GpuViewport viewport() const = 0;
    virtual GpuResult setScissorRect(const GpuRect& rect) = 0;

    // Fixed-function state.
    virtual GpuResult setTransform(GpuTransform which, const GpuMatrix& m) = 0;
    virtual GpuResult setLight(u32 index, const GpuLight& light) = 0;
    virtual GpuResult lightEnable(u32 index, bool enable) = 0;
    virtual GpuResult setMaterial(const GpuMaterial& material) = 0;
    virtual GpuResult setFvf(u32 fvf) = 0;

    // Shaders and their constant registers (four floats per register).
    virtual GpuResult setVertexShader(GpuVertexShader* shader) = 0;
    virtual GpuResult setPixelShader(GpuPixelShader* shader) = 0;
    virtual GpuResult setVertexShaderConstants(u32 start, const float* data, u32 registers) = 0;
    virtual GpuResult setPixelShaderConstants(u32 start, const float* data, u32 registers) = 0;

    // Geometry.
    virtual GpuResult setVertexDeclaration(GpuVertexDeclaration* declaration) = 0;
    virtual GpuResult setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 offset, u32 stride) = 0;
    virtual GpuResult setIndices(GpuIndexBuffer* buffer) = 0;
    virtual GpuResult drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitives) = 0;
    virtual GpuResult drawIndexedPrimitive(GpuPrimitive type, s32 baseVertex, u32 minIndex, u32 vertices,
                                           u32 startIndex, u32 primitives) = 0;
    virtual GpuResult drawPrimitiveUp(GpuPrimitive type, u32 primitives, const void* vertices, u32 stride) = 0;
};

// The adapter object: display modes, multisample support, device creation.
class GpuSystem {
public:
    virtual ~GpuSystem() = default;
    virtual GpuResult adapterIdentifier(u32 adapter, GpuAdapterIdentifier& out) = 0;
    virtual GpuResult desktopMode(u32 adapter, GpuDisplayMode& out) = 0;
    virtual u32 adapterModeCount(u32 adapter, GpuFormat format) = 0;
    virtual GpuResult enumAdapterMode(u32 adapter, GpuFormat format, u32 index, GpuDisplayMode& out) = 0;
    // qualityLevels = 0 when the kind is not offered.
    virtual GpuResult checkMultiSample(u32 adapter, GpuFormat format, bool windowed, u32 samples,
                                       u32& qualityLevels) = 0;
    virtual GpuResult createDevice(u32 adapter, bool hardwareVertexProcessing, const GpuPresentParameters& params,
                                   std::unique_ptr<GpuDevice>& out) = 0;
};

// Vertices per primitive count for a primitive type.
u32 gpuVertexCount(GpuPrimitive type, u32 primitives);

} // namespace Qd
