// One window of the whole run keeps the video subsystem, and with it the GL
// driver, loaded: without it every test's window loads and unloads the
// driver again, which costs most of a GL test's time. Each test still makes
// its own window, context and device.
#include "os/window/window.h"
#include "tests/support/gl_window.h"

#include <gtest/gtest.h>

namespace Qd {
namespace {

class VideoSession : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_window = kvtest::openGlWindow("gpu session", 8, 8); // none where the machine has no video: the tests skip
    }
    void TearDown() override { m_window.reset(); }

private:
    std::unique_ptr<OsWindow> m_window;
};

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new VideoSession);

} // namespace
} // namespace Qd
