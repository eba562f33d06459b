#include "game/meta/avatar_texture_data.h"

#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "gui/framework/gui.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/texture.h"

#include <cstring>

cGUIAvatarTextureData::cGUIAvatarTextureData() : m_data(new cGUIQDTextureData()) {}

cGUIAvatarTextureData::~cGUIAvatarTextureData() { m_data->Release(); }

bool cGUIAvatarTextureData::CreateTexture(Qd::s32 width, Qd::s32 height)
{
    if (width <= 0 || height <= 0)
        return false;
    m_data->CreateTexture(width, height);
    return m_data->texture != nullptr;
}

void cGUIAvatarTextureData::WritePixels(const Qd::u32* pixels, Qd::s32 width, Qd::s32 height)
{
    Qd::PlaneTexture* t = m_data->texture;
    if (!t || !pixels || width != t->width || height != t->height || !t->pixels)
        return;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::memcpy(t->levelData(0), pixels, row * static_cast<std::size_t>(height));
    if (!m_data->deviceCreated)
        return;
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    Qd::RenderDevice* device = holder ? holder->GetDisplay() : nullptr;
    Qd::GpuTexture* onDevice = device ? device->deviceTexture(t->slot) : nullptr;
    if (!onDevice || onDevice->width() != static_cast<Qd::u32>(width) || onDevice->height() != static_cast<Qd::u32>(height))
        return;
    Qd::GpuLockedRect locked;
    if (onDevice->lockRect(0, locked, 0) != Qd::GpuResult::Ok || !locked.bits)
        return;
    GUI::guiNoteSceneContentChanged();
    for (Qd::s32 y = 0; y < height; ++y)
        std::memcpy(static_cast<Qd::u8*>(locked.bits) + static_cast<std::size_t>(y) * static_cast<std::size_t>(locked.pitch),
                    pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), row);
    onDevice->unlockRect(0);
}

void cGUIAvatarTextureData::SetPath(const std::string& path)
{
    if (!m_data->texture)
        return;
    Qd::PureString name(path.data(), static_cast<Qd::s32>(path.size()));
    m_data->texture->name = Qd::String(name);
    Qd::qdTextureCache().rename(m_data->texture->slot, name);
}

bool cGUIAvatarTextureData::HasTexture() const { return m_data->texture != nullptr; }
