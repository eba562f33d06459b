/*
 * Holds one program-wide state, built on first use, and ties a listener's two subscriptions
 * together under its context pointer, so one detach ends both.
 */
#include "platform/online_state.h"

namespace PlatformLib {

AppOnlineState& appOnlineState()
{
    static AppOnlineState state;
    return state;
}

void appOnlineStateAttach(void* context, Event<>::Callback callback)
{
    appOnlineState().userChanged.Subscribe(context, callback);
    appOnlineState().stateChanged.Subscribe(context, callback);
}

void appOnlineStateDetach(void* context)
{
    appOnlineState().userChanged.Unsubscribe(context);
    appOnlineState().stateChanged.Unsubscribe(context);
}

} // namespace PlatformLib
