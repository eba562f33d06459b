// GLTable: the logic root of one loaded table. It is the engine that owns
// the table's logic objects; it also owns the play table (physics and model
// side) and the controller, finds the singleton logic objects of the
// description, runs one update step per tick in a fixed order, writes and
// reads table snapshots and keeps the table's permanent storage.
#pragma once
#include "logic/core/engine.h"
#include "logic/core/gl_map.h"
#include "logic/providers/permanent_storage.h"
#include "logic/table/table_parts.h"

#include <string>

namespace Qd {
class FileSystem;
}

// Delivery and reset of the engine's delayed calls; without one named in its
// sides, a table uses the delayed-call blocks' own flush and reset.
class GLTableDelayedCalls {
public:
    virtual ~GLTableDelayedCalls() = default;
    virtual void resetAll(GLEngine& engine) = 0;
    virtual void flushAll(GLEngine& engine) = 0;
};

// What a table is built with besides its record.
struct GLTableSides {
    GLTableFactory* factory = nullptr;
    GLTableGameSide* game = nullptr;
    GLTableDelayedCalls* delayedCalls = nullptr;
    // Null: the program's default file system.
    Qd::FileSystem* fileSystem = nullptr;
};

// One on-screen button slot.
struct OSBButtonState {
    Qd::u8 state = 0;
    Qd::u8 enabled = 0;
    Qd::s32 position = 0;
    GLStr texture;
    GLStr disabledTexture;
};

// The game's on-screen button component ("OSBInterface") shows a slot.
class GLTable;
class GLTableButtonShower {
public:
    virtual ~GLTableButtonShower() = default;
    virtual void showButton(GLTable& table, Qd::s32 slot, const OSBButtonState& button) = 0;
};

// {animation-player record, kind} of a mechanics listener.
struct MechaListKey {
    const void* record = nullptr;
    Qd::s32 kind = 0;
};
inline int glKeyCompare(const MechaListKey& a, const MechaListKey& b) {
    if (a.record != b.record)
        return a.record < b.record ? -1 : 1;
    return glKeyCompare(a.kind, b.kind);
}

class MechaList : public GLMultiMap<MechaListKey, GLAnimFinishedTarget*> {
public:
    // Debug texts: "0x<record>:<kind>" and "0x<listener>", addresses in
    // eight hexadecimal digits or as many as a pointer has.
    GLStr keyText(const MechaListKey& key) const override;
    GLStr valueText(GLAnimFinishedTarget* const& listener) const override;
    // Visits the listeners of one animation record (any kind) in map order;
    // survives listeners added during the walk.
    void notifyFinished(const void* record);
};

class GLTable : public GLEngine, public GLPermanentStorageOwner {
public:
    static constexpr Qd::s32 ObjectCapacity = 10000;
    // Format 13 adds the physics world to the play table's state, and after
    // the on-screen buttons the started byte, the elements' tilt states and
    // the stuck-ball watchdog's tracking. From format 14 the display's
    // run-time messages and timers store their start times as they are, with
    // the time of the record they are in, so that a read at that time gives
    // them back exactly.
    static constexpr Qd::s32 SnapshotFormat = 14;
    static constexpr Qd::s32 ButtonSlots = 5;
    static constexpr Qd::u32 PlayTableStateCapacity = 400048;
    static constexpr const char* PlatformTag = "win8_kvl2";

    // Loads the logic description of the record's game path. A failed load
    // leaves loadError() set; such a table does not start.
    GLTable(const GLTableRecord& record, Qd::s32 constructionMode, Qd::s32 engineValue, const GLTableSides& sides);
    ~GLTable() override;

    bool loaded() const { return loadError_.empty(); }
    const std::string& loadError() const { return loadError_; }
    // The candidate file loaded, empty when none.
    const std::string& logicPath() const { return logicPath_; }

    // ---- Engine operations.
    void shutdown() override;
    GLStr getName() const override;
    void afterFinalPass() override;
    void resetPass() override;
    void bindResourcesPass(void* a, void* b, void* c, void* d) override;
    void startPass() override;
    void activatePass() override {}
    void preStep(float dt) override;
    void tick(float dt) override;
    bool queryFlag(const GLStr& flagName) const override;
    virtual void postStep(float dt, bool active);
    void endGame();

    // ---- Snapshot and permanent storage.
    // Appends the snapshot; false when an item did not fit (the caller then
    // must not keep the image).
    bool writeSnapshot(DataBufferStream& stream);
    // True when the snapshot was taken over. A refused one leaves the table
    // reset (as it was after the reset the read starts with) and its reason
    // in snapshotRefusal().
    bool readSnapshot(DataBufferStream& stream);
    const std::string& snapshotRefusal() const { return snapshotRefusal_; }
    // False when the storage could not be written whole: the profile keeps
    // its previous copy.
    bool storePermanentData();
    // Why the stored block of the profile record was not taken when the
    // table started (defaults kept); empty when it was, or there was none.
    const std::string& permanentDataRefusal() const { return permanentDataRefusal_; }
    PermanentStorageGroups& permanentStorageGroups() override { return storageGroups_; }

    // ---- Services for table logic.
    Qd::s32 playModeCode() const;
    void setMenuInputMode(Qd::s32 mode);
    bool inMenuInputMode() const { return playTable && playTable->menuInputMode != 0; }
    void openOperatorMenu();
    void restartIntoOperatorMenu();
    bool settingsAtFactory() const;

    void setOnScreenButton(Qd::s32 slot, Qd::u8 state, Qd::u8 enabled, Qd::s32 position, const GLStr& texture,
                           const GLStr& disabledTexture);
    void setOnScreenButtonState(Qd::s32 slot, Qd::u8 state);
    void setOnScreenButtonEnabled(Qd::s32 slot, Qd::u8 enabled);
    void setOnScreenButtonPosition(Qd::s32 slot, Qd::s32 position);
    void setOnScreenButtonTexture(Qd::s32 slot, const GLStr& texture);
    void setOnScreenButtonDisabledTexture(Qd::s32 slot, const GLStr& texture);
    const OSBButtonState& onScreenButton(Qd::s32 slot) const { return buttons_[slot]; }

    void nudge(float x, float y);

    void loadHighScores();
    void addHighScore(const GLUcs2& initials, Qd::s64 score);
    void storeHighScore(const GLUcs2& initials, Qd::s64 score);
    const GLArray<GLTableHighScore>& highScores() const { return highScores_; }

    void addEvent(const GLStr& eventName, GLTarget* event);
    GLTarget* findEvent(const GLStr& eventName);
    void activateDisplayInterface(GLTableDisplayInterface* display);
    const GLArray<GLTableDisplayInterface*>& activeDisplays() const { return activeDisplays_; }
    void setDotMatrixPalette(Qd::s32 style);

    Qd::s32 wantedArcadeFxMode();
    void setArcadeFXMode(Qd::s32 mode);
    Qd::s32 arcadeFxMode() const { return arcadeFxMode_; }

    void addBall(GLTableBall* ball);
    const GLArray<GLTableBall*>& balls() const { return balls_; }
    void registerDebugKeys(const std::string& setName, GLTableDebugKeys* keys);
    // Appends the text to the play table's debug-key list (every call takes
    // a new index, also for a text listed before) and stores the listener
    // under that index; answers the index.
    Qd::s32 registerDebugKey(const std::string& text, GLTableDebugKeys* listener);
    void developerInput();
    bool controllerInterfaceWantsInput();
    MechaList& mechaList() { return mechaList_; }

    void howToPlayRestart();
    void howToPlayValue(Qd::s64 value);
    void howToPlayClearDisplay();

    void setCameraHold(Qd::u8 hold);
    void raiseInvalidation(Qd::s32 level);
    void setInvalidation(Qd::s32 level);
    Qd::s32 invalidationLevel() const { return invalidationLevel_; }
    void gameStarted();
    void gameOver(Qd::s64 a, Qd::s64 b);
    // Games that reached their game over on this table (not saved state).
    Qd::u32 gamesOverCount() const { return gamesOverCount_; }

    Qd::s32 pendingEntryCount() const { return pendingEntries_.count(); }
    void pushPendingEntry(Qd::s32 a, Qd::s32 b);
    void takePendingEntry(Qd::s32& a, Qd::s32& b);

    // The game side the table was built with (a side without a game when
    // none was given).
    GLTableGameSide& gameSide() const { return *sides_.game; }

    // ---- State.
    GLPlayTable* playTable = nullptr;
    GLTableController* controller = nullptr;
    GLTableLamps* lamps = nullptr;
    Qd::u32 tableSerial = 0;
    GLTableRecord record;
    float ballCollisionRumbleLimit = 0.0f;
    Qd::s32 playerIndex = 0;
    Qd::s32 playerCount = 0;
    float timeScale = 1.0f;
    float hostNow = 0.0f;
    Qd::u8 started = 0;
    Qd::u8 nudgeEnabled = 0;
    Qd::u8 physicsHold = 0;
    Qd::u8 logicRan = 0;
    Qd::u8 hotSeatSaveMode = 0;
    Qd::u8 godMode = 0;
    Qd::u8 palettePending = 0;
    Qd::u8 cameraHold = 0;
    Qd::u8 running = 0;
    Qd::u32 frameCounter = 0;

    GLTableBallManager* ballManager = nullptr;
    GLTableCameraManager* cameraManager = nullptr;
    GLTableNudgeManager* nudgeManager = nullptr;
    GLTableStuckBallWatchdog* stuckBallWatchdog = nullptr;
    GLTableOperatorMenu* operatorMenu = nullptr;
    GLTableSettingsHandler* settingsHandler = nullptr;
    GLTableScoreBoard* scoreBoard = nullptr;
    GLTableDisplay* display = nullptr;
    GLTableHowToPlay* howToPlay = nullptr;
    GLTarget* physicsDescriptor = nullptr;

    // The program-wide construction counter (the next table's serial).
    static Qd::u32 nextSerial();

private:
    void loadLogic();
    bool bindSingletons();
    void applyPhysicsDescriptor();
    void applyPhysicsTuning();
    void readPermanentData();
    void runFrameUpdate(float dt);
    void collisionRumble(float dt);
    void enterGameOverState();
    void fillGameReport(GLTableGameReport& report) const;
    void resetDelayedCalls();
    void flushDelayedCalls();
    GLTableProfileRecord* profileRecord() const;
    // Objects of a type (derived types included) in the engine's type order.
    void objectsOfType(const char* typeName, GLArray<GLTarget*>& out);
    template <class I>
    void collectOfType(const char* typeName, GLArray<I*>& out) {
        GLArray<GLTarget*> all;
        objectsOfType(typeName, all);
        out.clear();
        for (GLTarget* o : all)
            if (I* part = dynamic_cast<I*>(o))
                out.append(part);
    }

    GLTableSides sides_;
    std::string loadError_;
    std::string logicPath_;
    std::string snapshotRefusal_;
    std::string permanentDataRefusal_;
    PermanentStorageGroups storageGroups_;
    GLArray<GLTablePorszivo*> porszivos_;
    GLArray<GLTableHighScore> highScores_;
    GLArray<GLTableBall*> balls_;
    MechaList mechaList_;
    GLArray<GLTableDebugKeys*> debugKeys_;
    GLArray<GLTableControllerInterface*> controllerInterfaces_;
    Qd::u8 controllerInterfacesCollected_ = 0;
    struct EventEntry {
        GLStr name;
        GLTarget* event;
    };
    GLArray<EventEntry> events_;
    Qd::u8 eventsUnsorted_ = 0;
    Qd::s32 invalidationLevel_ = 0;
    Qd::u32 gamesOverCount_ = 0;
    Qd::s32 arcadeFxMode_ = 0;
    GLArray<GLTableDisplayInterface*> activeDisplays_;
    OSBButtonState buttons_[ButtonSlots];
    struct PendingEntry {
        Qd::s32 a, b;
    };
    GLArray<PendingEntry> pendingEntries_;
};

// The names of the description's singleton logic types, required first.
extern const char* const GLTableRequiredSingletons[7];
