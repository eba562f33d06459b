// Graphics resources of one flow object with their upload state per device.
// The resources themselves belong to the scene framework; here they are
// opaque.
#pragma once
#include "engine/core/types.h"
#include <utility>
#include <vector>

namespace Qd {

class ResourceSet {
public:
    static constexpr s32 kMaxDevices = 4;

    bool addDevice(void* device)
    {
        if (deviceCount >= kMaxDevices)
            return false;
        devices[deviceCount++] = device;
        return true;
    }
    void add(void* resource)
    {
        resources.push_back(resource);
        uploaded.push_back(0);
    }
    void clearResources()
    {
        resources.clear();
        uploaded.clear();
    }
    void swap(ResourceSet& o)
    {
        std::swap(devices, o.devices);
        std::swap(deviceCount, o.deviceCount);
        resources.swap(o.resources);
        uploaded.swap(o.uploaded);
    }

    void* devices[kMaxDevices] = {};
    s32 deviceCount = 0;
    std::vector<void*> resources;
    std::vector<u8> uploaded;
};

} // namespace Qd
