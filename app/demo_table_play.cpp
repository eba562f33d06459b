#include "app/demo_table_play.h"

#include "engine/core/pad.h"
#include "logic/table/gl_table.h"
#include "platform/logger.h"
#include "table/dmd/dmd_display.h"
#include "table/input/input_state.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_run_sides.h"

#include <cstdlib>
#include <ctime>
#include <cstring>

namespace Qd {

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The play table with its physics steps' CPU time summed (the rest of a
// runner frame is the logic).
class TimedPlayTable : public PlayTable {
public:
    bool step(float dt, float timeScale) override
    {
        const double t0 = threadCpuSeconds();
        const bool r = PlayTable::step(dt, timeScale);
        cpuSeconds += threadCpuSeconds() - t0;
        return r;
    }
    double cpuSeconds = 0.0;
};

} // namespace

// The runner's sound side without its per-frame sound update: the game's
// frame updates the sound once per frame, so the table's runner frames only
// let a memory device play their share.
class FrameSoundSides : public SoundRunSides<HeadlessRunSides> {
public:
    explicit FrameSoundSides(OsMemoryAudioEngine* memory) : SoundRunSides(memory), memory_(memory) {}
    void afterFrame(GLTable& table) override
    {
        HeadlessRunSides::afterFrame(table);
        if (memory_)
            memory_->advance(static_cast<u32>(memory_->sampleRate() / 240));
    }

private:
    OsMemoryAudioEngine* memory_;
};

// The runner's sides with the table's sounds and lamps.
using DemoRunSides = LampRunSides<FrameSoundSides>;

class DemoTablePlay::Sides : public DemoRunSides {
public:
    using DemoRunSides::DemoRunSides;
    std::unique_ptr<PhysicsPlayTable> create() override
    {
        auto p = std::make_unique<TimedPlayTable>();
        play = p.get();
        return p;
    }
    void attach(PhysicsPlayTable& p, GLTable& table) override
    {
        DemoRunSides::attach(p, table);
        logic = &table;
    }
    TimedPlayTable* play = nullptr;
    GLTable* logic = nullptr;
};

DemoTablePlay::DemoTablePlay(Options options) : options_(std::move(options)) { scene_.setDisplay(options_.display); }

DemoTablePlay::~DemoTablePlay() { shutdown(); }

bool DemoTablePlay::load(std::string&)
{
    // The runner opens on the main thread with the table's models, since it
    // sets up the program-wide input the main thread reads.
    return true;
}

void DemoTablePlay::start(u32, bool) {}

void DemoTablePlay::keepGameInput()
{
    PadRecord& pad = qdPad(0);
    gameDisplayCount_ = pad.displayCount;
    for (s32 i = 0; i < pad.displayCount && i < 8; ++i)
        gameDisplays_[i] = pad.displays[i];
    gameBackend_ = qdPadsBackend();
    gameInputDisplay_ = inputDisplay;
}

void DemoTablePlay::restoreGameInput()
{
    // The runner's bindings stay (they give the table its keys); the
    // window and the pads are the game's again.
    PadRecord& pad = qdPad(0);
    for (s32 i = 0; i < gameDisplayCount_; ++i) {
        bool listed = false;
        for (s32 j = 0; j < pad.displayCount; ++j)
            listed = listed || pad.displays[j] == gameDisplays_[i];
        if (!listed)
            pad.attachDisplay(gameDisplays_[i]);
    }
    if (gameBackend_)
        qdPadsSetBackend(gameBackend_);
    if (gameInputDisplay_)
        inputDisplay = gameInputDisplay_;
}

void DemoTablePlay::openRun()
{
    keepGameInput();
    sides_ = std::make_unique<Sides>(options_.memorySound);
    run_ = std::make_unique<TableRun>(sides_.get());
    if (!run_->open(options_.table, openError_)) {
        run_.reset();
        sides_.reset();
        restoreGameInput();
        return;
    }
    if (options_.scripted)
        run_->setEvents(options_.script);
    else
        restoreGameInput();
    opened_ = true;
    DotMatrix* display = sides_->logic ? dmDisplayOf(sides_->logic) : nullptr;
    std::string why;
    if (!scene_.attach(sides_->play, display ? display->frameBuffer() : nullptr, &sides_->scene(), why) &&
        PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*PlatformLib::SteamLogger::Existing(), "The table's balls are not drawn: %n", why);
}

void DemoTablePlay::activate()
{
    if (opened_)
        return;
    openRun();
    if (!opened_ && PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*PlatformLib::SteamLogger::Existing(), "The table %n could not be opened: %n",
                             options_.table, openError_);
}

bool DemoTablePlay::step(float dt, float timeScale)
{
    if (!opened_)
        return false;
    TableMessageBoxes* boxes = options_.messageBoxes;
    bool shown = false;
    bool runs = false;
    if (boxes && boxes->isOpen()) {
        countdown_ = CountdownSteps;
        if (calls_)
            calls_->stopAllRumble();
    } else if (countdown_ >= 0) {
        shown = true;
    } else {
        runs = true;
    }
    if (countdown_ >= 0)
        --countdown_;
    TableCountdownView* view = options_.countdownView;
    if (countdown_ >= 0 && shown) {
        if (view)
            view->showCountdown(countdown_ / 64 + 1, float(countdown_ % 64) * 0.015873017f);
        digitShown_ = true;
    } else if (digitShown_) {
        if (view)
            view->showCountdown(-1, 1.0f);
        digitShown_ = false;
    }
    if (!runs)
        return false;
    pending_ += dt * timeScale;
    s32 frames = static_cast<s32>(pending_ / TableRun::FrameTime);
    if (frames > MaxFramesPerStep)
        frames = MaxFramesPerStep;
    pending_ -= float(frames) * TableRun::FrameTime;
    if (pending_ > TableRun::FrameTime * float(MaxFramesPerStep))
        pending_ = 0.0f; // a long stall is not caught up
    if (frames <= 0)
        return false;
    run_->runTo(run_->frame() + frames);
    return true;
}

void DemoTablePlay::logicFrame(float, bool)
{
    if (!opened_)
        return;
    const std::vector<std::string>& reports = run_->reports();
    for (; reportsSeen_ < reports.size(); ++reportsSeen_) {
        // "game over at frame N[: score S]"
        const std::string& r = reports[reportsSeen_];
        const size_t at = r.find(": score ");
        const s64 score = at == std::string::npos ? 0 : std::strtoll(r.c_str() + at + 8, nullptr, 10);
        if (options_.results)
            options_.results->showResult(score);
    }
    scene_.update();
}

void DemoTablePlay::endGame()
{
    if (sides_ && sides_->logic)
        sides_->logic->endGame();
}

void DemoTablePlay::shutdown()
{
    if (!opened_)
        return;
    opened_ = false;
    std::string none;
    scene_.attach(nullptr, nullptr, nullptr, none);
    run_.reset();
    sides_.reset();
    if (!options_.scripted)
        restoreGameInput();
}

s32 DemoTablePlay::frame() const { return run_ ? run_->frame() : 0; }

void DemoTablePlay::updateCamera(float dt)
{
    // The table camera follows its target, then the scene its nodes.
    if (sides_ && sides_->play)
        sides_->play->updateCamera(dt);
    scene_.update();
}

double DemoTablePlay::physicsCpuSeconds() const { return sides_ && sides_->play ? sides_->play->cpuSeconds : 0.0; }

std::unique_ptr<TablePlay> DemoTablePlayFactory::create(s32, s32) { return std::make_unique<DemoTablePlay>(options_); }

} // namespace Qd
