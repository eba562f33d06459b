/*
 * Keeps one list of raw pointers to live objects: the constructor appends, the destructor removes,
 * and ShutdownAll walks a copy while checking the real list before each call. The list does not
 * own the objects.
 */
#include "platform/shutdownable.h"
#include <algorithm>
#include <vector>

namespace PlatformLib {

namespace {
std::vector<Shutdownable*>& registry()
{
    // Built on first use, so objects constructed during static initialisation can register too.
    static std::vector<Shutdownable*> list;
    return list;
}
} // namespace

Shutdownable::Shutdownable()
{
    auto& list = registry();
    if (list.size() == list.capacity())
        list.reserve(list.empty() ? 1 : list.capacity() * 2);
    list.push_back(this);
}

Shutdownable::~Shutdownable()
{
    auto& list = registry();
    auto it = std::find(list.begin(), list.end(), this);
    // Once ShutdownAll has emptied the list, a later destructor finds nothing to erase.
    if (it != list.end())
        list.erase(it);
}

void Shutdownable::ShutdownAll()
{
    auto& list = registry();
    std::vector<Shutdownable*> snapshot = list;
    for (Shutdownable* s : snapshot) {
        // An earlier Shutdown may have deleted this object: only objects still
        // registered are called.
        if (std::find(list.begin(), list.end(), s) != list.end())
            s->Shutdown();
    }
    list.clear();
    list.shrink_to_fit();
}

int Shutdownable::RegisteredCount() { return static_cast<int>(registry().size()); }

} // namespace PlatformLib
