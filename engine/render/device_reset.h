// The reset order of a device's default-pool objects: their owners are
// released in the order they were added (flow loader, models, the display
// manager's targets), the device is reset, and on success they are created
// again in the reverse order. After a failed reset they stay released until
// a later reset succeeds.
#pragma once
#include "os/gpu/gpu_device.h"
#include <vector>

namespace Qd {

class RenderDevice;

class DeviceObjectOwner {
public:
    virtual ~DeviceObjectOwner() = default;
    virtual void releaseDeviceObjects(RenderDevice& device) = 0;
    virtual void createDeviceObjects(RenderDevice& device) = 0;
};

class DeviceResetSequence {
public:
    void add(DeviceObjectOwner* owner);
    void remove(DeviceObjectOwner* owner);
    bool reset(RenderDevice& device, const GpuPresentParameters& params);
    bool resize(RenderDevice& device, u32 width, u32 height, bool fullscreen);
    // True between a failed reset and the next successful one.
    bool released() const { return m_released; }

private:
    void releaseAll(RenderDevice& device);
    void createAll(RenderDevice& device);

    std::vector<DeviceObjectOwner*> m_owners;
    bool m_released = false;
};

} // namespace Qd
