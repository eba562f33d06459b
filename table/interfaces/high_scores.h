// The table's valid-game, achievement and high-score road: LegalStateChecker
// answers the legal state; AchievementAndTrophyBox answers whether
// achievements can be earned and awards one; HighScoreInterface reads the
// table's high-score list and, at the end of a player's game, starts the
// initials entry or answers "notHighScore"; DefaultHighScoreTable holds ten
// default entries as data; HowToPlayInterface carries the how-to-play
// screen's events into the table logic.
#pragma once
#include "logic/core/engine.h"
#include "logic/table/table_parts.h"

class GLTable;

// Operator settings at factory values, a valid result, play mode -1 or 1
// and no tilt.
bool glIsLegalState(const GLTable& table);

class LegalStateChecker : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigStatus;
    void getAvailabilityStatus();
};

class AchievementAndTrophyBox : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigStatus;
    // Settings at factory values, a valid result, a play mode other than -1
    // and 1, exactly one player and no tilt.
    static bool isAvailable(const GLTable& table);

    Qd::s64 index = INT64_MIN;

    void onStart() override {}
    void earned();
    void getAvailabilityStatus();
};

class DefaultHighScoreTable : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 Entries = 10;
    // Three characters of initials, then the score in decimal digits.
    GLUcs2 Entry_[Entries];
    ~DefaultHighScoreTable() override {
        for (GLUcs2& e : Entry_)
            e.clear();
    }
};

class HighScoreInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // numOfHighScores, score, initial, inputInitial, notHighScore.
    static Qd::s32 sig[5];
    // A list shorter than this takes every score.
    static constexpr Qd::s32 ListLength = 10;

    Qd::s32 unused = 0;

    ~HighScoreInterface() override = default;
    void reset() override {}

    void getNumOfHighScores();
    void getScore(Qd::s64 i);
    void getInitial(Qd::s64 i);
    void evaluateHighScore(Qd::s64 player);
    void startInitialsEntry(Qd::s32 player);

private:
    void fnReset() { reset(); }
    void fnGetScore(const Qd::s64* v) { getScore(*v); }
    void fnGetInitial(const Qd::s64* v) { getInitial(*v); }
    void fnEvaluate(const Qd::s64* v) { evaluateHighScore(*v); }
};

class HowToPlayInterface : public GLTarget, public GLTableHowToPlay {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigStart, sigPage, sigFinish;
    void emitRestart() override;
    void emitValue(Qd::s64 value) override;
    void emitCleared() override;
};
