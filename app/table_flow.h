// The flow object of one table game: loads the table (or the two tables of
// split-screen play), steps them every update in a fixed order (controller,
// camera, physics, after-step, logic frame), plays the table's music with
// its fades, and draws the tables through the table renderer. The screens
// around the game (pause menu, message boxes, results, the metagame, the
// saved game in progress) are reached through narrow interfaces: the pause
// menu and the results through those of game/flow/table_play_flow.h, which
// the menus implement, the rest through those below.
#pragma once
#include <chrono>
#include "app/table_picture.h"
#include "game/flow/flow_object.h"
#include "game/flow/table_play_flow.h"
#include "engine/core/types.h"
#include "game/meta/metagame.h"
#include "game/meta/save_exit.h"
#include "os/core/event.h"
#include "table/session/table_play.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class GLTable;
class TableDrawSource;
class TableRenderer;

namespace Qd {

class RenderContext;

// The program-wide current game mode and game seed.
s32 appCurrentGameMode();
u32 appGameSeed();

// The rich-presence key of a mode; null for a mode outside -1 to 4.
const char* tableRichPresenceKey(s32 mode);

// Makes the play of table 0 (the first) or 1 (the second of split screen).
class TablePlayFactory {
public:
    virtual ~TablePlayFactory() = default;
    virtual std::unique_ptr<TablePlay> create(s32 index, s32 mode) = 0;
};

// Whether the GUI's message-box layer shows a box (the table holds while
// it does); false while the program has no message-box layer.
bool tableMessageBoxOpen();

// The table's music through the sound service: instances by handle.
class TableMusic {
public:
    static constexpr s32 None = -1;
    virtual ~TableMusic() = default;
    virtual s32 loadSample(const std::string& name) = 0;
    virtual s32 start(s32 sample) = 0;
    virtual bool playing(s32 instance) const = 0;
    virtual s32 sampleOf(s32 instance) const = 0;
    virtual void fade(s32 instance, float target, float rate, bool stopAtEnd) = 0;
    virtual void stop(s32 instance) = 0;
    virtual void release(s32 instance) = 0;
    // Holds what plays while the table is paused; the program's resume of
    // all sounds plays it on.
    virtual void pause() {}
};

// The in-game challenge tracker's attachment when a table becomes current.
class TableChallengeHook {
public:
    virtual ~TableChallengeHook() = default;
    virtual void attach(TablePlay& table) = 0;
};

// Where the tables are drawn.
class TableRenderTarget {
public:
    virtual ~TableRenderTarget() = default;
    // Null when there is no device to draw on.
    virtual RenderContext* context() = 0;
    virtual void screenSize(s32& width, s32& height) = 0;
    // Selects the back buffer and clears it to the colour (ARGB).
    virtual void clear(u32 argb) = 0;
};

struct TableFlowServices {
    TablePlayFactory* plays = nullptr;
    TablePauseMenu* pauseMenu = nullptr;
    // The split-screen metagame, made before the play flow; a hot-seat
    // game (modes 2 to 4) makes its own.
    cDevezezMetaGame* metaGame = nullptr;
    // Saved games in progress of a single game: the save files (null: no
    // saved games), the boxes that ask and report, the table's id and save
    // folder.
    PlatformLib::RemoteFiles* saveFiles = nullptr;
    MetaBoxes* boxes = nullptr;
    s32 tableId = 0;
    std::string saveFolder;
    TableMusic* music = nullptr;
    TableChallengeHook* challenges = nullptr;
    TableRenderTarget* target = nullptr;
    TableProgramCalls* programCalls = nullptr;
    // The table's package path prefix ("data_steam/tables/demo.qdp|"): its
    // "table_txt" list joins the tables' common texts at load. Empty: the
    // table's texts are not loaded.
    std::string tablePackage;
    // Null: the flow loader's own state.
    bool (*flowChangePending)() = nullptr;
    // The rich-presence handler, when one exists.
    void (*richPresence)(const char* key) = nullptr;
    void (*stopAllRumble)() = nullptr;
};

class GameFlowObject_Table : public GameFlowObject, public TablePlayFlow {
public:
    static constexpr float MusicFadeRate = 2.0f;
    // The main thread waits this long for the second table's step.
    static constexpr u32 DefaultSecondStepWaitMs = 2000;
    static constexpr u32 ClearColour = kClearColour;

    // The running table game, null when none.
    static GameFlowObject_Table* Current;

    explicit GameFlowObject_Table(const TableFlowServices& services);
    ~GameFlowObject_Table() override;

    // False (logged) for a mode outside -1 to 4: the object is then not
    // handed to the loader.
    bool setUp(s32 mode);
    bool isSetUp() const { return setUp_; }
    s32 mode() const { return mode_; }

    // ---- Flow steps.
    int load(LoadList& list) override;
    void finishLoad(ResourceSet& incoming) override;
    void createDeviceObjects() override;
    void start() override;
    bool readyToStart() override;
    void update(float dt) override;
    void preRender() override;
    void render() override;
    void releaseDeviceObjects() override;
    void unload() override;
    void onDeactivate() override;
    void onDisplayResized() override;
    void endGames();
    // The pause screen's restart: the score graph's samples go, the games
    // end (both tables in split screen) and the metagame restarts.
    void restartGames();
    // Save and exit (the pause menu's choice): saves a single game and
    // leaves for the main menu through the pause menu; null when no game
    // runs.
    PlatformLib::RCOReference<SaveAndExitProcess> saveAndExit();

    // The pause menu of this game (null: none).
    TablePauseMenu* pauseMenu() const override { return s_.pauseMenu; }
    // The metagame (hot seat or split screen); null in a single game.
    cDevezezMetaGame* metaGame() const { return meta_; }
    // The flow as its saved games reach it (the autosave's running play
    // flow).
    SaveExitPlayFlow* savedGameSide() const;
    // The load process of the saved game until the game is activated.
    LoadGameProcess* loadProcess() const { return load_.Get(); }
    // The shell's input step leaves the input to the tables.
    bool tablesMergeInput() const;

    TablePlay* table(s32 i) const { return tables_[i].get(); }
    // The viewport index table i is drawn with in split screen: 1 (left
    // half) when its player interface's side flag is set, else 2 (without
    // a player interface: table 0 left, table 1 right).
    s32 splitViewport(s32 i) const;
    TableRenderer* renderer(s32 i) const { return renderers_[i].get(); }
    const std::string& loadError() const { return loadError_; }
    bool started() const { return started_; }
    // Steps the second table's thread did not finish within the wait.
    s32 secondStepTimeouts() const { return secondTimeouts_; }
    // The second table's thread did not end within the wait at unload: it
    // was left running with the tables it may still touch (logged).
    bool secondThreadAbandoned() const { return abandoned_; }
    void setSecondStepWaitMs(u32 ms) { secondWaitMs_ = ms; }
    s32 defaultMusic() const { return defaultMusic_; }
    s32 currentMusic() const { return otherMusic_[0]; }
    s32 musicSample() const { return musicSample_; }

    // A change of the program's flow is pending (the loader's or the one
    // given); the pause menu covers the table.
    bool flowChangePending() const;
    bool pauseCoversTable() const override;
    // The paused table's kept picture (copies and captures for statistics).
    const TablePicture& pausedPicture() const { return picture_; }
    // Off: every paused frame draws the tables (comparisons).
    void keepPausedPicture(bool on)
    {
        dropPicture();
        picture_.enable(on);
    }

private:
    // The tables hold under a pause screen this frame.
    bool tableStill() const;
    // The kept picture onto the back buffer in place of drawing the tables
    // (false: draw them, then keepPicture).
    bool copyPicture(RenderContext& c, bool split, float aspect);
    static void putPicture(void* user);
    void keepPicture(RenderContext& c);
    void dropPicture();
    // Both tables side by side (split), or the first at the aspect.
    void drawTables(RenderContext& c, bool split, float aspect, s32 w, s32 h);
    void stepTables(float dt);
    // Table i's running score to its player interface.
    void reportScore(s32 i);
    void music();
    void drainSecondCalls();
    // True when the second table's thread has ended (or never ran); false
    // (logged) when it did not end within the wait and was left behind.
    bool stopThread();

    // The second table's program-wide calls, held for the main thread.
    class HeldCalls : public TableProgramCalls {
    public:
        void stopAllRumble() override { rumble = true; }
        void pauseTableSounds() override { sound = 1; }
        void resumeAllSounds() override { sound = 2; }
        std::atomic<bool> rumble{false};
        std::atomic<s32> sound{0}; // 0 none, 1 pause, 2 resume (the last wins)
    };

    // What the second table's thread shares with the main thread. The
    // thread holds it too: a thread that must be left behind never touches
    // freed memory.
    struct SecondStep {
        TablePlay* table = nullptr;
        OsEvent go, done, ended;
        std::atomic<bool> stop{false};
        float dt = 0.0f, ts = 1.0f;
        std::atomic<bool> result{false};
        HeldCalls held;
    };
    static void secondTableThread(std::shared_ptr<SecondStep> step);

    TableFlowServices s_;
    bool setUp_ = false;
    s32 mode_ = 0;
    std::unique_ptr<TablePlay> tables_[2];
    cDevezezMetaGameInterface* players_[2] = {nullptr, nullptr};
    cDevezezMetaGame* meta_ = nullptr;
    std::unique_ptr<cDevezezMetaGame> ownMeta_;
    // The flow as the saved-game processes reach it.
    class SavedGameSide;
    std::unique_ptr<SavedGameSide> savedSide_;
    PlatformLib::RCOReference<LoadGameProcess> load_;
    // The switch to this flow held for the saved game's read, and since when.
    bool readHeld_ = false;
    std::chrono::steady_clock::time_point readHeldSince_;
    PlatformLib::RCOReference<SaveAndExitProcess> save_;
    // The processes no longer reach the flow (a save's state is sealed
    // first).
    void detachProcesses();
    std::unique_ptr<TableRenderer> renderers_[2];
    std::string loadError_;
    s32 musicSample_ = -1;
    s32 defaultMusic_ = TableMusic::None;
    s32 otherMusic_[3] = {TableMusic::None, TableMusic::None, TableMusic::None}; // current, previous, oldest
    std::shared_ptr<SecondStep> second_ = std::make_shared<SecondStep>();
    std::thread thread_;
    // The second table's step runs and the main thread has not seen it end.
    bool secondBusy_ = false;
    u32 secondWaitMs_ = DefaultSecondStepWaitMs;
    s32 secondTimeouts_ = 0;
    bool abandoned_ = false;
    bool started_ = false;
    // Games ended by a restart (the saved game's watch counts them).
    u32 gamesRestarted_ = 0;
    bool paused_ = false;
    TablePicture picture_;
    // How the tables are drawn should the picture's put be refused.
    bool putSplit_ = false;
    float putAspect_ = 1.0f;
    // The load filled the table text lists.
    bool textsLoaded_ = false;
};

} // namespace Qd
