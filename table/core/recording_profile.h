// A profile that records what the table's high-score road asks of it: one
// table record whose top-ten list takes a score when it is not full or the
// score is not lower than its lowest (re-sorted, highest first), and a line
// for every call ("add INITIALS SCORE", "changed", "defaults N"). The
// tablerun tool plays tables against it until the real profile is there.
#pragma once
#include "logic/table/table_parts.h"

#include <string>
#include <utility>
#include <vector>

class RecordingProfile : public GLTableGameSide {
public:
    static constexpr size_t ListLength = 10;
    GLTableProfileRecord record;
    // The table's default high scores (the table list's).
    std::vector<std::pair<std::u16string, Qd::s64>> defaults;
    std::vector<std::string> calls;

    GLTableProfileRecord* profileRecord(Qd::s32 index) override { return index == 0 ? &record : nullptr; }
    void markProfileChanged() override { calls.push_back("changed"); }
    void addHighScore(GLTableProfileRecord& r, const GLUcs2& initials, Qd::s64 score) override;
    void fillDefaultHighScores(Qd::s32 index, GLTableProfileRecord& r) override;
    // Units below 0x80 as they are, others as '?'.
    static std::string text(const std::u16string& s);
};
