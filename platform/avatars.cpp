/*
 * Fetches a user's avatar as raw pixels and turns it into a square texture. The base process runs
 * a fetch job and, if needed, a decoder job, with retries; the Steam process replaces that flow by
 * polling the online layer. AvatarTextureProcess starts the Steam process from Init, waits for its
 * result and for an idle loader, then pads the picture to a square and hands it to the shared
 * texture data.
 */
#include "platform/avatars.h"
#include "os/online/online.h"
#include <algorithm>
#include <cstring>

namespace PlatformLib {

bool GetAvatarProcessBase::Update(double)
{
    // Step 0 starts the fetch, step 1 handles its result, step 2 collects the decoder's output if
    // there is one, and step 3 is the end.
    if (step == 0) {
        fetchJob = MakeFetchJob();
        decoderJob.Release();
        WaitForJob(fetchJob.Get(), ReactNone, ReactNone, ReactAbort);
        step = 1;
        return false;
    }
    if (step != 1 && step != 2)
        return false;
    if (Failed()) {
        // Counting from 3, the first three failures leave 2, 1 and 0 and start over; the fourth
        // gives -1 and ends the process. A failed decode also goes back to step 0, so the picture
        // is fetched again.
        if (--retriesLeft < 0)
            return true; // the error stays
        ClearError();
        step = 0;
        return false;
    }
    if (step == 1) {
        if (fetchJob->NeedsDecoding()) {
            decoderJob = MakeDecoderJob(fetchJob->GetData());
            WaitForJob(decoderJob.Get(), ReactNone, ReactNone, ReactAbort);
        } else {
            result.pixels = fetchJob->GetData();
            result.width = fetchJob->GetWidth();
            result.height = fetchJob->GetHeight();
            result.bitsPerPixel = fetchJob->GetBitsPerPixel();
        }
        step = 2;
        return false;
    }
    // Without decoding, result was already filled in step 1 and must not be overwritten here.
    if (fetchJob->NeedsDecoding())
        result = decoderJob->GetOutput();
    step = 3;
    return true;
}

// Cancels whichever jobs exist before dropping their references, and reports completion at once.
// The canceling path comes through here too.
bool GetAvatarProcessBase::UpdateStopping(double)
{
    if (fetchJob) {
        fetchJob->Cancel();
        fetchJob.Release();
    }
    if (decoderJob) {
        decoderJob->Cancel();
        decoderJob.Release();
    }
    return true;
}

bool SteamGetAvatarProcess::Update(double)
{
    Qd::OsOnline* o = Qd::osOnline();
    Qd::OsOnlineFriends* friends = o ? o->friends() : nullptr;
    if (!friends) {
        SetError(-1);
        return true;
    }
    Qd::OsAvatarImage image;
    // A sizeKind outside 0 to 2 never reaches the layer: answer stays 0 and the process fails with
    // -1 below.
    Qd::s32 answer = 0;
    if (sizeKind >= 0 && sizeKind <= 2) {
        ++asks;
        answer = friends->avatar(user.steamID, sizeKind, image);
    }
    // Negative means the picture is still on its way, so the next Update asks again; 0 means there
    // is none.
    if (answer < 0)
        return false;
    // The byte count must match the sides exactly, for example 64 x 64 x 4 = 16384, because later
    // code works out row positions from width and height.
    if (answer == 0 || image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        SetError(-1);
        return true;
    }
    result.bitsPerPixel = 32;
    result.width = image.width;
    result.height = image.height;
    DataBuffer* b = new DataBuffer(static_cast<Qd::u32>(image.rgba.size()));
    std::memcpy(b->data, image.rgba.data(), image.rgba.size());
    // Delivered as red, green, blue, alpha; kept as blue, green, red, alpha.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        std::swap(b->data[i], b->data[i + 2]);
    result.pixels.assign(b);
    return true;
}

std::string AvatarTextureName(Qd::u64 id) { return "Avatar Texture of " + std::to_string(id); }

AvatarTextureProcess::AvatarTextureProcess(OnlineID user, Qd::s32 sizeKind, AvatarTextureData* data,
                                           LoaderBusyFn loaderBusy)
    : Process("AvatarTextureProcess", true), textureData(data), user(user), sizeKind(sizeKind),
      m_loaderBusy(loaderBusy)
{
}

AvatarTextureProcess::~AvatarTextureProcess()
{
    pixels.release();
    avatarProcess.Release();
    textureData.Release();
}

bool AvatarTextureProcess::Init(double)
{
    if (step == 0) {
        avatarProcess = new SteamGetAvatarProcess(user, sizeKind);
        WaitForProcess(avatarProcess.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
        step = 1;
        return false;
    }
    // A failed fetch stays here for good: no second fetch, no texture.
    if (!avatarProcess || avatarProcess->Failed())
        return false;
    // The finished fetch keeps its result, so Init can come back here until the loader is idle
    // without fetching again.
    if (m_loaderBusy && m_loaderBusy())
        return false;
    AvatarImage image = avatarProcess->GetResult();
    // A fetch that succeeded without pixels ends Init normally, with no texture made.
    if (!image.pixels) {
        avatarProcess.Release();
        return true;
    }
    SetImage(image);
    return true;
}

// The image must carry pixels, since they are dereferenced once the texture exists; Init checks
// this before calling. Pixels and sides are stored even if no texture can be created.
void AvatarTextureProcess::SetImage(const AvatarImage& image)
{
    Qd::s32 side = static_cast<Qd::s32>(std::max(static_cast<Qd::u32>(image.width), static_cast<Qd::u32>(image.height)));
    pixels = image.pixels;
    width = image.width;
    height = image.height;
    if (!textureData || !textureData->CreateTexture(side, side))
        return;
    CopyPixels(*pixels.get(), width, height);
    textureData->SetPath(AvatarTextureName(user.id));
}

void AvatarTextureProcess::CopyPixels(const DataBuffer& source, Qd::s32 w, Qd::s32 h)
{
    // Sizes in 64 bits: a hostile picture's sides must not wrap the check.
    if (!textureData || w <= 0 || h <= 0 ||
        static_cast<std::size_t>(source.length) < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
        return;
    Qd::s32 side = std::max(w, h);
    std::vector<Qd::u32> square(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0u);
    // A 64 x 32 picture gets side 64, x0 = 0 and y0 = 16, so it fills rows 16 to 47 and the rest
    // stays zero. With an odd difference the spare row or column falls at the bottom or right.
    Qd::s32 x0 = (side - w) / 2, y0 = (side - h) / 2;
    // Copied row by row because a source row is w pixels long but a row of the square is side
    // pixels long.
    for (Qd::s32 y = 0; y < h; ++y)
        std::memcpy(&square[static_cast<std::size_t>(y0 + y) * side + x0], source.data + static_cast<std::size_t>(y) * w * 4,
                    static_cast<std::size_t>(w) * 4);
    textureData->WritePixels(square.data(), side, side);
}

void AvatarTextureProcess::Discard()
{
    // Makes Update return true, so a process already past Init ends by itself; the Abort below is
    // for every state but finished.
    discard = true;
    if (avatarProcess) {
        avatarProcess->Abort();
        avatarProcess.Release();
    }
    textureData.Release();
    if (GetState() != StateFinished)
        Abort();
}

} // namespace PlatformLib
