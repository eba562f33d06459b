// One window of the whole run keeps the video subsystem, and with it the GL
// driver, loaded: without it every test's window loads and unloads the
// driver again, which costs most of a GL test's time. Each test still makes
// its own window, context and device.
#include "os/window/window.h"

#include <gtest/gtest.h>

namespace Qd {
namespace {

class VideoSession : public ::testing::Environment {
public:
    void SetUp() override
    {
        OsWindowDesc desc;
        desc.title = "gpu session";
        desc.titleLength = 11;
        desc.clientWidth = 8;
        desc.clientHeight = 8;
        desc.openGl = true;
        m_window = osCreateWindow(desc); // none where the machine has no video: the tests skip
    }
    void TearDown() override { m_window.reset(); }

private:
    std::unique_ptr<OsWindow> m_window;
};

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new VideoSession);

} // namespace
} // namespace Qd
