/*
 * Hands out animations by name: a known name returns its record, a new one gets a record and is
 * queued for loading.
 */
#include "table/play/table_animations.h"

#include "table/play/table_load_list.h"

#include <stdexcept>

Qd::Fp::Animation* TableAnimations::find(std::string_view name) {
    for (Qd::s32 i = 0; i < count_; ++i)
        if (at(i).name == name)
            return &at(i).animation;
    return nullptr;
}

Qd::Fp::Animation& TableAnimations::acquire(TableLoadList& load, std::string_view name) {
    if (Qd::Fp::Animation* a = find(name))
        return *a;
    // Only a new name needs an open load list; names already held were returned above.
    if (load.sealed())
        throw std::logic_error("animation " + std::string(name) + " asked for after the table's load list started");
    if (count_ % ChunkSize == 0)
        chunks_.push_back(std::make_unique<std::array<Record, ChunkSize>>());
    Record& r = at(count_++);
    r.name = name;
    load.addAnimation(r.animation, name);
    return r.animation;
}
