/*
 * Wraps a device reset or resize so that the registered owners let go of their objects first and
 * get them back only on success. reset and resize share releaseAll and createAll, and m_released
 * carries the state from one attempt to the next.
 */
#include "engine/render/device_reset.h"
#include "engine/render/render_device.h"
#include <algorithm>

namespace Qd {

void DeviceResetSequence::add(DeviceObjectOwner* owner)
{
    // A second entry would release and create the same owner twice.
    if (owner && std::find(m_owners.begin(), m_owners.end(), owner) == m_owners.end())
        m_owners.push_back(owner);
}

void DeviceResetSequence::remove(DeviceObjectOwner* owner)
{
    m_owners.erase(std::remove(m_owners.begin(), m_owners.end(), owner), m_owners.end());
}

void DeviceResetSequence::releaseAll(RenderDevice& device)
{
    // A retry after a failed reset comes here with the owners already released, so they are not
    // asked again.
    if (m_released)
        return;
    for (DeviceObjectOwner* o : m_owners)
        o->releaseDeviceObjects(device);
    m_released = true;
}

void DeviceResetSequence::createAll(RenderDevice& device)
{
    for (auto it = m_owners.rbegin(); it != m_owners.rend(); ++it)
        (*it)->createDeviceObjects(device);
    m_released = false;
}

bool DeviceResetSequence::reset(RenderDevice& device, const GpuPresentParameters& params)
{
    releaseAll(device);
    if (!device.reset(params))
        return false;
    createAll(device);
    return true;
}

bool DeviceResetSequence::resize(RenderDevice& device, u32 width, u32 height, bool fullscreen)
{
    releaseAll(device);
    if (!device.resize(width, height, fullscreen))
        return false;
    createAll(device);
    return true;
}

} // namespace Qd
