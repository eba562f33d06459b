// Test support of the ball-handling types: a table built from a text logic
// description over the physics play table (with named nodes) with the
// program's score board and nudge manager, a double of the ball-house
// sensor, a recorder of every signal emission ("frame object signal value")
// and a frame runner.
#pragma once
#include "engine/io/file_system_general.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball.h"
#include "table/balls/ball_manager.h"
#include "table/balls/ball_services.h"
#include "table/core/physics_play_table.h"
#include "table/interfaces/nudge_manager.h"
#include "table/interfaces/score_board.h"

#include <memory>
#include <string>
#include <vector>

// Registers the program's logic types (once per process).
void registerBallTestTypes();

class TestPlayTable : public PhysicsPlayTable {
public:
    bool shown = false;
    Qd::u32 displaySettings = 0;
    float penaltyPercent = 0.0f;
    bool resultShown() const override { return shown; }
    Qd::u32 userDisplaySettings() const override { return displaySettings; }
    float balloutPenaltyPercent() const override { return penaltyPercent; }
    std::vector<std::pair<Qd::s64, Qd::s64>> gameOvers;
    void onGameOver(Qd::s64 a, Qd::s64 b, Qd::s32) override { gameOvers.push_back({a, b}); }
};

class TestController : public GLTableController {
public:
    int rumbles = 0, stops = 0;
    void sendRumble() override { ++rumbles; }
    void stopRumble() override { ++stops; }
};

// Doubles of later subsystems' objects: plain logic objects, not
// registered, wired into the ball objects by the tests.
class HouseSensor : public GLTarget, public BallSensorMasks {
public:
    Qd::u32 inside = 0, entered = 0, left = 0;
    Qd::u32 insideBits() const override { return inside; }
    Qd::u32 enteredBits() const override { return entered; }
    Qd::u32 leftBits() const override { return left; }
};

class BallTable {
public:
    // Loads the description; mode is the table's construction mode (0 one
    // player, 2 to 4 hot-seat players).
    explicit BallTable(const std::string& logic, Qd::s32 mode = 0);
    ~BallTable();

    GLTable& table() { return *table_; }
    TestPlayTable& play() { return *play_; }
    TestController& pad() { return *pad_; }
    bool loaded() const { return table_ && table_->loaded(); }
    GLTarget* object(const char* name);
    BallManager* manager();
    GLBall* ball(Qd::s32 i);

    // Nodes first, then start: the attach pass creates the physics balls.
    void setNode(const char* name, float x, float y, float z);
    void start();
    // Update steps of 1/240 s (physics and logic).
    void frames(int n, float dt = 1.0f / 240.0f);
    // Calls a registered function (null value for void functions).
    void call(const char* object, const char* function, const void* value = nullptr);
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }
    void callFloat(const char* object, const char* function, float v) { call(object, function, &v); }

    // Every emission since the last take, one line each.
    std::string takeTrace();
    int frame = 0;

    // The table's score board ("board") and nudge manager ("nudge").
    ScoreBoard& board() { return *dynamic_cast<ScoreBoard*>(object("board")); }
    NudgeManager& tilt() { return *dynamic_cast<NudgeManager*>(object("nudge")); }
    HouseSensor house;

private:
    void hookConnections();
    std::string dir_;
    Qd::FileSystem_General fs_;
    struct Factory;
    std::unique_ptr<Factory> factory_;
    std::unique_ptr<GLTable> table_;
    TestPlayTable* play_ = nullptr;
    TestController* pad_ = nullptr;
};

// The head of every test description: the type table and the table's
// required stuck-ball watchdog, then the caller's objects (type indices from
// 1 in the order of `types`), then the score board "board" and the nudge
// manager "nudge" (types after the caller's).
std::string ballLogic(const std::vector<std::string>& types, const std::string& body);

// Stored scores of the players 0, 1 ... (the current player's is live).
struct BallManagerAccess {
    static void setScores(BallManager& m, const std::vector<Qd::s64>& scores) {
        for (size_t i = 0; i < scores.size() && i < BallManager::PlayerSlots; ++i)
            m.playerScores_[i] = scores[i];
    }
};
inline void BallManagerAccessScores(BallManager& m, const std::vector<Qd::s64>& scores) {
    BallManagerAccess::setScores(m, scores);
}
