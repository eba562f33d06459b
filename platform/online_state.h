// The program's online state: whether the game is connected to the online
// service now, and the two notifications that screens, panes and online data
// holders follow. SteamSystem keeps it, on the main thread, from the online
// layer's state (the player signed in and the service answering).
#pragma once
#include "engine/core/types.h"
#include "platform/event.h"

namespace PlatformLib {

struct AppOnlineState {
    Qd::u8 online = 0;          // connected to the online service
    Qd::u8 offlineOverride = 0; // the info panes play offline while set
    Event<> userChanged;        // the player signed in or out
    Event<> stateChanged;       // the online flag changed
};
AppOnlineState& appOnlineState();

// Attaches (context, callback) to both notifications, replacing what the
// context had there; the detach removes it from both.
void appOnlineStateAttach(void* context, Event<>::Callback callback);
void appOnlineStateDetach(void* context);

} // namespace PlatformLib
