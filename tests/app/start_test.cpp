// The game as a player starts it: the built program run as a child process.
// A bad start (no data folder, a damaged table package, a display that
// cannot be reached) says why on standard error and exits non-zero; a good
// start plays its frames and exits 0. In process: the window is an ordinary
// one the player can close (or full screen when the profile says so), and
// the pause key is the keyboard's way out.
#include "tests/support/test_folders.h"
#include "tests/support/wait_for.h"
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app/render_gl.h"
#include "app_fixture.h"
#include "engine/core/display.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"
#include "table/input/input_state.h"
#include "tests/support/needs.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1; // exit status; -1 when killed or not started
    std::string err;
    bool crashNote = false; // the data folder holds a crash note
};

std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs kevala2 in `dir` with the environment changes (an empty value
// unsets); killed after `limitSeconds`. Once its standard error holds
// `closeAt` (when given) the game is asked to end as a player's close of the
// window asks it (SDL's interrupt turns into the window's quit event).
Outcome runGame(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                const std::vector<std::string>& args, int limitSeconds, const std::string& closeAt = {},
                const std::function<void(pid_t)>& whileRunning = {})
{
    Outcome out;
    const fs::path errFile = fs::path(kvtest::testDataHome()) / "start_err";
    // The game keeps its profile in a data folder of its own, fresh for each
    // run, under the test's own folder.
    const fs::path data = fs::path(kvtest::testDataHome()) / "start_data";
    std::error_code ignored;
    fs::remove_all(data, ignored);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        for (const auto& [k, v] : env) {
            if (v.empty())
                unsetenv(k.c_str());
            else
                setenv(k.c_str(), v.c_str(), 1);
        }
        if (!freopen(errFile.c_str(), "w", stderr))
            _exit(121);
        std::vector<char*> argv;
        std::string exe = KV_KEVALA2;
        argv.push_back(exe.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(122);
    }
    if (pid < 0)
        return out;
    if (whileRunning)
        whileRunning(pid);
    int status = 0;
    bool closed = false;
    const bool done = kvtest::stepUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                        [&] {
                                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                            if (!closed && !closeAt.empty() &&
                                                readAll(errFile).find(closeAt) != std::string::npos) {
                                                kill(pid, SIGINT);
                                                closed = true;
                                            }
                                        },
                                        std::chrono::seconds(limitSeconds));
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        out.status = WEXITSTATUS(status);
    }
    out.err = readAll(errFile);
    out.crashNote = fs::exists(data / "kevala2" / "crash-note.txt", ignored);
    fs::remove(errFile);
    fs::remove_all(data, ignored);
    return out;
}

class Start : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_NEEDS_GAME_DATA(fs::path(KV_BINARY_DIR) / "data_steam/tables/demo.qdp");
        char pattern[] = "/tmp/kv_start_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        scratch = made;
    }
    void TearDown() override
    {
        if (!scratch.empty())
            fs::remove_all(scratch);
    }
    // A data folder beside the build's: every package linked, the demo
    // table's package replaced by `demoBytes`.
    void linkDataWithDemo(const std::string& demoBytes)
    {
        const fs::path real = fs::path(KV_BINARY_DIR) / "data_steam";
        const fs::path data = scratch / "data_steam";
        fs::create_directories(data / "tables");
        for (const fs::directory_entry& e : fs::directory_iterator(real))
            if (e.path().filename() != "tables")
                fs::create_symlink(e.path(), data / e.path().filename());
        for (const fs::directory_entry& e : fs::directory_iterator(real / "tables"))
            if (e.path().filename() != "demo.qdp")
                fs::create_symlink(e.path(), data / "tables" / e.path().filename());
        std::ofstream(data / "tables/demo.qdp", std::ios::binary) << demoBytes;
    }
    fs::path scratch;
    const std::vector<std::pair<std::string, std::string>> offscreen{{"SDL_VIDEODRIVER", "offscreen"},
                                                                      {"SDL_AUDIODRIVER", "dummy"}};
};

} // namespace

TEST_F(Start, WithoutTheDataFolderItSaysWhereAndExits)
{
    const Outcome o = runGame(scratch, offscreen, {"-Frames", "600"}, 60);
    EXPECT_EQ(o.status, kStartupFailedExitCode) << o.err;
    EXPECT_NE(o.err.find("data folder \"data_steam/\" is missing"), std::string::npos) << o.err;
}

// A damaged table package is read only when the menus start its table: the
// game still opens its menus and ends cleanly.
TEST_F(Start, ADamagedTablePackageStillLetsTheMenusOpen)
{
    std::ifstream in(fs::path(KV_BINARY_DIR) / "data_steam/tables/demo.qdp", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 64u);
    // Cases: garbage, and the real package cut in half.
    for (const std::string& damaged : {std::string(4096, '\x5a'), bytes.substr(0, bytes.size() / 2)}) {
        fs::remove_all(scratch / "data_steam");
        linkDataWithDemo(damaged);
        // The menus load on the flow loader's thread while frames run; the
        // run ends once they are open (the frame count is only the bound).
        const Outcome o = runGame(scratch, offscreen, {"-Frames", "6000"}, 240, "(screen layer found)");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("(screen layer found)"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("cannot start"), std::string::npos) << o.err;
    }
}

TEST_F(Start, AnUnreachableDisplayIsNamedAndNothingRunsUnseen)
{
    const Outcome o = runGame(fs::path(KV_BINARY_DIR), {{"SDL_VIDEODRIVER", ""}, {"WAYLAND_DISPLAY", ""},
                                                        {"DISPLAY", "127.0.0.1:97"}, {"SDL_AUDIODRIVER", "dummy"}},
                              {"-Frames", "600"}, 60);
    EXPECT_EQ(o.status, kStartupFailedExitCode) << o.err;
    EXPECT_NE(o.err.find("DISPLAY=127.0.0.1:97"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Shutdown after"), std::string::npos) << "no frames were played: " << o.err;
}

// A good start opens on the main menu (no table is started before the menus
// choose one) and quits cleanly at the frame limit.
TEST_F(Start, AGoodStartOpensTheMainMenuPlaysItsFramesAndExitsZero)
{
    const Outcome o = runGame(fs::path(KV_BINARY_DIR), offscreen, {"-Frames", "240"}, 120);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("cannot start"), std::string::npos) << o.err;
    // main_menu.cfg gives the menu its screen layer.
    EXPECT_NE(o.err.find("(screen layer found)"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Table start:"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Shutdown after 240 frames"), std::string::npos) << o.err;
}

// Whether the game (not the forked test before its exec) catches SIGTERM.
bool catchesTerminate(pid_t pid)
{
    std::error_code ignored;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
    if (exe.filename() != fs::path(KV_KEVALA2).filename())
        return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1u;
    return false;
}

// SIGTERM is a polite stop: the game shuts down in order, exits 0 and
// leaves no crash note.
TEST_F(Start, SigtermEndsInAnOrderlyShutdownWithStatusZero)
{
    bool caught = false;
    const Outcome o = runGame(fs::path(KV_BINARY_DIR), offscreen, {}, 120, {}, [&](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(caught = catchesTerminate(pid)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGTERM);
    });
    ASSERT_TRUE(caught) << "the game never took SIGTERM: " << o.err;
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("Shutdown after"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Quit: the program was asked to end (SIGTERM)"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("the window was closed"), std::string::npos) << o.err;
    EXPECT_FALSE(o.crashNote) << "a polite stop is no crash";
}

// The profile's window mode: 0 gives an ordinary window with a frame (a
// close button), anything else full screen; never a borderless popup. A
// close of that window ends the loop.
TEST(StartWindow, AnOrdinaryWindowOrFullScreenAndAClosePlayersCanUse)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    for (u8 mode : {u8(0), u8(1)}) {
        kvtest::HeadlessApp app;
        GlRenderer renderer{[](const OsWindowDesc& d) {
            OsWindowDesc plain = d;
            plain.openGl = false;
            return osCreateWindow(plain);
        }};
        ASSERT_TRUE(renderer.create(320, 200, mode)) << osWindowLastError();
        SDL_Window* w = SDL_GetKeyboardFocus();
        for (Uint32 id = 1; !w && id < 100000; ++id)
            w = SDL_GetWindowFromID(id);
        ASSERT_NE(w, nullptr);
        const Uint32 flags = SDL_GetWindowFlags(w);
        EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u) << int(mode);
        if (mode == 0) {
            EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
            EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);
        } else {
            EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = SDL_GetWindowID(w);
        SDL_PushEvent(&close);
        renderer.display()->pump(true);
        EXPECT_TRUE(renderer.display()->closed());
        renderer.destroy();
    }
}

// Outside table play (no pause menu to open) the pause key (Escape by
// default) quits as closing the window does; the loop then ends and the
// shutdown runs.
TEST(StartWindow, ThePauseKeyQuits)
{
    kvtest::HeadlessApp app;
    ASSERT_TRUE(appStartup());
    qdFlowLoader().waitUntilSettled();
    appFrame(1.0f / 240.0f);
    EXPECT_FALSE(appGlobals().quitRequested);
    app.window->injectKey(KeyEscape, true);
    app.window->injectKey(KeyEscape, false);
    appFrame(1.0f / 240.0f);
    EXPECT_TRUE(appGlobals().quitRequested);
    int passes = 0;
    while (appMainLoopPass() && passes < 1000)
        ++passes;
    EXPECT_LT(passes, 1000);
    appShutdown();
    EXPECT_TRUE(appGlobals().startFailure.empty());
}
