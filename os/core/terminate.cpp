/*
 * Turns SIGTERM into a flag to be polled; the handler does nothing else.
 */
#include "os/core/terminate.h"
#include <csignal>
#include <cstring>

namespace Qd {

namespace {

volatile std::sig_atomic_t g_terminate = 0;

void onTerminate(int) { g_terminate = 1; }

} // namespace

bool osInstallTerminateHandler()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &onTerminate;
    // Restartable system calls resume after the signal instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGTERM, &sa, nullptr) == 0;
}

bool osTerminateRequested() { return g_terminate != 0; }

void osClearTerminateRequest() { g_terminate = 0; }

} // namespace Qd
