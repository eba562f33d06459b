// A drawn frame against its expected image in tests/app/expected/: each
// channel within 12 steps, at most 2 % of the pixels beyond. With
// KV_UPDATE_SCREENSHOT=1 the frame becomes the expected image (the test is
// skipped); a frame that differs is written as ACTUAL for a look.
#pragma once
#include "app/screenshot.h"
#include "os/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kvtest {

inline void compareWithExpectedFrame(const Qd::GpuImage& image, const std::string& expectedPath,
                                     const std::string& actualPath)
{
    constexpr int kChannelTolerance = 12;
    std::string error;
    if (const char* update = std::getenv("KV_UPDATE_SCREENSHOT"); update && *update == '1') {
        ASSERT_TRUE(Qd::appWritePpm(expectedPath, image, error)) << error;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    Qd::GpuImage expected;
    ASSERT_TRUE(Qd::appReadPpm(expectedPath, expected, error)) << error;
    ASSERT_EQ(expected.width, image.width);
    ASSERT_EQ(expected.height, image.height);
    const auto channel = [](Qd::u32 a, Qd::u32 b, int shift) {
        return std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    };
    size_t differ = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Qd::u32 a = image.pixels[i], b = expected.pixels[i];
        differ += channel(a, b, 16) > kChannelTolerance || channel(a, b, 8) > kChannelTolerance ||
                  channel(a, b, 0) > kChannelTolerance;
    }
    const size_t allowed = image.pixels.size() / 50;
    EXPECT_LE(differ, allowed) << "pixels beyond the tolerance";
    if (differ > allowed)
        Qd::appWritePpm(actualPath, image, error);
}

} // namespace kvtest
