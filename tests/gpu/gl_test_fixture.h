// A GL device on a small offscreen window; the test is skipped where the
// machine has no GL 3.3 core context.
#pragma once
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"
#include <gtest/gtest.h>

namespace Qd::GpuTest {

// Images drawn on Mesa must match the expected pictures within one step per
// channel; no pixel may differ by more.
constexpr int kGlTolerance = 1;

class GlFixture : public ::testing::Test {
protected:
    void makeDevice(u32 width, u32 height, bool decodeBlocks = false)
    {
        m_window = kvtest::openGlWindow("gpu tests", int(width), int(height));
        if (!m_window || !m_window->hasGlContext())
            KV_GL_FAILED() << osWindowLastError();
        m_system = gpuCreateGlSystem(decodeBlocks);
        GpuPresentParameters p;
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        p.window = m_window.get();
        if (m_system->createDevice(0, true, p, m_device) != GpuResult::Ok)
            KV_GL_FAILED();
    }
    void TearDown() override
    {
        m_device.reset();
        m_system.reset();
        m_window.reset();
    }

    std::unique_ptr<OsWindow> m_window;
    std::unique_ptr<GpuSystem> m_system;
    std::unique_ptr<GpuDevice> m_device;
};

} // namespace Qd::GpuTest
