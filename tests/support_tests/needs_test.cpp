// The guards skip where something is missing, fail under CI, and call a
// failure of the game's own GL code on a machine that has GL a failure.
#include "tests/support/needs_gl.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for a scope (unset for nullopt).
class ScopedEnv {
public:
    // A null value and an empty one differ here: nullopt removes the variable, while "" would set
    // it to an empty string. The destructor keeps the same distinction when it puts the old state
    // back.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        // The old value is copied into a string because a later setenv or unsetenv may invalidate
        // the pointer getenv returned.
        if (const char* was = std::getenv(name))
            m_was = was;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_was)
            ::setenv(m_name, m_was->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_was;
};

// The one result a guard reports, caught before it reaches the running test.
template <class Guard>
::testing::TestPartResult caught(Guard guard)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter r(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        guard();
    }
    // Checked after the inner scope has ended: by then the fake reporter is gone, and a wrong
    // count is reported to the running test instead of being caught in results.
    EXPECT_EQ(results.size(), 1);
    // With nothing caught, a success result stands in, so the caller's check of the type fails
    // instead of reading past the empty array.
    return results.size() > 0 ? results.GetTestPartResult(0)
                              : ::testing::TestPartResult(::testing::TestPartResult::kSuccess, "", 0, "none");
}

// The folder "." exists and stands between two missing files, so the message must leave it out and
// join the other two with a comma.
void needsMissingData() { KV_NEEDS_GAME_DATA("no_such_folder/demo.qdp", ".", "no_such_folder/gui.qdp"); }
void needsPresentData() { KV_NEEDS_GAME_DATA("."); }
void glFailed() { KV_GL_FAILED() << "the game's reason"; }

TEST(Needs, MissingDataSkipsNamingEachMissingFileAndFailsUnderCi)
{
    struct Case {
        std::optional<std::string> ci;
        ::testing::TestPartResult::Type type;
    } const cases[] = {
        {std::nullopt, ::testing::TestPartResult::kSkip},
        {"false", ::testing::TestPartResult::kSkip},
        {"true", ::testing::TestPartResult::kFatalFailure},
        {"1", ::testing::TestPartResult::kFatalFailure},
    };
    for (const Case& c : cases) {
        ScopedEnv ci("CI", c.ci);
        const ::testing::TestPartResult r = caught(needsMissingData);
        EXPECT_EQ(r.type(), c.type) << c.ci.value_or("unset");
        const std::string m = r.message();
        EXPECT_NE(m.find("missing no_such_folder/demo.qdp, no_such_folder/gui.qdp"), std::string::npos) << m;
    }
    // This part collects the results itself because caught() expects exactly one, and here there
    // must be none even with CI set.
    ScopedEnv ci("CI", "true");
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter r(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        needsPresentData();
    }
    EXPECT_EQ(results.size(), 0) << "everything there: nothing reported";
}

TEST(Needs, TheGamesGlFailureWhereTheMachineHasGlIsAFailure)
{
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    // Without GL on the machine the guard would skip rather than fail, so there would be nothing
    // to test here.
    if (const std::string missing = kvtest::machineGlMissing(); !missing.empty())
        KV_CANNOT_RUN() << "this machine gives no OpenGL 3.3 core context: " << missing;
    // With CI unset, a fatal failure can only come from GL having been found, not from CI turning
    // a skip into a failure.
    ScopedEnv ci("CI", std::nullopt);
    const ::testing::TestPartResult r = caught(glFailed);
    EXPECT_EQ(r.type(), ::testing::TestPartResult::kFatalFailure);
    EXPECT_NE(std::string(r.message()).find("the game's reason"), std::string::npos) << r.message();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "the probe leaves the video layer as it found it";
}

TEST(Needs, NoGlOnTheMachineSkipsAndFailsUnderCi)
{
    // SDL has no driver of this name, so its video start fails even on a machine that has GL.
    ScopedEnv driver("SDL_VIDEODRIVER", "no_such_driver");
    EXPECT_FALSE(kvtest::machineGlMissing().empty());
    {
        ScopedEnv ci("CI", std::nullopt);
        const ::testing::TestPartResult r = caught(glFailed);
        EXPECT_EQ(r.type(), ::testing::TestPartResult::kSkip);
        EXPECT_NE(std::string(r.message()).find("no OpenGL here"), std::string::npos) << r.message();
    }
    ScopedEnv ci("CI", "true");
    EXPECT_EQ(caught(glFailed).type(), ::testing::TestPartResult::kFatalFailure);
}

} // namespace

namespace {

// The suite's main lists each skip and, under CI, fails the process for it,
// unless a later step of the run makes the skip good.
TEST(SkipReport, ChildSkips)
{
    const char* how = std::getenv("KV_SKIP_REPORT_CHILD");
    if (!how)
        return; // only the child the test below starts: alone it has nothing to test
    if (std::string(how) == "later")
        KV_SKIP_FOR_LATER_STEP() << "the later step's reason";
    GTEST_SKIP() << "a plain skip's reason";
}

struct ChildRun {
    int status;
    std::string output;
};

// Starts this same test binary again through the shell, with both variables set for that command
// only. The path holds this process's id because /proc/self would there mean the shell. Both
// arguments go in unquoted, so they must be plain words.
ChildRun runChild(const char* how, const char* ci)
{
    const std::string command = std::string("KV_SKIP_REPORT_CHILD=") + how + " CI=" + ci +
                                " /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=SkipReport.ChildSkips 2>&1";
    ChildRun r{-1, {}};
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            r.output += buf;
        // pclose waits for the child and gives its wait status, not the bare exit code; zero still
        // means a clean exit. The -1 set above remains if popen failed.
        r.status = ::pclose(p);
    }
    return r;
}

TEST(SkipReport, ASkipIsListedAndFailsTheProcessUnderCi)
{
    struct Case {
        const char* how;
        const char* ci;
        bool fails;
        const char* line;
    } const cases[] = {
        {"plain", "false", false, "kv-skipped: SkipReport.ChildSkips: a plain skip's reason"},
        {"plain", "true", true, "kv-skipped: SkipReport.ChildSkips: a plain skip's reason"},
        {"later", "true", false, "kv-skipped (run by a later step): SkipReport.ChildSkips: the later step's reason"},
    };
    for (const Case& c : cases) {
        const ChildRun r = runChild(c.how, c.ci);
        // A run that never started has to stop here: -1 is also nonzero and would pass for the
        // expected failure of the "plain", "true" case.
        ASSERT_NE(r.status, -1);
        EXPECT_EQ(r.status != 0, c.fails) << c.how << " CI=" << c.ci << "\n" << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    }
}

} // namespace
