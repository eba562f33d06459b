#include "table/session/table_player.h"

#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "engine/io/file_system.h"
#include "engine/render/display_manager.h"
#include "logic/table/gl_table.h"
#include "platform/logger.h"
#include "table/catalogue/table_catalogue.h"
#include "table/dmd/dmd_display.h"
#include "table/input/input_state.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/scene/play_table_sides.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_run_sides.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <ctime>
#include <thread>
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

// The session's sound side without its per-frame sound update: the game's
// frame updates the sound once per frame, so the table's frames only let a
// memory device play their share.
class FrameSoundSides : public SoundRunSides<PlayTableSides> {
public:
    explicit FrameSoundSides(OsMemoryAudioEngine* memory) : SoundRunSides(memory), memory_(memory) {}
    void afterFrame(GLTable& table, float dt) override
    {
        PlayTableSides::afterFrame(table, dt);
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

// The session's sides with the table's sounds and lamps.
using PlayerSides = LampRunSides<FrameSoundSides>;

// The play table's host: the play's own answers (the frame counter, the
// camera's input, the program-wide calls, the trophy sound) and the game's
// through the play's host.
class TablePlayer::TableHost : public PlayTableHost {
public:
    explicit TableHost(TablePlayer& play) : play_(play) {}

    const ChallengeServices* challengeServices() override { return play_.host_->challengeServices(); }

    bool messageBoxOpen() override { return play_.host_->messageBoxOpen(); }
    bool pauseMenuCovers() override { return play_.host_->pauseMenuCovers(); }
    bool pauseMenuShowingScreen() override { return play_.host_->pauseMenuShowingScreen(); }
    void showPauseScreen() override { play_.host_->showPauseScreen(); }
    bool interrupted() override { return play_.host_->interrupted(); }
    bool takeCountdownSkip(s32 player) override { return play_.host_->takeCountdownSkip(player); }
    void displaySettingSteps(s32& position, s32& size) override { play_.host_->displaySettingSteps(position, size); }
    u16 displaySettings() override { return play_.host_->displaySettings(); }
    void setDisplaySettings(u16 word) override { play_.host_->setDisplaySettings(word); }
    bool flowChangePending() override { return play_.host_->flowChangePending(); }
    void showNotFactorySettingsPopup() override { play_.host_->showNotFactorySettingsPopup(); }
    // The game's pause menu takes the pause keys and buttons itself (a
    // second answer to the same press would close what it opened).
    u32 inputButtons(s32 player) override
    {
        return inputRecords[player == 1 ? 1 : 0].buttonsPressed & ~u32(PlayTable::PauseButton);
    }
    s32 gameMode() override { return play_.host_->gameMode(); }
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
        play_.host_->showResult(score);
    }
    void showHotSeatResult(const std::vector<std::pair<s32, s64>>& entries) override
    {
        play_.host_->showHotSeatResult(entries);
    }
    u64 frameCounter() override { return u64(play_.frame()); }
    ChallengeNotifier* challengeNotifier() override { return play_.host_->challengeNotifier(); }
    CameraFrameInput cameraInput() override { return play_.cameraInput(); }
    TableAchievements* achievements() override { return play_.host_->achievements(); }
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
    TablePlayer& play_;
    // -2 until looked up; -1 when the bank has no such sample.
    s32 trophySample_ = -2;
};

class TablePlayer::Sides : public PlayerSides {
public:
    static constexpr const char* GuiFolder = "data_steam/gui.qdp|";
    Sides(OsMemoryAudioEngine* memory, PlayTableHost& host, const TablePlayer* first, s32 mode,
          GLTableGameSide* game)
        : PlayerSides(memory), host_(host), first_(first), mode_(mode), game_(game)
    {
    }
    s32 constructionMode() override { return mode_; }
    GLTableGameSide* gameSide() override { return game_; }
    std::unique_ptr<PhysicsPlayTable> create() override
    {
        auto p = std::make_unique<TimedPlayTable>();
        play = p.get();
        // The achievement ids of the table's catalogue record.
        p->achievementIds = achievementIds;
        return p;
    }
    // The table GUI model comes from the GUI package.
    bool loadTableModel(PhysicsPlayTable& p, FileSystem& files, const std::string& game, std::string& error) override
    {
        auto& table = static_cast<PlayTable&>(p);
        table.guiFolder = GuiFolder;
        table.guiFiles = qdDefaultFileSystem;
        if (!first_)
            return PlayerSides::loadTableModel(p, files, game, error);
        // The second table of split screen plays on copies of the first
        // table's models; what it reads later (animations) is its own.
        const PlayTable* shared = first_->playTable();
        if (!shared) {
            error = "the first table is not open: the second table has no models to share";
            return false;
        }
        table.setFiles(&files);
        table.setTablePath(game + "/");
        return table.shareLoadedData(*shared, error);
    }
    void attach(PhysicsPlayTable& p, GLTable& table) override
    {
        PlayerSides::attach(p, table);
        play->setHost(&host_);
        logic = &table;
    }
    TimedPlayTable* play = nullptr;
    GLTable* logic = nullptr;
    std::array<s32, PlayTable::AchievementCount> achievementIds{};

private:
    PlayTableHost& host_;
    const TablePlayer* first_;
    s32 mode_;
    GLTableGameSide* game_;
};

namespace {
// A play with no game around it.
class NoHost : public TablePlayerHost {};
} // namespace

TablePlayer::TablePlayer(Options options, std::unique_ptr<TablePlayerHost> host)
    : options_(std::move(options)), host_(host ? std::move(host) : std::make_unique<NoHost>()),
      tableHost_(std::make_unique<TableHost>(*this))
{
    scene_.setDisplay(options_.display);
    host_->attach(*this);
}

TablePlayer::~TablePlayer()
{
    shutdown();
    host_->detach();
}

bool TablePlayer::load(std::string& error)
{
    // Loader thread: the table's files, its logic root over the play table
    // and what its objects asked for. The program's input, which the main
    // thread reads, is set up when the table is activated.
    // One table advances the memory sound engine a frame: the first.
    sides_ = std::make_unique<Sides>(options_.first ? nullptr : options_.memorySound, *tableHost_, options_.first,
                                     options_.mode, options_.gameSide);
    sides_->achievementIds = host_->achievementIds(options_.table);
    session_ = std::make_unique<TableSession>(sides_.get());
    // The logic root's record from the catalogue, when it lists the table.
    const s32 listed = tableListIndexOfRoot(tablePackagePrefix(options_.table));
    if (listed >= 0)
        session_->setRecord(tableLogicRecord(installedTables[size_t(listed)]));
    if (!session_->load(options_.table, openError_)) {
        error = openError_;
        session_.reset();
        sides_.reset();
        return false;
    }
    loaded_ = true;
    loadThread_ = std::this_thread::get_id();
    return true;
}

void TablePlayer::start(u32 seed, bool)
{
    if (!loaded_)
        return;
    // A scripted play repeats: it keeps the run's own seed.
    if (!options_.scripted)
        session_->setSeed(seed);
    session_->start();
    startThread_ = std::this_thread::get_id();
}

void TablePlayer::keepGameInput()
{
    PadRecord& pad = qdPad(0);
    gameDisplayCount_ = pad.displayCount;
    for (s32 i = 0; i < pad.displayCount && i < 8; ++i)
        gameDisplays_[i] = pad.displays[i];
    gameBackend_ = qdPadsBackend();
    gameInputDisplay_ = inputDisplay;
    gameKeyMasks_.assign(std::begin(pad.keyMasks), std::end(pad.keyMasks));
}

void TablePlayer::usePlayerBindings()
{
    // The table obeys the player's controls (the profile's keys and pad
    // bindings), not the runner's; the keyboard's pad map is the game's
    // again, with Return on the pad's A (the launch button) as the README
    // says.
    PadRecord& pad = qdPad(0);
    if (gameKeyMasks_.size() == std::size(pad.keyMasks))
        std::copy(gameKeyMasks_.begin(), gameKeyMasks_.end(), pad.keyMasks);
    pad.keyMasks[KeyEnter] |= InputA;
    // The player's own bindings are the game's to give.
    host_->applyPlayerBindings();
}

void TablePlayer::restoreGameInput()
{
    // The session's bindings stay (they give the table its keys); the
    // window and the pads are the game's again.
    PadRecord& pad = qdPad(0);
    for (s32 i = 0; i < gameDisplayCount_; ++i) {
        bool listed = false;
        for (s32 j = 0; j < pad.displayCount; ++j)
            listed = listed || pad.displays[j] == gameDisplays_[i];
        if (!listed)
            pad.attachDisplay(gameDisplays_[i]);
    }
    // The game's pads even when it has none: the session's scripted pads
    // go with the session.
    qdPadsSetBackend(gameBackend_);
    if (gameInputDisplay_)
        inputDisplay = gameInputDisplay_;
    usePlayerBindings();
}

void TablePlayer::takeSecondPlayerInput()
{
    // The run set the input up for itself on the first pad: its windows go
    // to the second pad, and the first pad, the pads' backend and the
    // keyboard are the first player's again.
    PadRecord& first = qdPad(0);
    PadRecord& second = qdPad(SecondPad);
    sessionDisplayCount_ = 0;
    for (s32 i = 0; i < first.displayCount; ++i) {
        Display* d = first.displays[i];
        bool game = false;
        for (s32 j = 0; j < gameDisplayCount_; ++j)
            game = game || gameDisplays_[j] == d;
        if (!game && sessionDisplayCount_ < 8 && second.attachDisplay(d))
            sessionDisplays_[sessionDisplayCount_++] = d;
    }
    first.displayCount = 0;
    for (s32 i = 0; i < gameDisplayCount_; ++i)
        first.attachDisplay(gameDisplays_[i]);
    qdPadsSetBackend(gameBackend_);
    if (gameInputDisplay_)
        inputDisplay = gameInputDisplay_;
    usePlayerBindings();
    // The second pad reads those windows' keys as the first pad reads the
    // run's; the keyboard's own bindings read the first player's window
    // only, so the flipper and plunger keys go onto the pad bits the
    // bindings take them from (the triggers, A).
    secondKeyMasks_.assign(std::begin(second.keyMasks), std::end(second.keyMasks));
    std::memcpy(second.keyMasks, first.keyMasks, sizeof second.keyMasks);
    second.keyMasks[KeyLeft] |= InputLeftTrigger;
    second.keyMasks[KeyRight] |= InputRightTrigger;
    second.keyMasks[KeySpace] |= InputA;
    assignedPad[0] = 0;
    assignedPad[1] = SecondPad;
}

void TablePlayer::releaseSecondPlayerInput()
{
    PadRecord& second = qdPad(SecondPad);
    Display* kept[8] = {};
    s32 count = 0;
    for (s32 i = 0; i < second.displayCount && i < 8; ++i) {
        bool run = false;
        for (s32 j = 0; j < sessionDisplayCount_; ++j)
            run = run || sessionDisplays_[j] == second.displays[i];
        if (!run)
            kept[count++] = second.displays[i];
    }
    second.displayCount = 0;
    for (s32 i = 0; i < count; ++i)
        second.attachDisplay(kept[i]);
    sessionDisplayCount_ = 0;
    if (secondKeyMasks_.size() == std::size(second.keyMasks))
        std::copy(secondKeyMasks_.begin(), secondKeyMasks_.end(), std::begin(second.keyMasks));
    secondKeyMasks_.clear();
    assignedPad[1] = -1;
}

namespace {

// The run merges the input at the start of its frame, and the table's
// controller reads the first record in its step. For the second table that
// merge reads the second pad alone into the first record, and what it
// changed is put back after the frame's start: the pads as the frame's own
// merge left them (rewound before, so that the second merge sees the same
// presses), the first record and the pad assignment. Only the second pad's
// own windows are pumped again, so no window loses its key presses.
class SecondPlayerMerge {
public:
    explicit SecondPlayerMerge(s32 pad)
    {
        for (s32 i = 0; i < kPadCount; ++i)
            pads_[i] = qdPad(i);
        record_ = inputRecords[0];
        assigned_[0] = assignedPad[0];
        assigned_[1] = assignedPad[1];
        fromPad_ = lastInputFromPad;
        // The keyboard is the first player's: none reaches this merge.
        keyboard_ = inputDisplay;
        inputDisplay = nullptr;
        for (s32 i = 0; i < kPadCount; ++i) {
            PadRecord& p = qdPad(i);
            p.mask = p.previousMask;
            std::memcpy(p.analog, p.previousAnalog, sizeof p.analog);
            p.touches[0] = p.previousTouches[0];
            p.touches[1] = p.previousTouches[1];
            s32 kept = 0;
            for (s32 d = 0; d < p.displayCount; ++d)
                if (i == pad && !listedElsewhere(p.displays[d], i))
                    p.displays[kept++] = p.displays[d];
            p.displayCount = kept;
        }
        assignedPad[0] = pad;
        assignedPad[1] = -1;
    }
    ~SecondPlayerMerge()
    {
        for (s32 i = 0; i < kPadCount; ++i)
            qdPad(i) = pads_[i];
        inputRecords[0] = record_;
        assignedPad[0] = assigned_[0];
        assignedPad[1] = assigned_[1];
        lastInputFromPad = fromPad_;
        inputDisplay = keyboard_;
    }
    SecondPlayerMerge(const SecondPlayerMerge&) = delete;
    SecondPlayerMerge& operator=(const SecondPlayerMerge&) = delete;

private:
    bool listedElsewhere(const Display* d, s32 pad) const
    {
        for (s32 i = 0; i < kPadCount; ++i)
            for (s32 j = 0; i != pad && j < pads_[i].displayCount; ++j)
                if (pads_[i].displays[j] == d)
                    return true;
        return false;
    }

    PadRecord pads_[kPadCount];
    InputState record_;
    s32 assigned_[2] = {};
    bool fromPad_ = false;
    Display* keyboard_ = nullptr;
};

} // namespace

void TablePlayer::openSession()
{
    if (!session_->started())
        session_->start();
    keepGameInput();
    session_->takeInput();
    if (options_.scripted) {
        session_->paceScriptByTime();
        session_->setEvents(options_.script);
    }
    if (options_.first)
        takeSecondPlayerInput();
    else if (!options_.scripted)
        restoreGameInput();
    opened_ = true;
    if (sides_->play)
        sides_->play->playerInterface = player_;
    // The second table of split screen reads the second player's record;
    // its program-wide calls go through the host to the flow object's.
    if (sides_->play && options_.first) {
        posted_ = std::make_unique<MainThreadCalls>();
        sides_->play->setMainTable(false, posted_.get());
    }
    DotMatrix* display = sides_->logic ? dmDisplayOf(sides_->logic) : nullptr;
    std::string why;
    if (!scene_.attach(sides_->play, display ? display->frameBuffer() : nullptr, &sides_->scene(), why) &&
        PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*PlatformLib::SteamLogger::Existing(), "The table's balls are not drawn: %n", why);
    host_->opened();
}

void TablePlayer::activate()
{
    if (opened_)
        return;
    if (!loaded_) {
        if (PlatformLib::SteamLogger::Existing())
            PlatformLib::LogLine(*PlatformLib::SteamLogger::Existing(), "The table %n was not loaded: %n",
                                 options_.table, openError_.empty() ? std::string("no load ran") : openError_);
        return;
    }
    openSession();
}

void TablePlayer::controllerUpdate(float dt)
{
    if (!opened_)
        return;
    // Live play reads the merge the game's input step made at the start of
    // the step, before the GUI's update: the on-screen controls the GUI
    // moves write this step's pointer onto the record. A scripted play
    // merges its script here; its second table merges the second pad alone
    // into the first record, and what that changed is put back after its
    // controller step.
    std::optional<SecondPlayerMerge> merge;
    if (options_.scripted) {
        const s32 pad = assignedPad[1];
        if (options_.first && pad >= 0 && pad < kPadCount)
            merge.emplace(pad);
        session_->mergeInput(dt);
    }
    host_->inputStep(dt);
    session_->controllerStep(dt);
    begun_ = true;
}

void TablePlayer::updateCamera(float dt)
{
    // The table camera follows its target, then the scene its nodes.
    if (sides_ && sides_->play)
        sides_->play->updateCamera(dt);
    scene_.setDisplaySettings(host_->displaySettings());
    scene_.update();
}

float TablePlayer::timeScale() const { return sides_ && sides_->logic ? sides_->logic->timeScale : 1.0f; }

bool TablePlayer::step(float dt, float timeScale)
{
    if (!opened_)
        return false;
    if (!begun_)
        controllerUpdate(dt);
    const bool advanced = session_->stepFrame(dt, timeScale);
    // The second table's posted calls go to the game's calls for this
    // table, which hold them for the main thread.
    if (posted_)
        posted_->run(*tableHost_);
    // The countdown the play table shows on its GUI, on the HUD layer.
    const s32 digit = sides_->play ? sides_->play->countdownDigit() : -1;
    if (digit >= 0 || shownDigit_ >= 0)
        host_->showCountdown(digit, digit >= 0 ? sides_->play->countdownSize() : 1.0f);
    shownDigit_ = digit;
    return advanced;
}

void TablePlayer::afterStep(bool advanced, float stepTime)
{
    if (opened_ && sides_->play)
        sides_->play->afterStep(advanced, stepTime);
}

void TablePlayer::logicFrame(float dt, bool advanced)
{
    if (!opened_)
        return;
    if (!begun_)
        return;
    begun_ = false;
    session_->endFrame(dt, advanced);
    scene_.update();
    host_->frameEnded(dt);
}

s32 TablePlayer::countdown() const { return opened_ && sides_->play ? sides_->play->countdown() : -1; }

void TablePlayer::showStartCountdown()
{
    if (opened_ && sides_->play)
        sides_->play->startCountdown();
}

void TablePlayer::setFocusLost()
{
    if (opened_ && sides_->play)
        sides_->play->setFocusLost();
}

void TablePlayer::endGame()
{
    if (sides_ && sides_->logic)
        sides_->logic->endGame();
}

void TablePlayer::shutdown()
{
    if (!loaded_)
        return;
    const bool opened = opened_;
    loaded_ = opened_ = false;
    std::string none;
    if (opened)
        scene_.attach(nullptr, nullptr, nullptr, none);
    // The run's windows leave the second pad before they go.
    if (opened && options_.first)
        releaseSecondPlayerInput();
    if (opened)
        host_->closing();
    session_.reset();
    sides_.reset();
    posted_.reset();
    if (opened && !options_.scripted && !options_.first)
        restoreGameInput();
}

bool TablePlayer::restore(const std::vector<u8>& state)
{
    std::string why;
    if (opened_ && session_->restoreSnapshot(state, why))
        return true;
    if (PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*PlatformLib::SteamLogger::Existing(), "The saved table state is refused: %n",
                             opened_ ? why : std::string("the table is not open"));
    return false;
}

bool TablePlayer::saveState(std::vector<u8>& state, std::string& error)
{
    if (!opened_) {
        error = "the table is not open";
        return false;
    }
    return session_->saveSnapshot(state, error);
}

GLTable* TablePlayer::logicTable() const { return loaded_ && sides_ ? sides_->logic : nullptr; }

void TablePlayer::setPlayerInterface(cDevezezMetaGameInterface* player)
{
    player_ = player;
    if (loaded_ && sides_ && sides_->play)
        sides_->play->playerInterface = player;
}

s32 TablePlayer::frame() const { return session_ ? session_->frame() : 0; }

PlayTable* TablePlayer::playTable() const { return loaded_ && sides_ ? sides_->play : nullptr; }

s32 TablePlayer::scriptFrame() const { return session_ ? session_->scriptFrame() : 0; }

CameraFrameInput TablePlayer::cameraInput() const
{
    float width = 1280.0f, height = 720.0f;
    s32 w = 0, h = 0;
    if (host_->screenSize(w, h)) {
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

double TablePlayer::physicsCpuSeconds() const { return sides_ && sides_->play ? sides_->play->cpuSeconds : 0.0; }

} // namespace Qd
