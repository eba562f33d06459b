// A long-lived platform process: persistent, registered at once, kept alive by
// a reference to itself until the platform shuts it down.
#pragma once
#include "platform/process.h"
#include "platform/shutdownable.h"

namespace PlatformLib {

class Service : public Process, public Shutdownable {
public:
    explicit Service(std::string_view name);
    bool UpdateCanceling(double dt) override { return UpdateStopping(dt); }
    // Drops the self reference; the service goes when its last holder lets go.
    void Shutdown() override { m_self.Release(); }

private:
    RCOReference<Process> m_self;
};

} // namespace PlatformLib
