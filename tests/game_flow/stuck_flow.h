// A flow object whose load holds the loader's thread until released: for the
// loader's quit and cancel paths. Keep it in static storage: a loader thread
// left running may still use it after its test has moved on.
#pragma once
#include "game/flow/flow_loader.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kvtest {

struct StuckFlow : Qd::GameFlowObject {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    int load(Qd::LoadList&) override
    {
        entered = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
        return 0;
    }
    void update(float) override {}
    void render() override {}
};

} // namespace kvtest
