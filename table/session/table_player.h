// The one play of a table, for the game and the tools alike: the load step
// reads the table and builds its logic root over the play table's own
// sides, and the start step runs the start pass, both on the flow loader's
// thread; the activation sets the program's input up for the table on the
// main thread. Each update steps the table once with the update's time, in
// the system's order: the controller step, the camera, the play table's
// step (physics), then the logic frame, lamps and sound. The renderer draws
// the play table: its table model with the elements at their nodes, its
// balls, its lamps and its display's dot frame, from the table's view
// camera.
//
// Live play takes the window's keys and the pads as the game set them up;
// a scripted play takes the session's script instead (tests, screenshots),
// paced by the table's running time. The play knows the game only through
// its host: message boxes, the countdown view and HUD, results, the screen,
// challenges and trophies. An open message box holds the table and is
// followed by the play table's 3-2-1 countdown while a ball is under way.
//
// Split screen: the second table's play opens after the first's and takes
// the first table's loaded models in place of reading its own. It plays on
// the second player's input: the second pad (in a scripted play, the keys
// of its own script's window), read into the second input record.
#pragma once
#include "table/play/table_camera_view.h"
#include "table/render/play_table_draw_source.h"
#include "table/scene/play_table.h"
#include "table/session/table_play.h"
#include "table/session/table_session.h"
#include "table/util/hud_layout.h"

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ChallengeNotifier;
class GLTableGameSide;
struct ChallengeServices;

namespace Qd {

class Display;
class DisplayManager;
class OsMemoryAudioEngine;
class OsPads;
class TablePlayer;

// What a table's play asks of the game around it. Every call comes from the
// main thread, but those of the second split-screen table's step, which the
// play table posts for the main thread.
class TablePlayerHost {
public:
    virtual ~TablePlayerHost() = default;
    // The play was made (attach) and goes (detach); the table opened for
    // play on the main thread (opened) and closes (closing).
    virtual void attach(TablePlayer& play) {}
    virtual void detach() {}
    virtual void opened() {}
    virtual void closing() {}
    // After the input merge, before the table acts on the record: the
    // on-screen controls write the record here.
    virtual void inputStep(float dt) {}
    // The player's controls onto the pads' bindings, when the table takes
    // the game's input (at the start and back from the second player's).
    virtual void applyPlayerBindings() {}
    // The play table's countdown digit (-1: none) and its size.
    virtual void showCountdown(s32 digit, float size) {}
    // The end of the table's frame (the HUD steps with the table).
    virtual void frameEnded(float dt) {}
    // The screen the table is drawn on; false: 1280 x 720.
    virtual bool screenSize(s32& width, s32& height) { return false; }

    // What the play table reads and asks of the game.
    virtual bool messageBoxOpen() { return false; }
    // The pause menu covers the table / shows or leaves a screen; the pause
    // screen brought up.
    virtual bool pauseMenuCovers() { return false; }
    virtual bool pauseMenuShowingScreen() { return false; }
    virtual void showPauseScreen() {}
    // The window without its device or minimised.
    virtual bool interrupted() { return false; }
    // Takes a player's countdown-skip press (true once per press).
    virtual bool takeCountdownSkip(s32 player) { return false; }
    // This step's steps of the dot-matrix position and size.
    virtual void displaySettingSteps(s32& position, s32& size) { position = size = 0; }
    // The profile's display-settings word.
    virtual u16 displaySettings() { return kHudDefaultSettingsWord; }
    virtual void setDisplaySettings(u16 word) {}
    virtual bool flowChangePending() { return false; }
    virtual void showNotFactorySettingsPopup() {}
    virtual s32 gameMode() { return 0; }
    virtual void showResult(s64 score) {}
    virtual void showHotSeatResult(const std::vector<std::pair<s32, s64>>& entries) {}
    virtual const ChallengeServices* challengeServices() { return nullptr; }
    virtual ChallengeNotifier* challengeNotifier() { return nullptr; }
    virtual TableAchievements* achievements() { return nullptr; }
    // The catalogue's achievement ids of the table.
    virtual std::array<s32, PlayTable::AchievementCount> achievementIds(const std::string& table) { return {}; }
};

class TablePlayer : public TablePlay {
public:
    struct Options {
        // The table package or folder; the models come with the table.
        std::string table;
        // Scripted events; with none the play is live.
        std::vector<TableScriptEvent> script;
        bool scripted = false;
        // The memory sound engine sndInit was given, advanced per frame;
        // null for the sound device.
        OsMemoryAudioEngine* memorySound = nullptr;
        // The display manager whose reflections setting and reflection
        // target the table is drawn with; null: no reflections.
        const DisplayManager* display = nullptr;
        // Split screen, the second table: the first table's play, open
        // before this one and outliving it.
        const TablePlayer* first = nullptr;
        // The second player's script (the second table of a scripted play).
        std::vector<TableScriptEvent> secondScript;
        // The game mode the table is built for (2 to 4: hot-seat players).
        s32 mode = 0;
        // The profile, high scores and play reports the tables are built
        // with; null: none.
        GLTableGameSide* gameSide = nullptr;
    };

    // The pad the second player's record is read from.
    static constexpr s32 SecondPad = 1;

    // The host goes with the play; null: a play with no game around it.
    TablePlayer(Options options, std::unique_ptr<TablePlayerHost> host);
    ~TablePlayer() override;

    bool load(std::string& error) override;
    void start(u32 seed, bool mainTable) override;
    void activate() override;
    void controllerUpdate(float dt) override;
    void updateCamera(float dt) override;
    float timeScale() const override;
    // Runs the controller step first when the caller did not.
    bool step(float dt, float timeScale) override;
    void afterStep(bool advanced, float stepTime) override;
    void logicFrame(float dt, bool advanced) override;
    s32 countdown() const override;
    void showStartCountdown() override;
    void setFocusLost() override;
    void endGame() override;
    void shutdown() override;
    bool restore(const std::vector<u8>& state) override;
    bool saveState(std::vector<u8>& state, std::string& error) override;
    GLTable* logicTable() const override;
    void setPlayerInterface(cDevezezMetaGameInterface* player) override;
    TableDrawSource* drawSource() override { return &scene_; }
    void setProgramCalls(TableProgramCalls* calls) override { calls_ = calls; }

    // Table steps run.
    s32 frame() const;
    // The session frame (1/240 s) the table's running time has reached.
    s32 scriptFrame() const;
    // What the play table's view camera takes this frame.
    CameraFrameInput cameraInput() const;
    // CPU time of the physics steps so far (the thread's clock).
    double physicsCpuSeconds() const;
    const std::string& openError() const { return openError_; }
    // The threads the table was loaded on and its start pass ran on (the
    // flow loader's); none before.
    std::thread::id loadThread() const { return loadThread_; }
    std::thread::id startThread() const { return startThread_; }
    const Options& options() const { return options_; }
    TableSession* session() { return session_.get(); }
    TablePlayerHost& host() const { return *host_; }
    PlayTableDrawSource& scene() { return scene_; }
    const PlayTableDrawSource& scene() const { return scene_; }
    // Null until the table is open.
    PlayTable* playTable() const;

private:
    class Sides;
    class TableHost;

    void openSession();
    void keepGameInput();
    void restoreGameInput();
    void usePlayerBindings();
    void takeSecondPlayerInput();
    void releaseSecondPlayerInput();
    // The second table's input merge: the second pad alone.
    void mergeSecondPlayerInput(float dt);

    Options options_;
    std::unique_ptr<TablePlayerHost> host_;
    std::unique_ptr<TableHost> tableHost_;
    std::unique_ptr<Sides> sides_;
    std::unique_ptr<TableSession> session_;
    PlayTableDrawSource scene_;
    TableProgramCalls* calls_ = nullptr;
    // Loaded (loader thread), then opened for play (main thread).
    bool loaded_ = false;
    bool opened_ = false;
    std::thread::id loadThread_, startThread_;
    std::string openError_;
    s32 shownDigit_ = -1;
    cDevezezMetaGameInterface* player_ = nullptr;
    // The frame's controller step ran and its logic frame has not.
    bool begun_ = false;
    // The game's input as it was before the session set up its own.
    Display* gameDisplays_[8] = {};
    s32 gameDisplayCount_ = 0;
    OsPads* gameBackend_ = nullptr;
    Display* gameInputDisplay_ = nullptr;
    std::vector<u32> gameKeyMasks_;
    // The second table: what its play table posts from its step, and the
    // windows of its session, read by the second pad.
    std::unique_ptr<MainThreadCalls> posted_;
    Display* sessionDisplays_[8] = {};
    s32 sessionDisplayCount_ = 0;
    // The second pad's key map as it was before.
    std::vector<u32> secondKeyMasks_;
};

} // namespace Qd
