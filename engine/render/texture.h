// Engine textures: images held in main memory in one of the engine's pixel
// formats with their whole mip chain, and one device texture per render
// device made from them. A plane texture stores level 0 first and every
// smaller level right after the one before; a cube texture stores six such
// face chains. Conversions replace the pixels and the format in one step.
#pragma once
#include "engine/core/shared_object.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/render/pixel_format.h"
#include <string>

namespace Qd {

class RenderDevice;
struct GpuImage;
class BufferedOutputStream;

// Where a texture's pixel memory comes from; none means plain heap blocks.
class PixelAllocator {
public:
    virtual ~PixelAllocator() = default;
    virtual void* allocate(size_t bytes) = 0;
    virtual void free(void* block) = 0;
};

class GraphicsResource {
public:
    virtual ~GraphicsResource() = default;
    virtual void createDeviceObjects(RenderDevice& device, bool discardAfterwards) = 0;
    virtual void releaseDeviceObjects(RenderDevice& device) = 0;
    virtual void discardSourceData() {}

    // Render devices that hold a device object of this resource.
    s32 deviceObjectCount = 0;
};

class Bitmap : public GraphicsResource, public SharedObject {
public:
    virtual s32 pixelBytes() const = 0;
    // Exchanges slot, name and allocator.
    void swapIdentity(Bitmap& other);

    s32 slot = -1;   // the texture-cache slot, -1 while unregistered
    String name;     // the path it was loaded from, or a registered name
    PixelAllocator* allocator = nullptr;
};

// A request to rewrite a texture for another target's memory layout.
struct TextureTargetRequest {
    s32 kind = 2;
    u8 normalMap = 0;
    u8 compressFirst = 0;
    u8 etc1 = 0;
    u8 pvrtcFirst = 0;
    u32 extra = 0;
};

enum TextureTargetKind : s32 {
    TargetByteSwapped = 1,
    TargetLinear = 2,
    TargetTwiddled = 4,
    TargetEtc1 = 5,
    TargetTiled = 6,
    TargetNoSdk = 9,
};

class Texture : public Bitmap {
public:
    u8* allocateBytes(size_t bytes);
    void freeBytes(void* block);

    virtual bool keepTopLevel() = 0;
    virtual void dropTopLevels(s32 n) = 0;
    virtual s32 dropTopLevelsClamped(s32 n) = 0;
    virtual bool generateMipChain(std::string& error) = 0;
    virtual void tintMipLevels() = 0;
    virtual bool prepareForTarget(const TextureTargetRequest& request, std::string& error) = 0;
    virtual void convertFormat(s32 target) = 0;
    virtual void decompress() = 0;
    virtual void compress() = 0;
    virtual bool transcodePvrtc(s32 target, std::string& error) = 0;
    virtual bool hasAlphaChannel() const = 0;
    virtual bool isOpaque() const = 0;
    virtual void dropAlpha() = 0;
    virtual void writeEngineImage(BufferedOutputStream& out) const = 0;
    virtual void writeDds(BufferedOutputStream& out) const = 0;

    // Whether every texel of the device texture has alpha 1, taken from the
    // pixels when the device texture was made (the pixels may be discarded
    // after): -1 not known (never uploaded, a target, a cube), 0 no, 1 yes.
    // A material draws without blending only on a known 1.
    s8 opaqueTexels = -1;
};

class PlaneTexture : public Texture {
public:
    PlaneTexture() = default;
    ~PlaneTexture() override;

    // Stores the values and allocates the chain (contents undefined).
    void allocate(s32 width, s32 height, s32 mipCount, s32 format);
    // Sizes the texture for a device surface read back into it: the sides,
    // every mip level down to 1 x 1 (a side of 0 counts as 1 after the first
    // halving), the 32-bit format 31 and data for all levels (contents
    // undefined). A negative side, or a chain past 2^31 bytes, is refused:
    // false, the texture untouched.
    bool setSizeWithMips(s32 width, s32 height);
    // A device surface read back (rows of 0xAARRGGBB texels) into level 0 of
    // a texture sized by setSizeWithMips; false, untouched, when refused.
    bool takeReadBack(const GpuImage& image);

    s32 dataSize() const { return s32(qdChainBytes(format, width, height, mipCount)); }
    s32 levelDataSize(s32 level) const
    {
        return s32(qdLevelBytes(format, qdLevelSide(width, level), qdLevelSide(height, level)));
    }
    u8* levelData(s32 level) const { return pixels + qdChainBytes(format, width, height, level); }
    s32 pixelBytes() const override { return pixels ? dataSize() : 0; }

    void createDeviceObjects(RenderDevice& device, bool discardAfterwards) override;
    void releaseDeviceObjects(RenderDevice& device) override;
    void discardSourceData() override;

    bool keepTopLevel() override;
    void dropTopLevels(s32 n) override;
    s32 dropTopLevelsClamped(s32 n) override;
    bool generateMipChain(std::string& error) override;
    void tintMipLevels() override;
    bool prepareForTarget(const TextureTargetRequest& request, std::string& error) override;
    void convertFormat(s32 target) override;
    void decompress() override;
    void compress() override;
    bool transcodePvrtc(s32 target, std::string& error) override;
    bool hasAlphaChannel() const override { return qdPixelFormatHasAlpha(format); }
    bool isOpaque() const override;
    // isOpaque for any format the pixels are in: false for no pixels and for
    // a format it cannot tell.
    bool texelsKnownOpaque() const;
    void dropAlpha() override;
    void writeEngineImage(BufferedOutputStream& out) const override;
    void writeDds(BufferedOutputStream& out) const override;

    void swapContents(PlaneTexture& other);
    void flipRows();
    s32 rowBytes(s32 level) const;
    // Installs a new chain (freeing the old one) with its format.
    void install(u8* chain, s32 newFormat);

    s32 width = 0;
    s32 height = 0;
    s32 mipCount = 0;
    s32 format = PIXELFORMAT_Invalid;
    u8* pixels = nullptr;
};

class CubeTexture : public Texture {
public:
    CubeTexture() = default;
    ~CubeTexture() override;

    // Stores the values and allocates six face chains, zero-filled (faces a
    // file does not provide must not show stale memory).
    void allocate(s32 edge, s32 mipCount, s32 format);

    s32 dataSize() const { return s32(qdCubeChainBytes(format, edge, mipCount)); }
    s32 levelDataSize(s32 level) const { return s32(qdCubeLevelBytes(format, qdLevelSide(edge, level))); }
    u8* faceData(s32 face) const { return pixels + size_t(face) * size_t(dataSize()); }
    s32 pixelBytes() const override { return pixels ? 6 * dataSize() : 0; }

    void createDeviceObjects(RenderDevice& device, bool discardAfterwards) override;
    void releaseDeviceObjects(RenderDevice& device) override;
    void discardSourceData() override;

    bool keepTopLevel() override { return false; }
    void dropTopLevels(s32 n) override;
    s32 dropTopLevelsClamped(s32 n) override;
    bool generateMipChain(std::string&) override { return false; }
    void tintMipLevels() override {}
    bool prepareForTarget(const TextureTargetRequest& request, std::string& error) override;
    void convertFormat(s32 target) override;
    void decompress() override;
    void compress() override;
    bool transcodePvrtc(s32 target, std::string& error) override;
    bool hasAlphaChannel() const override { return qdPixelFormatHasAlpha(format); }
    bool isOpaque() const override { return false; }
    void dropAlpha() override {}
    void writeEngineImage(BufferedOutputStream& out) const override;
    // Whether writeEngineImage takes a cube of this format: the file has a code for it.
    static bool engineImageWritable(s32 format);
    void writeDds(BufferedOutputStream& out) const override;

    void install(u8* chains, s32 newFormat);

    s32 edge = 0;
    s32 mipCount = 0;
    s32 format = PIXELFORMAT_Invalid;
    u8* pixels = nullptr;
};

// Stops the program for an operation the format does not support.
[[noreturn]] void qdTextureBrokenInvariant(const char* what);

// Texel and block addressing of the twiddled layout; the tiled one is the
// scene's qdTiledTexelOffset (engine/scene/texel.h).
u32 qdTwiddleIndex(u32 x, u32 log2w, u32 y, u32 log2h);

// One level's copies and decoders used by the upload.
void qdCopyDxtLevel(s32 height, const u8* source, s32 format, s32 width, u8* destination, s32 pitch);
void qdDecodeEtc1Level(s32 pitch, const u8* source, s32 format, s32 width, s32 height, u8* destination,
                       bool blueFirst);
// Levels narrower or lower than 8 texels are left unwritten.
void qdDecodePvrtcLevel(const u8* source, s32 format, s32 width, s32 height, u8* destination, s32 pitch);

} // namespace Qd
