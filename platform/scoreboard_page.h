// Leaderboard pages: a counted, fixed-capacity array of score entries with the
// board's entry count, and the typed details that may ride with a score,
// with their byte form. Also the score's encoding on a board.
#pragma once
#include "engine/core/types.h"
#include "platform/object_pool.h"
#include "platform/online_players.h"
#include "platform/ref_counted.h"
#include <string>
#include <string_view>
#include <vector>

class DataBuffer;

namespace PlatformLib {

enum class ScoreDetailType : Qd::u32 {
    None = 0,
    U8 = 1,
    U16 = 2,
    S32 = 3,
    S64 = 4,
    F32 = 5,
    F64 = 6,
    Text = 7,
    Blob = 8,
    DateTime = 9,
};
constexpr Qd::u32 kScoreDetailTypeMax = 9;

struct ScoreDetail {
    ScoreDetailType tag = ScoreDetailType::None;
    Qd::s64 integer = 0;  // integer tags and DateTime
    double real = 0.0;    // F32, F64
    std::string bytes;    // Text (without its zero), Blob (at most 255 bytes)

    ScoreDetail() = default;
    static ScoreDetail FromInteger(Qd::s64 v, ScoreDetailType tag);
    static ScoreDetail FromDouble(double v, ScoreDetailType tag);
    static ScoreDetail FromText(std::string_view text, ScoreDetailType tag);
    // Bytes of its serialised value.
    Qd::s32 ValueSize() const;
    friend bool operator==(const ScoreDetail&, const ScoreDetail&) = default;
};

// The value bytes of each detail in order (no tags, no count).
DataBuffer* WriteScoreDetails(const std::vector<ScoreDetail>& details);
class WriteBuffer;
class BufferReader;
void WriteScoreDetailValue(WriteBuffer& out, const ScoreDetail& d);
// One value of the tag's form; a tag above kScoreDetailTypeMax reads nothing
// and gives a detail of tag None (so do the From constructions).
ScoreDetail ReadScoreDetailValue(BufferReader& in, ScoreDetailType tag);
// The details of a downloaded score, read in the order of the board's schema;
// empty for a board without one.
std::vector<ScoreDetail> ReadScoreDetails(Qd::s32 board, DataBuffer* buffer);
// False (nothing registered) for a list holding a tag above kScoreDetailTypeMax.
bool RegisterScoreDetailSchema(Qd::s32 board, const std::vector<ScoreDetailType>& tags);
std::vector<ScoreDetailType> GetScoreDetailSchema(Qd::s32 board);
void ClearScoreDetailSchemas();

// The board's signed 32-bit form of a score: large scores are kept in
// millions with bit 30 set.
Qd::s32 EncodeBoardScore(Qd::u64 score);
Qd::s64 DecodeBoardScore(Qd::s32 stored);

struct ScoreboardCacheEntry {
    Qd::u64 id = 0;
    Qd::u64 steamId = 0;
    Qd::u32 spare = 0;
    Qd::s64 rank = 0;
    std::string name;
    Qd::s64 score = 0;
    double time = 0.0;
    std::string extra;
    RCOReference<ReferenceCountedObject> reference;
    std::vector<ScoreDetail> details;
};

// Pages come from a pool of their own: a board fetched again (the focus
// resting on a table once more) takes a page an earlier fetch let go of.
class ScoreboardCache : public ReferenceCountedObject, public PooledObject<ScoreboardCache, 8> {
public:
    static constexpr Qd::u32 kCapacity = 128;

    void Reset(Qd::s32 total, Qd::s32 n);
    void SetEntry(Qd::u32 i, Qd::u64 id, Qd::u64 steamId, Qd::s64 rank, std::string_view name, Qd::s64 score,
                  double time, std::string_view extra, ReferenceCountedObject* reference,
                  std::vector<ScoreDetail> details);
    void RemoveAt(Qd::u32 i);
    void InsertAt(Qd::u32 i);
    void SortByRank();
    void Clear();

    Qd::u32 Count() const { return m_count; }
    Qd::s32 Total() const { return m_total; }
    ScoreboardCacheEntry& Entry(Qd::u32 i) { return m_entries[i]; }
    const ScoreboardCacheEntry& Entry(Qd::u32 i) const { return m_entries[i]; }

private:
    ScoreboardCacheEntry m_entries[kCapacity];
    Qd::u32 m_count = 0;
    Qd::s32 m_total = 0;
};

} // namespace PlatformLib
