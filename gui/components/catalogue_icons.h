// The GUI's hold on the catalogue's icons: a GUI texture handle on each, so
// that its device copy is made once the GUI runs and follows the device's
// losses with the GUI's other textures. The start-up installs it before the
// game configuration and the catalogue are read.
#pragma once
#include "table/catalogue/catalogue_icon.h"

std::unique_ptr<cCatalogueIcon::Hold> guiHoldCatalogueIcon(Qd::Texture& texture);
