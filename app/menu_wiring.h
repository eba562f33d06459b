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
// Each frame: a sign-in to the online layer after the title's one (the user
// logged off and on again) runs the sign-in helper again.
void appWatchSignin();

} // namespace Qd
