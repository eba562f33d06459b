/*
 * Lets a table read and change the player's profile through the shared userProfileSections():
 * adding a score or ending a game requests a save, which saveProfileIfPending later passes on to
 * userProfileSave.
 */
#include "game/meta/profile_game_side.h"

#include "game/meta/user_profile.h"

GLTableProfileRecord* ProfileGameSide::profileRecord(Qd::s32 index)
{
    return userProfileSections().tables.AccessRecord(index);
}

void ProfileGameSide::markProfileChanged() { userProfileRequestSave(); }

void ProfileGameSide::saveProfileIfPending() { userProfileSave(); }

void ProfileGameSide::addHighScore(GLTableProfileRecord& record, const GLUcs2& initials, Qd::s64 score)
{
    // A null text or a length of zero or less gives an empty view, so a negative length never
    // turns into a huge std::size_t.
    const std::u16string_view name(reinterpret_cast<const char16_t*>(initials.text),
                                   initials.text && initials.length > 0 ? static_cast<std::size_t>(initials.length)
                                                                        : 0u);
    UserProfileTablesSection::AddHighScore(static_cast<UserProfileTableRecord&>(record), name, score);
    userProfileRequestSave();
}

// Makes no save request itself, unlike addHighScore. The downcast is unchecked, so record must be
// a UserProfileTableRecord.
void ProfileGameSide::fillDefaultHighScores(Qd::s32 index, GLTableProfileRecord& record)
{
    userProfileSections().tables.FillDefaultHighScores(index, static_cast<UserProfileTableRecord&>(record));
}

void ProfileGameSide::reportGameOver(const GLTableGameReport& report)
{
    // Replaces the reference to the previous game's process, so lastResult now answers for this
    // game.
    m_finish = cDevezezFinishSingleGameProcess::Create(report.tableIndex, report.highestScore,
                                                       report.invalidationLevel);
    ++m_gamesOver;
    userProfileRequestSave();
}

Qd::s32 ProfileGameSide::arcadeFxLevel() { return userProfileSections().arcadeFX->popupScore; }
bool ProfileGameSide::arcadeFxSwitch() { return userProfileSections().arcadeFX->ballTrails; }
Qd::s32 ProfileGameSide::popupScoreMajor() { return userProfileSections().arcadeFX->popupScoreMajor; }
