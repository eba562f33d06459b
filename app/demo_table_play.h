// The play of a table over the table runner: the table's logic, physics
// and display step together in the runner's 1/240 s frames (as many per
// update as the update's time holds) on the play table, which the renderer
// draws: its table model with the elements at their nodes, its balls, its
// lamps and its display's dot frame, from the table model's camera.
//
// Live play takes the window's keys and the pads as the game set them up;
// a scripted play takes the runner's script instead (tests, screenshots).
// While a message box is open the table waits, and when it closes a 3-2-1
// countdown of 192 steps runs before the table moves again. A game over is
// handed to the results.
#pragma once
#include "app/table_flow.h"
#include "table/core/table_runner.h"
#include "table/render/play_table_draw_source.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {

class Display;
class DisplayManager;
class OsMemoryAudioEngine;
class OsPads;

class DemoTablePlay : public TablePlay {
public:
    static constexpr s32 CountdownSteps = 192;
    // Runner frames one step may run at most (0.05 s).
    static constexpr s32 MaxFramesPerStep = 12;

    struct Options {
        // The table package or folder. The models come with the table;
        // `models` is no longer read.
        std::string table;
        std::string models;
        // Scripted events; with none the play is live.
        std::vector<TableRunEvent> script;
        bool scripted = false;
        TableMessageBoxes* messageBoxes = nullptr;
        TableCountdownView* countdownView = nullptr;
        TableResults* results = nullptr;
        // The memory sound engine sndInit was given, advanced per frame;
        // null for the sound device.
        OsMemoryAudioEngine* memorySound = nullptr;
        // The display manager whose reflections setting and reflection
        // target the table is drawn with; null: no reflections.
        const DisplayManager* display = nullptr;
    };

    explicit DemoTablePlay(Options options);
    ~DemoTablePlay() override;

    bool load(std::string& error) override;
    void start(u32 seed, bool mainTable) override;
    void activate() override;
    void controllerUpdate() override {}
    void updateCamera(float dt) override;
    bool step(float dt, float timeScale) override;
    void afterStep(bool, float) override {}
    void logicFrame(float, bool) override;
    s32 countdown() const override { return countdown_; }
    void endGame() override;
    void shutdown() override;
    TableDrawSource* drawSource() override { return &scene_; }
    void setProgramCalls(TableProgramCalls* calls) override { calls_ = calls; }
    bool mergesInput() const override { return opened_ && !options_.scripted; }

    s32 frame() const;
    // CPU time of the physics steps so far (the thread's clock).
    double physicsCpuSeconds() const;
    const std::string& openError() const { return openError_; }
    TableRun* run() { return run_.get(); }
    const PlayTableDrawSource& scene() const { return scene_; }

private:
    class Sides;

    void openRun();
    void keepGameInput();
    void restoreGameInput();

    Options options_;
    std::unique_ptr<Sides> sides_;
    std::unique_ptr<TableRun> run_;
    PlayTableDrawSource scene_;
    TableProgramCalls* calls_ = nullptr;
    bool opened_ = false;
    std::string openError_;
    float pending_ = 0.0f;
    s32 countdown_ = -1;
    bool digitShown_ = false;
    size_t reportsSeen_ = 0;
    // The game's input as it was before the runner set up its own.
    Display* gameDisplays_[8] = {};
    s32 gameDisplayCount_ = 0;
    OsPads* gameBackend_ = nullptr;
    Display* gameInputDisplay_ = nullptr;
};

// The play factory of the table the game configuration names.
class DemoTablePlayFactory : public TablePlayFactory {
public:
    explicit DemoTablePlayFactory(DemoTablePlay::Options options) : options_(std::move(options)) {}
    std::unique_ptr<TablePlay> create(s32 index, s32 mode) override;

private:
    DemoTablePlay::Options options_;
};

} // namespace Qd
