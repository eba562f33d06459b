/*
 * Keeps the game's score, a list of recent awards and the score popups. Score::award() sends a
 * value to ScoreBoard::addPoints(), which applies the multiplier, adds the points, logs them
 * through record() and returns the formatted text; an empty text means that nothing was awarded.
 * The largest award waits in frameAward and frameAnchor until updateScoreDisplay() shows it and
 * clears both. GLSEPVP converts the entries of the award list to and from text and binary.
 */
#include "table/interfaces/score_board.h"

#include "logic/blocks/block_support.h"
#include "logic/core/string_makers.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_manager.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

// ---- Entries

bool operator==(const ScoreboardEntry& a, const ScoreboardEntry& b) { return a.points == b.points && a.time == b.time; }

void GLSEPVP::toText(GLStr& out, GLBlockAllocator& allocator, const ScoreboardEntry& value) const {
    std::string s = "{" + std::to_string(value.points) + ":" + glStdString(glFloatText(value.time)) + "}";
    // The local string ends with this call, so the text is made anew from the allocator.
    out = glMakeStr(allocator, s.data(), static_cast<Qd::s32>(s.size()));
}

// In "{500:2.5}" the colon is at index 4, so the points are read from 1 to 3 and the time from 5
// to 7. The outer characters are skipped by position and not checked to be braces.
ScoreboardEntry GLSEPVP::fromText(GLEngine*, const GLToken& text) {
    // The points lie between the first character and the first colon, the
    // time between the colon and the last character.
    ScoreboardEntry e;
    const char* t = text.data;
    Qd::s32 n = text.length;
    Qd::s32 colon = -1;
    for (Qd::s32 i = 1; i < n; ++i)
        if (t[i] == ':') {
            colon = i;
            break;
        }
    // Text that is too short or has no colon yields a default entry, not an error.
    if (n < 2 || colon < 0)
        return e;
    // from_chars leaves its target alone when it fails, so unreadable points keep the entry's
    // initial value.
    std::from_chars(t + 1, t + colon, e.points);
    // With nothing between the colon and the last character, as in "{500:}", the time keeps its
    // initial value.
    if (colon + 1 < n - 1) {
        double time = 0.0;
        std::from_chars(t + colon + 1, t + n - 1, time);
        e.time = static_cast<float>(time);
    }
    return e;
}

// The points come first and the time second; readBuffer() relies on this order.
void GLSEPVP::writeBuffer(DataBufferStream& stream, const ScoreboardEntry& value, Qd::u32) const {
    glBufferWriteS64(stream, value.points);
    glBufferWriteFloat(stream, value.time);
}

void GLSEPVP::readBuffer(GLEngine*, DataBufferStream& stream, ScoreboardEntry& destination, Qd::u32) {
    destination.points = glBufferReadS64(stream);
    // An entry that ends after the points is accepted with time 0.
    destination.time = stream.remaining() >= 4 ? glBufferReadFloat(stream) : 0.0f;
    // A NaN time would never compare as old in record(), so its points would stay in the
    // one-minute sum for good.
    if (!std::isfinite(destination.time)) {
        destination.time = 0.0f;
        glBufferRefuse(stream, "a score's time that is not finite");
    }
}

// The order is reversed so that higher scores come first: 100 against 500 gives 1. The comparison
// is unsigned, so a negative count ranks as a huge one. The time is ignored, so two entries can
// compare as 0 here and still differ under operator==.
int GLSEPVP::compare(const ScoreboardEntry& a, const ScoreboardEntry& b) const {
    Qd::u64 x = static_cast<Qd::u64>(a.points), y = static_cast<Qd::u64>(b.points);
    return x < y ? 1 : (x > y ? -1 : 0);
}

// ---- ScoreBoard

Qd::s32 ScoreBoard::sigScore = -1;
Qd::s32 ScoreBoard::sigScoreAdded = -1;

ScoreBoard::~ScoreBoard() { ScoreList.release(); }

void ScoreBoard::onStart() {
    reset();
    Time = 0.0f;
    table_ = glTableOf(this);
    balls_ = table_ ? dynamic_cast<BallManager*>(table_->ballManager) : nullptr;
    popups = true;
    Enabled = true;
    BestOneMinute = 0;
}

// Leaves Time, ScoreList and BestOneMinute alone; restartTracking() is the call that clears those.
void ScoreBoard::reset() {
    ScoreMultiplyer = 1.0f;
    Score = 0;
    Enabled = true;
}

GLUcs2 ScoreBoard::addPoints(Qd::s64 value, const void* anchor, bool convertMillion) {
    if (!Enabled)
        return GLUcs2();
    // The value is read unsigned, so a negative one lies beyond the signed
    // range and awards nothing.
    double product = static_cast<double>(static_cast<Qd::u64>(value)) * static_cast<double>(ScoreMultiplyer) + 0.5;
    // The 0.5 added above makes this cut round to nearest: 5 points at a multiplier of 1.5 give
    // 7.5, then 8.0, so 8 are awarded.
    Qd::s64 points = glTruncToInt64(product);
    if (points <= 0)
        return GLUcs2();
    // The score stops at the largest signed value. Comparing with the maximum minus points avoids
    // the overflow that adding first could cause, and points is known to be positive here.
    Score = Score > std::numeric_limits<Qd::s64>::max() - points ? std::numeric_limits<Qd::s64>::max() : Score + points;
    // The total is updated first, so a scoreAdded listener already sees the new Score. The score
    // signal follows after scoreAdded.
    record(points);
    glSignalInt(this, sigScore, Score);
    // Only the largest award is kept for display. The strict comparison lets the first of two
    // equal awards keep its anchor.
    if (static_cast<Qd::u64>(points) > frameAward) {
        frameAward = static_cast<Qd::u64>(points);
        frameAnchor = anchor;
    }
    return glFormatScore(*engine, static_cast<Qd::u64>(points), convertMillion);
}

// Logs the award, sums those still within TrackedSeconds and raises BestOneMinute if the sum beats
// it.
void ScoreBoard::record(Qd::s64 points) {
    glSignalInt(this, sigScoreAdded, points);
    const float now = engine->time;
    ScoreList.append(ScoreboardEntry{points, now});
    Qd::s64 sum = 0;
    Qd::s32 lastOld = -1;
    for (Qd::s32 i = 0; i < ScoreList.count(); ++i) {
        // Entries are appended in time order, so lastOld ends as the index of the newest entry
        // outside the window.
        if (ScoreList[i].time < now - TrackedSeconds)
            lastOld = i;
        else
            sum = glWrapAdd(sum, ScoreList[i].points);
    }
    if (sum > BestOneMinute)
        BestOneMinute = sum;
    // The newest old entry stays; everything before it goes.
    if (lastOld > 0) {
        // With five entries and lastOld at 2, entries 2, 3 and 4 move to 0, 1 and 2 and the count
        // becomes 3. Copying upwards in place never overwrites an entry that is still to be read.
        for (Qd::s32 i = lastOld; i < ScoreList.count(); ++i)
            ScoreList[i - lastOld] = ScoreList[i];
        ScoreList.truncate(ScoreList.count() - lastOld);
    }
}

// Time becomes the starting point for scoreRate(). Score itself is kept.
void ScoreBoard::restartTracking() {
    Time = engine->time;
    ScoreList.clear();
    BestOneMinute = 0;
}

float ScoreBoard::scoreRate() const {
    float elapsed = engine->time - Time;
    // The limit guards against division by zero right after a restart and also covers a negative
    // span. A score of 3000 over an elapsed time of 60 gives 50.
    return elapsed < 1e-6f ? 0.0f : static_cast<float>(Score) / elapsed;
}

namespace {
// Popups take plain char text, so each unit outside ASCII becomes a question mark. The result is
// capped at 1024 characters.
std::string asciiOf(const GLUcs2& s) {
    std::string out;
    for (Qd::s32 i = 0; i < s.length && out.size() < 1024; ++i)
        out += s.text[i] < 0x80 ? static_cast<char>(s.text[i]) : '?';
    return out;
}
} // namespace

void ScoreBoard::updateScoreDisplay(GLTable& table) {
    const Qd::u64 points = frameAward;
    if (points == 0)
        return;
    if (popups && table.playTable) {
        GLTableGameSide& game = table.gameSide();
        // Widening through the signed type turns a negative level into a huge unsigned minimum,
        // which in practice suppresses the popups.
        const Qd::u64 minimum = static_cast<Qd::u64>(static_cast<Qd::s64>(game.arcadeFxLevel()));
        const Qd::u64 large = static_cast<Qd::u64>(static_cast<Qd::s64>(game.popupScoreMajor()));
        if (frameAnchor) {
            if (points >= minimum)
                table.playTable->addScorePopup(frameAnchor, asciiOf(glFormatScore(*engine, points, false)),
                                               points >= large);
        } else if (balls_) {
            // An award without an anchor is shown at the balls in play, split evenly between them.
            // Bit i of the mask stands for ball i.
            const Qd::u32 mask = balls_->ballsInPlayMask();
            const Qd::u64 count = static_cast<Qd::u64>(glBitCount(mask));
            // Rules out a division by zero and awards too small to share.
            if (count > 0 && points > count) {
                // Whole division drops the rest: 1000 points over three balls show 333 at each.
                // Only the display is split, as the full award is already in Score.
                const Qd::u64 share = points / count;
                const std::string text = asciiOf(glFormatScore(*engine, share, false));
                for (Qd::s32 i = 0; i < 32; ++i)
                    if ((mask & (1u << i)) && share >= minimum)
                        table.playTable->addScorePopupAtBall(i, text, share >= large);
            }
        }
    }
    // Cleared even when no popup was shown, so an award that was hidden or too small cannot turn
    // up later or block smaller ones.
    frameAward = 0;
    frameAnchor = nullptr;
}

const GLTypeDescriptor* ScoreBoard::getType() {
    using S = ScoreBoard;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP enabledP;
    static GLInt64PVP bestP, scoreP;
    static GLFloatPVP timeP, multiplierP;
    static GLScoreListPVP listP;
    if (!built) {
        // ScoreBoard extends the ArcadeFX type, and calling its getType() here makes sure that the
        // base record is built first.
        GLTypeBuilder b(record, built, *ArcadeFX::getType());
        b.name("ScoreBoard").factory(&glFactory<S>).versions(0, GLAllVersions);
        enabledP.setDefault(true);
        bestP.setDefault(0);
        scoreP.setDefault(0);
        timeP.setDefault(0.0f);
        multiplierP.setDefault(1.0f);
        b.property("Enabled", &enabledP, &glSetField<&S::Enabled>, &glGetField<&S::Enabled>, 3);
        b.property("BestOneMinute", &bestP, &glSetField<&S::BestOneMinute>, &glGetField<&S::BestOneMinute>, 3);
        b.property("Score", &scoreP, &glSetField<&S::Score>, &glGetField<&S::Score>, 3);
        b.property("Time", &timeP, &glSetField<&S::Time>, &glGetField<&S::Time>, 3);
        b.property("ScoreMultiplyer", &multiplierP, &glSetField<&S::ScoreMultiplyer>, &glGetField<&S::ScoreMultiplyer>,
                   3);
        b.property("ScoreList", &listP, &glSetField<&S::ScoreList>, &glGetField<&S::ScoreList>, 3);
        b.function("reset", "void", &glCall<&S::fnReset>);
        b.function("setMultiplyer", "float", &glCall<&S::fnSetMultiplyer>);
        b.function("resetMultiplyer", "void", &glCall<&S::fnResetMultiplyer>);
        sigScore = b.signal("score", "Qd::s64");
        sigScoreAdded = b.signal("scoreAdded", "Qd::s64");
        b.publish();
    }
    return &record;
}

// ---- Score

Qd::s32 Score::sigAddedScore = -1;
Qd::s32 Score::sigNoScore = -1;

Score::~Score() { geometry.clear(); }

void Score::attach() {
    savedScore = Score_;
    // With no geometry the node stays null. addPoints() then has no anchor, and the popup goes to
    // the balls instead.
    node = geometry.isEmpty() ? nullptr : dmFindModelNode(engine, geometry);
    GLTable* t = glTableOf(this);
    // The table's own board is preferred; the first ScoreBoard in the engine is the fallback.
    board_ = t ? dynamic_cast<ScoreBoard*>(t->scoreBoard) : nullptr;
    if (!board_)
        board_ = dynamic_cast<ScoreBoard*>(glFirstOfType(engine, "ScoreBoard"));
}

void Score::award(Qd::s64 value) {
    GLUcs2 text = board_ ? board_->addPoints(value, node, convertMillion) : GLUcs2();
    // An empty text covers every refusal alike: no board, a board switched off or an award that
    // comes to nothing.
    if (text.isEmpty()) {
        glSignalVoid(this, sigNoScore);
        return;
    }
    if (upperCase) {
        // Works on a copy of the 16-bit units and raises only a to z, so digits, separators and
        // accented letters stay as formatted.
        std::u16string units(reinterpret_cast<const char16_t*>(text.text), static_cast<size_t>(text.length));
        for (char16_t& c : units)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        text.assign(reinterpret_cast<const Qd::u16*>(units.data()), static_cast<Qd::s32>(units.size()));
    }
    glSignalString(this, sigAddedScore, text);
}

const GLTypeDescriptor* Score::getType() {
    using S = Score;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP scoreP;
    static GLGeometryPVPTable geometryP;
    static GLBoolPVP millionP, upperP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Score").factory(&glFactory<S>).versions(0, GLAllVersions);
        scoreP.setDefault(1000);
        millionP.setDefault(true);
        upperP.setDefault(false);
        // The property is called "Score", but the member behind it is Score_.
        b.property("Score", &scoreP, &glSetField<&S::Score_>, &glGetField<&S::Score_>, 2);
        b.property("geometry", &geometryP, &glSetField<&S::geometry>, &glGetField<&S::geometry>, 0);
        b.property("convertMillion", &millionP, &glSetField<&S::convertMillion>, &glGetField<&S::convertMillion>, 2);
        b.property("upperCase", &upperP, &glSetField<&S::upperCase>, &glGetField<&S::upperCase>, 2);
        b.function("setScore", "Qd::s64", &glCall<&S::fnSetScore>);
        b.function("addScore", "Qd::s64", &glCall<&S::fnAddScore>);
        b.function("point", "void", &glCall<&S::fnPoint>);
        sigAddedScore = b.signal("addedScore", "GLUcs2");
        sigNoScore = b.signal("noScore", "void");
        b.publish();
    }
    return &record;
}
