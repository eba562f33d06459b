// The profile's per-table records: for each of the 64 table indices the best
// score, a flag word, the table's permanent storage and its local top ten.
// A record fetched through AccessRecord carries the change mark (flag bit
// 30, never stored) until the next profile load.
#pragma once
#include "game/meta/profile_sections.h"
#include "logic/table/table_parts.h"

#include <array>
#include <string_view>
#include <vector>

// The table logic sees the flags, the storage and the top ten through the
// game side's record; the best score is the profile's own.
struct UserProfileTableRecord : GLTableProfileRecord {
    static constexpr Qd::s32 kMaxEntries = 10;
    static constexpr Qd::u32 kChangeMark = TouchedBit;
    Qd::s64 bestScore = 0;
};

// A catalogue entry's default high scores, as the section needs them.
struct DefaultHighScore {
    std::string_view nameUtf8;
    Qd::s64 score = 0;
};
// Where the section finds the catalogue's default high-score lists.
class TableDefaultScores {
public:
    virtual ~TableDefaultScores() = default;
    // False when the catalogue has no entry (or no list) for the index.
    virtual bool defaultHighScores(Qd::s32 tableIndex, std::vector<DefaultHighScore>& out) = 0;
};

class UserProfileTablesSection : public UserProfileSection {
public:
    static constexpr Qd::s32 kTableCount = 64;
    static constexpr Qd::u16 kVersion = 1;

    UserProfileTablesSection() : UserProfileSection(0) {}

    Qd::u32 GetDataSize() override;
    bool IsChanged() override;
    bool Read(DataBufferStream& stream) override;
    void Write(DataBufferStream& stream) override;
    void SetDefaults() override;

    // The record of a table index 0..63 with its change mark set; null for
    // an index outside.
    UserProfileTableRecord* AccessRecord(Qd::s32 tableIndex);
    // The record as it is, without marking it (tests, the writer).
    const UserProfileTableRecord& Record(Qd::s32 tableIndex) const { return m_records[tableIndex]; }

    // At most 3 UCS-2 characters of the name are kept.
    static void AddHighScore(UserProfileTableRecord& record, std::u16string_view name, Qd::s64 score);
    void FillDefaultHighScores(Qd::s32 tableIndex, UserProfileTableRecord& record);
    void FillAllDefaultHighScores();
    void ResetBestScores();
    void ReleaseStorage();
    // The first index with the largest best score (unsigned); 1 when all are 0.
    Qd::s32 TableWithHighestBest() const;
    // Sum of the best scores of every table but exceptIndex.
    Qd::s64 SumOfBestScores(Qd::s32 exceptIndex = -1) const;

    void SetDefaultScores(TableDefaultScores* source) { m_defaults = source; }
    TableDefaultScores* DefaultScores() const { return m_defaults; }

private:
    std::array<UserProfileTableRecord, kTableCount> m_records;
    TableDefaultScores* m_defaults = nullptr;
};

// UTF-8 to at most 3 UCS-2 characters, each cut to 16 bits.
std::u16string profileDecodeName(std::string_view utf8);
