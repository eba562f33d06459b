/*
 * Keeps one pool per model name and hands instances out of it. acquire makes a pool and queues its
 * first model while the load list is still open, find only looks up, and takeInstance reuses a
 * free model or copies instance 0. A pool stores no name itself: it goes by the name of its first
 * model.
 */
#include "table/play/table_resources.h"

#include <stdexcept>
#include <string>

namespace {
std::string_view textOf(const Qd::InternedString& s) {
    return s.data() ? std::string_view(s.data(), static_cast<size_t>(s.length())) : std::string_view();
}
} // namespace

std::string_view ModelPool::name() const { return items_.empty() ? std::string_view() : textOf(items_[0]->name); }

ModelPool& ModelPool::acquire(TableLoadList& load, ModelPoolList& pools, std::string_view name) {
    for (Qd::s32 i = 0; i < pools.count(); ++i)
        if (pools[i].name() == name)
            return pools[i];
    if (load.sealed())
        throw std::logic_error("model " + std::string(name) + " asked for after the table's load list started");
    ModelPool& pool = pools.append();
    pool.items_.push_back(std::make_unique<RModel>());
    // Naming the model here is what lets a later acquire of the same name find this pool instead
    // of queueing the file twice.
    load.add(*pool.items_.back(), name);
    return pool;
}

ModelPool& ModelPool::find(ModelPoolList& pools, std::string_view name) {
    for (Qd::s32 i = 0; i < pools.count(); ++i)
        if (pools[i].name() == name)
            return pools[i];
    throw std::logic_error("no model pool " + std::string(name));
}

RModel& ModelPool::takeInstance(ModelPool& pool) {
    for (auto& m : pool.items_)
        if (!m->inUse) {
            m->inUse = 1;
            return *m;
        }
    if (pool.items_.empty())
        throw std::logic_error("an empty model pool");
    auto copy = std::make_unique<RModel>();
    Qd::Fp::Model::copyFrom(CopyFlags, *copy, *pool.items_[0], true);
    copy->inUse = 1;
    pool.items_.push_back(std::move(copy));
    return *pool.items_.back();
}

ModelPool& ModelPoolList::append() {
    // With count_ at 64 the 65th pool opens a second chunk; the first chunk stays where it is, so
    // references handed out earlier still hold.
    if (count_ % ChunkSize == 0)
        chunks_.push_back(std::make_unique<std::array<ModelPool, ChunkSize>>());
    ++count_;
    return (*this)[count_ - 1];
}
