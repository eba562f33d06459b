#include "game/meta/avatar_textures.h"

#include "engine/core/clock.h"
#include "game/meta/avatar_texture_data.h"
#include "gui/framework/texture.h"

using PlatformLib::AvatarTextureProcess;
using PlatformLib::Process;

PlatformLib::LoaderBusyFn TextureManager::loaderBusy = nullptr;

namespace {

float engineSeconds() { return static_cast<float>(static_cast<double>(Qd::qdGetTime()) / static_cast<double>(1 << 24)); }

cGUIAvatarTextureData* adapterOf(const AvatarTextureProcess& p)
{
    return static_cast<cGUIAvatarTextureData*>(p.textureData.Get());
}

} // namespace

TextureManager::TextureManager() : Service("TextureManager") {}

TextureManager::~TextureManager() { DropAll(); }

cGUIQDTextureData* TextureManager::GetAvatarTexture(PlatformLib::OnlineID player, Qd::s32 sizeKind)
{
    Entry* found = nullptr;
    for (Entry& e : m_avatars)
        if (e.process->user.id == player.id && e.process->sizeKind == sizeKind) {
            found = &e;
            break;
        }
    if (!found) {
        Entry e;
        e.process = new AvatarTextureProcess(player, sizeKind, new cGUIAvatarTextureData(), loaderBusy);
        m_avatars.push_back(std::move(e));
        found = &m_avatars.back();
    }
    found->lastUse = engineSeconds();
    cGUIQDTextureData* data = adapterOf(*found->process)->Data();
    data->AddRef();
    return data;
}

void TextureManager::Purge()
{
    for (std::size_t i = 0; i < m_avatars.size();) {
        AvatarTextureProcess& p = *m_avatars[i].process;
        const Qd::s32 state = p.GetState();
        const bool builtOrEnded = state == Process::StateWorking || state >= Process::StateFinished;
        if (builtOrEnded && (!p.textureData || adapterOf(p)->Data()->referenceCount == 1)) {
            p.Discard();
            m_avatars.erase(m_avatars.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void TextureManager::ReleaseDeviceTextures()
{
    for (Entry& e : m_avatars)
        if (e.process->textureData)
            adapterOf(*e.process)->Data()->ReleaseDevice();
}

void TextureManager::RestoreDeviceTextures()
{
    for (Entry& e : m_avatars) {
        AvatarTextureProcess& p = *e.process;
        if (p.discard || !p.textureData || p.Failed() || !p.pixels)
            continue;
        cGUIQDTextureData* data = adapterOf(p)->Data();
        if (!data->texture)
            continue;
        data->Upload();
        p.CopyPixels(*p.pixels.get(), p.width, p.height);
        p.textureData->SetPath(PlatformLib::AvatarTextureName(p.user.id));
    }
}

bool TextureManager::UpdateStopping(double)
{
    DropAll();
    return true;
}

void TextureManager::DropAll()
{
    for (Entry& e : m_avatars)
        e.process->Discard();
    m_avatars.clear();
}

Qd::DeviceObjectOwner& avatarTextureDeviceObjects()
{
    struct Owner : Qd::DeviceObjectOwner {
        void releaseDeviceObjects(Qd::RenderDevice&) override
        {
            if (TextureManager* m = TextureManager::Existing())
                m->ReleaseDeviceTextures();
        }
        void createDeviceObjects(Qd::RenderDevice&) override
        {
            if (TextureManager* m = TextureManager::Existing())
                m->RestoreDeviceTextures();
        }
    };
    static Owner owner;
    return owner;
}
