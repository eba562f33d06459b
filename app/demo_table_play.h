// The play of a table over the table runner: the flow's load step reads
// the table and builds its logic root over the play table's own sides, and
// its start step runs the start pass, both on the flow loader's thread; the
// activation sets the program's input up for the table on the main thread.
// Each update steps the table once with the update's time, in the order the table game steps a table:
// the controller step, the camera, the play table's step (physics), then
// the logic frame, lamps and sound. The renderer draws the play table: its
// table model with the elements at their nodes, its balls, its lamps and
// its display's dot frame, from the table's view camera.
//
// Live play takes the window's keys and the pads as the game set them up;
// a scripted play takes the runner's script instead (tests, screenshots),
// paced by the table's running time. The play table's host is the game's:
// an open message box holds the table and is followed by the play table's
// 3-2-1 countdown while a ball is under way; the countdown's digits go to
// the countdown view and a game over to the results; the view camera takes
// the input record's orientation and look and the screen's size.
//
// Split screen: the second table's play opens after the first's and takes
// the first table's loaded models in place of reading its own. It plays on
// the second player's input: the second pad (in a scripted play, the keys
// of its own script's window), read into the second input record.
#pragma once
#include "app/table_flow.h"
#include "table/core/table_runner.h"
#include "table/play/table_camera_view.h"
#include "table/render/play_table_draw_source.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

class MainThreadCalls;
class ChallengeNotifier;
namespace GUI {
class cInGameGUILayer;
}

namespace Qd {

class Display;
class DisplayManager;
class OsMemoryAudioEngine;
class OsPads;
class TableGameHud;
class TableRenderTarget;

class DemoTablePlay : public TablePlay {
public:
    struct Options {
        // The table package or folder. The models come with the table;
        // `models` is no longer read.
        std::string table;
        std::string models;
        // Scripted events; with none the play is live.
        std::vector<TableRunEvent> script;
        bool scripted = false;
        // The in-game HUD layer the table's countdown and notifications go
        // to; null: the play makes its own.
        GUI::cInGameGUILayer* hud = nullptr;
        TableResults* results = nullptr;
        // The memory sound engine sndInit was given, advanced per frame;
        // null for the sound device.
        OsMemoryAudioEngine* memorySound = nullptr;
        // The screen the table is drawn on (its size); null: 1280 x 720.
        TableRenderTarget* screen = nullptr;
        // The display manager whose reflections setting and reflection
        // target the table is drawn with; null: no reflections.
        const DisplayManager* display = nullptr;
        // Split screen, the second table: the first table's play, open
        // before this one and outliving it.
        const DemoTablePlay* first = nullptr;
        // The second player's script (the second table of a scripted play).
        std::vector<TableRunEvent> secondScript;
        // The game mode the table is built for (2 to 4: hot-seat players).
        s32 mode = 0;
        // The profile, high scores and play reports the tables are built
        // with; null: none.
        GLTableGameSide* gameSide = nullptr;
    };

    // The pad the second player's record is read from.
    static constexpr s32 SecondPad = 1;

    explicit DemoTablePlay(Options options);
    ~DemoTablePlay() override;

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
    void setFocusLost() override;
    void endGame() override;
    void shutdown() override;
    bool restore(const std::vector<u8>& state) override;
    bool saveState(std::vector<u8>& state, std::string& error) override;
    GLTable* logicTable() const override;
    void setPlayerInterface(cDevezezMetaGameInterface* player) override;
    TableDrawSource* drawSource() override { return &scene_; }
    void setProgramCalls(TableProgramCalls* calls) override { calls_ = calls; }
    bool mergesInput() const override { return opened_ && !options_.scripted; }

    // Table steps run.
    s32 frame() const;
    // The runner frame (1/240 s) the table's running time has reached.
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
    TableRun* run() { return run_.get(); }
    const PlayTableDrawSource& scene() const { return scene_; }
    // Null until the table is open.
    PlayTable* playTable() const;
    // The HUD layer the table shows its countdown and notifications on.
    GUI::cInGameGUILayer& hud() const { return *hud_; }
    // The notifier the play table's challenges show their notices with.
    ChallengeNotifier* challengeNotifier() const;

private:
    class Sides;
    class Host;
    class HudTable;

    void openRun();
    void startHud();
    void keepGameInput();
    void restoreGameInput();
    void usePlayerBindings();
    void takeSecondPlayerInput();
    void releaseSecondPlayerInput();
    // The second table's frame start: the run's merge for the second pad.
    void beginSecondPlayerFrame(float dt);

    Options options_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<GUI::cInGameGUILayer> ownHud_;
    GUI::cInGameGUILayer* hud_ = nullptr;
    std::unique_ptr<HudTable> hudTable_;
    // What the table adds to its HUD (its progress source, plunger and
    // input layer); with the HUD's movie only.
    std::unique_ptr<TableGameHud> tableHud_;
    bool startedGui_ = false;
    std::unique_ptr<Sides> sides_;
    std::unique_ptr<TableRun> run_;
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
    // The game's input as it was before the runner set up its own.
    Display* gameDisplays_[8] = {};
    s32 gameDisplayCount_ = 0;
    OsPads* gameBackend_ = nullptr;
    Display* gameInputDisplay_ = nullptr;
    std::vector<u32> gameKeyMasks_;
    // The second table: what its play table posts from its step, and the
    // windows of its run, read by the second pad.
    std::unique_ptr<MainThreadCalls> posted_;
    Display* runDisplays_[8] = {};
    s32 runDisplayCount_ = 0;
    // The second pad's key map as it was before.
    std::vector<u32> secondKeyMasks_;
};

// The play factory of the table the game configuration names. Table 1 (the
// second of split screen) is made after table 0 of the same game and plays
// on its loaded data, with the options' second script; none without it.
class DemoTablePlayFactory : public TablePlayFactory {
public:
    explicit DemoTablePlayFactory(DemoTablePlay::Options options) : options_(std::move(options)) {}
    std::unique_ptr<TablePlay> create(s32 index, s32 mode) override;

private:
    DemoTablePlay::Options options_;
    const DemoTablePlay* first_ = nullptr;
};

} // namespace Qd
