// Two kinds of wait, kept apart at every call:
//
// - A wait for another thread's or process's work (a load, a job, the
//   online layer, the service, a child process) goes by the clock: waitFor,
//   stepUntil and stepUntilAtLeast poll the condition until it holds or a
//   deadline on the steady clock passes, never for a fixed count of steps or
//   sleeps, so it holds on a loaded machine.
// - A wait for the game's own behaviour (a screen that comes within so many
//   frames, a countdown of so many steps, a fade) goes by the count:
//   stepWithin gives at most that many steps and no clock, so a behaviour
//   that takes far more steps than it should fails however fast or loaded
//   the machine is.
//
// A clock wait that took more than half its deadline, or ran out, and a
// counted wait that ran out, are reported on standard error in one line
// starting "kv-wait:" (and appended to the file named by KV_WAIT_LOG when
// that is set), so a run on a busy machine shows which waits come near their
// limit.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace kvtest {

inline constexpr std::chrono::milliseconds kWaitDeadline{30000};

// Where a wait stands in its test: the call site's file and line, taken by
// default arguments (the compilers' builtins; clang 14 lacks
// std::source_location).
struct WaitSite {
    const char* file;
    unsigned line;
};

inline WaitSite waitSite(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) { return {file, line}; }

namespace wait_detail {

inline std::string testName()
{
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return t ? std::string(t->test_suite_name()) + "." + t->name() : std::string("(outside a test)");
}

inline const char* relativeFile(const char* file)
{
#ifdef KV_SOURCE_DIR
    const std::string_view root = KV_SOURCE_DIR "/";
    if (std::string_view(file).substr(0, root.size()) == root)
        return file + root.size();
#endif
    return file;
}

// On standard error, and appended to the file KV_WAIT_LOG names when set.
inline void writeLine(const char* line)
{
    std::fputs(line, stderr);
    if (const char* log = std::getenv("KV_WAIT_LOG"); log && *log) {
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fputs(line, f);
            std::fclose(f);
        }
    }
}

inline void report(std::chrono::steady_clock::duration took, std::chrono::milliseconds deadline, bool met,
                   const WaitSite& at)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took);
    if (met && ms * 2 <= deadline)
        return;
    char line[512];
    std::snprintf(line, sizeof line, "kv-wait: %s %lld ms of %lld ms: %s at %s:%u\n", met ? "slow" : "timeout",
                  static_cast<long long>(ms.count()), static_cast<long long>(deadline.count()), testName().c_str(),
                  relativeFile(at.file), at.line);
    writeLine(line);
}

inline void reportSteps(long maxSteps, const WaitSite& at)
{
    char line[512];
    std::snprintf(line, sizeof line, "kv-wait: not within %ld steps: %s at %s:%u\n", maxSteps, testName().c_str(),
                  relativeFile(at.file), at.line);
    writeLine(line);
}

} // namespace wait_detail

// The game's own behaviour: runs step() between polls of done() until done()
// holds (true) or maxSteps steps have run (false, after one last poll, and
// reported on a "kv-wait:" line). No clock: the count is the verdict.
template <class Done, class Step>
bool stepWithin(Done&& done, Step&& step, long maxSteps, WaitSite at = waitSite())
{
    long steps = 0;
    bool met = done();
    while (!met && steps < maxSteps) {
        step();
        ++steps;
        met = done();
    }
    if (!met)
        wait_detail::reportSteps(maxSteps, at);
    return met;
}

// Another thread's work: runs step() between polls of done() until done()
// holds (true) or the deadline passes (false, after one last poll). The step is what moves the
// condition along: a frame of the game, a pump of a queue, a short sleep.
template <class Done, class Step>
bool stepUntil(Done&& done, Step&& step, std::chrono::milliseconds deadline = kWaitDeadline,
               WaitSite at = waitSite())
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + deadline;
    bool met = done();
    while (!met && std::chrono::steady_clock::now() < end) {
        step();
        met = done();
    }
    wait_detail::report(std::chrono::steady_clock::now() - start, deadline, met, at);
    return met;
}

// Polls done() with a short sleep between polls: for a condition another
// thread or process makes true.
template <class Done>
bool waitFor(Done&& done, std::chrono::milliseconds deadline = kWaitDeadline,
             WaitSite at = waitSite())
{
    return stepUntil(
        std::forward<Done>(done), [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, deadline, at);
}

} // namespace kvtest

namespace kvtest {

// Another thread's work, awaited while the game steps: runs step() between
// polls of done() until done() holds (true), giving up (false, after one
// last poll) only once at least minSteps steps have run and the deadline
// has passed. For a step that drives the game while the awaited work runs
// on other threads (a frame while the loader, a job or
// the online layer works): the count is what a quick machine is given, the
// clock what a loaded one is. Past minSteps a short pause comes before each
// step, so the awaited threads get the processor and the game's own time
// does not race ahead of them.
template <class Done, class Step>
bool stepUntilAtLeast(Done&& done, Step&& step, long minSteps, std::chrono::milliseconds deadline = kWaitDeadline,
                      WaitSite at = waitSite())
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + deadline;
    long steps = 0;
    bool met = done();
    while (!met && (steps < minSteps || std::chrono::steady_clock::now() < end)) {
        if (steps >= minSteps)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        step();
        ++steps;
        met = done();
    }
    wait_detail::report(std::chrono::steady_clock::now() - start, deadline, met, at);
    return met;
}

} // namespace kvtest
