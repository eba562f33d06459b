// Mounts the test build's data (test_data.h) before every test of the
// suites that link this file (CMakeLists.txt names them): the engine's stop
// drops the mounts, so they are made again where they are gone.
#include "tests/fixtures/gui/test_data.h"

#include <gtest/gtest.h>

namespace {

class MountListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kvtest::mountTestData(); }
};

const bool g_mountListener = (::testing::UnitTest::GetInstance()->listeners().Append(new MountListener), true);

} // namespace
