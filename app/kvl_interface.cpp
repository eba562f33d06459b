/*
 * Looks up table texts for the table logic and turns the tables' game events into play statistics.
 * Game reports arrive at AppTableGameSide, which finds the host through glHost() and calls its
 * matching report method; that method passes the needed fields to SteamTelemetry. The host must
 * have been created by appCreateHostInterface first, or these reports do not reach the statistics.
 * Text keys in 16 bits are turned into UTF-8 and then take the same path as the 8-bit ones.
 */
#include "app/kvl_interface.h"

#include "app/application.h"
#include "app/startup_flow.h"
#include "game/meta/play_statistics.h"
#include "game/meta/user_profile.h"
#include "logic/core/schema_digest.h"
#include "table/input/input_state.h"
#include "engine/io/text_convert.h"
#include "table/util/text_list.h"

namespace {
// Fallback for a key without an entry: the key itself becomes the text, so the reader sees the key
// and not a blank.
GLUcs2 widened(Qd::PureString key) {
    GLUcs2 s;
    s.assignChars(key.data, key.length);
    return s;
}

GLUcs2 listed(const Qd::Ucs2& text) {
    GLUcs2 s;
    s.assign(text.data, text.length);
    return s;
}
} // namespace

// ---- Texts

int KVLInterface::freeViewControlMethod() { return services_ && services_->freeViewFlag() != 0 ? 1 : 0; }

bool KVLInterface::translationAllowed() { return Qd::appIsFullyLocalisedLanguage(); }

void KVLInterface::precacheText(Qd::PureString key) { GLUcs2 dropped = text(key, false); }

void KVLInterface::precacheTextUcs2(Qd::PureUcs2 key) { GLUcs2 dropped = textUcs2(key, false); }

// An empty key gives an empty text. The false passed to tableTextFind selects the current
// language, where literalText passes true for English.
GLUcs2 KVLInterface::text(Qd::PureString key, bool literal) {
    if (literal)
        return literalText(key);
    if (key.length <= 0)
        return GLUcs2();
    if (const Qd::Ucs2* t = Qd::tableTextFind(key, false))
        return listed(*t);
    return widened(key);
}

GLUcs2 KVLInterface::literalText(Qd::PureString key) {
    if (key.length <= 0)
        return GLUcs2();
    if (const Qd::Ucs2* t = Qd::tableTextFind(key, true))
        return listed(*t);
    return widened(key);
}

namespace {
// The key as UTF-8; false when it does not fit the buffer.
bool keyBytes(Qd::PureUcs2 key, char (&buffer)[KVLInterface::KeyBytes], Qd::s32& length) {
    length = 0;
    // A null or empty key counts as fitting with length 0, and the lookup then returns an empty
    // text.
    if (!key.data || key.length <= 0)
        return true;
    length = Qd::qdUcs2ToUtf8(key.data, key.length, buffer, KVLInterface::KeyBytes);
    return length >= 0;
}
} // namespace

GLUcs2 KVLInterface::textUcs2(Qd::PureUcs2 key, bool literal) {
    char utf8[KeyBytes];
    Qd::s32 n = 0;
    // A key too long for the buffer gives an empty text, unlike an unknown key, which comes back
    // as itself.
    if (!keyBytes(key, utf8, n))
        return GLUcs2();
    return text(Qd::PureString(utf8, n), literal);
}

GLUcs2 KVLInterface::literalTextUcs2(Qd::PureUcs2 key) {
    char utf8[KeyBytes];
    Qd::s32 n = 0;
    if (!keyBytes(key, utf8, n))
        return GLUcs2();
    return literalText(Qd::PureString(utf8, n));
}

// ---- Play reports

Qd::s32 kvlWholeSeconds(float seconds) {
    // The cast truncates, so adding a half first rounds: 2.5 becomes 3.0 and gives 3, while 2.4
    // becomes 2.9 and gives 2.
    const double s = static_cast<double>(seconds) + 0.5;
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    // Casting a value outside the range to s32 would be undefined.
    if (!(s > -2147483648.0 && s < 2147483648.0))
        return 0;
    return static_cast<Qd::s32>(s);
}

SteamTelemetry& KVLInterface::statistics() { return SteamTelemetry::Instance(); }

void KVLInterface::reportGameStarted(Qd::s32, Qd::s32 playMode, Qd::s32, Qd::s32 presetIndex, Qd::s32,
                                     const GLStr& languageCode) {
    // The position in this table is the language number reported: "lang_GER" gives 3. A code not
    // listed stays 0, and the loop starts at 1 so the empty entry is not compared.
    static const char* const languages[6] = {"", "lang_FR", "lang_IT", "lang_GER", "lang_SPA", "lang_JAP"};
    Qd::s32 language = 0;
    for (Qd::s32 i = 1; i < 6; ++i)
        if (languageCode.equalsText(languages[i]))
            language = i;
    UserProfileSections& profile = userProfileSections();
    // Counts as default only when the control section and the keyboard section both match their
    // factory settings.
    const bool defaultControls = profile.control.matchesFactoryControls() && profile.kbControl.matchesFactoryKeys();
    // Only an odd sum of quarter turns is reported as turned: display 1 and input 0 give true, 1
    // and 1 give 2 and false. Without services the sum is 0.
    const Qd::s32 turns = services_ ? services_->displayRotation() + services_->inputRotation() : 0;
    statistics().ReportTablePlayed(language, playMode, presetIndex, defaultControls, profile.sfx.SoundState(),
                                   (turns & 1) != 0);
}

// Reports no figures; the call only makes sure the service exists.
void KVLInterface::reportGameEnded() { statistics(); }

void KVLInterface::countResult(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 presetIndex, Qd::s32 marker, Qd::s64 score,
                               float durationA, float durationB) {
    // The marker tells the two callers apart: reportGameOver passes 0 and reportGameLeft passes 2.
    statistics().ReportPlayTime(tableId, playMode, presetIndex, marker, score,
                                kvlWholeSeconds(durationA), kvlWholeSeconds(durationB));
}

void KVLInterface::reportGameOver(Qd::s32 tableId, Qd::s32 playMode, Qd::s32, Qd::s32 presetIndex, Qd::s64 score,
                                  float durationA, float durationB) {
    countResult(tableId, playMode, presetIndex, 0, score, durationA, durationB);
}

void KVLInterface::reportGameLeft(Qd::s32 tableId, Qd::s32 playMode, Qd::s32, Qd::s32 presetIndex, Qd::s64 score,
                                  float durationA, float durationB) {
    countResult(tableId, playMode, presetIndex, 2, score, durationA, durationB);
}

void KVLInterface::reportGameSaved(Qd::s32, Qd::s64, float, const GLSchemaDigest&) {
    // Only the number of saves is counted; table, score, time and digest are not used.
    statistics().CountTablesSaved();
}

void KVLInterface::reportGameLoaded(Qd::s32, Qd::s64, float, const GLSchemaDigest&) {
    statistics().CountTablesLoaded();
}

// ---- The game's services

Qd::u8 AppHostServices::freeViewFlag() { return inputCurrentRecord && inputCurrentRecord->motionSensor ? 1 : 0; }

// No current input record counts as unturned.
Qd::s32 AppHostServices::inputRotation() { return inputCurrentRecord ? inputCurrentRecord->orientation : 0; }

Qd::s32 AppHostServices::displayRotation() { return Qd::appGlobals().rotation; }

AppHostServices& appHostServices() {
    static AppHostServices services;
    return services;
}

// ---- The tables' game side

namespace {
// Null when there is no host and also when the host is of another type, so each caller checks it.
KVLInterface* host() { return dynamic_cast<KVLInterface*>(glHost()); }
} // namespace

void AppTableGameSide::gameOverNotification() {
    if (KVLInterface* h = host())
        h->reportGameEnded();
}

void AppTableGameSide::reportGameStart(const GLTableGameReport& r) {
    // The order is crossed on purpose of the signature: difficulty[1] goes in as the mean preset
    // level and difficulty[0] as the preset index.
    if (KVLInterface* h = host())
        h->reportGameStarted(r.tableIndex, r.playMode, r.difficulty[1], r.difficulty[0], r.playerCount,
                             languageCode());
}

void AppTableGameSide::reportGameOver(const GLTableGameReport& r) {
    // The profile's side runs first and does not depend on a host, so it gets the result even when
    // no statistics are counted.
    ProfileGameSide::reportGameOver(r);
    if (KVLInterface* h = host())
        h->reportGameOver(r.tableIndex, r.playMode, r.difficulty[1], r.difficulty[0], r.highestScore, r.runTime,
                          r.time);
}

void AppTableGameSide::reportGamePlayed(const GLTableGameReport& r) {
    // Unlike reportGameOver, this does not call the profile's side; a game left early reaches only
    // the statistics.
    if (KVLInterface* h = host())
        h->reportGameLeft(r.tableIndex, r.playMode, r.difficulty[1], r.difficulty[0], r.highestScore, r.runTime,
                          r.time);
}

void AppTableGameSide::reportTableSaved(const GLTableGameReport& r) {
    if (KVLInterface* h = host())
        h->reportGameSaved(r.tableIndex, r.highestScore, r.time, GLSchemaDigest{});
}

void AppTableGameSide::reportTableResumed(const GLTableGameReport& r) {
    if (KVLInterface* h = host())
        h->reportGameLoaded(r.tableIndex, r.highestScore, r.time, GLSchemaDigest{});
}

// Goes straight to the service, so it counts without a host too.
void AppTableGameSide::countShown(const char* screen) { SteamTelemetry::Instance().CountShown(screen); }

AppTableGameSide& appTableGameSide() {
    static AppTableGameSide side;
    return side;
}

KVLInterface* appCreateHostInterface(KVLInputServices* services) {
    // An existing host is kept, whatever its type. If it is not a KVLInterface, the cast below
    // gives null, no hook runs and the caller gets null.
    if (!glHost())
        glSetHost(new KVLInterface(services));
    auto* host = dynamic_cast<KVLInterface*>(glHost());
    if (host) {
        // A null argument leaves the services of an existing host as they were.
        if (services)
            host->setServices(services);
        host->startHook();
    }
    return host;
}
