// A polite stop asked of the process (SIGTERM): the main loop reads it as a
// closed window and shuts down in order.
#pragma once

namespace Qd {

// Installs the handler; true when it is in place.
bool osInstallTerminateHandler();
bool osTerminateRequested();
// Forgets an earlier request (a program run again in the same process).
void osClearTerminateRequest();

} // namespace Qd
