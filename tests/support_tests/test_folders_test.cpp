// A death test's child ends without unwinding, so the suites' main never
// removes what the child made: its scratch root must lie inside the parent's
// root, which the parent removes at its end.
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

TEST(TestFoldersDeathTest, AChildsScratchRootLiesInsideItsParentsRoot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = kvtest::testRootFolder();
    ASSERT_FALSE(root.empty());
    // Paths made by mkdtemp hold only letters, digits, '_' and '/': safe in a pattern.
    EXPECT_EXIT(
        {
            const char* scratch = std::getenv("TEST_TMPDIR");
            std::fprintf(stderr, "scratch=%s\n", scratch ? scratch : "(unset)");
            std::fflush(stderr);
            std::_Exit(std::filesystem::is_directory(scratch ? scratch : "") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "scratch=" + root + "/nested_[A-Za-z0-9]+/tmp/");
}

} // namespace
