/*
 * Changes the icon's texture in a fixed order: reference the new one, let go of the old one, then
 * make the new hold.
 */
#include "table/catalogue/catalogue_icon.h"

#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"

cCatalogueIcon::HoldMaker cCatalogueIcon::holdMaker = nullptr;

void cCatalogueIcon::Set(Qd::Texture* texture)
{
    // Taken before Adopt releases the old icon, so setting the texture already held cannot drop
    // its last user.
    if (texture)
        texture->addReference();
    Adopt(texture);
}

void cCatalogueIcon::Adopt(Qd::Texture* texture)
{
    Release();
    engineTexture = texture;
    if (texture && holdMaker)
        hold_ = holdMaker(*texture);
}

void cCatalogueIcon::Release()
{
    hold_.reset();
    if (!engineTexture)
        return;
    // The cache and this icon: the last user evicts the entry.
    if (engineTexture->referenceCount() == 2)
        Qd::qdTextureCache().remove(engineTexture);
    engineTexture->release();
    engineTexture = nullptr;
}
