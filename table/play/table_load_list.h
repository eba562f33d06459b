// What the table's pools and animation list need of its load list. Kept
// free of the model and animation headers (each names a binding record of
// its own), so both sides can include it.
#pragma once
#include <string_view>

namespace Qd::Fp {
class Animation;
class Loadable;
} // namespace Qd::Fp

// What the pools and the animation list need of the table's load list (the loader's list lands
// with the table scene; until then the tests' double stands in).
class TableLoadList {
public:
    virtual ~TableLoadList() = default;
    // True once the list has started loading: nothing more may be added.
    virtual bool sealed() const = 0;
    // Queues the item: sets its name and calls its queued slot.
    virtual void add(Qd::Fp::Loadable& item, std::string_view name) = 0;
    // Appends the animation to the pending items under the name.
    virtual void addAnimation(Qd::Fp::Animation& animation, std::string_view name) = 0;
};

