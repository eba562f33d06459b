// The score samples of the game being played, emptied when a game is
// restarted or left. One instance, created on first use.
#pragma once
#include "engine/core/types.h"
#include "platform/singleton.h"

#include <vector>

class ScoreGraph : public PlatformLib::Singleton<ScoreGraph> {
public:
    const std::vector<Qd::s64>& Samples() const { return samples_; }
    Qd::s32 Count() const { return static_cast<Qd::s32>(samples_.size()); }
    // Count 0; the storage stays for the next game.
    void Clear() { samples_.clear(); }

private:
    std::vector<Qd::s64> samples_;
};
