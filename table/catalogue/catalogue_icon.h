// A catalogue icon: a counted engine texture of the texture cache (its last
// user evicts the cache's entry) and the display's hold on it, which keeps
// the texture's device copy while the display runs and across a device
// loss. The hold comes from the maker the program installs (the GUI's
// texture handles); with none the icon holds the texture alone and a
// display makes the device copy where it shows it.
#pragma once
#include <memory>

namespace Qd {
class Texture;
}

class cCatalogueIcon {
public:
    class Hold {
    public:
        virtual ~Hold() = default;
    };
    using HoldMaker = std::unique_ptr<Hold> (*)(Qd::Texture& texture);
    static HoldMaker holdMaker;

    cCatalogueIcon() = default;
    cCatalogueIcon(const cCatalogueIcon&) = delete;
    cCatalogueIcon& operator=(const cCatalogueIcon&) = delete;
    ~cCatalogueIcon() { Release(); }

    // Drops the icon held, then takes a reference of its own to the texture
    // (null: none) and the display's hold on it.
    void Set(Qd::Texture* texture);
    // As Set, taking over the caller's reference (a texture just loaded).
    void Adopt(Qd::Texture* texture);
    void Release();

    Qd::Texture* engineTexture = nullptr; // counted

private:
    std::unique_ptr<Hold> hold_;
};
