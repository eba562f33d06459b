// What the menus' screens ask of the application: table play flows and the
// main menu for the loading screen, the running table flow's mode, save
// and exit, and the quit request.
#pragma once

namespace Qd {
// Fills the menus' flow services (once, at start-up).
void appInstallMenuWiring();
class DisplayManager;
// The display the settings screen's mode change acts on (null: none).
void appSetMenuDisplay(DisplayManager* dm);
} // namespace Qd
