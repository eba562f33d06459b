// The trophy groups the menus' trophy icons show, read from the game's
// configuration package: per group an id, a texture name and its trophies
// (id, name, description and texture name, each within its field).
#pragma once
#include "engine/core/types.h"

#include <memory>
#include <string>
#include <vector>

class cClassRTIBase;
class cGUIConfigReader;
class cGUIQDTexture;
namespace Qd {
class FileSystem;
}

inline constexpr const char* kTrophyListPath = "data_steam/game_cfg.qdp|SocialTrophyList.cfg";

struct cDevezezSocialTrophy {
    static constexpr Qd::s32 kMaxName = 32;
    static constexpr Qd::s32 kMaxDesc = 32;
    static constexpr Qd::s32 kMaxTexture = 64;
    Qd::s32 ID = 0;
    std::string Name;
    std::string Desc;
    std::string Texture;
};

class cDevezezSocialTrophyGroup {
public:
    static constexpr Qd::s32 kMaxTrophies = 256;
    cDevezezSocialTrophyGroup();
    virtual ~cDevezezSocialTrophyGroup();
    static cClassRTIBase* GetStaticClassRTI();
    virtual cClassRTIBase* GetClassRTI() const;

    Qd::s32 ID = -1;
    std::string TextureName;
    // The group's texture, made when "TextureName" is read (the name given
    // to it: a bare name is taken from the GUI's resource folder); loaded and
    // acquired by loadTrophyTextures.
    std::unique_ptr<cGUIQDTexture> texture;
    std::vector<cDevezezSocialTrophy> trophies;
    // A trophy the list gives wrongly (a key missing, an id that is not an
    // integer literal, a text too long): the group is broken and left out.
    bool broken = false;
};

// Reads the groups of a trophy list file; a missing file gives none, a
// broken group is logged and left out.
std::vector<std::unique_ptr<cDevezezSocialTrophyGroup>> readTrophyList(const char* path,
                                                                        Qd::FileSystem* files = nullptr);
// Loads the groups' textures that are still pending in the texture cache and
// acquires them (a texture that cannot be read stays empty and is logged).
void loadTrophyTextures(const std::vector<std::unique_ptr<cDevezezSocialTrophyGroup>>& groups);
