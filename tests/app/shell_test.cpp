// The shell's faults found in review: a start-up without a window, the
// frame-count option, the host interface's life, the engine stop's steps,
// the start-up's stream-error handler and package members in load lists.
#include "tests/support/wait_for.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/kvl_interface.h"
#include "game/flow/load_list.h"
#include "app/startup_flow.h"
#include "app_fixture.h"
#include "no_window.h"
#include "engine/io/file_system.h"
#include "engine/io/output_stream.h"
#include "engine/io/package.h"
#include "engine/shaders/shader_cache.h"
#include "logic/core/gl_interface.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/system_service.h"
#include "tools/qdpack/qdp_writer.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Qd;

namespace {

// A package with one member "a.txt" in a fresh folder; removed with the object.
struct TempPackage {
    // The process id in the name keeps test programs running at the same time apart. Within one
    // process every instance gets the same folder, so two must not be alive together: the first
    // destructor would remove the other's package.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv_shell_" + std::to_string(::getpid()));
    std::string path;
    TempPackage()
    {
        std::filesystem::create_directories(dir);
        QdpMember m;
        m.name = "a.txt";
        m.stored = {'h', 'i'};
        m.memberSize = 2;
        std::vector<u8> bytes = qdpBuildPackage({m}, PackageKindPlain);
        path = (dir / "pkg.qdp").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test can open the package.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempPackage() { std::filesystem::remove_all(dir); }
};

// Looks at directory records 0 to 3 only. A record counts as cached while its bytes pointer is
// set; a record that exists without bytes does not.
bool anyDirectoryCached()
{
    for (s32 i = 0; i < 4; ++i)
        if (const PackageDirectory* d = qdPackageDirectoryRecord(i); d && d->bytes)
            return true;
    return false;
}

// A flow object that does nothing, so a change in the package cache during its switch comes from
// the switch and not from the object.
struct PlainFlow : GameFlowObject {
    void update(float) override {}
    void render() override {}
};

} // namespace

TEST(Startup, NoWindowExitsNonZeroAfterTheShutdownStepsThatApply)
{
    kvtest::HeadlessApp app;
    kvtest::NoWindowRenderer renderer;
    kvtest::useRenderer(renderer);
    EXPECT_EQ(appMainLoop(), kStartupFailedExitCode);
    // One attempt and a frame counter still at 0 show that the failed window is not retried and
    // that no frame ran before the exit code came back.
    EXPECT_EQ(renderer.attempts, 1);
    EXPECT_EQ(appGlobals().frameCounter, 0u);
    // The start-up services were stopped: the overlay no longer reaches them.
    appState().overlayOpen = 0;
    if (PlatformLib::SteamSystem* system = PlatformLib::SteamSystem::Existing())
        system->OverlayActivated.Raise();
    EXPECT_EQ(appState().overlayOpen, 0);
    EXPECT_EQ(glHost(), nullptr);
}

TEST(Startup, TheOverlayAndTheLanguageComeFromTheSystemService)
{
    kvtest::HeadlessApp app;
    OsScriptedConfig plan;
    plan.language = "french";
    plan.overlayToggles = {2, 4};
    std::unique_ptr<OsScriptedOnline> backend = osCreateScriptedOnline(plan);
    // The raw pointer is taken before the move, because the test still reads the pump count after
    // ownership has gone to the online layer.
    OsScriptedOnline* online = backend.get();
    // The backend has to be in place before appStartup, which takes the language from it: "french"
    // in the plan becomes "fr-fr" in the system service.
    osOnlineInstall(std::move(backend));
    ASSERT_TRUE(appStartup());
    PlatformLib::SteamSystem* system = PlatformLib::SteamSystem::Existing();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetState(), PlatformLib::Process::StateWorking);
    EXPECT_EQ(system->languageCode, "fr-fr");
    // The overlay is open from the second pump of the online layer to the
    // fourth, whichever frame of the start-up the pumps fall in.
    for (int i = 0; i < 5; ++i) {
        PlatformLib::platformUpdate();
        // The range is half open, as in the plan's {2, 4}: pumps 2 and 3 see the overlay open,
        // pump 4 sees it closed again.
        bool open = online->pumps() >= 2 && online->pumps() < 4;
        EXPECT_EQ(appState().overlayOpen, open ? 1 : 0) << online->pumps();
    }
    // Makes sure the loop went past both toggles; with fewer pumps it might have compared the
    // closed state alone.
    EXPECT_GE(online->pumps(), 4);
    qdFlowLoader().waitUntilSettled();
    appShutdown();
}

TEST(Startup, HostInterfaceLivesFromStartupToShutdown)
{
    kvtest::HeadlessApp app;
    ASSERT_EQ(glHost(), nullptr);
    ASSERT_TRUE(appStartup());
    // The cast gives null both for no host and for a host of another type, so one check covers the
    // two.
    EXPECT_NE(dynamic_cast<KVLInterface*>(glHost()), nullptr);
    qdFlowLoader().waitUntilSettled(); // the start-up flow object is current
    appShutdown();
    EXPECT_EQ(glHost(), nullptr);
}

TEST(CommandLine, FrameCounts)
{
    // Accepted counts run from 1 to 2147483647, digits only. 2147483648 is one too many, and
    // 4294967296 would wrap to 0 if it were cut to 32 bits. A sign, a leading space, a trailing
    // letter or a hex prefix is refused too.
    struct Case {
        const char* text;
        bool ok;
        u32 frames;
    } cases[] = {
        {"1", true, 1},
        {"2147483647", true, 2147483647u},
        {"0", false, 0},
        {"-5", false, 0},
        {"2147483648", false, 0},
        {"4294967296", false, 0},
        {"99999999999", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5x", false, 0},
        {"0x10", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        u32 frames = 0;
        EXPECT_EQ(appParseFrameCount(c.text, frames), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(frames, c.frames) << c.text;
        }
    }
    std::string missing = "kevala2 -Frames";
    qdSetCommandLine(missing.data(), static_cast<s32>(missing.size()));
    // Starts at a value other than 0, so the 0 expected after a line without -Frames must have
    // been written by a parse and not left over.
    u32 limit = 7;
    std::string problem;
    EXPECT_FALSE(appParseCommandLine(limit, problem));
    EXPECT_NE(problem.find("-Frames needs a frame count"), std::string::npos);
    std::string none = "kevala2";
    qdSetCommandLine(none.data(), static_cast<s32>(none.size()));
    EXPECT_TRUE(appParseCommandLine(limit, problem));
    EXPECT_EQ(limit, 0u);
    qdFreeCommandLine();

    // The run keeps its shader cache file beside the program: a program in
    // the scratch folder keeps it out of the working folder. Left on, the
    // file's switch would have every later engine stop of this process
    // write it beside "prog", in the working folder.
    const std::string program = ::testing::TempDir() + "kevala2";
    const char* argv[] = {program.c_str(), "-Frames", "-5"};
    EXPECT_EQ(appRun(3, argv), kUsageExitCode);
    qdShaderCacheFileEnabled = false;
}

TEST(EngineStop, ClosesPackagesFlushesBufferedStreamsAndDetachesTheLog)
{
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    TempPackage pkg;
    const std::string dir = pkg.dir.string();
    // A load list resolves package members through the engine's file system.
    LoadList list;
    // Prefixes are tried in the order added. Nothing is found under "nowhere/", so a.txt resolves
    // under the package's folder; b.txt is in no package, and its name comes back as it was given.
    list.addSearchPrefix("nowhere/");
    list.addSearchPrefix(dir + "/");
    list.addSearchPrefix("");
    EXPECT_EQ(list.resolve("pkg.qdp|a.txt"), dir + "/pkg.qdp|a.txt");
    EXPECT_EQ(list.resolve("pkg.qdp|b.txt"), "pkg.qdp|b.txt");
    EXPECT_TRUE(anyDirectoryCached());

    // Collects what reaches the target. Both write calls end in writeSome, so the bytes are
    // recorded whichever one the buffered stream uses. The sink must outlive qdEngineStop, which
    // still writes to it.
    struct Sink : OutputStream {
        std::string got;
        void close() override {}
        s32 writeSome(const void* d, s32 n) override
        {
            got.append(static_cast<const char*>(d), static_cast<size_t>(n));
            return n;
        }
        void write(const void* d, s32 n) override { writeSome(d, n); }
        s64 position() override { return static_cast<s64>(got.size()); }
    } sink;
    BufferedOutputStream& out = qdGlobalBufferedStream(1);
    out.setTarget(&sink);
    // The 7 bytes written next fit in this 64-byte buffer, so the sink stays empty until something
    // flushes.
    out.setBuffer(64);
    out.writeBytes("pending", 7);
    EXPECT_EQ(sink.got, "");

    // The stop has to flush before it drops the buffer and the target; the other way round the 7
    // pending bytes would be lost.
    qdEngineStop();
    EXPECT_EQ(sink.got, "pending");
    EXPECT_EQ(out.capacity(), 0);
    EXPECT_EQ(out.target(), nullptr);
    EXPECT_FALSE(anyDirectoryCached());
}

TEST(FlowSwitch, ClosesIdlePackages)
{
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    kvtest::HeadlessApp app;
    ASSERT_TRUE(app.renderer.create(640, 480, 0));
    appResetLoopPacing();
    TempPackage pkg;
    // Asking for a member makes the file system read the package's directory, which gives the
    // switch something to close.
    ASSERT_TRUE(qdDefaultFileSystem->exists(qdStringFromText((pkg.path + "|a.txt").c_str())));
    ASSERT_TRUE(anyDirectoryCached());
    auto* flow = new PlainFlow();
    qdFlowLoader().start(flow);
    bool looping = true;
    // Ends when the new object is current or when a pass reports the end of the loop; the two
    // asserts after it tell these outcomes apart.
    kvtest::stepUntil([&] { return !looping || qdFlowLoader().current() == flow; }, [&] { looping = appMainLoopPass(); });
    ASSERT_TRUE(looping);
    ASSERT_EQ(qdFlowLoader().current(), flow);
    // Checked while the engine still runs, because qdEngineStop closes packages as well and would
    // hide a switch that did not.
    EXPECT_FALSE(anyDirectoryCached());
    qdFlowLoader().stop();
    app.renderer.destroy();
    qdEngineStop();
}

TEST(StartupFlow, StreamErrorHandlerFromStepThreeUntilUnload)
{
    kvtest::HeadlessApp app;
    SteamInitAppObject init;
    // Three updates run steps 0, 1 and 2, and the handler must not be installed yet; the fourth
    // update runs step 3.
    for (int i = 0; i < 3; ++i)
        init.update(0.01f);
    EXPECT_NE(qdDefaultFileSystem->errorHandler(), init.errorHandler());
    init.update(0.01f); // step 3
    EXPECT_EQ(qdDefaultFileSystem->errorHandler(), init.errorHandler());
    init.unload();
    EXPECT_NE(qdDefaultFileSystem->errorHandler(), init.errorHandler());
    // Unloading must leave some other handler in place, not an empty slot.
    EXPECT_NE(qdDefaultFileSystem->errorHandler(), nullptr);
}
