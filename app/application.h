// The application shell: start-up, the paced main loop, the frame and the
// shutdown.
#pragma once
#include "app/app_clock.h"
#include "engine/core/types.h"
#include <chrono>
#include <string>
#include <string_view>

namespace Qd {

constexpr float kMinFrameTime = 1.0f / 300.0f;
constexpr float kMaxFrameTime = 0.05f;
constexpr float kSplitFrameTime = 0.025f;

// Shutdown wait for pending saves: pumps every 9 ms, gives up after this many
// seconds of the shutdown timer so a stuck save cannot hang the exit.
constexpr float kPendingSaveLimit = 60.0f;
// What the quitting game gives the online service's sign-in and requests.
constexpr s32 kOnlineLeaveMs = 1000;
// A quit waits this many seconds for a cancelled load to end; past it the
// loop ends with the failure logged.
constexpr float kQuitLoadWaitLimit = 10.0f;

struct AppGlobals {
    bool quitRequested = false;
    bool active = true;
    bool shuttingDown = false;
    s32 cursorHideCount = 0;
    u32 frameCounter = 0;
    float lastFrameTime = 0.0f;
    bool catalogueDirty = false;
    bool postProcess[2] = {false, false};
    u16 suspensionCount = 0;
    s32 rotation = 0;
    s32 chosenWidth = 0;
    s32 chosenHeight = 0;
    // Ends the run after this many frames (0: no limit).
    u32 frameLimit = 0;
    float shutdownTimer = 0.0f;
    // Seconds (real time) a quit waits for a load; kQuitLoadWaitLimit.
    float quitLoadWaitLimit = kQuitLoadWaitLimit;
    // Written from the back buffer of the last frame of a "-Frames" run.
    std::string screenshotPath;
    // The start-up hands over to the main menu (the program sets it; the
    // shell's tests that run no menus do not).
    bool mainMenuStart = false;
    // Why the game cannot show what it was started for (no table could be
    // made or loaded); the loop then ends and the exit code is
    // kStartupFailedExitCode.
    std::string startFailure;
    // A window close (or SIGTERM) in a single game: the game is saved
    // first, and the quit follows once the save was seen pending and then
    // written, the game left for the menus, or the wait ran out.
    bool closeSaving = false;
    bool closeSaveSeen = false;
    std::chrono::steady_clock::time_point closeSaveStart;
    // A table picked in the menus was refused; its box shows once the
    // menus are back.
    bool tableRefusalPending = false;

    bool operator==(const AppGlobals&) const = default;
};

AppGlobals& appGlobals();
// Everything the shell and the GUI's render passes keep from call to call
// back to a new process's: the globals, the clock (the real one), the loop's
// pacing and quit wait, the engine log's sink (detached), the passes' values
// (guiResetRenderPasses). A second run in the process starts as the first.
void appResetGlobals();
// The game's input service: the input layer's per-step merge.
class AppInput;
AppInput& appTableInput();

void appSetClock(AppClock* clock);
AppClock& appClock();

// False when the start-up stopped (the window could not be created); the
// shutdown steps that apply have then run.
bool appStartup();
// 0, or kStartupFailedExitCode when the start-up stopped or the game could
// not show its start table.
int appMainLoop();
// One main-loop pass; false when the loop should end.
bool appMainLoopPass();
void appResetLoopPacing();
void appFrame(float dt);
void appUpdateFlow(float dt);
void appRenderFlow();
void appShutdown();
bool appRequestQuit();
// The window's close, or a SIGTERM (terminated): a single game is saved
// first, then the program quits.
void appCloseRequested(bool terminated = false);
// Logs the reason (and writes it to standard error), then quits; the first
// reason is kept.
void appFailStart(const std::string& why);
bool appShowMouseCursor();
bool appHideMouseCursor();

// The measured pass time clamped to the frame limits.
float appClampFrameTime(s64 ticks);

// Exit codes: a start-up that stopped (no window), a bad command line.
constexpr int kStartupFailedExitCode = 1;
constexpr int kUsageExitCode = 2;
constexpr u32 kMaxFrameLimit = 0x7FFFFFFF;

// A frame count of "-Frames": decimal digits, 1 to kMaxFrameLimit.
bool appParseFrameCount(std::string_view text, u32& frames);
// The options of the program's command line; false with the problem named.
bool appParseCommandLine(u32& frameLimit, std::string& problem);
// "-Screenshot FILE" (with "-Frames N"): the file, empty when not asked.
bool appParseScreenshotOption(std::string& path, std::string& problem);

// The folder the game reads its packages from, relative to the working
// directory.
constexpr const char* kDataFolder = "data_steam/";

// The lock file that keeps a second copy of the game off the player's data
// folder.
constexpr const char* kDataFolderLockName = "running.lock";

// Process entry: engine start, the loop, engine stop. Reads "-Frames N".
// Returns 0, kStartupFailedExitCode (also when the data folder is missing or
// another copy of the game holds the player's data folder) or kUsageExitCode.
int appRun(int argc, const char* const* argv);

} // namespace Qd
