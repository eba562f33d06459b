/*
 * Keeps a high-score list in memory and logs the calls made on the profile as text lines, so the
 * score traffic of a run can be read back.
 */
#include "table/core/recording_profile.h"

#include <algorithm>

void RecordingProfile::addHighScore(GLTableProfileRecord& r, const GLUcs2& initials, Qd::s64 score) {
    std::u16string units(reinterpret_cast<const char16_t*>(initials.text), static_cast<size_t>(initials.length));
    calls.push_back("add " + text(units) + " " + std::to_string(score));
    std::vector<GLTableProfileRecord::Score> list(r.topTen.begin(), r.topTen.end());
    if (list.size() >= ListLength && score < list.back().score)
        return;
    // The list may hold eleven entries for a moment; the sort decides which one the resize below
    // cuts.
    list.push_back(GLTableProfileRecord::Score{units, score});
    // The stable sort leaves equal scores in the order they came, the new one behind the older
    // ones.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    if (list.size() > ListLength)
        list.resize(ListLength);
    r.topTen.clear();
    for (const auto& e : list)
        r.topTen.append(e);
}

void RecordingProfile::fillDefaultHighScores(Qd::s32 index, GLTableProfileRecord& r) {
    calls.push_back("defaults " + std::to_string(index));
    for (const auto& d : defaults)
        r.topTen.append(GLTableProfileRecord::Score{d.first, d.second});
}

std::string RecordingProfile::text(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}
