/*
 * Gives the table logic control over the dot-matrix display, score feedback, language and local
 * high scores. DotMatrixHandler accepts size, position and colour changes only while it is on, and
 * keeps the last size and position so that they can be applied again after a snapshot is read.
 * TableSettingsInterface finds its table in the start pass and writes settings straight into the
 * table, its ball manager or its display. A high score is held as a pending score and initials
 * until addLocalHighScore stores and clears them. Language questions are answered by firing the
 * signal that bears the language's name.
 */
#include "table/interfaces/table_settings.h"

#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_manager.h"
#include "table/balls/ball_services.h"
#include "table/dmd/dmd_display.h"

#include <algorithm>

namespace {
// Gives one byte for each text unit: 0xE9 is kept as it is, while 0x30A2 does not fit and becomes
// '?'.
std::string narrow(const GLUcs2& text) {
    std::string s;
    s.reserve(static_cast<size_t>(text.length));
    for (Qd::s32 i = 0; i < text.length; ++i)
        s += text.text[i] < 0x100 ? static_cast<char>(text.text[i]) : '?';
    return s;
}

// The display clamps presets to 0..7; a 64-bit value keeps its side of
// that range when it is narrowed.
Qd::s32 presetArgument(Qd::s64 n) { return static_cast<Qd::s32>(std::clamp<Qd::s64>(n, -1, 8)); }
} // namespace

// Without a host the key itself is returned. It names none of the language signals, so
// answerLanguage then takes its fallback.
std::string glCurrentLanguageCode() {
    static const char key[] = "LANG_LANG";
    GLInterface* host = glHost();
    if (!host)
        return key;
    // sizeof counts the terminating zero, so the length passed is 10 - 1 = 9.
    return narrow(host->text(Qd::PureString(key, static_cast<Qd::s32>(sizeof key - 1)), false));
}

// ---- DotMatrixHandler

void DotMatrixHandler::on() {
    GLTable* t = glTableOf(this);
    if (!t || !t->playTable)
        return;
    GLPlayTable& play = *t->playTable;
    // In a metagame turn (hot-seat play) the handler is not switched on.
    cDevezezMetaGameInterface* m = play.metagame();
    // No metagame, an inactive one or a current player below 0 all count as no turn. During a turn
    // On keeps its value, so a handler that is already on still gets the starting values below.
    if (!m || !m->IsActive() || m->GetCurrentPlayer() < 0) {
        On = true;
        t->setMenuInputMode(3);
    }
    if (On) {
        // The starting values equal those of DMD_size_Large (3) and DMD_Position_Center (-1).
        // Calling on again therefore drops a size or position chosen before.
        last_size = 3;
        play.dotMatrixSize = 3;
        last_pos = -1;
        play.dotMatrixPosition = -1;
    }
}

// The remembered size and position and the play table's values stay as they are; later size,
// position and colour calls are ignored until the handler is on again.
void DotMatrixHandler::off() {
    On = false;
    if (GLTable* t = glTableOf(this))
        t->setMenuInputMode(0);
}

void DotMatrixHandler::setSize(Qd::s32 code) {
    GLTable* t = glTableOf(this);
    if (!On || !t || !t->playTable)
        return;
    // Remembered as well as applied, since afterSnapshotRead restores the play table from this
    // field.
    last_size = code;
    t->playTable->dotMatrixSize = code;
}

void DotMatrixHandler::setPosition(Qd::s32 code) {
    GLTable* t = glTableOf(this);
    if (!On || !t || !t->playTable)
        return;
    last_pos = code;
    t->playTable->dotMatrixPosition = code;
}

// The preset is limited before it is narrowed: 4294967299 becomes 8, which the display clamps to
// 7, where a plain cast would have given 3.
void DotMatrixHandler::setColorPreset(Qd::s64 preset) {
    GLTable* t = glTableOf(this);
    if (On && t && t->display)
        t->display->setColorPreset(presetArgument(preset));
}

bool DotMatrixHandler::afterSnapshotRead() {
    GLTable* t = glTableOf(this);
    if (On && t && t->playTable) {
        const Qd::s32 size = static_cast<Qd::s32>(last_size);
        const Qd::s32 pos = static_cast<Qd::s32>(last_pos);
        // The narrowed values are written back, so the fields and the play table hold the same
        // numbers.
        last_size = size;
        t->playTable->dotMatrixSize = size;
        last_pos = pos;
        t->playTable->dotMatrixPosition = pos;
    }
    return false;
}

// Touches only the handler's own fields; the table's menu input mode and the play table's size and
// position are not changed here.
void DotMatrixHandler::reset() {
    On = false;
    last_size = Unset;
    last_pos = Unset;
}

const GLTypeDescriptor* DotMatrixHandler::getType() {
    using D = DotMatrixHandler;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP onP;
    static GLInt64PVP sizeP, posP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DotMatrixHandler").factory(&glFactory<D>).versions(0, GLAllVersions);
        onP.setDefault(false);
        sizeP.setDefault(Unset);
        posP.setDefault(Unset);
        b.property("On", &onP, &glSetField<&D::On>, &glGetField<&D::On>, 3);
        b.property("last_size", &sizeP, &glSetField<&D::last_size>, &glGetField<&D::last_size>, 3);
        b.property("last_pos", &posP, &glSetField<&D::last_pos>, &glGetField<&D::last_pos>, 3);
        b.function("On", "void", &glCall<&D::on>);
        b.function("Off", "void", &glCall<&D::off>);
        // The size and position codes are template arguments, so this list is where each function
        // name is tied to its number. The values set in on() must stay in step with it.
        b.function("DMD_size_OFF", "void", &glCall<&D::fnSize<0>>);
        b.function("DMD_size_Small", "void", &glCall<&D::fnSize<1>>);
        b.function("DMD_size_Medium", "void", &glCall<&D::fnSize<2>>);
        b.function("DMD_size_Large", "void", &glCall<&D::fnSize<3>>);
        b.function("DMD_Position_Center", "void", &glCall<&D::fnPosition<-1>>);
        b.function("DMD_Position_topLeft", "void", &glCall<&D::fnPosition<0>>);
        b.function("DMD_Position_topCenter", "void", &glCall<&D::fnPosition<1>>);
        b.function("DMD_Position_topRight", "void", &glCall<&D::fnPosition<2>>);
        b.function("DMD_Position_bottomLeft", "void", &glCall<&D::fnPosition<3>>);
        b.function("DMD_Position_bottomRight", "void", &glCall<&D::fnPosition<4>>);
        b.function("setDotmatrixColorPreset", "Qd::s64", &glCall<&D::fnColorPreset>);
        b.publish();
    }
    return &record;
}

// ---- TableSettingsInterface

Qd::s32 TableSettingsInterface::sigLanguage[6] = {-1, -1, -1, -1, -1, -1};

// The methods below skip their table work while this pointer is null, so settings sent before the
// start pass have no effect.
void TableSettingsInterface::onStart() { table = glTableOf(this); }

void TableSettingsInterface::setDotmatrixColorPreset(Qd::s64 preset) {
    // Once the metagame has chosen the palette it stays until the next reset.
    if (table && table->palettePending && table->display)
        table->display->setColorPreset(presetArgument(preset));
}

void TableSettingsInterface::setDetailedScoreFeedback(bool on) {
    auto* manager = table ? dynamic_cast<BallManager*>(table->ballManager) : nullptr;
    if (!manager)
        return;
    // Switching on only sets the flag. Switching off must also blank texts already on display.
    manager->Spec = on;
    if (on)
        return;
    // The two feedback texts go at once.
    if (BallScoreDisplay* d = manager->display())
        for (BallScoreMessage slot : {BallScoreMessage::ScoreSpeed, BallScoreMessage::BestMinute})
            if (d->hasMessage(slot))
                d->setMessageText(slot, GLUcs2());
}

void TableSettingsInterface::setDotmatrixSubtitles(bool on) {
    // The subtitles flag belongs to DotMatrix, so a display of another kind is left alone.
    if (auto* display = table ? dynamic_cast<DotMatrix*>(table->display) : nullptr)
        display->subtitles = on;
}

void TableSettingsInterface::setDotmatrixLocalisation(bool on) {
    if (table)
        table->translate = on ? 1 : 0;
}

void TableSettingsInterface::fnCollisionLimit(const float* v) {
    if (table)
        table->ballCollisionRumbleLimit = *v;
}

void TableSettingsInterface::addLocalHighScore() {
    if (table) {
        // The profile's entry holds three units of initials.
        GLUcs2 initials;
        // Longer initials are cut and shorter ones kept: "ANNA" is stored as "ANN", "AB" stays
        // "AB".
        initials.assign(pendingInitials.text, std::min(pendingInitials.length, InitialsUnits));
        table->storeHighScore(initials, pendingScore);
        // Loading has to follow storing, or the table would go on with the list from before this
        // entry.
        table->loadHighScores();
    }
    // Cleared even without a table, so that old initials or an old score cannot end up in a later
    // entry.
    pendingInitials.clear();
    pendingScore = 0;
}

void TableSettingsInterface::resetLocalHighScores() {
    if (!table)
        return;
    const Qd::s32 index = table->record.profileIndex;
    if (GLTableProfileRecord* r = table->gameSide().profileRecord(index)) {
        r->flags |= GLTableProfileRecord::TouchedBit;
        // The old entries are removed before the defaults are filled in, so the two do not mix.
        r->topTen.clear();
        table->gameSide().fillDefaultHighScores(index, *r);
    }
    // Runs whether or not a profile record was found.
    table->loadHighScores();
}

// The language text is looked up as a signal name, so "lang_FR" fires lang_FR. A text that matches
// none, such as "LANG_LANG" when there is no host, gives a negative index and fires signal 0
// instead.
void TableSettingsInterface::answerLanguage(const std::string& text) {
    Qd::s32 i = findSignal(GLStr::fromTextRange(text.data(), static_cast<Qd::s32>(text.size())));
    glSignalVoid(this, i < 0 ? 0 : i);
}

void TableSettingsInterface::getSystemLanguage() { answerLanguage(glCurrentLanguageCode()); }

// Looks up the same key through the table's translation instead of the host. Without a table no
// signal is sent, while getSystemLanguage still answers.
void TableSettingsInterface::getDotmatrixLanguage() {
    if (!table)
        return;
    static const char key[] = "LANG_LANG";
    answerLanguage(narrow(glTranslate(*table, Qd::PureString(key, static_cast<Qd::s32>(sizeof key - 1)))));
}

const GLTypeDescriptor* TableSettingsInterface::getType() {
    using S = TableSettingsInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TableSettingsInterface").factory(&glFactory<S>).versions(0, GLAllVersions);
        b.function("setDotmatrixColorPreset", "Qd::s64", &glCall<&S::fnColorPreset>);
        b.function("setDetailedScoreFeedback", "bool", &glCall<&S::fnDetailed>);
        b.function("setDotmatrixSubtitles", "bool", &glCall<&S::fnSubtitles>);
        b.function("setDotmatrixLocalisation", "bool", &glCall<&S::fnLocalisation>);
        b.function("registerHighscore", "Qd::s64", &glCall<&S::fnRegisterHighscore>);
        b.function("registerInitial", "GLUcs2", &glCall<&S::fnRegisterInitial>);
        b.function("AddLocalHighScore", "void", &glCall<&S::addLocalHighScore>);
        b.function("resetLocalHighScores", "void", &glCall<&S::resetLocalHighScores>);
        b.function("getSystemLanguage", "void", &glCall<&S::getSystemLanguage>);
        b.function("getDotmatrixLanguage", "void", &glCall<&S::getDotmatrixLanguage>);
        b.function("setBallCollisionNudgeLimit", "float", &glCall<&S::fnCollisionLimit>);
        // These names are also the texts answerLanguage searches for, so renaming one breaks its
        // match. The order counts too: lang_ENG is registered first, and the fallback fires signal
        // 0.
        const char* const languages[6] = {"lang_ENG", "lang_FR", "lang_IT", "lang_GER", "lang_SPA", "lang_JAP"};
        for (int i = 0; i < 6; ++i)
            sigLanguage[i] = b.signal(languages[i], "void");
        b.publish();
    }
    return &record;
}
