// A user's avatar picture as raw pixels (blue, green, red, alpha), and the
// process that turns it into a texture the GUI can show.
#pragma once
#include "platform/data_buffer.h"
#include "platform/job.h"
#include "platform/online_players.h"
#include "platform/process.h"
#include <string>

namespace PlatformLib {

struct AvatarImage {
    DataBufferRef pixels; // width * height * 4 bytes, or null
    Qd::s32 width = 0;
    Qd::s32 height = 0;
    Qd::u8 bitsPerPixel = 32;
};

// The fetch of the neutral flow: a platform whose avatars come as image
// files derives its own. This base fetches nothing and fails with -1.
class GetAvatarJobBase : public Job {
public:
    GetAvatarJobBase(OnlineID user, Qd::s32 sizeKind) : Job("GetAvatar"), user(user), sizeKind(sizeKind) {}
    void Run() override { SetError(-1); }
    DataBufferRef GetData() const { return data; }
    bool NeedsDecoding() const { return needsDecoding; }
    // The picture's form when it needs no decoding (0 here: no picture).
    virtual Qd::s32 GetWidth() const { return 0; }
    virtual Qd::s32 GetHeight() const { return 0; }
    virtual Qd::u8 GetBitsPerPixel() const { return 32; }
    OnlineID user;
    Qd::s32 sizeKind;
    DataBufferRef data;
    bool needsDecoding = true;
};

// Turns a fetched image file into pixels. No platform here delivers
// avatars as files, so no decoder is built: the job fails with -1.
class PNGDecoderJobBase : public Job {
public:
    explicit PNGDecoderJobBase(DataBufferRef input) : Job("PNGDecoder"), input(std::move(input)) {}
    void Run() override { SetError(-1); }
    AvatarImage GetOutput() const { return output; }
    DataBufferRef input;
    AvatarImage output;
};

class GetAvatarProcessBase : public Process {
public:
    GetAvatarProcessBase(OnlineID user, Qd::s32 sizeKind) : Process("GetAvatar", true), user(user), sizeKind(sizeKind)
    {
    }
    // The neutral flow: fetch, decode when the fetch says so, and start
    // again on a failure, at most four tries in all.
    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;
    bool UpdateCanceling(double dt) override { return UpdateStopping(dt); }
    virtual AvatarImage GetResult() const { return result; }
    // The platform's fetch job of the neutral flow.
    virtual GetAvatarJobBase* MakeFetchJob() { return new GetAvatarJobBase(user, sizeKind); }
    virtual PNGDecoderJobBase* MakeDecoderJob(DataBufferRef data) { return new PNGDecoderJobBase(std::move(data)); }

    Qd::s32 step = 0;
    OnlineID user;
    Qd::s32 sizeKind;
    Qd::s32 retriesLeft = 3;
    RCOReference<GetAvatarJobBase> fetchJob;
    RCOReference<PNGDecoderJobBase> decoderJob;
    AvatarImage result;
};

// Asks the online layer for the picture each step until it is there (the
// layer answers "still on its way" meanwhile), then keeps its pixels.
class SteamGetAvatarProcess : public GetAvatarProcessBase {
public:
    using GetAvatarProcessBase::GetAvatarProcessBase;
    bool Init(double dt) override { return true; }
    bool Update(double dt) override;
    // How many steps asked the layer (for tests).
    Qd::s32 asks = 0;
};

// What the texture process needs of the GUI's shared texture data: a square
// engine texture made on demand, written with pixels, named, and freed.
class AvatarTextureData : public ReferenceCountedObject {
public:
    virtual bool CreateTexture(Qd::s32 width, Qd::s32 height) = 0;
    // Writes 32-bit pixels into the texture's device copy.
    virtual void WritePixels(const Qd::u32* pixels, Qd::s32 width, Qd::s32 height) = 0;
    virtual void SetPath(const std::string& path) = 0;
    virtual bool HasTexture() const = 0;
};

// Whether the engine's loader is busy: textures are made only while it idles.
using LoaderBusyFn = bool (*)();

class AvatarTextureProcess : public Process {
public:
    AvatarTextureProcess(OnlineID user, Qd::s32 sizeKind, AvatarTextureData* data, LoaderBusyFn loaderBusy);
    ~AvatarTextureProcess() override;
    bool Init(double dt) override;
    bool Update(double dt) override { return discard; }
    void Discard();
    void SetImage(const AvatarImage& image);
    Qd::s32 GetSizeKind() const { return sizeKind; }
    // The image centred in a square of its larger side, padded with zeros.
    void CopyPixels(const DataBuffer& pixels, Qd::s32 width, Qd::s32 height);

    RCOReference<AvatarTextureData> textureData;
    OnlineID user;
    bool discard = false;
    Qd::u8 step = 0;
    Qd::s32 sizeKind;
    RCOReference<SteamGetAvatarProcess> avatarProcess;
    DataBufferRef pixels;
    Qd::s32 width = 0;
    Qd::s32 height = 0;

private:
    LoaderBusyFn m_loaderBusy;
};

// "Avatar Texture of <id>".
std::string AvatarTextureName(Qd::u64 id);

} // namespace PlatformLib
