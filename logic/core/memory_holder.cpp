#include "logic/core/memory_holder.h"

GLGlobalMemoryHolderManager& GLGlobalMemoryHolderManager::instance() {
    static auto* manager = new GLGlobalMemoryHolderManager();
    return *manager;
}

bool GLGlobalMemoryHolderManager::addHolder(Callback callback) {
    if (count_ >= SlotCount)
        return false;
    slots_[count_++] = callback;
    return true;
}

void GLGlobalMemoryHolderManager::releaseAll() {
    for (int i = 0; i < count_; ++i)
        slots_[i]();
}
