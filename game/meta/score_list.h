// Per leaderboard, the best score reached locally that the online board has
// not confirmed yet; kept in the profile so that scores reached offline are
// submitted later. One entry per key.
#pragma once
#include "game/meta/profile_sections.h"

#include <vector>

struct ScoreListEntry {
    Qd::u32 key = 0;
    Qd::s64 score = 0;
    DataBufferRef extra; // opaque bytes kept with the entry, or null
};

// Id 12, version 2: [8] u8 count, then per entry u32 key, s64 score, u8
// extra length and the extra bytes (version 1 has no extra data).
class ScoreListHandler : public UserProfileSection {
public:
    static constexpr Qd::u16 kVersion = 2;
    // The record keeps the count and each extra length in one byte.
    static constexpr Qd::s32 kMaxEntries = 255;
    static constexpr Qd::s32 kMaxExtra = 255;

    ScoreListHandler() : UserProfileSection(12) {}

    Qd::u32 GetDataSize() override;
    bool IsChanged() override { return changed; }
    bool Read(DataBufferStream& stream) override;
    void Write(DataBufferStream& stream) override;
    void SetDefaults() override { Clear(); }

    // False when a new key finds the list full, or the extra data is too long
    // to store (nothing changes).
    bool AddScore(Qd::u32 key, Qd::s64 score, DataBuffer* extra);
    void RemoveIfNotAbove(Qd::u32 key, Qd::s64 score);
    Qd::s32 Find(Qd::u32 key) const;
    void Clear();
    // Frees the list's storage (shutdown).
    void Free();

    std::vector<ScoreListEntry> entries;
    bool changed = false;
};
