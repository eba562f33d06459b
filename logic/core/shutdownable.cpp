#include "logic/core/shutdownable.h"

#include <algorithm>
#include <vector>

namespace {
// Created on first use so that instances built during static initialisation
// find the list; intentionally never destroyed, so exit-time destructors of
// other singletons can still leave it.
std::vector<Shutdownable*>& liveList() {
    static auto* list = new std::vector<Shutdownable*>();
    return *list;
}
} // namespace

Shutdownable::Shutdownable() { liveList().push_back(this); }

Shutdownable::~Shutdownable() {
    auto& list = liveList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
}

int Shutdownable::liveCount() { return static_cast<int>(liveList().size()); }

bool Shutdownable::isListed(const Shutdownable* object) {
    auto& list = liveList();
    return std::find(list.begin(), list.end(), object) != list.end();
}

