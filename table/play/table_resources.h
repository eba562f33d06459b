// The table's resource list: one pool of pooled models per model file and
// the named animations, each file loaded once. The first model of a pool is
// loaded with the table's other resources; further instances are copies of
// it made on demand and handed out by their in-use flag, so later games
// reuse them without loading or copying again.
#pragma once
#include "engine/scene/model/model.h"
#include "table/play/table_load_list.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

// The game's pooled model: a model with an in-use flag.
class RModel : public Qd::Fp::Model {
public:
    RModel() = default;
    ~RModel() override = default;
    Qd::u8 inUse = 0;
};

class ModelPoolList;

class ModelPool {
public:
    static constexpr Qd::u32 CopyFlags = 7;

    // The pool of that model name, made (and its first model queued) when
    // there is none. A sealed load list is a broken table set-up
    // (std::logic_error).
    static ModelPool& acquire(TableLoadList& load, ModelPoolList& pools, std::string_view name);
    // The pool of that name; a missing one is a broken set-up
    // (std::logic_error).
    static ModelPool& find(ModelPoolList& pools, std::string_view name);
    // The first free instance, else a new copy of instance 0 with its own
    // materials; marked in use. Instance 0 must have loaded.
    static RModel& takeInstance(ModelPool& pool);
    static void release(RModel& model) { model.inUse = 0; }

    Qd::s32 count() const { return static_cast<Qd::s32>(items_.size()); }
    RModel& operator[](Qd::s32 i) { return *items_[static_cast<size_t>(i)]; }
    std::string_view name() const;

private:
    std::vector<std::unique_ptr<RModel>> items_;
};

// Pools in chunks of 64; entries never move.
class ModelPoolList {
public:
    static constexpr Qd::s32 ChunkSize = 64;

    Qd::s32 count() const { return count_; }
    ModelPool& operator[](Qd::s32 i) { return (*chunks_[static_cast<size_t>(i / ChunkSize)])[static_cast<size_t>(i % ChunkSize)]; }
    ModelPool& append();
    Qd::s32 chunkCount() const { return static_cast<Qd::s32>(chunks_.size()); }

private:
    std::vector<std::unique_ptr<std::array<ModelPool, ChunkSize>>> chunks_;
    Qd::s32 count_ = 0;
};
