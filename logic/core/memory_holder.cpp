/*
 * Keeps release callbacks in the fixed table of one process-wide manager, which is never
 * destroyed; releaseAll runs them but leaves them registered, so a second call runs them again.
 */
#include "logic/core/memory_holder.h"

#include "os/core/debug.h"

GLGlobalMemoryHolderManager& GLGlobalMemoryHolderManager::instance() {
    static auto* manager = new GLGlobalMemoryHolderManager();
    return *manager;
}

bool GLGlobalMemoryHolderManager::addHolder(Callback callback) {
    if (count_ >= SlotCount)
        Qd::osFatal("more than 64 memory holders registered: the memory-holder manager's slots are full");
    slots_[count_++] = callback;
    return true;
}

void GLGlobalMemoryHolderManager::releaseAll() {
    for (int i = 0; i < count_; ++i)
        slots_[i]();
}
