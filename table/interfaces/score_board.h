// The score board ("ScoreBoard") keeps the current player's score: every
// award passes through it, is multiplied, added, kept for a minute for the
// best-minute figure and reported; the largest award of each logic frame
// becomes a score pop-up at the end of the frame. "Score" awards points for a
// playfield element and hands the award text on.
#pragma once
#include "logic/providers/array_providers.h"
#include "logic/table/table_parts.h"
#include "table/balls/ball.h"
#include "table/balls/ball_services.h"
#include "table/dmd/dmd_interface.h"

class BallManager;

struct ScoreboardEntry {
    Qd::s64 points = 0;
    float time = 0.0f;
};
bool operator==(const ScoreboardEntry& a, const ScoreboardEntry& b);

// "{int,float}": text "{points:time}", buffer the 64-bit points then the
// time (0 when the record ends before it); ordered by the points unsigned.
class GLSEPVP : public GLPropertyValueProvider<ScoreboardEntry> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("{int,float}"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("{int,float}"); }
    void toText(GLStr& out, GLBlockAllocator& allocator, const ScoreboardEntry& value) const override;
    ScoreboardEntry fromText(GLEngine* engine, const GLToken& text) override;
    void readStream(GLEngine*, GLLogicReader&, ScoreboardEntry& destination) override {
        destination = ScoreboardEntry{};
    }
    void writeBuffer(DataBufferStream& stream, const ScoreboardEntry& value, Qd::u32 version) const override;
    void readBuffer(GLEngine* engine, DataBufferStream& stream, ScoreboardEntry& destination,
                    Qd::u32 version) override;
    int compare(const ScoreboardEntry& a, const ScoreboardEntry& b) const override;
};
using GLScoreListPVP = GLArrayPVP<ScoreboardEntry, GLSEPVP>;

class ScoreBoard : public ArcadeFX, public GLTableScoreBoard, public BallScoreBoard, public DmScoreBoard {
public:
    static const GLTypeDescriptor* getType();
    static constexpr float TrackedSeconds = 60.0f;

    bool Enabled = true;
    Qd::s64 BestOneMinute = 0;
    Qd::s64 Score = 0;
    float Time = 0.0f;
    float ScoreMultiplyer = 1.0f;
    GLArray<ScoreboardEntry> ScoreList;

    // Run-time state: the pop-up switch and the frame's largest award.
    bool popups = true;
    Qd::u64 frameAward = 0;
    const void* frameAnchor = nullptr;
    Qd::s64 displayNumber = 0;

    static Qd::s32 sigScore, sigScoreAdded;

    ~ScoreBoard() override;
    void onStart() override;
    void reset() override;
    void setArcadeFX(Qd::s32 mode) override { popups = (mode & 4) != 0; }

    // Awards value x the multiplier; the award text, empty when nothing was
    // awarded. Awards keep 64 bits: a result below 0 (a negative value)
    // awards nothing, and the score saturates instead of wrapping.
    GLUcs2 addPoints(Qd::s64 value, const void* anchor, bool convertMillion);
    void restartTracking();
    float scoreRate() const;

    // GLTableScoreBoard.
    void setScoreDisplayNumber(Qd::s64 number) override { displayNumber = number; }
    void updateScoreDisplay(GLTable& table) override;
    // BallScoreBoard.
    Qd::s64 liveScore() const override { return Score; }
    void setLiveScore(Qd::s64 score) override { Score = score; }
    float scoreStartTime() const override { return Time; }
    Qd::s64 bestOneMinute() const override { return BestOneMinute; }
    void startGameClock(float) override { restartTracking(); }
    // DmScoreBoard.
    void addScore(Qd::s64 points, const void* node, bool millions) override { addPoints(points, node, millions); }

private:
    void record(Qd::s64 points);
    void fnSetMultiplyer(const float* v) { ScoreMultiplyer = *v; }
    void fnResetMultiplyer() { ScoreMultiplyer = 1.0f; }
    void fnReset() { reset(); }

    GLTable* table_ = nullptr;
    BallManager* balls_ = nullptr;
};

class Score : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Qd::s64 Score_ = 1000;
    GLStr geometry;
    bool convertMillion = true;
    bool upperCase = false;

    Qd::s64 savedScore = 1000;
    const void* node = nullptr;

    static Qd::s32 sigAddedScore, sigNoScore;

    ~Score() override;
    void attach() override;
    void onStart() override { savedScore = Score_; }
    void reset() override { Score_ = savedScore; }

    void award(Qd::s64 value);

private:
    void fnSetScore(const Qd::s64* v) { Score_ = *v; }
    void fnAddScore(const Qd::s64* v) { award(*v); }
    void fnPoint() { award(Score_); }

    ScoreBoard* board_ = nullptr;
};
