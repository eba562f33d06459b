/*
 * Marks a service persistent, then takes the self reference that Shutdown releases.
 */
#include "platform/service.h"

namespace PlatformLib {

Service::Service(std::string_view name) : Process(name, true)
{
    SetPersistent(true);
    m_self = this;
}

} // namespace PlatformLib
