// The narrow interfaces through which a table's logic root reaches the
// subsystems above it: the play table (physics and model side), the
// controller, lamps and sounds, the game side (profile, statistics, play
// flow), and the singleton logic objects of the table description. Each
// higher subsystem implements its interface; the logic root never includes
// their headers.
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"

#include <string>

class GLTable;
class GLTarget;
namespace Physics {
class Ball;
}
class GLEngine;
class TableLampIndex;

// The catalogue record of an installed table.
struct GLTableRecord {
    std::string pathPrefix; // the game path is this followed by "game"
    Qd::s32 profileIndex = 0;
    Qd::u8 tableId = 0;
};

// One physics material slot of the world, filled from a material descriptor.
struct GLPhysicsMaterial {
    float restitution = 0.0f;
    float staticFriction = 0.0f;
    float kineticFriction = 0.0f;
    GLArray<Qd::s32> contactSounds;
    bool hasSoundRange = false;
    float sfxMinVelocity = 0.0f;
    float sfxMaxVelocity = 0.0f;
    float sfxMinVolume = 0.0f;
    Qd::s32 rollingSample = -1;
    // Velocity-dot-normal maximum, minimum velocity, volume delta, maximum
    // volume, pitch offset, pitch multiplier, contact-normal Y maximum.
    float rolling[7] = {};
    Qd::s32 rollingDecayCounter = 0;
};

// Physics tuning of the table model's descriptor.
struct GLPhysicsTuning {
    std::string gravityNode;
    float slice = 0.0f;
    Qd::s32 snappingIterations = 0;
    Qd::s32 bluntIterations = 0;
    Qd::s32 separationIterations = 0;
};

// The player interface a metagame (hot-seat or split-screen play) gives one
// table: which player plays, and where the table's running score goes. The
// metagame owns it; the play table holds it while the table plays.
class cDevezezMetaGameInterface {
public:
    explicit cDevezezMetaGameInterface(Qd::s32 mode = 0) : mode(mode) {}
    virtual ~cDevezezMetaGameInterface() = default;
    virtual bool IsActive() = 0;
    virtual bool IsCurrentPlayer(Qd::s32 player) = 0;
    virtual void ReportScore(Qd::s64 score) = 0;
    // Negative outside a metagame turn.
    virtual Qd::s32 GetCurrentPlayer() = 0;
    virtual Qd::s32 MapPlayer(Qd::s32 player) = 0;

    // The metagame's mode (0 for hot seat).
    Qd::s32 mode = 0;
};

// The play table: the table's physics and model side. It steps the physics
// world and keeps the fields the logic root reads and sets.
class GLPlayTable {
public:
    virtual ~GLPlayTable() = default;

    // The per-step update and physics sub-steps; true when the table runs.
    virtual bool step(float dt, float timeScale) = 0;
    // Whether no pause menu holds the table.
    virtual bool mayRun() { return true; }
    // Its part of a table snapshot. The reader gets the snapshot's format
    // and refuses a damaged state with the reason.
    virtual void writeState(DataBufferStream& stream) = 0;
    virtual bool readState(DataBufferStream& stream, Qd::u32 format, std::string& error) = 0;
    virtual void resetForNewGame() {}
    virtual void afterReset() {}

    virtual void setMaterial(Qd::s32 slot, const GLPhysicsMaterial& material) {}
    virtual void setTuning(const GLPhysicsTuning& tuning) {}
    virtual void setCameraSet(Qd::s32 set) {}
    virtual void setUpDisplayAndHud() {}
    virtual void setCameraNode(const char* node, Qd::s32 mode) {}
    virtual void startNudge(float time, float x, float y) {
        nudgeTime = time;
        nudgeX = x;
        nudgeY = y;
    }
    virtual void showNotFactorySettingsPopup() {}
    // A floating score text (UTF-8) at a model node or at ball i; large for
    // major awards. The headless tables draw none.
    virtual void addScorePopup(const void* node, const std::string& text, bool large) {}
    virtual void addScorePopupAtBall(Qd::s32 ball, const std::string& text, bool large) {}
    virtual void invalidateChallenge(Qd::s32 level) {}
    virtual void resetGameState() {}
    virtual void onGameOver(Qd::s64 a, Qd::s64 b, Qd::s32 invalidationLevel) {}
    virtual void gameEnded() {}
    virtual void restoreModels() {}
    // The palette style of the table's style source, -1 when it has none.
    virtual Qd::s32 paletteStyle() { return -1; }
    // The player interface of the game's metagame; null when the table
    // plays without one.
    virtual cDevezezMetaGameInterface* metagame() { return playerInterface; }
    // Awards the achievement the table's record lists under the number, once.
    virtual void awardAchievement(Qd::s32 number) {}

    cDevezezMetaGameInterface* playerInterface = nullptr;
    Qd::u8 physicsPause = 0;
    Qd::s32 menuInputMode = 0;
    Qd::s32 opMenuFields[2] = {0, 0};
    float nudgeTime = -1.0f;
    float nudgeX = 0.0f, nudgeY = 0.0f;
    Qd::s32 debugKeySet = -1;
    GLArray<std::string> debugKeySetNames;
    Qd::s64 scoreDisplayNumber = 0;
    Qd::u8 gameAbandoned = 0;
    Qd::u8 pendingProfileSave = 0;
    // The dot-matrix display's on-screen size (0 off, 1 small, 2 medium,
    // 3 large) and position (-1 centre, 0 to 4 the corners and top centre).
    Qd::s32 dotMatrixSize = 3;
    Qd::s32 dotMatrixPosition = -1;
    // Animation players that finished during the last physics step.
    GLArray<const void*> finishedAnimations;
};

// Current input record as the table reads it.
struct GLTableInput {
    bool slowMotion = false;
    bool godModeToggle = false;
    // Direction bits 4 to 7 of the developer input.
    Qd::u32 directions = 0;
};

// The table's controller: pad input and rumble.
class GLTableController {
public:
    virtual ~GLTableController() = default;
    virtual void start() {}
    virtual void reset() {}
    // Merges this step's input; true when there is input.
    virtual bool update() { return false; }
    virtual void stopRumble() {}
    // Sends both motor levels to the pad.
    virtual void sendRumble() {}
    // Rumble timers: the nudge one and the collision one fire at the given
    // logic time and then stop the rumble.
    virtual void armNudgeRumbleTimer(float seconds) {}
    virtual void armCollisionRumbleTimer(float atTime) {}
    virtual const GLTableInput& input() const { return input_; }

    // The last detected nudge gesture (update() answers true in the step
    // that detects one) and the tilt flag the nudge manager sets.
    float nudgeX = 0.0f;
    float nudgeY = 0.0f;
    float nudgeStrength = 0.0f;
    Qd::u8 tilted = 0;
    Qd::u8 rumbleEnabled = 0;
    Qd::u16 leftMotor = 0;
    Qd::u16 rightMotor = 0;

protected:
    GLTableInput input_;
};

// Lamps and sound of the table.
class GLTableLamps {
public:
    virtual ~GLTableLamps() = default;
    virtual void resetLampLogic() {}
    virtual void allOff() {}
    // Attaches the "All" light controller; resets and deactivates it when
    // it is active.
    virtual void attachAll() {}
    // The priority of the "All" light controller (10000 takes over every
    // lamp); lights are re-evaluated when it changes.
    virtual void setAllLampsPriority(Qd::s32 priority) {}
    virtual void updatePositionedSounds() {}
    virtual void processVoiceQueue() {}
    // The table's lamp index; null when the table has no lamp side.
    virtual TableLampIndex* lampIndex() { return nullptr; }
    // The lamp side's record at the end of a table snapshot: the state of
    // its lamps and blink records. Read after the logic's hooks, so the
    // lamps continue as saved. A side without lamps writes nothing and
    // takes only an empty record; a refusal gives its reason.
    virtual void writeState(DataBufferStream& stream) {}
    virtual bool readState(DataBufferStream& stream, std::string& error) {
        if (stream.remaining() == 0)
            return true;
        error = "the table has no lamp side";
        return false;
    }
};

// A logic light controller ("LightControllerBase"), as the display's events
// switch it.
class GLTableLampController {
public:
    virtual ~GLTableLampController() = default;
    virtual void activate() = 0;
    virtual void off() = 0;
};

// A high-score entry.
struct GLTableHighScore {
    GLUcs2 initials;
    Qd::s64 score = 0;
};

// The profile's per-table record.
struct GLTableProfileRecord {
    static constexpr Qd::u32 TouchedBit = 1u << 30;
    Qd::u32 flags = 0;
    DataBufferRef storage;
    struct Score {
        std::u16string initials;
        Qd::s64 score = 0;
    };
    GLArray<Score> topTen;
};

// Statistics of one game, as the host's reports take them.
struct GLTableGameReport {
    Qd::s32 tableIndex = 0;
    Qd::s32 playMode = 0;
    Qd::s32 difficulty[2] = {0, 0};
    Qd::s32 playerCount = 0;
    Qd::s64 highestScore = 0;
    float runTime = 0.0f;
    float time = 0.0f;
    // 0: the game counts for the player's records.
    Qd::s32 invalidationLevel = 0;
};

// The game side: profile, statistics, the play flow and the GUI layer the
// operator menu shows.
class GLTableGameSide {
public:
    virtual ~GLTableGameSide() = default;
    // The profile's record of a table; null when the index has none.
    virtual GLTableProfileRecord* profileRecord(Qd::s32 index) { return nullptr; }
    virtual void markProfileChanged() {}
    virtual void saveProfileIfPending() {}
    virtual void addHighScore(GLTableProfileRecord& record, const GLUcs2& initials, Qd::s64 score) {}
    // Fills an emptied record with the table's default high scores.
    virtual void fillDefaultHighScores(Qd::s32 index, GLTableProfileRecord& record) {}

    virtual void playResumed() {}
    virtual void playPaused() {}
    virtual void gameOverNotification() {}
    virtual void reportGameStart(const GLTableGameReport& report) {}
    virtual void reportGameOver(const GLTableGameReport& report) {}
    virtual void reportGamePlayed(const GLTableGameReport& report) {}
    virtual void reportTableSaved(const GLTableGameReport& report) {}
    virtual void reportTableResumed(const GLTableGameReport& report) {}
    virtual void countShown(const char* screen) {}

    // The current table play flow: whether it is ready, its construction mode.
    virtual bool playFlowReady() { return false; }
    virtual void setPlayFlowConstructionMode(Qd::s32 mode) {}
    virtual void showOpMenuLayer(bool show) {}
    virtual bool opMenuLayerShown() { return false; }
    virtual void stopAllRumble() {}

    // The two ArcadeFX options of the settings screen.
    virtual Qd::s32 arcadeFxLevel() { return 1; }
    virtual bool arcadeFxSwitch() { return true; }
    // The award from which score pop-ups take the large style.
    virtual Qd::s32 popupScoreMajor() { return 1000000; }
    virtual GLStr languageCode() { return GLStr::fromText("lang_eng"); }
};

// Builds the play table and the controller of a table.
class GLTableFactory {
public:
    virtual ~GLTableFactory() = default;
    virtual GLPlayTable* createPlayTable(GLTable& table, const GLTableRecord& record) = 0;
    virtual GLTableController* createController(GLTable& table) = 0;
    virtual GLTableLamps* createLamps(GLTable& table) = 0;
};

// ---- Singleton logic objects, found by type in the table description.
// Each logic type implements its interface as a second base.

class GLTableBallManager {
public:
    virtual ~GLTableBallManager() = default;
    virtual void endGame() = 0;
    virtual void resetBalls() = 0;
    virtual void emitResetSignal() = 0;
    virtual void emitEndSignal(Qd::s64 value) = 0;
    virtual Qd::s64 highestScore() = 0;
    virtual void updateScoreSpeedText(float dt) = 0;
    virtual void writeState(DataBufferStream& stream) = 0;
    // False when the block is damaged: nothing of it was restored.
    virtual bool readState(DataBufferStream& stream) = 0;
    virtual Qd::s32 cameraSet() { return -1; }
    virtual Qd::s32 counter() { return 0; }
    virtual bool playTableQuery() { return false; }
    Qd::u8 restart = 0;
};

class GLTableCameraManager {
public:
    virtual ~GLTableCameraManager() = default;
    virtual void update() = 0;
    virtual bool letsTableRun() = 0;
    virtual void cameraHoldChanged() {}
};

class GLTableNudgeManager {
public:
    virtual ~GLTableNudgeManager() = default;
    virtual void update() = 0;
    virtual void secondUpdate() = 0;
};

class GLTableStuckBallWatchdog {
public:
    virtual ~GLTableStuckBallWatchdog() = default;
    virtual void update() = 0;
    virtual void restartTimer() = 0;
    // What its saved properties leave out but its next updates read (the
    // balls' tracked positions); a table snapshot keeps it. The reader
    // refuses a record that is not this watchdog's.
    virtual void writeContinuation(DataBufferStream&) {}
    virtual bool readContinuation(DataBufferStream&) { return true; }
};

class GLTableOperatorMenu {
public:
    virtual ~GLTableOperatorMenu() = default;
    virtual bool hasOpenPage() = 0;
    virtual void processInput() = 0;
    virtual bool areSettingsAtFactory() = 0;
    virtual void closePage() = 0;
    virtual void openRootPage() = 0;
    Qd::u8 exempt = 0;
};

class GLTableSettingsHandler {
public:
    virtual ~GLTableSettingsHandler() = default;
    virtual void reapplySettings() = 0;
    virtual Qd::s32 presetIndex() { return 0; }
    virtual Qd::s32 meanPresetLevel() { return 0; }
};

class GLTableScoreBoard {
public:
    virtual ~GLTableScoreBoard() = default;
    virtual void setScoreDisplayNumber(Qd::s64 number) = 0;
    virtual void updateScoreDisplay(GLTable& table) = 0;
};

// The dot-matrix display object.
class GLTableDisplay {
public:
    static constexpr Qd::u32 FrameBytes = 4096;
    virtual ~GLTableDisplay() = default;
    virtual void update() = 0;
    virtual void paint() = 0;
    // The picture of a restored table: painted as paint() does, with the
    // run-time messages' stored positions left as the snapshot holds them.
    virtual void paintRestored() { paint(); }
    virtual void setColorPreset(Qd::s32 preset) = 0;
    virtual void bindResources(GLPlayTable& playTable) {}
    virtual Qd::u8* frameBuffer() = 0;
};

class GLTableHowToPlay {
public:
    virtual ~GLTableHowToPlay() = default;
    virtual void emitRestart() = 0;
    virtual void emitValue(Qd::s64 value) = 0;
    virtual void emitCleared() = 0;
};

// Objects reached by type: "ArcadeFX", "Porszivo", "DMInterfaceBase",
// "GLControllerInterface".
class GLTableArcadeFx {
public:
    virtual ~GLTableArcadeFx() = default;
    virtual void setMode(Qd::s32 mode) = 0;
};

class GLTablePorszivo {
public:
    virtual ~GLTablePorszivo() = default;
    virtual float priority() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void init(GLTable& table) = 0;
    // True when it corrected a ball this step.
    virtual bool update() = 0;
};

class GLTableDisplayInterface {
public:
    virtual ~GLTableDisplayInterface() = default;
    virtual void setDisplay(GLTableDisplay* display) {}
    virtual Qd::s32 priority() const = 0;
};

class GLTableControllerInterface {
public:
    virtual ~GLTableControllerInterface() = default;
    virtual bool wantsPolling() = 0;
    virtual bool wantsInput() = 0;
};

class GLTableDebugKeys {
public:
    virtual ~GLTableDebugKeys() = default;
    virtual void step() = 0;
};

// A listener of finished mechanics animations.
class GLAnimFinishedTarget {
public:
    virtual ~GLAnimFinishedTarget() = default;
    virtual bool wantsNotification() = 0;
    virtual void notifyFinished(Qd::s32 value) = 0;
};

// The table's physics descriptor ("TablePyhicsDescriptor").
class GLTablePhysicsDescriptor {
public:
    virtual ~GLTablePhysicsDescriptor() = default;
    // Writes the bound materials into the play table's material records.
    virtual void applyMaterialSlots(GLPlayTable& play) = 0;
    // The table-wide values; false with a reason when the slice is refused
    // (the other values are still given).
    virtual bool physicsTuning(GLPhysicsTuning& tuning, float& ballCollisionLimit, std::string& refusal) const = 0;
};

// A ball of the table's ball list.
class GLTableBall {
public:
    virtual ~GLTableBall() = default;
    // Its physics ball, null while it has none.
    virtual const Physics::Ball* physicsBall() const { return nullptr; }
    virtual float collisionValue() const = 0;
    virtual bool isLocked() const = 0;
    virtual void setVelocity(float x, float y, float z) = 0;
    Qd::s64 number = -1;
};

// A sound sample object named by a material descriptor.
class GLTableSample {
public:
    virtual ~GLTableSample() = default;
    virtual Qd::s32 sampleNumber() const = 0;
};
