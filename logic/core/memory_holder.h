// Release callbacks of global logic memory, run together when a table is
// finished (after its logic roots are gone).
#pragma once
#include "logic/core/shutdownable.h"

class GLGlobalMemoryHolderManager : public Shutdownable {
public:
    using Callback = void (*)();
    static constexpr int SlotCount = 64;

    static GLGlobalMemoryHolderManager& instance();

    // Appends a callback; one past the last slot stops the program.
    bool addHolder(Callback callback);
    // Calls every registered callback once, in registration order.
    void releaseAll();
    void shutdown() override {}
    int count() const { return count_; }

private:
    GLGlobalMemoryHolderManager() = default;
    Callback slots_[SlotCount] = {};
    int count_ = 0;
};
