// The GUI's shared texture data as the avatar texture process needs it: a
// square engine texture made on demand, written with the picture, named.
#pragma once
#include "platform/avatars.h"

class cGUIQDTextureData;

class cGUIAvatarTextureData : public PlatformLib::AvatarTextureData {
public:
    // Makes a new, empty shared texture data and holds it (its count is 1).
    cGUIAvatarTextureData();
    ~cGUIAvatarTextureData() override;

    bool CreateTexture(Qd::s32 width, Qd::s32 height) override;
    // Into the engine texture's level 0 (so a device copy made later shows
    // the picture) and into its device copy when there is one.
    void WritePixels(const Qd::u32* pixels, Qd::s32 width, Qd::s32 height) override;
    // The texture's name, in the texture cache as well.
    void SetPath(const std::string& path) override;
    bool HasTexture() const override;

    cGUIQDTextureData* Data() const { return m_data; }

private:
    cGUIQDTextureData* m_data;
};
