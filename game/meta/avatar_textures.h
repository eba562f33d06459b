// The game's cache of avatar textures: asked for a player's avatar at a
// size, it answers at once with shared GUI texture data and, the first time,
// starts the process that fetches the picture and paints it into that data.
// An avatar stays until a purge (the main menu starting again) finds nobody
// else holding it; after a device reset its painted texture is made again.
#pragma once
#include "engine/render/device_reset.h"
#include "platform/avatars.h"
#include "platform/service.h"
#include "platform/singleton.h"

#include <vector>

class cGUIQDTextureData;

class TextureManager : public PlatformLib::Service, public PlatformLib::Singleton<TextureManager> {
public:
    TextureManager();
    ~TextureManager() override;

    // A counted reference for the caller (release it with Release()); the
    // texture is empty until the picture has arrived.
    cGUIQDTextureData* GetAvatarTexture(PlatformLib::OnlineID player, Qd::s32 sizeKind);
    // Drops every avatar that is built (or ended) and held by nobody else.
    void Purge();
    void ReleaseDeviceTextures();
    void RestoreDeviceTextures();

    bool Init(double) override { return true; }
    bool Update(double) override { return false; }
    // The finishing step: every avatar is dropped.
    bool UpdateStopping(double dt) override;

    // Whether the engine's loader is busy: avatars are painted only while it
    // idles. Set by the start-up to the flow loader's question.
    static PlatformLib::LoaderBusyFn loaderBusy;

    struct Entry {
        PlatformLib::RCOReference<PlatformLib::AvatarTextureProcess> process;
        float lastUse = 0.0f; // engine seconds of the last request
    };
    const std::vector<Entry>& Avatars() const { return m_avatars; }

private:
    void DropAll();

    std::vector<Entry> m_avatars;
};

// The cache's part in a display's reset order: the avatars' device textures
// go before a reset and come back after it (nothing while no cache exists).
Qd::DeviceObjectOwner& avatarTextureDeviceObjects();
