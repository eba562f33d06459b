// The suites' main. Each test process works in a temporary root of its own,
// and each test in a fresh data folder under it: XDG_DATA_HOME names the
// running test's folder, HOME a private home and TEST_TMPDIR (the test
// framework's TempDir()) a private scratch folder. A test that unsets or
// changes them leaves the next test unaffected, and no test can reach the
// player's own data folder. A test that fell back to $HOME's data folder is
// named at the end and fails the process.
//
// A suite binary that a test starts as a child of its own (a second player,
// say, or a death test's child) inherits KV_TEST_ROOT, keeps the folders its
// parent test gave it and makes its own scratch root inside the parent's.
//
// Every skipped test is listed at the end, one "kv-skipped:" line each with
// its reason; under CI (CI=true) a skip fails the process, unless the test
// said a later step of the run makes it good (kvtest::skipForLaterStep).
#include "tests/support/needs.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Folders {
    std::string root;
    std::string home;
    std::string data;
    int tests = 0;
    bool nested = false; // started by a test: its folders are the parent's
    std::vector<std::string> fellBack;
    struct Skip {
        std::string name, reason;
        bool later = false;
    };
    std::vector<Skip> skipped;
    std::string skipReason;
    std::string setUpReason; // the global set-up's, which stops every case (a whole binary's guard)
    bool skipLater = false;
    bool started = false; // a case has started: the global set-up is over
};

Folders& folders()
{
    static Folders f;
    return f;
}

void setIfDifferent(const char* name, const std::string& value)
{
    const char* now = std::getenv(name);
    if (!now || value != now)
        ::setenv(name, value.c_str(), 1);
}

std::string fallbackFolder() { return folders().home + "/.local/share/kevala2"; }

std::string testName(const ::testing::TestInfo& t) { return std::string(t.test_suite_name()) + "." + t.name(); }

class FolderListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        Folders& f = folders();
        f.skipReason.clear();
        f.skipLater = false;
        f.started = true;
        if (f.nested)
            return;
        f.data = f.root + "/test" + std::to_string(++f.tests);
        std::error_code e;
        fs::remove_all(f.data, e);
        fs::create_directories(f.data, e);
        setIfDifferent("XDG_DATA_HOME", f.data);
        setIfDifferent("HOME", f.home);
    }
    void OnTestPartResult(const ::testing::TestPartResult& r) override
    {
        if (!folders().started) {
            if (folders().setUpReason.empty()) {
                const std::string m = r.message();
                folders().setUpReason = m.substr(0, m.find('\n'));
            }
            return;
        }
        if (r.skipped() && folders().skipReason.empty()) {
            const std::string m = r.message();
            folders().skipReason = m.substr(0, m.find('\n'));
        }
    }
    void OnTestEnd(const ::testing::TestInfo& t) override
    {
        Folders& s = folders();
        if (t.result() && t.result()->Skipped())
            s.skipped.push_back({testName(t), s.skipReason.empty() ? s.setUpReason : s.skipReason, s.skipLater});
        if (folders().nested)
            return;
        std::error_code e;
        if (fs::exists(fallbackFolder(), e)) {
            folders().fellBack.push_back(testName(t));
            fs::remove_all(fallbackFolder(), e);
        }
        setIfDifferent("XDG_DATA_HOME", folders().data);
        setIfDifferent("HOME", folders().home);
    }
};

bool makeRoot()
{
    Folders& f = folders();
    // A nested process (a death test's child, which ends without unwinding,
    // or a child suite) makes its root inside its parent's, which the parent
    // removes at its end: no child leaves a root behind in the temporary folder.
    std::error_code e;
    const char* parent = std::getenv("KV_TEST_ROOT");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = parent && parent[0] == '/' && fs::is_directory(parent, e)
                              ? std::string(parent) + "/nested_XXXXXX"
                              : std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kv_test_XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return false;
    f.root = pattern;
    f.home = f.root + "/home";
    f.data = f.root + "/data";
    fs::create_directories(f.home, e);
    fs::create_directories(f.root + "/tmp", e);
    fs::create_directories(f.data, e);
    // The GL driver's shader cache stays where it was: it is no player data
    // and a fresh one per process would cost every suite its compiles.
    if (!std::getenv("XDG_CACHE_HOME"))
        if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            ::setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);
    ::setenv("TEST_TMPDIR", (f.root + "/tmp/").c_str(), 1);
    // Without a runtime folder, the sound server's client library makes a
    // fresh one in /tmp for each new HOME and never removes it.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string run = f.root + "/run";
        fs::create_directories(run, e);
        fs::permissions(run, fs::perms::owner_all, e);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    f.nested = parent != nullptr;
    if (f.nested)
        return true;
    ::setenv("KV_TEST_ROOT", f.root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", f.data.c_str(), 1);
    ::setenv("HOME", f.home.c_str(), 1);
    return true;
}

} // namespace

namespace kvtest {

std::string testDataHome() { return folders().data; }

std::string testRootFolder() { return folders().root; }

void skipForLaterStep() { folders().skipLater = true; }

} // namespace kvtest

int main(int argc, char** argv)
{
    if (!makeRoot()) {
        std::perror("kv tests: cannot make the temporary root");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FolderListener);
    int rc = RUN_ALL_TESTS();
    Folders& f = folders();
    std::error_code e;
    if (!f.nested && fs::exists(fallbackFolder(), e))
        f.fellBack.push_back("(outside a test)");
    for (const std::string& name : f.fellBack)
        std::fprintf(stderr, "kv tests: %s made the home's data folder (XDG_DATA_HOME unset or relative)\n",
                     name.c_str());
    if (!f.fellBack.empty() && rc == 0)
        rc = 1;
    int failingSkips = 0;
    for (const Folders::Skip& k : f.skipped) {
        std::fprintf(stderr, "kv-skipped%s: %s: %s\n", k.later ? " (run by a later step)" : "", k.name.c_str(),
                     k.reason.empty() ? "(no reason given)" : k.reason.c_str());
        failingSkips += k.later ? 0 : 1;
    }
    if (!f.skipped.empty())
        std::fprintf(stderr, "kv tests: %zu test(s) skipped, %zu of them run by a later step\n", f.skipped.size(),
                     f.skipped.size() - size_t(failingSkips));
    if (failingSkips > 0 && kvtest::underCi()) {
        std::fprintf(stderr, "kv tests: %d test(s) skipped under CI, which runs every test\n", failingSkips);
        if (rc == 0)
            rc = 1;
    }
    if (!std::getenv("KV_KEEP_TEST_DATA"))
        fs::remove_all(f.root, e);
    return rc;
}
