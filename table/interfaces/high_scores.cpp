/*
 * Answers the table logic's questions about whether a game counts, which scores are listed and
 * whether a new score earns an entry, and passes how-to-play events on as signals. The objects
 * look up their GLTable at each call and reply through signals whose indices are stored in statics
 * when getType first registers the type. The legal-state and achievement checks share the
 * settings, invalidation and tilt tests but split on the play mode. Evaluating a score leads
 * either into the initials entry or to "notHighScore".
 */
#include "table/interfaces/high_scores.h"

#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_manager.h"
#include "table/balls/ball_services.h"

namespace {
// A missing nudge manager, or one that is not a BallTiltControl, counts as no tilt.
bool tiltReached(const GLTable& t) {
    auto* tilt = dynamic_cast<BallTiltControl*>(t.nudgeManager);
    return tilt && tilt->isTiltLimitReached();
}
} // namespace

bool glIsLegalState(const GLTable& t) {
    if (!t.settingsAtFactory() || t.invalidationLevel() != 0)
        return false;
    // Play modes -1 and 1 pass here, while AchievementAndTrophyBox::isAvailable refuses exactly
    // these two, so the two checks are never both true for the same table state.
    if (t.playerIndex != -1 && t.playerIndex != 1)
        return false;
    return !tiltReached(t);
}

// ---- LegalStateChecker

Qd::s32 LegalStateChecker::sigStatus = -1;

void LegalStateChecker::getAvailabilityStatus() {
    GLTable* t = glTableOf(this);
    // The signal is sent even without a table, with false, so the asking logic gets an answer.
    glSignalBool(this, sigStatus, t && glIsLegalState(*t));
}

const GLTypeDescriptor* LegalStateChecker::getType() {
    using L = LegalStateChecker;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("LegalStateChecker").factory(&glFactory<L>).versions(0, GLAllVersions);
        b.function("getAvailabilityStatus", "void", &glCall<&L::getAvailabilityStatus>);
        sigStatus = b.signal("availailityStatus", "bool");
        b.publish();
    }
    return &record;
}

// ---- AchievementAndTrophyBox

Qd::s32 AchievementAndTrophyBox::sigStatus = -1;

bool AchievementAndTrophyBox::isAvailable(const GLTable& t) {
    if (!t.settingsAtFactory() || t.invalidationLevel() != 0)
        return false;
    if (t.playerIndex == -1 || t.playerIndex == 1 || t.playerCount != 1)
        return false;
    return !tiltReached(t);
}

// Availability is tested again at the moment of the award, so logic that fires "earned" without
// asking first cannot award in a game that does not qualify.
void AchievementAndTrophyBox::earned() {
    GLTable* t = glTableOf(this);
    if (t && t->playTable && isAvailable(*t))
        t->playTable->awardAchievement(static_cast<Qd::s32>(index));
}

void AchievementAndTrophyBox::getAvailabilityStatus() {
    GLTable* t = glTableOf(this);
    glSignalBool(this, sigStatus, t && isAvailable(*t));
}

const GLTypeDescriptor* AchievementAndTrophyBox::getType() {
    using A = AchievementAndTrophyBox;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP indexP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("AchievementAndTrophyBox").factory(&glFactory<A>).versions(0, GLAllVersions);
        // Same value as the member's initializer, so a description without an index and a fresh
        // object agree.
        indexP.setDefault(INT64_MIN);
        b.property("index", &indexP, &glSetField<&A::index>, &glGetField<&A::index>, 2);
        b.function("earned", "void", &glCall<&A::earned>);
        b.function("getAvailabilityStatus", "void", &glCall<&A::getAvailabilityStatus>);
        sigStatus = b.signal("availailityStatus", "bool");
        b.publish();
    }
    return &record;
}

// ---- DefaultHighScoreTable

const GLTypeDescriptor* DefaultHighScoreTable::getType() {
    using D = DefaultHighScoreTable;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLUcs2PVP entryP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DefaultHighScoreTable").factory(&glFactory<D>).versions(0, GLAllVersions);
        b.propertyFamily("Entry_", Entries, &entryP, &glSetElement<&D::Entry_>, &glGetElement<&D::Entry_>, 2);
        b.publish();
    }
    return &record;
}

// ---- HighScoreInterface

Qd::s32 HighScoreInterface::sig[5] = {-1, -1, -1, -1, -1};

void HighScoreInterface::getNumOfHighScores() {
    GLTable* t = glTableOf(this);
    // Without a table the answer is 0 and is still sent, unlike getScore and getInitial, which
    // stay silent when they have nothing to report.
    glSignalInt(this, sig[0], t ? t->highScores().count() : 0);
}

void HighScoreInterface::getScore(Qd::s64 i) {
    GLTable* t = glTableOf(this);
    // The range is tested on the 64-bit value before it is narrowed. With 4 entries, 0 to 3 are
    // answered and 4 sends no signal.
    if (t && i >= 0 && i < t->highScores().count())
        glSignalInt(this, sig[1], t->highScores()[static_cast<Qd::s32>(i)].score);
}

void HighScoreInterface::getInitial(Qd::s64 i) {
    GLTable* t = glTableOf(this);
    if (t && i >= 0 && i < t->highScores().count())
        glSignalString(this, sig[2], t->highScores()[static_cast<Qd::s32>(i)].initials);
}

void HighScoreInterface::evaluateHighScore(Qd::s64 player) {
    GLTable* t = glTableOf(this);
    if (!t)
        return;
    // As unsigned, a player of -1 becomes 4294967295 and fails the range test below, so the score
    // stays 0. Cast back later, it is -1 again, which startInitialsEntry takes as the current
    // player.
    const Qd::u32 p = static_cast<Qd::u32>(player);
    Qd::s64 score = 0;
    auto* manager = dynamic_cast<BallManager*>(t->ballManager);
    if (manager && manager->Players > 0 && p < static_cast<Qd::u32>(manager->Players))
        score = manager->getPlayerScore(p);
    const GLArray<GLTableHighScore>& list = t->highScores();
    // A list with fewer than ten entries accepts any score, even 0, and the loop is then skipped.
    bool high = list.count() < ListLength;
    // One strictly lower entry is enough, and an equal score does not qualify: if the lowest entry
    // of a full list is 500, then 500 fails and 501 passes. The comparison is unsigned.
    for (Qd::s32 i = 0; !high && i < list.count(); ++i)
        high = static_cast<Qd::u64>(list[i].score) < static_cast<Qd::u64>(score);
    if (high)
        startInitialsEntry(static_cast<Qd::s32>(p));
    else
        glSignalVoid(this, sig[4]);
}

void HighScoreInterface::startInitialsEntry(Qd::s32 player) {
    GLTable* t = glTableOf(this);
    if (!t)
        return;
    // Style -1 stays when there is no active metagame. Otherwise a negative player selects the
    // current one and other numbers are mapped by the metagame.
    Qd::s32 style = -1;
    if (cDevezezMetaGameInterface* m = t->playTable ? t->playTable->metagame() : nullptr)
        if (m->IsActive())
            style = player < 0 ? m->GetCurrentPlayer() : m->MapPlayer(player);
    // The palette is set and the host told before the signal goes out, so the display style is in
    // place when the logic starts asking for initials.
    t->setDotMatrixPalette(style);
    if (GLInterface* host = glHost())
        host->dotMatrixStyleChanged(player);
    glSignalInt(this, sig[3], player);
}

const GLTypeDescriptor* HighScoreInterface::getType() {
    using H = HighScoreInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("HighScoreInterface").factory(&glFactory<H>).versions(0, GLAllVersions);
        b.function("getNumOfHighScores", "void", &glCall<&H::getNumOfHighScores>);
        b.function("reset", "void", &glCall<&H::fnReset>);
        b.function("getScore", "Qd::s64", &glCall<&H::fnGetScore>);
        b.function("getInitial", "Qd::s64", &glCall<&H::fnGetInitial>);
        b.function("evaluateHighScore", "Qd::s64", &glCall<&H::fnEvaluate>);
        // The array positions are used as plain numbers by the methods above, so each index must
        // keep its signal.
        sig[0] = b.signal("numOfHighScores", "Qd::s64");
        sig[1] = b.signal("score", "Qd::s64");
        sig[2] = b.signal("initial", "GLUcs2");
        sig[3] = b.signal("inputInitial", "Qd::s64");
        sig[4] = b.signal("notHighScore", "void");
        b.publish();
    }
    return &record;
}

// ---- HowToPlayInterface

Qd::s32 HowToPlayInterface::sigStart = -1;
Qd::s32 HowToPlayInterface::sigPage = -1;
Qd::s32 HowToPlayInterface::sigFinish = -1;

// These three overrides turn the calls of the GLTableHowToPlay side into the signals "start",
// "page" and "finish"; the page signal carries the value unchanged.
void HowToPlayInterface::emitRestart() { glSignalVoid(this, sigStart); }
void HowToPlayInterface::emitValue(Qd::s64 value) { glSignalInt(this, sigPage, value); }
void HowToPlayInterface::emitCleared() { glSignalVoid(this, sigFinish); }

const GLTypeDescriptor* HowToPlayInterface::getType() {
    using H = HowToPlayInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // Only signals are registered: the logic can listen to this object but has no function of its
    // own to call on it.
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("HowToPlayInterface").factory(&glFactory<H>).versions(0, GLAllVersions);
        sigStart = b.signal("start", "void");
        sigPage = b.signal("page", "Qd::s64");
        sigFinish = b.signal("finish", "void");
        b.publish();
    }
    return &record;
}
