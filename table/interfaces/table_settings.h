// DotMatrixHandler lets table logic show its dot-matrix display in the
// handler's display mode at a chosen size, position and colour preset.
// TableSettingsInterface offers the table the display's colour, subtitle
// and localisation switches, the detailed score feedback, the storing and
// resetting of local high scores, the language queries (one signal per
// language) and the ball-collision rumble threshold.
#pragma once
#include "logic/core/engine.h"

#include <string>

class GLTable;

// The host's text of "LANG_LANG" as 8 bits (always translated); the key
// itself without a host.
std::string glCurrentLanguageCode();

class DotMatrixHandler : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s64 Unset = INT64_MIN;

    bool On = false;
    Qd::s64 last_size = Unset;
    Qd::s64 last_pos = Unset;

    void on();
    void off();
    void setSize(Qd::s32 code);
    void setPosition(Qd::s32 code);
    void setColorPreset(Qd::s64 preset);

    void onStart() override {}
    bool afterSnapshotRead() override;
    void reset() override;

private:
    template <Qd::s32 Code>
    void fnSize() { setSize(Code); }
    template <Qd::s32 Code>
    void fnPosition() { setPosition(Code); }
    void fnColorPreset(const Qd::s64* v) { setColorPreset(*v); }
};

class TableSettingsInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // The language signals in order; the first answers unknown languages.
    static Qd::s32 sigLanguage[6];
    // What the profile's entry keeps of the initials.
    static constexpr Qd::s32 InitialsUnits = 3;

    GLTable* table = nullptr;
    GLUcs2 pendingInitials;
    Qd::s64 pendingScore = 0;

    ~TableSettingsInterface() override { pendingInitials.clear(); }
    void onStart() override;

    void setDotmatrixColorPreset(Qd::s64 preset);
    void setDetailedScoreFeedback(bool on);
    void setDotmatrixSubtitles(bool on);
    void setDotmatrixLocalisation(bool on);
    void addLocalHighScore();
    void resetLocalHighScores();
    void getSystemLanguage();
    void getDotmatrixLanguage();
    // Emits the signal named by the text, lang_ENG when none is.
    void answerLanguage(const std::string& text);

private:
    void fnColorPreset(const Qd::s64* v) { setDotmatrixColorPreset(*v); }
    void fnDetailed(const bool* v) { setDetailedScoreFeedback(*v); }
    void fnSubtitles(const bool* v) { setDotmatrixSubtitles(*v); }
    void fnLocalisation(const bool* v) { setDotmatrixLocalisation(*v); }
    void fnRegisterHighscore(const Qd::s64* v) { pendingScore = *v; }
    void fnRegisterInitial(const GLUcs2* v) { pendingInitials.assign(v->text, v->length); }
    void fnCollisionLimit(const float* v);
};
