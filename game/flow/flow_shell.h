// What the flows and the menus ask of the application shell: the quit, the
// start-up's failure, and whether a quit is under way. The application gives
// its shell at start-up, before any flow runs; main thread only.
#pragma once
#include <string>

namespace Qd {

class FlowShell {
public:
    virtual ~FlowShell() = default;
    // Asks the program to quit (the main loop ends once loads are done);
    // true once asked.
    virtual bool requestQuit() = 0;
    virtual bool quitRequested() const = 0;
    // The game cannot show what it was started for: the reason is logged
    // (the first one kept) and the program quits with a failed start.
    virtual void failStart(const std::string& why) = 0;
};

// The application's shell; null until it gives one.
FlowShell* flowShell();
void flowSetShell(FlowShell* shell);

} // namespace Qd
