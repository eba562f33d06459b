// Recording doubles of what a table's logic root calls: the play table, the
// controller, lamps and sound, the game side, the delayed calls and the
// singleton logic objects (registered under their own type names), plus
// probes on the processing lists. Every call appends a word to one log.
#pragma once
#include "logic/core/type_builder.h"
#include "logic/table/gl_table.h"

#include <string>
#include <vector>

struct CallLog {
    static CallLog& instance();
    std::vector<std::string> calls;
    void add(const std::string& s) { calls.push_back(s); }
    void clear() { calls.clear(); }
    std::string text() const;
};
inline void logCall(const std::string& s) { CallLog::instance().add(s); }

class DoublePlayTable : public GLPlayTable {
public:
    bool active = true;
    bool runs = true;
    Qd::u32 steps = 0;
    std::vector<Qd::u8> extraState;
    // Refuses every state after reading its step count.
    bool refuseState = false;
    bool step(float dt, float timeScale) override;
    bool mayRun() override { return runs; }
    void writeState(DataBufferStream& s) override;
    bool readState(DataBufferStream& s, Qd::u32 format, std::string& error) override;
    void resetForNewGame() override { logCall("play.reset"); }
    void afterReset() override { logCall("play.afterReset"); }
    void setMaterial(Qd::s32 slot, const GLPhysicsMaterial& m) override;
    void setTuning(const GLPhysicsTuning& t) override { tuning = t; }
    void invalidateChallenge(Qd::s32 level) override { logCall("play.invalidate " + std::to_string(level)); }
    void showNotFactorySettingsPopup() override { logCall("play.notFactory"); }
    Qd::s32 paletteStyle() override { return style; }
    Qd::s32 style = -1;
    GLPhysicsTuning tuning;
    std::vector<std::pair<Qd::s32, GLPhysicsMaterial>> materials;
};

class DoubleController : public GLTableController {
public:
    bool hasInput = false;
    bool update() override {
        logCall("controller");
        return hasInput;
    }
    void stopRumble() override { logCall("controller.stopRumble"); }
    void sendRumble() override { logCall("rumble " + std::to_string(leftMotor) + " " + std::to_string(rightMotor)); }
    void armNudgeRumbleTimer(float s) override { logCall("rumble.nudgeTimer"); }
    void armCollisionRumbleTimer(float at) override { logCall("rumble.collisionTimer"); }
    GLTableInput& editInput() { return input_; }
};

class DoubleLamps : public GLTableLamps {
public:
    void allOff() override { logCall("lamps.off"); }
    void updatePositionedSounds() override { logCall("sounds"); }
    void processVoiceQueue() override { logCall("voice"); }
};

class DoubleGameSide : public GLTableGameSide {
public:
    GLTableProfileRecord record;
    bool hasRecord = true;
    int changes = 0;
    bool ready = false, layerShown = false;
    Qd::s32 flowMode = -99;
    GLTableProfileRecord* profileRecord(Qd::s32 index) override { return hasRecord && index == 0 ? &record : nullptr; }
    void markProfileChanged() override { ++changes; }
    void playResumed() override { logCall("resumed"); }
    void playPaused() override { logCall("paused"); }
    bool playFlowReady() override { return ready; }
    void showOpMenuLayer(bool show) override {
        layerShown = show;
        logCall(show ? "layer.show" : "layer.hide");
    }
    bool opMenuLayerShown() override { return layerShown; }
    void setPlayFlowConstructionMode(Qd::s32 m) override { flowMode = m; }
};

class DoubleDelayedCalls : public GLTableDelayedCalls {
public:
    void resetAll(GLEngine&) override { logCall("delayed.reset"); }
    void flushAll(GLEngine&) override { logCall("delayed.flush"); }
};

class DoubleFactory : public GLTableFactory {
public:
    DoublePlayTable* playTable = nullptr;
    DoubleController* controller = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return playTable = new DoublePlayTable(); }
    GLTableController* createController(GLTable&) override { return controller = new DoubleController(); }
    GLTableLamps* createLamps(GLTable&) override { return new DoubleLamps(); }
};

// ---- Singleton logic objects

class DoubleBallManager : public GLTarget, public GLTableBallManager {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 score = 0;
    // Set: the next game block read is taken as damaged.
    bool refuseBlock = false;
    void endGame() override { logCall("ball.endGame"); }
    void resetBalls() override { logCall("ball.reset"); }
    void emitResetSignal() override { logCall("ball.resetSignal"); }
    void emitEndSignal(Qd::s64 v) override { logCall("ball.endSignal"); }
    Qd::s64 highestScore() override { return score; }
    void updateScoreSpeedText(float dt) override { logCall("ball.scoreSpeed"); }
    // The score, then the engine's logic state with its length.
    void writeState(DataBufferStream& s) override;
    bool readState(DataBufferStream& s) override;
};

class DoubleCameraManager : public GLTarget, public GLTableCameraManager {
public:
    static const GLTypeDescriptor* getType();
    bool lets = true;
    void update() override { logCall("camera"); }
    bool letsTableRun() override { return lets; }
    void cameraHoldChanged() override { logCall("camera.hold"); }
};

class DoubleNudgeManager : public GLTarget, public GLTableNudgeManager {
public:
    static const GLTypeDescriptor* getType();
    void update() override { logCall("nudge"); }
    void secondUpdate() override { logCall("nudge2"); }
};

class DoubleStuckBall : public GLTarget, public GLTableStuckBallWatchdog {
public:
    static const GLTypeDescriptor* getType();
    void update() override { logCall("stuck"); }
    void restartTimer() override { logCall("stuck.restart"); }
};

class DoubleOperatorMenu : public GLTarget, public GLTableOperatorMenu {
public:
    static const GLTypeDescriptor* getType();
    bool open = false;
    bool factory = true;
    bool hasOpenPage() override { return open; }
    void processInput() override { logCall("menu.input"); }
    bool areSettingsAtFactory() override { return factory; }
    void closePage() override {
        open = false;
        logCall("menu.close");
    }
    void openRootPage() override {
        open = true;
        logCall("menu.root");
    }
};

class DoubleSettings : public GLTarget, public GLTableSettingsHandler {
public:
    static const GLTypeDescriptor* getType();
    void reapplySettings() override { logCall("settings.reapply"); }
};

class DoubleScoreBoard : public GLTarget, public GLTableScoreBoard {
public:
    static const GLTypeDescriptor* getType();
    void setScoreDisplayNumber(Qd::s64 n) override {}
    void updateScoreDisplay(GLTable&) override { logCall("score"); }
};

class DoubleDisplay : public GLTarget, public GLTableDisplay {
public:
    static const GLTypeDescriptor* getType();
    Qd::s32 preset = -1;
    Qd::u8 frame[FrameBytes] = {};
    void update() override { logCall("display"); }
    void paint() override { logCall("display.paint"); }
    void setColorPreset(Qd::s32 p) override { preset = p; }
    Qd::u8* frameBuffer() override { return frame; }
};

// A processable probe on list N ("ListProbeN"): logs "list N" per frame
// and counts its frames in a saved property.
template <int N>
class ListProbe : public GLProcessableTarget<N> {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 processEnabled = 1;
    Qd::u8 originalProcessEnabled = 1;
    Qd::s64 frames = 0;
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    void onStart() override { this->enableProcess(); }
    void process(float) override {
        ++frames;
        logCall("list " + std::to_string(N));
    }
};

// Members saved from snapshot formats 3, 4 and 7 on, so that the schema
// digests of the older formats differ.
struct VersionedProbe : GLTarget {
    static const GLTypeDescriptor* getType();
    float a = 0, b = 0, c = 0;
};

// A finished-animation listener that logs its name when notified.
struct DoubleListener : GLAnimFinishedTarget {
    std::string name;
    bool ready = true;
    bool wantsNotification() override { return ready; }
    void notifyFinished(Qd::s32 v) override { logCall("anim " + name); }
};

struct DoubleBall : GLTableBall {
    float collision = 0.0f;
    float collisionValue() const override { return collision; }
    bool isLocked() const override { return false; }
    void setVelocity(float, float, float) override {}
};

// Registry switch: the program's types plus the doubles for one test, the
// program's types alone afterwards.
void useTableDoubleTypes(bool on);
struct TableDoubleTypes {
    TableDoubleTypes() { useTableDoubleTypes(true); }
    ~TableDoubleTypes() { useTableDoubleTypes(false); }
};

// A temporary table folder: record prefix "<dir>/", files under "game/GL/".
struct TableFolder {
    TableFolder();
    ~TableFolder();
    void write(const std::string& relative, const std::string& bytes);
    GLTableRecord record() const;
    std::string dir;
};

// A table built from doubles over a table folder.
struct DoubleTableSides {
    DoubleFactory factory;
    DoubleGameSide game;
    DoubleDelayedCalls delayed;
    GLTableSides sides();
};

// The description with every singleton and the list probes.
std::string fullTableText(const char* logicName = "Demo");
