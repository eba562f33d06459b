// What the menus' screens ask of the application: table play flows and the
// main menu for the loading screen, the running table flow's mode, save
// and exit, and the quit request.
#pragma once

namespace Qd {
// Fills the menus' flow services (once, at start-up).
void appInstallMenuWiring();
} // namespace Qd
