// Guards for what a test needs of the machine or the build. Where it is
// missing the test is skipped and says what is missing; under CI (CI=true),
// where scripts/deps.sh and the build give all of it, the test fails
// instead, so a run that could not test something is never green.
//
//   KV_NEEDS_GAME_DATA("data_steam/gui.qdp", "data_steam/tables/demo.qdp");
//   if (!haveData()) KV_NO_GAME_DATA();
//   if (!localeMade) KV_CANNOT_RUN() << "de_DE.UTF-8 is not installed";
//
// Each returns from the function it stands in (a test body, SetUp, or a
// void helper whose caller checks HasFatalFailure() || IsSkipped()).
// The OpenGL guard is in needs_gl.h.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>

namespace kvtest {

// CI=true (or 1, yes): the machine is the CI's, which has everything.
inline bool underCi()
{
    const char* ci = std::getenv("CI");
    if (!ci)
        return false;
    const std::string_view v(ci);
    return v == "true" || v == "TRUE" || v == "True" || v == "1" || v == "yes";
}

// Those of paths (relative to the working folder) that do not exist, joined by ", ".
inline std::string missingFiles(std::initializer_list<std::filesystem::path> paths)
{
    std::string missing;
    std::error_code e;
    for (const std::filesystem::path& p : paths)
        if (!std::filesystem::exists(p, e)) {
            if (!missing.empty())
                missing += ", ";
            missing += p.string();
        }
    return missing;
}

namespace needs_detail {

// A test part result of a type decided when the guard runs; the streamed
// text follows its own.
struct Report {
    ::testing::TestPartResult::Type type;
    std::string text;
    const char* file;
    int line;
    void operator=(const ::testing::Message& m) const
    {
        ::testing::internal::AssertHelper(type, file, line, text.c_str()) = m;
    }
};

inline Report cannotRun(const std::string& what, const char* file, int line)
{
    if (!underCi())
        return {::testing::TestPartResult::kSkip, what, file, line};
    return {::testing::TestPartResult::kFatalFailure,
            what.empty() ? "not run, and CI runs every test" : "not run, and CI runs every test: " + what, file, line};
}

} // namespace needs_detail

// Whether an executable of that name is in a folder of PATH.
inline bool onPath(std::string_view name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        std::error_code e;
        const auto f = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (std::filesystem::is_regular_file(f, e) && ::access(f.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Marks the running test's skip as one a later step of the same run makes
// good (the PostgreSQL cases, run by .ci/run on a server of its own): it is
// still listed at the end, but does not fail the process under CI.
void skipForLaterStep();

namespace needs_detail {
inline Report laterStep(const char* file, int line)
{
    skipForLaterStep();
    return {::testing::TestPartResult::kSkip, "", file, line};
}
} // namespace needs_detail

} // namespace kvtest

// A skip outside CI, a fatal failure under it; the streamed text says why.
#define KV_CANNOT_RUN_TEXT(what) \
    return ::kvtest::needs_detail::cannotRun(what, __FILE__, __LINE__) = ::testing::Message()
#define KV_CANNOT_RUN() KV_CANNOT_RUN_TEXT(std::string())

// A skip that a later step of the same run makes good (kvtest::skipForLaterStep).
#define KV_SKIP_FOR_LATER_STEP() return ::kvtest::needs_detail::laterStep(__FILE__, __LINE__) = ::testing::Message()

#define KV_NO_GAME_DATA() KV_CANNOT_RUN_TEXT(std::string("no game data (build the data targets)"))

// Skips (fails under CI) unless every path exists; names the missing ones.
#define KV_NEEDS_GAME_DATA(...)                                                                            \
    if (const std::string kv_missing_ = ::kvtest::missingFiles({__VA_ARGS__}); !kv_missing_.empty()) \
    KV_CANNOT_RUN_TEXT("no game data (build the data targets): missing " + kv_missing_)
