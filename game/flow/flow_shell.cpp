/*
 * Keeps the application's shell as a plain pointer without owning it.
 */
#include "game/flow/flow_shell.h"

namespace Qd {

namespace {
FlowShell* g_shell = nullptr;
} // namespace

FlowShell* flowShell() { return g_shell; }
void flowSetShell(FlowShell* shell) { g_shell = shell; }

} // namespace Qd
