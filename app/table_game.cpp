/*
 * Builds the flow object for one table game and the adapters it works through: music instances,
 * the render target and the rumble and sound calls. appCreateTableGame checks the path and the
 * renderer, rebuilds the parts held in one global set, passes raw pointers to them through the
 * play options and the flow services, then sets the game up. Those parts must therefore outlive
 * the game that uses them. Saving is wired in only when its keys can be read; a game starts
 * without it otherwise.
 */
#include "app/table_game.h"
#include "app/kvl_interface.h"

#include "app/render_gl.h"
#include "app/services.h"
#include "app/table_hud.h"
#include "engine/io/config.h"
#include "engine/io/config_game.h"
#include "game/menus/pause_menu.h"
#include "game/menus/result_screen.h"
#include "engine/render/render_context.h"
#include "os/gpu/gpu_device.h"
#include "os/online/online.h"
#include "platform/logger.h"
#include "platform/online_remote_files.h"
#include "table/catalogue/table_catalogue.h"
#include "table/sound/sound_player.h"
#include "platform/log_line.h"

namespace Qd {

namespace {

using PlatformLib::logLine;

// The shell's table game and everything it is built with, kept for the
// process (one table game at a time).
struct StartTableGame {
    std::unique_ptr<GlTableTarget> target;
    SoundPlayerMusic music;
    ShellProgramCalls calls;
    std::unique_ptr<cSplitScreenMetaGame> splitScreen;
    std::unique_ptr<PlatformLib::OnlineRemoteFiles> saveFiles;
    // The saved-game questions and the save's wait box, in the GUI's
    // message-box layer.
    GuiMetaBoxes boxes;
    std::unique_ptr<GameTablePlayFactory> plays;
    std::unique_ptr<cGUIPauseMenuObject> pause;
};
StartTableGame g_game;

void stopRumble() { appServices().input->stopAllRumble(); }

// Keys already held answer at once; otherwise the configuration is read and the handler takes them
// from it. False means the game gets no save services.
bool readSaveKeys()
{
    SaveGameHandler& h = SaveGameHandler::Instance();
    if (h.hasKeys())
        return true;
    ConfigStruct config;
    return qdReadGameConfig(config) && h.readKeys(config);
}

// A table record's package or folder, as the table game takes it.
std::string recordTable(const TableRecord& record)
{
    std::string table = record.rootPath;
    // One trailing separator is dropped so that the result can equal a table path exactly:
    // "data_steam/demo.qdp|" becomes "data_steam/demo.qdp".
    if (!table.empty() && (table.back() == '|' || table.back() == '/'))
        table.pop_back();
    return table;
}

// The catalogue id of the table at a path; 0 (the first table's) when the
// list does not hold it.
s32 tableIdOf(const std::string& table)
{
    for (const TableRecord& r : installedTables)
        if (recordTable(r) == table)
            return r.tableId;
    return 0;
}

bool validTablePath(const std::string& path)
{
    // A package or folder under the data folder: no way out of it.
    if (path.empty() || path.size() > 256 || path.rfind("data_steam/", 0) != 0)
        return false;
    // The test is on the text alone, so ".." is refused even inside a name such as "a..b".
    if (path.find("..") != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    return true;
}

} // namespace

// One playing instance; its index in the array is the instance number callers hold. It stays used
// after the sound ends, until release.
struct SoundPlayerMusic::Slot {
    SoundInstanceRef ref;
    s32 sample = -1;
    bool used = false;
};

// Defaulted here rather than in the header because destroying the slot array needs the complete
// Slot type.
SoundPlayerMusic::SoundPlayerMusic() = default;
SoundPlayerMusic::~SoundPlayerMusic() = default;

// Creates the array on first use, even from a const query, and gives null for a number out of
// range or a slot not in use.
SoundPlayerMusic::Slot* SoundPlayerMusic::slot(s32 instance) const
{
    if (!slots_)
        slots_ = std::make_unique<Slot[]>(Slots);
    if (instance < 0 || instance >= Slots || !slots_[instance].used)
        return nullptr;
    return &slots_[instance];
}

s32 SoundPlayerMusic::loadSample(const std::string& name) { return sndFindOrLoadSample(true, -1, name); }

s32 SoundPlayerMusic::start(s32 sample)
{
    if (sample < 0)
        return None;
    // Called only so that the array exists before the loop indexes it; the result is not needed.
    slot(None);
    for (s32 i = 0; i < Slots; ++i) {
        Slot& s = slots_[i];
        if (s.used)
            continue;
        s.ref = sndPlay(sample, 1.0f, MusicCategory, false);
        // The slot is marked used only after this check, so a sound that fails to play takes up no
        // slot.
        if (!s.ref.get())
            return None;
        s.sample = sample;
        s.used = true;
        return i;
    }
    // All slots are taken: the sample is not played until one is released.
    return None;
}

void SoundPlayerMusic::pause() { sndPauseCategory(MusicCategory); }

bool SoundPlayerMusic::playing(s32 instance) const
{
    const Slot* s = slot(instance);
    return s && sndIsPlaying(s->ref);
}

s32 SoundPlayerMusic::sampleOf(s32 instance) const
{
    const Slot* s = slot(instance);
    return s ? s->sample : -1;
}

void SoundPlayerMusic::fade(s32 instance, float target, float rate, bool stopAtEnd)
{
    Slot* s = slot(instance);
    // The slot can be in use while its reference no longer yields an instance, so both are checked
    // before the fields are written.
    if (!s || !s->ref.get())
        return;
    SoundInstance* r = s->ref.get();
    r->targetVolume = target;
    r->fadeRate = rate;
    r->stopAtFadeEnd = stopAtEnd ? 1 : 0;
}

void SoundPlayerMusic::stop(s32 instance)
{
    // Stopping keeps the slot, so sampleOf still answers; each started instance also needs a
    // release.
    if (Slot* s = slot(instance))
        sndStopInstance(s->ref);
}

void SoundPlayerMusic::release(s32 instance)
{
    // After this the number is free, and since start takes the lowest free slot, it may soon name
    // another sound. The caller must forget it.
    if (Slot* s = slot(instance)) {
        sndReleaseInstance(s->ref);
        s->used = false;
        s->sample = -1;
    }
}

RenderContext* GlTableTarget::context()
{
    return renderer_.hasGl() ? renderer_.displayManager().renderContext() : nullptr;
}

void GlTableTarget::screenSize(s32& width, s32& height)
{
    width = renderer_.displayManager().width;
    height = renderer_.displayManager().height;
}

void GlTableTarget::clear(u32 argb)
{
    // The word holds alpha in its top byte, then red, green and blue: 0xFF800000 gives a = 1, r =
    // 128/255 (about 0.5), g = b = 0. The renderer takes alpha last.
    const float a = float(argb >> 24 & 0xFF) / 255.0f, r = float(argb >> 16 & 0xFF) / 255.0f;
    const float g = float(argb >> 8 & 0xFF) / 255.0f, b = float(argb & 0xFF) / 255.0f;
    renderer_.setClearColour(r, g, b, a);
    renderer_.clear();
}

void ShellProgramCalls::stopAllRumble() { stopRumble(); }
void ShellProgramCalls::pauseTableSounds()
{
    // The music's category, 2, is not touched here; SoundPlayerMusic::pause holds that one.
    sndPauseCategory(0);
    sndPauseCategory(1);
}
void ShellProgramCalls::resumeAllSounds() { sndResumeAll(); }

std::string appTableSaveFolder(const std::string& table)
{
    std::string name = table;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // The extension goes only when something stands before it: "data_steam/demo.qdp/" gives
    // "demo", while a bare ".qdp" stays whole.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".qdp") == 0)
        name.resize(name.size() - 4);
    return name;
}

// A single game's end shows the pause menu's result screen. Never
// destroyed (it is the process's one); the catalogue entry it holds is let go
// of at shutdown by appReleaseTableResults, while the device stands.
namespace {
cSingleResultTableResults& singleResults()
{
    static cSingleResultTableResults& results = *new cSingleResultTableResults();
    return results;
}
} // namespace

void appReleaseTableResults() { singleResults().releaseTable(); }

GameFlowObject* appCreateTableGame(const std::string& table, s32 mode)
{
    // Null for any renderer of another type, which is refused below. Both refusals come before the
    // global parts are touched.
    auto* renderer = dynamic_cast<GlRenderer*>(appServices().renderer);
    if (!validTablePath(table)) {
        logLine("Start table refused: \"" + table + "\" is not a path under data_steam/");
        return nullptr;
    }
    if (!renderer) {
        logLine("No start table: the renderer draws nothing");
        return nullptr;
    }
    // Replacing the target destroys the previous one while the old play factory still points at
    // it, hence no game may be running.
    g_game.target = std::make_unique<GlTableTarget>(*renderer);
    GameTablePlayOptions o;
    o.table = table;
    o.screen = g_game.target.get();
    o.renderer = renderer;
    o.display = &renderer->displayManager();
    o.gameSide = &appTableGameSide();
    cSingleResultTableResults& results = singleResults();
    // Asked when the finish is wanted, not now, so it gives the last one at that moment.
    results.finishSource = [] { return appTableGameSide().lastFinish(); };
    o.results = &results;
    // The factory keeps its own copy of the options; changes to o after this line would not reach
    // it.
    g_game.plays = std::make_unique<GameTablePlayFactory>(o);
    TableFlowServices s;
    s.plays = g_game.plays.get();
    // Made once and reused by later games, unlike the target and the factory.
    if (!g_game.pause)
        g_game.pause = std::make_unique<cGUIPauseMenuObject>();
    s.pauseMenu = g_game.pause.get();
    results.pause = g_game.pause.get();
    s.music = &g_game.music;
    s.target = g_game.target.get();
    s.programCalls = &g_game.calls;
    s.tablePackage = tablePackagePrefix(table);
    s.stopAllRumble = &stopRumble;
    if (mode == kGameModeSplitScreen) {
        // A fresh match: no goal is set up by any menu yet.
        g_game.splitScreen = std::make_unique<cSplitScreenMetaGame>(0, 0);
        s.metaGame = g_game.splitScreen.get();
    }
    // The mode decides, not the pointer: a match object from an earlier split-screen game may
    // still be held. Passing null also clears that one from the HUD.
    appSetTableHudMetaGame(mode == kGameModeSplitScreen ? g_game.splitScreen.get() : nullptr);
    // Saved games in progress go to the online layer's remote storage.
    if (readSaveKeys()) {
        OsOnline* online = osOnline();
        // Without an online layer the object is still made, with null storage.
        g_game.saveFiles = std::make_unique<PlatformLib::OnlineRemoteFiles>(online ? online->remoteStorage() : nullptr);
        s.saveFiles = g_game.saveFiles.get();
        s.boxes = &g_game.boxes;
        s.saveFolder = appTableSaveFolder(table);
        s.tableId = tableIdOf(table);
    }
    auto* game = new GameFlowObject_Table(s);
    // On failure only the flow object is deleted; the global parts stay until the next start
    // replaces them. On success the caller receives the raw pointer.
    if (!game->setUp(mode)) {
        delete game;
        return nullptr;
    }
    logLine("Start table: " + table +
            (mode == kGameModeSplitScreen ? " (split screen)"
             : mode >= 2                  ? " (hot seat, " + std::to_string(mode) + " players)"
                                          : ""));
    return game;
}

} // namespace Qd
