// Waits that hold on a loaded machine: a test that waits for another thread,
// a job queue, the loader or a child process polls its condition until it
// holds or a deadline on the steady clock passes, never for a fixed count
// of steps or sleeps.
//
// A wait that took more than half its deadline, or ran out, is reported on
// standard error in one line starting "kv-wait:" (and appended to the file
// named by KV_WAIT_LOG when that is set), so a run on a busy machine shows
// which waits come near their limit.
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
    std::fputs(line, stderr);
    if (const char* log = std::getenv("KV_WAIT_LOG"); log && *log) {
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fputs(line, f);
            std::fclose(f);
        }
    }
}

} // namespace wait_detail

// Runs step() between polls of done() until done() holds (true) or the
// deadline passes (false, after one last poll). The step is what moves the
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

// Runs step() between polls of done() until done() holds (true), giving up
// (false, after one last poll) only once at least minSteps steps have run
// and the deadline has passed. For a step that drives the game while the
// awaited work runs on other threads (a frame while the loader, a job or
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
