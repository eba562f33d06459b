// The table's named animations: an animation file asked for twice is
// loaded once. Records sit in chunks of 64 and never move.
#pragma once
#include "engine/anim/animation.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TableLoadList;

class TableAnimations {
public:
    static constexpr Qd::s32 ChunkSize = 64;

    // The animation of that name, made and queued when there is none (an
    // empty name leaves it unnamed). A sealed load list is a broken table
    // set-up (std::logic_error).
    Qd::Fp::Animation& acquire(TableLoadList& load, std::string_view name);
    // Null when no animation has the name.
    Qd::Fp::Animation* find(std::string_view name);
    Qd::s32 count() const { return count_; }

private:
    struct Record {
        std::string name;
        Qd::Fp::Animation animation;
    };
    Record& at(Qd::s32 i) { return (*chunks_[static_cast<size_t>(i / ChunkSize)])[static_cast<size_t>(i % ChunkSize)]; }

    std::vector<std::unique_ptr<std::array<Record, ChunkSize>>> chunks_;
    Qd::s32 count_ = 0;
};
