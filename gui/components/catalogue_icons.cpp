/*
 * Points a GUI texture handle at an engine texture when the hold is built and releases it when the
 * caller destroys the returned hold.
 */
#include "gui/components/catalogue_icons.h"

#include "gui/framework/texture.h"

namespace {

class cGUICatalogueIconHold final : public cCatalogueIcon::Hold {
public:
    explicit cGUICatalogueIconHold(Qd::Texture& texture) { handle.SetEngineTexture(&texture); }
    ~cGUICatalogueIconHold() override { handle.Release(); }

private:
    cGUIQDTexture handle;
};

} // namespace

std::unique_ptr<cCatalogueIcon::Hold> guiHoldCatalogueIcon(Qd::Texture& texture)
{
    return std::make_unique<cGUICatalogueIconHold>(texture);
}
