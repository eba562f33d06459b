// Screens of the game (start-up, main menu, table play): loaded on the loader
// thread, then updated and rendered by the main loop.
#pragma once
#include "engine/core/types.h"
#include <atomic>

namespace Qd {

class LoadList;
class ResourceSet;

// Progress and cancellation sink of loading.
class LoadEvents {
public:
    virtual ~LoadEvents() = default;
    virtual void throttle(s32 slot) {}
    virtual void textureLoaded(s32 slot) {}
    virtual void textureFailed(s32 slot) {}

    std::atomic<bool> cancelRequested{false};
};

class FlowObject {
public:
    virtual ~FlowObject() = default;
    // Loader thread: queue or load what the object needs; 0 on success.
    virtual int load(LoadList& list) { return 0; }
    // Loader thread, after the device tables have grown.
    virtual void finishLoad(ResourceSet& incoming) {}
    virtual void createDeviceObjects() {}
    virtual void start() {}
    // Main thread, once loaded: false holds the switch to this object (work
    // it began off the frame is still under way); asked again each poll.
    virtual bool readyToStart() { return true; }
    virtual void releaseDeviceObjects() {}
    virtual void unload() {}
};

// Base of the game's flow objects: the per-frame operations.
class GameFlowObject : public FlowObject {
public:
    virtual void update(float dt) = 0;
    virtual void preRender() {}
    virtual void render() = 0;
    virtual void onDeactivate() {}
    virtual void onDisplayResized() {}
};

} // namespace Qd
