#include "app/demo_table_play.h"

#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "engine/io/file_system.h"
#include "logic/table/gl_table.h"
#include "platform/logger.h"
#include "table/dmd/dmd_display.h"
#include "table/input/input_state.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_run_sides.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <set>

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
// frame updates the sound once per frame, so the table's frames only let a
// memory device play their share.
class FrameSoundSides : public SoundRunSides<HeadlessRunSides> {
public:
    explicit FrameSoundSides(OsMemoryAudioEngine* memory) : SoundRunSides(memory), memory_(memory) {}
    void afterFrame(GLTable& table, float dt) override
    {
        HeadlessRunSides::afterFrame(table, dt);
        if (!memory_)
            return;
        samples_ += double(memory_->sampleRate()) * double(dt);
        const double whole = std::floor(samples_);
        samples_ -= whole;
        memory_->advance(static_cast<u32>(whole));
    }

private:
    OsMemoryAudioEngine* memory_;
    double samples_ = 0.0;
};

// The runner's sides with the table's sounds and lamps.
using DemoRunSides = LampRunSides<FrameSoundSides>;

// The play table's host in the game: the game's message boxes, results,
// rumble and sound calls, the input records and the screen.
class DemoTablePlay::Host : public PlayTableHost {
public:
    explicit Host(DemoTablePlay& play) : play_(play) {}

    bool messageBoxOpen() override { return boxes() && boxes()->isOpen(); }
    u32 inputButtons(s32 player) override { return inputRecords[player == 1 ? 1 : 0].buttons; }
    s32 gameMode() override { return appCurrentGameMode(); }
    void stopAllRumble() override
    {
        if (play_.calls_)
            play_.calls_->stopAllRumble();
    }
    // The game pauses the table's two categories with one call.
    void pauseSoundCategory(s32 category) override
    {
        if (play_.calls_ && category == 0)
            play_.calls_->pauseTableSounds();
    }
    void resumeAllSounds() override
    {
        if (play_.calls_)
            play_.calls_->resumeAllSounds();
    }
    void showResultScreen(s64 score, s32) override
    {
        if (play_.options_.results)
            play_.options_.results->showResult(score);
    }
    u64 frameCounter() override { return u64(play_.frame()); }
    CameraFrameInput cameraInput() override { return play_.cameraInput(); }
    TableAchievements* achievements() override { return &achievements_; }
    // The GUI sound set's "trophy" sample, in the GUI range (the table's
    // pause leaves it playing), when the sound bank knows it.
    void playTrophySound() override
    {
        if (trophySample_ == -2)
            trophySample_ = sndFindOrLoadSample(false, -1, "trophy");
        if (trophySample_ >= 0) {
            SoundInstanceRef voice = sndPlay(trophySample_, 1.0f, 0, true);
            sndReleaseInstance(voice);
        }
    }

private:
    // The achievements of this process until the online platform's handler
    // takes over: the unlocked ids in memory, each unlock logged.
    class MemoryAchievements : public TableAchievements {
    public:
        bool isUnlocked(s32 id) override { return unlocked_.count(id) != 0; }
        void unlock(s32 id) override
        {
            if (!unlocked_.insert(id).second)
                return;
            if (PlatformLib::SteamLogger::Existing())
                PlatformLib::LogLine(*PlatformLib::SteamLogger::Existing(), "Achievement %n unlocked", id);
        }

    private:
        std::set<s32> unlocked_;
    };

    TableMessageBoxes* boxes() const { return play_.options_.messageBoxes; }
    DemoTablePlay& play_;
    MemoryAchievements achievements_;
    // -2 until looked up; -1 when the bank has no such sample.
    s32 trophySample_ = -2;
};

class DemoTablePlay::Sides : public DemoRunSides {
public:
    static constexpr const char* GuiFolder = "data_steam/gui.qdp|";
    Sides(OsMemoryAudioEngine* memory, PlayTableHost& host) : DemoRunSides(memory), host_(host) {}
    std::unique_ptr<PhysicsPlayTable> create() override
    {
        auto p = std::make_unique<TimedPlayTable>();
        play = p.get();
        return p;
    }
    // The table GUI model comes from the GUI package.
    bool loadTableModel(PhysicsPlayTable& p, FileSystem& files, const std::string& game, std::string& error) override
    {
        auto& table = static_cast<PlayTable&>(p);
        table.guiFolder = GuiFolder;
        table.guiFiles = qdDefaultFileSystem;
        return DemoRunSides::loadTableModel(p, files, game, error);
    }
    void attach(PhysicsPlayTable& p, GLTable& table) override
    {
        DemoRunSides::attach(p, table);
        play->setHost(&host_);
        logic = &table;
    }
    TimedPlayTable* play = nullptr;
    GLTable* logic = nullptr;

private:
    PlayTableHost& host_;
};

DemoTablePlay::DemoTablePlay(Options options)
    : options_(std::move(options)), host_(std::make_unique<Host>(*this))
{
    scene_.setDisplay(options_.display);
}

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
    sides_ = std::make_unique<Sides>(options_.memorySound, *host_);
    run_ = std::make_unique<TableRun>(sides_.get());
    if (!run_->open(options_.table, openError_)) {
        run_.reset();
        sides_.reset();
        restoreGameInput();
        return;
    }
    if (options_.scripted) {
        run_->paceScriptByTime();
        run_->setEvents(options_.script);
    } else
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

void DemoTablePlay::controllerUpdate(float dt)
{
    if (!opened_)
        return;
    run_->beginFrame(dt);
    begun_ = true;
}

void DemoTablePlay::updateCamera(float dt)
{
    // The table camera follows its target, then the scene its nodes.
    if (sides_ && sides_->play)
        sides_->play->updateCamera(dt);
    scene_.update();
}

float DemoTablePlay::timeScale() const { return sides_ && sides_->logic ? sides_->logic->timeScale : 1.0f; }

bool DemoTablePlay::step(float dt, float timeScale)
{
    if (!opened_)
        return false;
    if (!begun_)
        controllerUpdate(dt);
    const bool advanced = run_->stepFrame(dt, timeScale);
    // The countdown the play table shows on its GUI, on the game's view.
    const s32 digit = sides_->play ? sides_->play->countdownDigit() : -1;
    if (TableCountdownView* view = options_.countdownView; view && (digit >= 0 || shownDigit_ >= 0))
        view->showCountdown(digit, digit >= 0 ? sides_->play->countdownSize() : 1.0f);
    shownDigit_ = digit;
    return advanced;
}

void DemoTablePlay::afterStep(bool advanced, float stepTime)
{
    if (opened_ && sides_->play)
        sides_->play->afterStep(advanced, stepTime);
}

void DemoTablePlay::logicFrame(float dt, bool advanced)
{
    if (!opened_)
        return;
    if (!begun_)
        return;
    begun_ = false;
    run_->endFrame(dt, advanced);
    scene_.update();
}

s32 DemoTablePlay::countdown() const { return opened_ && sides_->play ? sides_->play->countdown() : -1; }

void DemoTablePlay::setFocusLost()
{
    if (opened_ && sides_->play)
        sides_->play->setFocusLost();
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

PlayTable* DemoTablePlay::playTable() const { return opened_ && sides_ ? sides_->play : nullptr; }

s32 DemoTablePlay::scriptFrame() const { return run_ ? run_->scriptFrame() : 0; }

CameraFrameInput DemoTablePlay::cameraInput() const
{
    float width = 1280.0f, height = 720.0f;
    if (options_.screen) {
        s32 w = 0, h = 0;
        options_.screen->screenSize(w, h);
        if (w > 0 && h > 0) {
            width = float(w);
            height = float(h);
        }
    }
    const InputState& record = inputCurrentRecord ? *inputCurrentRecord : inputRecords[0];
    CameraFrameInput in = CameraFrameInput::fromRecord(record, width, height);
    // The pointer is the window's mouse, at the screen's scale.
    if (inputDisplay && inputDisplay->clientHeight() > 0) {
        const float y = float(inputDisplay->mouseY()) * height / float(inputDisplay->clientHeight());
        in.look.pointerY = y < 0.0f ? 0.0f : y > height ? height : y;
    }
    return in;
}

double DemoTablePlay::physicsCpuSeconds() const { return sides_ && sides_->play ? sides_->play->cpuSeconds : 0.0; }

std::unique_ptr<TablePlay> DemoTablePlayFactory::create(s32, s32) { return std::make_unique<DemoTablePlay>(options_); }

} // namespace Qd
