// The table's game side over the player's profile: the table's record
// (flags, permanent storage, top ten), its high scores and default lists,
// the save requests, and the finished game's result (the table's best
// score and the tournament best). The play reports go to the host's play
// statistics in the program's derived side.
#pragma once
#include "game/meta/end_of_game.h"
#include "logic/table/table_parts.h"

class ProfileGameSide : public GLTableGameSide {
public:
    GLTableProfileRecord* profileRecord(Qd::s32 index) override;
    void markProfileChanged() override;
    void saveProfileIfPending() override;
    void addHighScore(GLTableProfileRecord& record, const GLUcs2& initials, Qd::s64 score) override;
    void fillDefaultHighScores(Qd::s32 index, GLTableProfileRecord& record) override;
    // Starts the end-of-game process of the game (its result record filled
    // at once, its scores queued and uploaded, the profile saved).
    void reportGameOver(const GLTableGameReport& report) override;
    // The arcade effects: floating scores from this gain, ball trails, and
    // the gain from which a floating score is a major one.
    Qd::s32 arcadeFxLevel() override;
    bool arcadeFxSwitch() override;
    Qd::s32 popupScoreMajor() override;

    // The result of the last game over, kept by its end-of-game process.
    const GameResultRecord& lastResult() const { return m_finish ? m_finish->gameResult : m_none; }
    cDevezezFinishSingleGameProcess* lastFinish() const { return m_finish.Get(); }
    Qd::s32 gamesOver() const { return m_gamesOver; }

private:
    PlatformLib::RCOReference<cDevezezFinishSingleGameProcess> m_finish;
    GameResultRecord m_none;
    Qd::s32 m_gamesOver = 0;
};
