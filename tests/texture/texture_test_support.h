// Helpers of the texture suite: a memory output stream, small textures and
// a render device over the recording device.
#pragma once
#include "engine/core/display.h"
#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include <memory>
#include <vector>

namespace Qd {

// Supplies the texture tests with inputs and places to observe results. Writers run through a
// buffered stream into a byte vector, makePlane fills a whole mip chain with repeatable noise, and
// DeviceFixture joins a cache, a recording GPU system and a render device so that uploads can be
// read back from the device and its log.
class VectorOutputStream : public OutputStream {
public:
    void close() override {}
    s32 writeSome(const void* data, s32 n) override
    {
        write(data, n);
        return n;
    }
    void write(const void* data, s32 n) override
    {
        bytes.insert(bytes.end(), static_cast<const u8*>(data), static_cast<const u8*>(data) + n);
    }
    s64 position() override { return s64(bytes.size()); }
    std::vector<u8> bytes;
};

// Writes through a buffered stream and returns the bytes.
template <class Write>
std::vector<u8> writtenBytes(Write write)
{
    VectorOutputStream target;
    BufferedOutputStream out(&target, 4096);
    write(out);
    // The bytes are copied out before the buffered stream is destroyed, so what it still holds has
    // to be pushed through first.
    out.flush();
    return target.bytes;
}

inline std::unique_ptr<PlaneTexture> makePlane(s32 w, s32 h, s32 mips, s32 format, u32 seed = 1)
{
    auto t = std::make_unique<PlaneTexture>();
    t->allocate(w, h, mips, format);
    for (s32 i = 0; i < t->dataSize(); ++i) {
        // The unsigned product wraps by definition, so a seed gives the same bytes everywhere.
        // Bits 16 to 23 are used because the low bits of such a generator repeat quickly; seed 1
        // starts with 198.
        seed = seed * 1103515245u + 12345u;
        t->pixels[i] = u8(seed >> 16);
    }
    return t;
}

struct DeviceFixture {
    explicit DeviceFixture(u32 maxSide = 4096)
    {
        GpuRecordingConfig config;
        config.caps.maxTextureWidth = config.caps.maxTextureHeight = maxSide;
        system = std::make_unique<GpuRecordingSystem>(config);
        device = std::make_unique<RenderDevice>(*system, display, RenderDeviceSettings{}, &cache);
        // Drops the calls logged during setup.
        system->lastDevice()->clearLog();
    }
    GpuRecordingDevice& rec() { return *system->lastDevice(); }

    TextureCache cache;
    std::unique_ptr<GpuRecordingSystem> system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    // Declared last and so destroyed first, while the system, display and cache it was given still
    // exist.
    std::unique_ptr<RenderDevice> device;
};

} // namespace Qd
