// Screenshots as binary PPM images (P6, 8 bits a channel).
#pragma once
#include "os/gpu/gpu_device.h"

#include <string>

namespace Qd {

// Images past this many pixels a side are refused.
constexpr u32 kMaxScreenshotSide = 8192;

bool appWritePpm(const std::string& path, const GpuImage& image, std::string& error);
// Reads a P6 image with a maximum value of 255 (A8R8G8B8 pixels, alpha 255).
bool appReadPpm(const std::string& path, GpuImage& image, std::string& error);

} // namespace Qd
