#include "app/application.h"
#include "gui/framework/message_box.h"
#include "game/menus/main_menu.h"
#include "game/menus/exit_prompt.h"
#include "game/menus/table_start.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/kvl_interface.h"
#include "app/render_gl.h"
#include "engine/shaders/shader_cache.h"
#include "app/services.h"
#include "app/screenshot.h"
#include "app/startup_flow.h"
#include "table/session/table_player.h"
#include "app/menu_wiring.h"
#include "gui/framework/game_layer.h"
#include "gui/framework/gui.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/resources.h"
#include "app/table_flow.h"
#include "app/table_game.h"
#include "game/menus/pause_menu.h"
#include "game/menus/menu_registrations.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "game/meta/achievements.h"
#include "game/meta/trophy_list.h"
#include "game/meta/user_profile.h"
#include "game/meta/waiting_scores.h"
#include "engine/config_objects/game_config.h"
#include "gui/framework/input_translator.h"
#include "gui/components/catalogue_icons.h"
#include "engine/config_objects/rti.h"
#include "table/catalogue/table_catalogue.h"
#include "engine/render/device_reset.h"
#include "engine/render/surface_slots.h"
#include "game/meta/avatar_textures.h"
#include "program/program_types.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "engine/io/file_system.h"
#include "os/core/debug.h"
#include "os/core/folder_lock.h"
#include "os/core/terminate.h"
#include "os/online/online.h"
#include "os/pad/pad.h"
#include "os/window/window.h"
#include "platform/command_line.h"
#include "platform/engine_log_sink.h"
#include "platform/logger.h"
#include "platform/platform.h"
#include "platform/string_utils.h"
#include "table/input/input_state.h"
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include "platform/log_line.h"

namespace Qd {

namespace {

// Closing the window (or SIGTERM) in a single game saves it first, as the
// pause screen's "main menu" does; the quit follows the save (bounded).
constexpr float kCloseSaveLimit = 20.0f;

// The flow loader's device objects take part in the device's reset order.
class FlowLoaderDeviceObjects : public DeviceObjectOwner {
public:
    void releaseDeviceObjects(RenderDevice&) override { qdFlowLoader().releaseDeviceObjects(); }
    void createDeviceObjects(RenderDevice&) override { qdFlowLoader().restoreDeviceObjects(); }
};

// The game's input service: each update step the input layer polls the pads
// (with the window's keys and buttons) and merges them into the players'
// records, which the controller of the table in play reads in its step.
class TableInputMerge : public AppInput {
public:
    void update(float dt) override
    {
        // A table whose own step merges the input is not merged twice (a
        // second merge in one step would lose the step's presses); while
        // its pause menu holds it, or the window is minimised or without
        // focus (the table does not step), the shell merges, so the window's
        // events are still read.
        auto* t = dynamic_cast<GameFlowObject_Table*>(qdFlowLoader().current());
        if (t && t->tablesMergeInput() && !(t->pauseMenu() && t->pauseMenu()->showsScreen()) &&
            appServices().renderer->isActive())
            return;
        inputUpdate(dt);
    }
};

// What the shell keeps from call to call, as a process starts with it.
struct AppShellValues {
    AppGlobals app;
    // The engine's log sections write into the platform logger from the
    // start-up to the shutdown.
    std::unique_ptr<PlatformLib::EngineLogSink> engineLog;
    AppClock* clock = nullptr;
    s64 previousPass = 0;
    s64 pacedInstant = 0;
    // When the loop first saw a quit request with the loader still busy (the
    // load runs on its own thread, in real time).
    bool quitWaiting = false;
    std::chrono::steady_clock::time_point quitWaitStart;
};

// The shell's one object: its values (appResetGlobals gives them back as a
// process starts with them) and the objects the display and the services
// hold by address, which keep nothing.
struct AppShell : AppShellValues {
    FlowLoaderDeviceObjects flowLoaderDeviceObjects;
    TableInputMerge tableInput;
};
AppShell g_shell;

GameFlowObject* currentFlow()
{
    return dynamic_cast<GameFlowObject*>(qdFlowLoader().current());
}

bool loaderBusy()
{
    FlowLoader& l = qdFlowLoader();
    return l.pending() != nullptr || l.state() != FlowLoader::Idle;
}

void platformPump() { PlatformLib::PPlatform::Instance()->GetProcessManager().Update(); }

// Every registered section gets the sink, the ones resolved before it too;
// the levels are then at least the start-up level again.
void attachEngineLog()
{
    if (g_shell.engineLog)
        return;
    g_shell.engineLog = std::make_unique<PlatformLib::EngineLogSink>();
    qdLogAddSink(*g_shell.engineLog);
    qdLogApplyLevels();
}

// Before the platform logger goes: no section keeps the sink and the sink's
// channel no longer holds the logger.
void detachEngineLog()
{
    if (!g_shell.engineLog)
        return;
    qdLogRemoveSink(*g_shell.engineLog);
    g_shell.engineLog.reset();
}

using PlatformLib::logLine;

// The shutdown steps that apply when the start-up stopped before the window
// existed: the start-up services and the platform services.
void abortStartup()
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.Shutdown();
    platformPump();
    appUnloadProfile();
    appStopServices();
    detachEngineLog();
    PlatformLib::platformShutdown();
}

// The GUI input's touch, keyboard and mouse switches, set while the window
// is inactive (the shell keeps the suspension count).
void suspendGuiInput(bool suspended)
{
    GUI::cGUIInputTranslator& in = GUI::guiInstance().Input();
    const u8 v = suspended ? 1 : 0;
    in.touchSuspended = in.keyboardSuspended = in.mouseSuspended = v;
}

// The profile's post-processing switches: the glow passes and the playfield
// reflections.
bool postProcessSwitch(s32 which)
{
    const GraphicsValues& g = userProfileSections().graphics.values();
    return (which == 0 ? g.highQuality : g.reflections) == 1;
}

// The GUI's part of the shutdown, before the sound player and the renderer go.
void shutdownGui()
{
    // The trophy groups' textures are GUI textures: they go before the
    // display that holds their device objects.
    if (cDevezezAchievementHandler* h = cDevezezAchievementHandler::Existing())
        for (auto& g : h->trophyGroups)
            g->texture.reset();
    // The window's display goes with the renderer.
    GUI::guiInstance().Input().EngineSource().display = nullptr;
    // Before the sound player goes.
    guiSoundSet().StopAll();
    guiReleaseSkinHandlers();
    // The GUI the main-menu start made (table play shuts its own down).
    if (g_shell.app.mainMenuStart && GUI::guiInstance().ParamHolder())
        GUI::guiInstance().Shutdown();
    guiGameConfig().ReleasePreviewTables();
    cClassRTIBase::TeardownAll();
}

// A table picked in the menus that cannot be loaded (a damaged package) is
// refused: the menus come back, and a box says why once they show.
bool refuseTable(const std::string& why)
{
    cMenuFlowServices& f = menuFlowServices();
    FlowObject* menu = f.createMainMenuFlow ? f.createMainMenuFlow() : nullptr;
    if (!menu)
        return false;
    logLine("Table refused: " + why + "; back to the menus");
    g_shell.app.tableRefusalPending = true;
    qdFlowLoader().start(menu);
    return true;
}

void showTableRefusal()
{
    if (!g_shell.app.tableRefusalPending || loaderBusy() ||
        !dynamic_cast<cGUIMainMenuGameFlowObject*>(qdFlowLoader().current()))
        return;
    g_shell.app.tableRefusalPending = false;
    auto* box = new cGUIMsgBoxProcess(qdStringFromText("TABLE_DAMAGED"), 0, 1);
    box->AddButton(qdStringFromText("MBOK"), 0, nullptr, nullptr);
}

// A start that cannot show its table ends the game instead of leaving an
// empty window open; in the menus the table is refused instead.
void checkStart(s32 pollResult)
{
    if (!g_shell.app.startFailure.empty())
        return;
    showTableRefusal();
    FlowObject* current = qdFlowLoader().current();
    auto* t = dynamic_cast<GameFlowObject_Table*>(current);
    if (pollResult == FlowLoader::PollLoadFailed) {
        // A quit cancels the load in progress: that is the player's way out,
        // neither a refused table nor a failed start.
        if (g_shell.app.quitRequested && qdFlowLoader().events().cancelRequested) {
            g_shell.app.tableRefusalPending = false;
            logLine("Quit: the load in progress was cancelled");
            return;
        }
        const std::string why = qdFlowLoader().failure();
        // The menus' own load failing after a refusal ends the game.
        if (g_shell.app.tableRefusalPending || !dynamic_cast<cGUIMainMenuGameFlowObject*>(current) ||
            !refuseTable(why.empty() ? "a load failed" : why))
            appFailStart("The game cannot go on: a load failed" + (why.empty() ? std::string() : ": " + why));
        return;
    }
    std::string why;
    if (t && !t->loadError().empty())
        why = t->loadError();
    else if (auto* play = t ? dynamic_cast<TablePlayer*>(t->table(0)) : nullptr; play && !play->openError().empty())
        why = "the table could not be opened: " + play->openError();
    if (!why.empty() && !loaderBusy() && !refuseTable(why))
        appFailStart("The game cannot start: " + why);
}

// The frame as drawn, before it is presented.
void takeScreenshot(AppRenderer& renderer)
{
    std::string path;
    path.swap(g_shell.app.screenshotPath);
    auto* gl = dynamic_cast<GlRenderer*>(&renderer);
    GpuImage image;
    std::string error;
    if (!gl || !gl->device() || !gl->device()->readBackBuffer(image))
        error = "the frame could not be read back";
    else if (appWritePpm(path, image, error))
        error.clear();
    const std::string line = error.empty() ? "Screenshot written: " + path : "Screenshot not written: " + error;
    logLine(line);
    osDebugOutput(("kevala2: " + line + "\n").c_str());
}

int usage(const char* problem)
{
    std::string text = std::string("kevala2: ") + problem +
                       "\nusage: kevala2 [-Frames N [-Screenshot FILE]]   N: frames to run before quitting, 1 to 2147483647;"
                       " FILE: the last frame as a PPM image\n";
    osDebugOutput(text.c_str());
    return kUsageExitCode;
}

} // namespace

AppGlobals& appGlobals() { return g_shell.app; }
AppInput& appTableInput() { return g_shell.tableInput; }

void appResetGlobals()
{
    // The sink leaves the log sections before it goes.
    detachEngineLog();
    static_cast<AppShellValues&>(g_shell) = AppShellValues();
    GUI::guiResetRenderPasses();
}

void appSetClock(AppClock* clock) { g_shell.clock = clock; }
AppClock& appClock() { return g_shell.clock ? *g_shell.clock : appRealClock(); }

float appClampFrameTime(s64 ticks)
{
    float dt = ticksToSeconds(ticks);
    if (!(dt > kMinFrameTime))
        return kMinFrameTime;
    if (!(dt < kMaxFrameTime))
        return kMaxFrameTime;
    return dt;
}

bool appRequestQuit()
{
    g_shell.app.quitRequested = true;
    qdFlowLoader().requestCancel();
    return true;
}

void appFailStart(const std::string& why)
{
    if (!g_shell.app.startFailure.empty())
        return;
    g_shell.app.startFailure = why;
    logLine(why);
    osDebugOutput(("kevala2: " + why + "\n").c_str());
    appRequestQuit();
}

bool appShowMouseCursor()
{
    s32& requests = appState().cursorShowRequests;
    if (requests++ == 0) {
        --g_shell.app.cursorHideCount;
        return true;
    }
    return false;
}

bool appHideMouseCursor()
{
    s32& requests = appState().cursorShowRequests;
    if (requests > 1) {
        --requests;
    } else {
        requests = 0;
        ++g_shell.app.cursorHideCount;
    }
    return true;
}

namespace {

// The window in the mode the settings chose: the desktop's size chosen full
// screen opens full screen; any other size, or the default mode, an
// ordinary window (fitted to the work area). False (logged) when it cannot
// be made.
bool openWindow(AppServices& s)
{
    s32 desktopW = 0;
    s32 desktopH = 0;
    s.renderer->desktopMode(desktopW, desktopH);
    appLoadProfile(desktopW, desktopH);

    const GraphicsValues& graphics = userProfileSections().graphics.values();
    s32 w = graphics.width;
    s32 h = graphics.height;
    if (w == 0 || h == 0 || !s.renderer->isModeSupported(w, h)) {
        w = desktopW;
        h = desktopH;
    }
    g_shell.app.chosenWidth = w;
    g_shell.app.chosenHeight = h;
    const bool fullscreen = graphics.fullscreen != 0 && w == desktopW && h == desktopH;
    if (!s.renderer->create(w, h, fullscreen ? 1 : 0)) {
        std::string reason = s.renderer->failureReason();
        if (reason.empty())
            reason = std::string("The window could not be created: ") + osWindowLastError();
        logLine(reason);
        osDebugOutput(("kevala2: " + reason + "\n").c_str());
        return false;
    }
    logLine("Window " + std::to_string(w) + "x" + std::to_string(h) + " open (video driver " + osVideoDriverName() + ")");
    return true;
}

// The pads, the logic types, the GUI classes and the menus' wiring, and the
// input and sound on the new window.
void registerTypesAndInput(AppServices& s)
{
    const u8 flags[7] = {1, 1, 1, 1, 1, 1, 1};
    qdPadsInit(flags);
    qdPadsSetDefaultBindings();
    appCreateHostInterface(&appHostServices());
    // The logic type registry through the program's one ordered list (the
    // order is part of the data format).
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    GLStringPool::instance();
    // Every GUI class, the menus' among them.
    menuRegisterClasses();
    cClassRTIBase::RegisterAll();
    appInstallMenuWiring();
    qdPad(0).displayCount = 0;
    qdPad(0).attachDisplay(s.renderer->display());
    // The input layer reads the window's keys through its display.
    inputResetLayer();
    inputDisplay = s.renderer->display();
    s.sound->init();
}

// The flow loader on the renderer's device, and the device objects that
// follow the renderer's resets and resizes.
void prepareFlowLoader(AppServices& s)
{
    FlowLoader& loader = qdFlowLoader();
    loader.setUploadBudget(0x20000);
    loader.setDiscardPixelsAfterUpload(false);
    loader.clearDevices();
    loader.addDevice(s.renderer->renderDevice());
    if (GlRenderer* gl = dynamic_cast<GlRenderer*>(s.renderer)) {
        gl->displayManager().addOwner(&g_shell.flowLoaderDeviceObjects);
        gl->displayManager().addOwner(&avatarTextureDeviceObjects());
        // The GUI's models give their device objects up around the
        // settings' display-mode change.
        gl->displayManager().addOwner(&GUI::guiInstance().Resources().Managed());
        appSetMenuDisplay(&gl->displayManager());
    }
    // Once a process: the surface slots go at the engine's exit.
    static const bool slotsFreedAtExit = [] {
        qdRegisterExitCallback(100, [](void*) { qdFreeSurfaceSlots(); }, nullptr);
        return true;
    }();
    (void)slotsFreedAtExit;
}

} // namespace

bool appStartup()
{
    AppServices& s = appServices();
    // SIGTERM is a polite stop (a request seen already stays: the shutdown
    // clears it).
    osInstallTerminateHandler();
    PlatformLib::platformStart();
    attachEngineLog();
    // Avatars are painted only while the flow loader idles.
    TextureManager::loaderBusy = [] { return qdFlowLoader().isLoading(); };
    // The catalogue's icons keep their device copies through the GUI.
    cCatalogueIcon::holdMaker = &guiHoldCatalogueIcon;
    appStartServices();
    platformPump();

    if (!openWindow(s)) {
        abortStartup();
        return false;
    }
    g_shell.app.cursorHideCount = 0;
    // The screens' and boxes' cursor requests show and hide the game's
    // pointer.
    guiSetMouseCursorFunctions(&appShowMouseCursor, &appHideMouseCursor);
    g_shell.app.rotation = userProfileSections().steam->orientation & 3;

    registerTypesAndInput(s);
    prepareFlowLoader(s);
    g_shell.app.quitRequested = false;

    if (!g_shell.app.quitRequested)
        qdFlowLoader().start(new SteamInitAppObject());
    g_shell.app.cursorHideCount += 1;
    return true;
}

void appUpdateFlow(float dt)
{
    AppServices& s = appServices();
    Display* display = s.renderer->display();
    if (!s.renderer->isActive()) {
        s.input->stopAllRumble();
        if (display)
            display->setMouseMode(0);
        return;
    }
    if (display) {
        display->setMouseMode(g_shell.app.rotation + 1);
        display->recentreCursor(g_shell.app.rotation + 1);
    }
    s32 r = qdFlowLoader().poll();
    if (r == FlowLoader::PollSwitched)
        qdDefaultFileSystem->closeIdlePackages();
    if (r == FlowLoader::PollPrepareFailed)
        osFatal("A flow object failed to prepare");
    if (GameFlowObject* flow = currentFlow())
        flow->update(dt);
    if (g_shell.app.mainMenuStart)
        checkStart(r);
}

void appRenderFlow()
{
    AppRenderer* r = appServices().renderer;
    if (!r->isActive())
        return;
    if (GameFlowObject* flow = currentFlow())
        flow->render();
    else
        r->clear();
}

static void trackActivation()
{
    AppServices& s = appServices();
    bool active = s.renderer->isActive();
    if (active && !g_shell.app.active) {
        --g_shell.app.suspensionCount;
        g_shell.app.active = true;
        if (g_shell.app.suspensionCount == 0)
            suspendGuiInput(false);
        appState().activatedEvent.Raise();
    } else if (!active && g_shell.app.active) {
        g_shell.app.active = false;
        if (GameFlowObject* flow = currentFlow())
            flow->onDeactivate();
        if (g_shell.app.suspensionCount == 0)
            suspendGuiInput(true);
        ++g_shell.app.suspensionCount;
        appState().deactivatedEvent.Raise();
    }
}

void appFrame(float dt)
{
    AppServices& s = appServices();
    int steps = dt > kSplitFrameTime ? 2 : 1;
    float step = steps == 2 ? dt / 2.0f : dt;
    for (int i = 0; i < steps; ++i) {
        s.input->update(step);
        appUpdateFlow(step);
        // The pause key (Escape, pad Start) opens and closes the pause menu
        // of table play; on the main menu it asks whether to quit (the exit
        // prompt); elsewhere it ends the game as closing the window does.
        const bool pauseKey = menuPauseRequested();
        if (!menuHandlePauseKeys(pauseKey) && !g_shell.app.quitRequested && pauseKey) {
            if (dynamic_cast<cGUIMainMenuGameFlowObject*>(currentFlow()) && cGUIMsgBoxLayer::Instance()) {
                if (!cGUIMsgBoxLayer::BoxShown())
                    menuAskQuit("AYS_EXIT");
            } else {
                logLine("Quit: the pause key was pressed");
                appRequestQuit();
            }
        }
        guiPollSkinLoad();
        guiUpdateSkinHandlers(step);
        appWatchSignin();
        platformPump();
        if (g_shell.app.catalogueDirty && !loaderBusy()) {
            tableCatalogInvalidate();
            tableCatalogRefresh();
            g_shell.app.catalogueDirty = false;
        }
        trackActivation();
    }
    appUpdateDownloadedData();
    tableCatalogRefresh();
    bool active = s.renderer->isActive();
    if (active)
        s.renderer->beginScene();
    s.renderer->unbindAll();
    g_shell.app.lastFrameTime = dt;
    if (active)
        if (GameFlowObject* flow = currentFlow())
            flow->preRender();
    appRenderFlow();
    if (active)
        s.renderer->endScene();
    userProfileUpdate(dt);
    waitingScoresUpdate();
    s.sound->update(dt);
    bool pp0 = postProcessSwitch(0);
    bool pp1 = postProcessSwitch(1);
    if (pp0 != g_shell.app.postProcess[0] || pp1 != g_shell.app.postProcess[1]) {
        s.renderer->releasePostProcessTargets();
        g_shell.app.postProcess[0] = pp0;
        g_shell.app.postProcess[1] = pp1;
        s.renderer->createPostProcessTargets();
    }
}

void appResetLoopPacing()
{
    g_shell.previousPass = 0;
    g_shell.pacedInstant = 0;
    g_shell.quitWaiting = false;
}

namespace {

// A save started by a close ends the run once it has been written, the game
// has left for the menus, or the limit is up.
void closeSaveStep()
{
    const s32 pending = appState().pendingSaves;
    g_shell.app.closeSaveSeen = g_shell.app.closeSaveSeen || pending > 0;
    cMenuFlowServices& f = menuFlowServices();
    const bool stillPlaying = f.playMode && f.playMode() == kMenuPlaySingle;
    const float waited =
        std::chrono::duration<float>(std::chrono::steady_clock::now() - g_shell.app.closeSaveStart).count();
    if ((g_shell.app.closeSaveSeen && pending == 0) || !stillPlaying || waited > kCloseSaveLimit) {
        if (waited > kCloseSaveLimit)
            logLine("Quit: the game's save did not end in time; quitting");
        g_shell.app.closeSaving = false;
        appRequestQuit();
    }
}

} // namespace

void appCloseRequested(bool terminated)
{
    if (g_shell.app.closeSaving || g_shell.app.quitRequested)
        return;
    cMenuFlowServices& f = menuFlowServices();
    const char* why = terminated ? "Quit: the program was asked to end (SIGTERM)" : "Quit: the window was closed";
    if (f.playMode && f.playMode() == kMenuPlaySingle && f.saveAndExit) {
        logLine(std::string(why) + "; the single game is saved first");
        g_shell.app.closeSaving = true;
        g_shell.app.closeSaveSeen = false;
        g_shell.app.closeSaveStart = std::chrono::steady_clock::now();
        f.saveAndExit();
        return;
    }
    logLine(why);
    appRequestQuit();
}

bool appMainLoopPass()
{
    if (g_shell.app.quitRequested) {
        if (!loaderBusy())
            return false;
        // The quit waits for the cancelled load to end, but only so long: a
        // load that hangs is left to the loader's stop and the process exits.
        const auto now = std::chrono::steady_clock::now();
        if (!g_shell.quitWaiting) {
            g_shell.quitWaiting = true;
            g_shell.quitWaitStart = now;
        } else if (std::chrono::duration<float>(now - g_shell.quitWaitStart).count() > g_shell.app.quitLoadWaitLimit) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(g_shell.app.quitLoadWaitLimit));
            const std::string text =
                std::string("Quit: the flow loader is still loading after ") + seconds + " s; exiting without it";
            logLine(text);
            osDebugOutput(("kevala2: " + text + "\n").c_str());
            g_shell.quitWaiting = false;
            return false;
        }
    }
    AppClock& clock = appClock();
    s64 now = clock.now();
    float dt = appClampFrameTime(now - g_shell.previousPass);
    appFrame(dt);
    s64 t2 = clock.now();
    s64 remaining = kPaceTicks - (t2 - g_shell.pacedInstant);
    if (remaining < 0) {
        g_shell.pacedInstant = t2;
    } else {
        clock.busyWait(remaining);
        g_shell.pacedInstant += kPaceTicks;
    }
    AppRenderer* r = appServices().renderer;
    if (Display* d = r->display(); d && d->closed())
        appCloseRequested();
    else if (osTerminateRequested())
        appCloseRequested(true);
    if (g_shell.app.closeSaving)
        closeSaveStep();
    const AppGlobals& app = g_shell.app;
    if (app.frameLimit != 0 && app.frameCounter + 1 >= app.frameLimit && !app.screenshotPath.empty())
        takeScreenshot(*r);
    r->present();
    if (r->deviceLost())
        r->restoreDevice();
    r->unbindAll();
    ++g_shell.app.frameCounter;
    g_shell.previousPass = now;
    if (g_shell.app.frameLimit != 0 && g_shell.app.frameCounter >= g_shell.app.frameLimit && !g_shell.app.quitRequested)
        appRequestQuit();
    return true;
}

int appMainLoop()
{
    if (!appStartup())
        return kStartupFailedExitCode;
    appResetLoopPacing();
    while (appMainLoopPass()) {
    }
    appShutdown();
    return g_shell.app.startFailure.empty() ? 0 : kStartupFailedExitCode;
}

void appShutdown()
{
    AppServices& s = appServices();
    AppClock& clock = appClock();
    osClearTerminateRequest();
    // A silent service holds the quit no longer than this: the sign-in and
    // the requests queued for it then fail as without one, and what the
    // game keeps of its own (the profile's local copy) waits for the next start.
    if (OsOnline* online = osOnline())
        online->leaveWithin(kOnlineLeaveMs);
    g_shell.app.shuttingDown = true;
    appState().shuttingDown = 1;
    qdFlowLoader().stop();
    s.renderer->unbindAll();
    // A save asked for and not yet run goes now: the wait below keeps it.
    if (userProfileState().saveRequested)
        userProfileSave();

    // Pending saves keep the process alive, but only for a bounded time.
    g_shell.app.shutdownTimer = 0.0f;
    while (appState().pendingSaves > 0) {
        if (g_shell.app.shutdownTimer > kPendingSaveLimit) {
            logLine("Shutdown: " + std::to_string(appState().pendingSaves) +
                    " save(s) still pending; exiting without them");
            break;
        }
        platformPump();
        g_shell.app.shutdownTimer += 0.01f;
        clock.sleepMs(9);
        userProfileUpdate(1.0f / 30.0f);
    }

    g_shell.app.shutdownTimer = 0.0f;
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.Shutdown();
    while (!(g_shell.app.shutdownTimer > 5.0f) && pm.RunningCount() != 0) {
        platformPump();
        g_shell.app.shutdownTimer += 0.01f;
        clock.sleepMs(9);
        userProfileUpdate(1.0f / 30.0f);
        s.renderer->beginScene();
        s.renderer->clear();
        s.renderer->endScene();
        s.renderer->present();
        s.renderer->unbindAll();
    }

    waitingScoresReset();
    appReleaseTableResults();
    appReleaseCatalogue();
    shutdownGui();
    s.sound->shutdown();
    appUnloadProfile();
    glHostShutdown();
    logLine("Shutdown after " + std::to_string(g_shell.app.frameCounter) + " frames");
    if (inputDisplay == s.renderer->display())
        inputDisplay = nullptr;
    appSetMenuDisplay(nullptr);
    s.renderer->destroy();
    qdPad(0).displayCount = 0;
    appStopServices();
    detachEngineLog();
    PlatformLib::platformShutdown();
}

bool appParseFrameCount(std::string_view text, u32& frames)
{
    // Digits only: no sign, no blanks, no base prefix.
    if (text.empty() || text.size() > 10)
        return false;
    u64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<u64>(c - '0');
    }
    if (v < 1 || v > kMaxFrameLimit)
        return false;
    frames = static_cast<u32>(v);
    return true;
}

bool appParseCommandLine(u32& frameLimit, std::string& problem)
{
    frameLimit = 0;
    s32 i = PlatformLib::FindCommandLineOption("-Frames");
    if (i < 0)
        return true;
    if (i + 1 >= qdArgCount()) {
        problem = "-Frames needs a frame count";
        return false;
    }
    std::string_view n = PlatformLib::GetCommandLineArgument(i + 1);
    if (!appParseFrameCount(n, frameLimit)) {
        problem = "-Frames needs a whole number of frames from 1 to 2147483647, not \"" + std::string(n) + "\"";
        return false;
    }
    return true;
}

bool appParseScreenshotOption(std::string& path, std::string& problem)
{
    path.clear();
    s32 i = PlatformLib::FindCommandLineOption("-Screenshot");
    if (i < 0)
        return true;
    if (i + 1 >= qdArgCount() || PlatformLib::GetCommandLineArgument(i + 1).empty()) {
        problem = "-Screenshot needs a file name";
        return false;
    }
    if (PlatformLib::FindCommandLineOption("-Frames") < 0) {
        problem = "-Screenshot needs -Frames N: the screenshot is of the last frame";
        return false;
    }
    path = std::string(PlatformLib::GetCommandLineArgument(i + 1));
    return true;
}

namespace {

// False when another copy of the game holds the player's data folder (it
// is told on standard error, and in a box where there is a desktop). A
// folder that cannot be locked (not writable, no home) is played unlocked:
// nothing is kept there anyway.
bool takeDataFolder(OsFolderLock& lock)
{
    const std::string folder = osOnlineDataFolder();
    if (folder.empty() || !osMakeFolders(folder))
        return true;
    const OsFolderLockResult taken = lock.take(folder, kDataFolderLockName);
    if (!lock.setAside().empty())
        osDebugOutput(("kevala2: the data folder's lock file was no file: kept as " + lock.setAside() +
                       ", a new one is taken\n")
                          .c_str());
    if (taken != OsFolderLockResult::HeldElsewhere && taken != OsFolderLockResult::NotAFile)
        return true;
    // Something that holds no lock under the lock file's name, and cannot be
    // moved, would let a second copy in: the game does not start on it.
    const char* const text = taken == OsFolderLockResult::HeldElsewhere
                                 ? "Kevala 2 is already running"
                                 : "Kevala 2 cannot make sure it is not already running: its lock file is no file";
    osDebugOutput((std::string("kevala2: ") + text + " (data folder " + folder + ")\n").c_str());
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool headless = driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy");
    if (!headless)
        osMessageBox("Kevala 2", text, false);
    return false;
}

} // namespace

int appRun(int argc, const char* const* argv)
{
    // The game keeps its compiled shaders in the cache file between runs.
    qdShaderCacheFileEnabled = true;
    qdEngineStartArgs(argc, argv);
    appResetGlobals();
    std::string problem;
    // The game opens on the main menu's title screen.
    g_shell.app.mainMenuStart = true;
    if (!appParseCommandLine(g_shell.app.frameLimit, problem) ||
        !appParseScreenshotOption(g_shell.app.screenshotPath, problem)) {
        int code = usage(problem.c_str());
        qdEngineStop();
        return code;
    }
    PlatformLib::SteamLogger::SetAskHandler(&osMessageBox);
    std::error_code error;
    if (!std::filesystem::is_directory(kDataFolder, error)) {
        std::string cwd = std::filesystem::current_path(error).string();
        osDebugOutput((std::string("kevala2: the data folder \"") + kDataFolder + "\" is missing in " + cwd +
                       ": run the game from the build folder (scripts/play builds the data and starts it there)\n")
                          .c_str());
        qdEngineStop();
        return kStartupFailedExitCode;
    }

    // One copy of the game on a data folder: a second one would save over
    // the profile the first one is playing.
    OsFolderLock dataLock;
    if (!takeDataFolder(dataLock)) {
        qdEngineStop();
        return kStartupFailedExitCode;
    }

    int result = 0;
    {
        // The renderer and its shaders go before the engine stops: the exit
        // list frees what they refer to (interned names among them).
        // SIGTERM is taken before SDL starts (with the pads or the window),
        // which would turn it into the window's close.
        osInstallTerminateHandler();
        GlRenderer renderer;
        std::unique_ptr<OsPads> pads = osCreatePads();
        qdPadsSetBackend(pads.get());
        AppServices services;
        services.renderer = &renderer;
        services.input = &appTableInput();
        appSetServices(services);
        renderer.setClearColour(0.05f, 0.05f, 0.12f, 1.0f);

        result = appMainLoop();
        if (result != 0)
            osDebugOutput("kevala2: the start-up failed\n");
        qdPadsSetBackend(nullptr);
        appSetServices(AppServices{});
    }
    qdEngineStop();
    return result;
}

} // namespace Qd
