// What the menus' screens ask of the application: table play flows and the
// main menu for the loading screen, the running table flow's mode, save
// and exit, and the shell (the quit request, a failed start).
#pragma once

namespace Qd {
class FlowShell;
// Fills the menus' flow services and gives the flows the shell (once, at
// start-up).
void appInstallMenuWiring();
// The shell the wiring gives.
FlowShell& appFlowShell();
class DisplayManager;
// The display the settings screen's mode change acts on (null: none).
void appSetMenuDisplay(DisplayManager* dm);
// Each frame: a sign-in to the online layer after the title's one (the user
// logged off and on again) runs the sign-in helper again.
void appWatchSignin();

} // namespace Qd
