// The recording device: everything in memory, every call logged.
#include "os/gpu/gpu_recording.h"
#include "os/gpu/gpu_shader_code.h"
#include "os/gpu/gpu_state.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qd {

namespace {

// Implements a GPU system and device in plain memory: calls that create, set or draw append a text
// line to a log, then check their arguments and keep the result in a state block. The system
// answers adapter queries from its configuration and hands out devices that share its caps and
// multisample tables. Clears, copies and pre-transformed triangle draws write real pixels into the
// current target, which can then be read back. Default-pool objects hold a counter in common with
// their device, and reset works only once that counter is back to zero. Device loss, failed
// creations and failed resets can be injected, so a caller's recovery paths can be run.
std::string line(const char* name, std::initializer_list<u64> args)
{
    std::string s = name;
    for (u64 a : args) {
        s += ' ';
        s += std::to_string(a);
    }
    return s;
}

// Counts default-pool objects so that reset can refuse while any is alive.
class LiveToken {
public:
    // The token shares ownership of the counter, so an object destroyed after its device still has
    // a valid integer to decrement. For other pools the pointer stays null and both constructor
    // and destructor do nothing.
    LiveToken(std::shared_ptr<int> counter, GpuPool pool) : m_counter(pool == GpuPool::Default ? counter : nullptr)
    {
        if (m_counter)
            ++*m_counter;
    }
    ~LiveToken()
    {
        if (m_counter)
            --*m_counter;
    }
    // A copy would decrement the counter a second time without having incremented it, and reset
    // would then pass with an object still alive.
    LiveToken(const LiveToken&) = delete;
    LiveToken& operator=(const LiveToken&) = delete;

private:
    std::shared_ptr<int> m_counter;
};

} // namespace

// Pixels are held as one 32-bit value each, row by row, whatever format the surface reports. Pixel
// (x, y) is at y * width + x, so (3, 2) on a surface 10 wide is entry 23.
class GpuRecordingDevice::MemorySurface : public GpuSurface {
public:
    MemorySurface(u32 w, u32 h, GpuFormat f) : m_w(w), m_h(h), m_format(f), pixels(size_t(w) * h, 0) {}
    u32 width() const override { return m_w; }
    u32 height() const override { return m_h; }
    GpuFormat format() const override { return m_format; }

private:
    u32 m_w, m_h;
    GpuFormat m_format;

public:
    // A8R8G8B8 values (depth surfaces keep depth as float bits).
    std::vector<u32> pixels;
    // 0 for a surface that is not multisampled. Even a multisampled one keeps a single value per
    // pixel; the count only decides whether stretchRect may write to it and readBack may read it.
    u32 samples = 0;
};

// Adds the shader constant files to the common state block. Each register takes four consecutive
// floats, so register r starts at float r * 4, and all start at zero.
struct GpuRecordingDevice::State : GpuStateBlock {
    std::vector<float> vertexRegisters = std::vector<float>(size_t(kGpuShaderMaxVertexRegisters) * 4, 0.0f);
    std::vector<float> pixelRegisters = std::vector<float>(size_t(kGpuShaderMaxPixelRegisters) * 4, 0.0f);
};

namespace {

// Each level has two separate stores: a surface with 32-bit pixels, used when the level is a
// target or a copy's end, and a byte array in the texture's own format, used by locks. Unlocking
// does not carry bytes over to the surface.
class MemoryTexture : public GpuTexture {
public:
    MemoryTexture(u32 w, u32 h, u32 levels, u32 faces, u32 usage, GpuFormat f, GpuPool pool, std::shared_ptr<int> live)
        : m_w(w), m_h(h), m_faces(faces), m_usage(usage), m_format(f), m_pool(pool), m_live(std::move(live), pool)
    {
        // Each level halves the one before and stops at 1, so a 16x4 texture has levels 16x4, 8x2,
        // 4x1, 2x1 and 1x1. There is one surface per level, not per face, while the byte arrays
        // below exist for each face as well.
        for (u32 i = 0; i < levels; ++i) {
            u32 lw = std::max(1u, w >> i);
            u32 lh = std::max(1u, h >> i);
            m_levels.push_back(std::make_unique<GpuRecordingDevice::MemorySurface>(lw, lh, f));
        }
        for (u32 face = 0; face < faces; ++face)
            for (u32 i = 0; i < levels; ++i)
                m_bytes.emplace_back(gpuLevelBytes(f, m_levels[i]->width(), m_levels[i]->height()), u8(0));
        m_locked.assign(size_t(levels) * faces, false);
    }
    GpuPool pool() const override { return m_pool; }
    u32 faces() const override { return m_faces; }
    u32 width() const override { return m_w; }
    u32 height() const override { return m_h; }
    u32 levels() const override { return u32(m_levels.size()); }
    GpuFormat format() const override { return m_format; }
    u32 usage() const override { return m_usage; }
    GpuResult lockRect(u32 level, GpuLockedRect& out, u32 flags) override { return lockFace(0, level, out, flags); }
    GpuResult unlockRect(u32 level) override { return unlockFace(0, level); }
    GpuResult lockFace(u32 face, u32 level, GpuLockedRect& out, u32) override
    {
        // Cleared before the checks, so a refused lock leaves no stale pointer or pitch with the
        // caller.
        out = {};
        // Render targets in the default pool cannot be locked.
        if (face >= m_faces || level >= m_levels.size() || m_locked[at(face, level)] ||
            (m_usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil)))
            return GpuResult::InvalidCall;
        // A level of a face can be locked once at a time, and a second lock is refused until the
        // unlock. Other levels and faces are tracked separately and stay lockable.
        m_locked[at(face, level)] = true;
        out.pitch = s32(gpuLevelPitch(m_format, m_levels[level]->width()));
        out.bits = m_bytes[at(face, level)].data();
        return GpuResult::Ok;
    }
    GpuResult unlockFace(u32 face, u32 level) override
    {
        // An unlock must match an earlier lock of the same face and level; a second one in a row
        // is an invalid call.
        if (face >= m_faces || level >= m_levels.size() || !m_locked[at(face, level)])
            return GpuResult::InvalidCall;
        m_locked[at(face, level)] = false;
        return GpuResult::Ok;
    }
    GpuSurface* surfaceLevel(u32 level) override { return level < m_levels.size() ? m_levels[level].get() : nullptr; }

private:
    // Index into the face-major arrays. With 3 levels, face 2 level 1 is 2 * 3 + 1 = 7. Callers
    // check face and level first, as nothing is checked here.
    size_t at(u32 face, u32 level) const { return size_t(face) * m_levels.size() + level; }
    u32 m_w, m_h, m_faces, m_usage;
    GpuFormat m_format;
    GpuPool m_pool;
    LiveToken m_live;
    std::vector<std::unique_ptr<GpuRecordingDevice::MemorySurface>> m_levels;
    std::vector<std::vector<u8>> m_bytes; // face-major: every level of face 0, then face 1, ...
    std::vector<bool> m_locked;
};

// Vertex and index buffers share this code. The bytes are allocated once at full size and never
// resized, so a pointer given out by lock stays valid for the life of the buffer.
template <class Base>
class MemoryBuffer : public Base {
public:
    MemoryBuffer(u32 bytes, GpuPool pool, std::shared_ptr<int> live)
        : data(bytes, u8(0)), m_pool(pool), m_live(std::move(live), pool)
    {
    }
    GpuPool pool() const override { return m_pool; }
    u32 size() const override { return u32(data.size()); }
    GpuResult lock(u32 offset, u32 size, void*& out, u32) override
    {
        out = nullptr;
        // The size is compared with what remains after the offset, because offset + size could
        // wrap. In a 100-byte buffer, offset 90 with size 20 fails as 20 > 10. A size of 0 passes
        // for any offset up to the end, and the whole buffer counts as locked whatever range was
        // asked for.
        if (m_locked || offset > data.size() || (size != 0 && size > data.size() - offset))
            return GpuResult::InvalidCall;
        m_locked = true;
        out = data.data() + offset;
        return GpuResult::Ok;
    }
    GpuResult unlock() override
    {
        if (!m_locked)
            return GpuResult::InvalidCall;
        m_locked = false;
        return GpuResult::Ok;
    }
    std::vector<u8> data;

private:
    GpuPool m_pool;
    LiveToken m_live;
    bool m_locked = false;
};

using MemoryVertexBuffer = MemoryBuffer<GpuVertexBuffer>;

class MemoryIndexBuffer : public MemoryBuffer<GpuIndexBuffer> {
public:
    MemoryIndexBuffer(u32 bytes, GpuFormat f, GpuPool pool, std::shared_ptr<int> live)
        : MemoryBuffer(bytes, pool, std::move(live)), m_format(f)
    {
    }
    GpuFormat indexFormat() const override { return m_format; }

private:
    GpuFormat m_format;
};

class MemoryDeclaration : public GpuVertexDeclaration {
public:
    explicit MemoryDeclaration(std::vector<GpuVertexElement> e) : m_elements(std::move(e)) {}
    const std::vector<GpuVertexElement>& elements() const override { return m_elements; }

private:
    std::vector<GpuVertexElement> m_elements;
};

// Keeps its own copy of the code, so the caller may free its bytes after creation. Nothing is
// parsed or compiled, so any non-empty code makes a shader.
template <class Base>
class MemoryShader : public Base {
public:
    MemoryShader(const u8* code, size_t length) : m_code(code, code + length) {}
    const std::vector<u8>& code() const override { return m_code; }

private:
    std::vector<u8> m_code;
};

} // namespace

// ---- system ----

GpuResult GpuRecordingSystem::adapterIdentifier(u32 adapter, GpuAdapterIdentifier& out)
{
    // There is one adapter, number 0. The configuration can also make this query fail, for callers
    // that must cope without an identifier.
    if (adapter != 0 || m_config.failIdentifier)
        return GpuResult::InvalidCall;
    out = m_config.identifier;
    return GpuResult::Ok;
}

GpuResult GpuRecordingSystem::desktopMode(u32 adapter, GpuDisplayMode& out)
{
    if (adapter != 0)
        return GpuResult::InvalidCall;
    out = m_config.desktop;
    return GpuResult::Ok;
}

// Only two formats have a mode list; null for the others makes the count 0 and the enumeration an
// invalid call. The pointer leads into the configuration and is not a copy.
const std::vector<GpuDisplayMode>* GpuRecordingSystem::modes(GpuFormat f) const
{
    if (f == GpuFormat::X8R8G8B8)
        return &m_config.modesX8;
    if (f == GpuFormat::A8R8G8B8)
        return &m_config.modesA8;
    return nullptr;
}

u32 GpuRecordingSystem::adapterModeCount(u32 adapter, GpuFormat format)
{
    const auto* m = modes(format);
    return adapter == 0 && m ? u32(m->size()) : 0;
}

GpuResult GpuRecordingSystem::enumAdapterMode(u32 adapter, GpuFormat format, u32 index, GpuDisplayMode& out)
{
    // The index is checked against the same list adapterModeCount measures, so a loop from 0 to
    // that count succeeds for each index.
    const auto* m = modes(format);
    if (adapter != 0 || !m || index >= m->size())
        return GpuResult::InvalidCall;
    out = (*m)[index];
    return GpuResult::Ok;
}

// The tables are indexed directly by sample count, so they need entries 0 to 16. An entry of 0
// means the count is not offered: quality is then 0 and the result NotAvailable, as distinct from
// InvalidCall for a bad argument.
GpuResult GpuRecordingSystem::checkMultiSample(u32 adapter, GpuFormat format, bool, u32 samples, u32& quality)
{
    quality = 0;
    if (adapter != 0 || samples > 16)
        return GpuResult::InvalidCall;
    bool depth = format == GpuFormat::D24S8 || format == GpuFormat::D24X8 || format == GpuFormat::D16;
    quality = depth ? m_config.depthQuality[samples] : m_config.colourQuality[samples];
    return quality ? GpuResult::Ok : GpuResult::NotAvailable;
}

GpuResult GpuRecordingSystem::createDevice(u32 adapter, bool hardware, const GpuPresentParameters& params,
                                           std::unique_ptr<GpuDevice>& out)
{
    out.reset();
    // Hardware and software creation fail independently, so a caller's fallback from one to the
    // other can be exercised by failing only the first.
    if (adapter != 0 || (hardware ? m_config.failHardwareDevice : m_config.failSoftwareDevice))
        return GpuResult::NotAvailable;
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0)
        return GpuResult::InvalidCall;
    // The caps are copied before the vertex processing flag is set, so the configuration stays as
    // it was for the next device.
    GpuCaps caps = m_config.caps;
    caps.hardwareVertexProcessing = hardware;
    auto device = std::make_unique<GpuRecordingDevice>(caps, params);
    // The device gets the same tables checkMultiSample reads, so createSurface accepts just the
    // quality levels that query reports.
    device->setQualityLevels(m_config.colourQuality, m_config.depthQuality);
    // The caller owns the device; this pointer is only borrowed and must not be followed after the
    // caller destroys it.
    m_last = device.get();
    out = std::move(device);
    return GpuResult::Ok;
}

// ---- device ----

GpuRecordingDevice::GpuRecordingDevice(const GpuCaps& caps, const GpuPresentParameters& params)
    : m_caps(caps), m_params(params), m_state(std::make_unique<State>())
{
    // The state block has to exist by now, because makeBackBuffer writes the defaults into it.
    makeBackBuffer();
}

// Defaulted here and not in the class because the surface and state types the device owns are
// complete only in this file.
GpuRecordingDevice::~GpuRecordingDevice() = default;

// Used by both the constructor and reset. It replaces the surfaces, points the target at the new
// back buffer, since the old one has just been destroyed, and puts the state back to defaults for
// the new size.
void GpuRecordingDevice::makeBackBuffer()
{
    m_backBuffer = std::make_unique<MemorySurface>(m_params.backBufferWidth, m_params.backBufferHeight,
                                                   m_params.backBufferFormat);
    m_depth.reset();
    if (m_params.enableAutoDepthStencil)
        m_depth = std::make_unique<MemorySurface>(m_params.backBufferWidth, m_params.backBufferHeight,
                                                  m_params.autoDepthStencilFormat);
    m_target = m_backBuffer.get();
    m_state->setDefaults(m_params.backBufferWidth, m_params.backBufferHeight, m_params.enableAutoDepthStencil);
}

void GpuRecordingDevice::record(std::string l) { m_log.push_back(std::move(l)); }

// Matches by prefix, so "setTexture" also counts setTextureStageState lines and "drawPrimitive"
// also counts drawPrimitiveUp. For calls logged with arguments, a trailing space as in "setTexture
// " limits the count to that one call.
size_t GpuRecordingDevice::count(const std::string& prefix) const
{
    return size_t(std::count_if(m_log.begin(), m_log.end(),
                                [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
}

// Uses up one injected failure. Creation methods call it after logging but mostly before checking
// arguments, so a bad call can consume a failure and report OutOfMemory in place of InvalidCall.
bool GpuRecordingDevice::consumeCreateFault()
{
    if (m_failCreates <= 0)
        return false;
    --m_failCreates;
    return true;
}

void GpuRecordingDevice::injectLoss(bool resettable)
{
    m_lost = true;
    m_resettable = resettable;
}

// Tells a caller which step comes next: DeviceLost means wait, DeviceNotReset means reset may now
// be tried.
GpuResult GpuRecordingDevice::testCooperativeLevel()
{
    record("testCooperativeLevel");
    if (!m_lost)
        return GpuResult::Ok;
    return m_resettable ? GpuResult::DeviceNotReset : GpuResult::DeviceLost;
}

// The checks run in a fixed order: a loss that cannot be reset yet, then live default-pool objects
// or a zero size, then injected failures. An injected failure is therefore used up only by a call
// that would otherwise have succeeded. Until the last step, parameters and surfaces are left
// alone.
GpuResult GpuRecordingDevice::reset(const GpuPresentParameters& params)
{
    record(line("reset", {params.backBufferWidth, params.backBufferHeight, params.windowed ? 1u : 0u}));
    if (m_lost && !m_resettable)
        return GpuResult::DeviceLost;
    if (*m_liveDefault > 0 || params.backBufferWidth == 0 || params.backBufferHeight == 0)
        return GpuResult::InvalidCall;
    if (m_failResets > 0) {
        --m_failResets;
        // A failed reset leaves the device lost until a reset succeeds.
        m_lost = true;
        m_resettable = true;
        return GpuResult::Fail;
    }
    m_params = params;
    m_lost = false;
    // A reset in the middle of a scene ends it, so the next beginScene is accepted without an
    // endScene.
    m_inScene = false;
    makeBackBuffer();
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::present()
{
    record("present");
    return m_lost ? GpuResult::DeviceLost : GpuResult::Ok;
}

GpuResult GpuRecordingDevice::beginScene()
{
    record("beginScene");
    // Scenes do not nest: a second begin, or an end without a begin, is refused and leaves the
    // flag as it was. Draws do not look at this flag.
    if (m_inScene)
        return GpuResult::InvalidCall;
    m_inScene = true;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::endScene()
{
    record("endScene");
    if (!m_inScene)
        return GpuResult::InvalidCall;
    m_inScene = false;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::clear(u32 flags, u32 argb, float z, u32 stencil)
{
    record(line("clear", {flags, argb}));
    // A lost device accepts the call and reports Ok but changes no pixels; the caller learns of
    // the loss from present or testCooperativeLevel.
    if (m_lost)
        return GpuResult::Ok;
    auto* target = static_cast<MemorySurface*>(m_target);
    if ((flags & kGpuClearTarget) && target) {
        const GpuViewport& v = m_state->viewport;
        // The colour clear covers the viewport only, cut to the target's size because a viewport
        // set for a larger target stays in force after setRenderTarget. With a viewport at x 600,
        // 100 wide, on a target 640 wide, columns 600 to 639 are written.
        for (u32 y = v.y; y < std::min(v.y + v.height, target->height()); ++y)
            for (u32 x = v.x; x < std::min(v.x + v.width, target->width()); ++x)
                target->pixels[size_t(y) * target->width() + x] = argb;
    }
    if ((flags & kGpuClearZBuffer) && m_depth) {
        // Depth is stored as the bits of the float, so 1.0 is kept as 0x3F800000. Unlike the
        // colour clear, this fills the whole surface and ignores the viewport.
        u32 bits;
        std::memcpy(&bits, &z, sizeof bits);
        std::fill(m_depth->pixels.begin(), m_depth->pixels.end(), bits);
    }
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format,
                                            GpuPool pool, std::unique_ptr<GpuTexture>& out)
{
    out.reset();
    record(line("createTexture", {width, height, levels, usage, u32(format), u32(pool)}));
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    // A format with no byte size for a 1x1 level cannot be stored and is refused. The index
    // formats are named separately because they are meant for index buffers, whatever size they
    // report.
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight ||
        gpuLevelBytes(format, 1, 1) == 0 || format == GpuFormat::Index16 || format == GpuFormat::Index32)
        return GpuResult::InvalidCall;
    const bool rt = usage & kGpuUsageRenderTarget, ds = usage & kGpuUsageDepthStencil;
    // A target texture must be in the default pool, cannot be both colour and depth target, and
    // must have a depth format exactly when it is a depth target. The next check refuses depth
    // formats for ordinary textures.
    if ((rt || ds) && (pool != GpuPool::Default || (rt && ds) || (ds != gpuIsDepthFormat(format))))
        return GpuResult::InvalidCall;
    if (!ds && gpuIsDepthFormat(format))
        return GpuResult::InvalidCall;
    // Zero levels asks for the full chain down to 1x1, counted from the longer side. For 256x64, m
    // is halved 8 times before it reaches 1, giving 9 levels.
    if (levels == 0) {
        levels = 1;
        for (u32 m = std::max(width, height); m > 1; m >>= 1)
            ++levels;
    }
    out = std::make_unique<MemoryTexture>(width, height, levels, 1, usage, format, pool, m_liveDefault);
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createCubeTexture(u32 edge, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                                std::unique_ptr<GpuTexture>& out)
{
    out.reset();
    record(line("createCubeTexture", {edge, levels, usage, u32(format), u32(pool)}));
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    // Cube textures are managed and never targets, so they are not counted against reset. The edge
    // serves as both width and height and must fit both limits.
    if (edge == 0 || edge > m_caps.maxTextureWidth || edge > m_caps.maxTextureHeight || pool != GpuPool::Managed ||
        (usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil)) || gpuLevelBytes(format, 1, 1) == 0 ||
        format == GpuFormat::Index16 || format == GpuFormat::Index32 || gpuIsDepthFormat(format))
        return GpuResult::InvalidCall;
    if (levels == 0) {
        levels = 1;
        for (u32 m = edge; m > 1; m >>= 1)
            ++levels;
    }
    out = std::make_unique<MemoryTexture>(edge, edge, levels, kGpuCubeFaces, usage, format, pool, m_liveDefault);
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createVertexBuffer(u32 bytes, u32 usage, u32 fvf, GpuPool pool,
                                                 std::unique_ptr<GpuVertexBuffer>& out)
{
    out.reset();
    record(line("createVertexBuffer", {bytes, usage, fvf, u32(pool)}));
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    if (bytes == 0)
        return GpuResult::InvalidCall;
    out = std::make_unique<MemoryVertexBuffer>(bytes, pool, m_liveDefault);
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createIndexBuffer(u32 bytes, u32 usage, GpuFormat format, GpuPool pool,
                                                std::unique_ptr<GpuIndexBuffer>& out)
{
    out.reset();
    record(line("createIndexBuffer", {bytes, usage, u32(format), u32(pool)}));
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    if (bytes == 0 || (format != GpuFormat::Index16 && format != GpuFormat::Index32))
        return GpuResult::InvalidCall;
    out = std::make_unique<MemoryIndexBuffer>(bytes, format, pool, m_liveDefault);
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createVertexDeclaration(const GpuVertexElement* elements,
                                                      std::unique_ptr<GpuVertexDeclaration>& out)
{
    out.reset();
    record("createVertexDeclaration");
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    if (!elements)
        return GpuResult::InvalidCall;
    std::vector<GpuVertexElement> list;
    // The list ends at the element whose stream is 0xFF, which is not stored. At most 64 elements
    // are taken: a 65th that is not the end marker is refused, so a list without its end marker is
    // not read any further. A list holding only the marker gives an empty declaration.
    for (const GpuVertexElement* e = elements; e->stream != 0xFF; ++e) {
        if (e->stream >= kGpuStreams || list.size() >= 64)
            return GpuResult::InvalidCall;
        list.push_back(*e);
    }
    out = std::make_unique<MemoryDeclaration>(std::move(list));
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createVertexShader(const u8* code, size_t length, std::unique_ptr<GpuVertexShader>& out)
{
    out.reset();
    record(line("createVertexShader", {length}));
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    if (!code || length == 0)
        return GpuResult::InvalidCall;
    out = std::make_unique<MemoryShader<GpuVertexShader>>(code, length);
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createPixelShader(const u8* code, size_t length, std::unique_ptr<GpuPixelShader>& out)
{
    out.reset();
    record(line("createPixelShader", {length}));
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    if (!code || length == 0)
        return GpuResult::InvalidCall;
    out = std::make_unique<MemoryShader<GpuPixelShader>>(code, length);
    return GpuResult::Ok;
}

GpuSurface* GpuRecordingDevice::backBufferSurface(u32 index) { return index == 0 ? m_backBuffer.get() : nullptr; }

GpuSurface* GpuRecordingDevice::depthStencilSurface() { return m_depth.get(); }

// Only target 0 is drawn to and cleared, so it can never be null; other indices are checked and
// logged without being stored. The surface stays the caller's, and another one must be set before
// it is destroyed, as later clears and draws write through this pointer.
GpuResult GpuRecordingDevice::setRenderTarget(u32 index, GpuSurface* surface)
{
    record(line("setRenderTarget", {index}));
    if (index >= kGpuRenderTargets || (index == 0 && !surface))
        return GpuResult::InvalidCall;
    if (index == 0)
        m_target = surface;
    return GpuResult::Ok;
}

// The depth surface in use stays the one made with the back buffer, so that is still the one clear
// fills and depthStencilSurface returns.
GpuResult GpuRecordingDevice::setDepthStencilSurface(GpuSurface*)
{
    record("setDepthStencilSurface");
    return GpuResult::Ok;
}

namespace {
// An explicit surface: counted as a default-pool object while it lives.
class OwnedSurface : public GpuRecordingDevice::MemorySurface {
public:
    OwnedSurface(u32 w, u32 h, GpuFormat f, std::shared_ptr<int> live)
        : MemorySurface(w, h, f), m_live(std::move(live), GpuPool::Default)
    {
    }

private:
    LiveToken m_live;
};
} // namespace

// Shared by the two explicit surface calls, which first empty the output, log and check the
// format. A bad format there is refused before an injected failure is used up.
GpuResult GpuRecordingDevice::createSurface(u32 width, u32 height, GpuFormat format, u32 samples, u32 quality,
                                            std::unique_ptr<GpuSurface>& out)
{
    if (consumeCreateFault())
        return GpuResult::OutOfMemory;
    // A sample count of 0 means no multisampling, and 2 to 16 are real counts; 1 is not accepted
    // as another way to say none.
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight ||
        samples == 1 || samples > 16)
        return GpuResult::InvalidCall;
    // A multisampled surface needs a quality level the adapter offers.
    if (samples >= 2 && quality >= (gpuIsDepthFormat(format) ? m_depthQuality : m_colourQuality)[samples])
        return GpuResult::InvalidCall;
    auto s = std::make_unique<OwnedSurface>(width, height, format, m_liveDefault);
    s->samples = samples;
    out = std::move(s);
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::createRenderTargetSurface(u32 width, u32 height, GpuFormat format, u32 samples,
                                                        u32 quality, bool lockable, std::unique_ptr<GpuSurface>& out)
{
    out.reset();
    record(line("createRenderTargetSurface", {width, height, u32(format), samples, quality, lockable ? 1u : 0u}));
    if (format != GpuFormat::A8R8G8B8 && format != GpuFormat::X8R8G8B8)
        return GpuResult::InvalidCall;
    return createSurface(width, height, format, samples, quality, out);
}

GpuResult GpuRecordingDevice::createDepthStencilSurface(u32 width, u32 height, GpuFormat format, u32 samples,
                                                        u32 quality, bool discard, std::unique_ptr<GpuSurface>& out)
{
    out.reset();
    record(line("createDepthStencilSurface", {width, height, u32(format), samples, quality, discard ? 1u : 0u}));
    if (!gpuIsDepthFormat(format))
        return GpuResult::InvalidCall;
    return createSurface(width, height, format, samples, quality, out);
}

// The filter flag is only logged, as the copy always takes the nearest texel. The source may be
// multisampled and the destination may not, so this is how a multisampled target becomes readable
// by readBack. Colour and depth surfaces cannot be mixed, since their pixels hold different kinds
// of value.
GpuResult GpuRecordingDevice::stretchRect(GpuSurface* source, GpuSurface* dest, bool linear)
{
    record(line("stretchRect", {linear ? 1u : 0u}));
    auto* s = static_cast<MemorySurface*>(source);
    auto* d = static_cast<MemorySurface*>(dest);
    if (!s || !d || s == d || gpuIsDepthFormat(s->format()) != gpuIsDepthFormat(d->format()) || d->samples > 1)
        return GpuResult::InvalidCall;
    // Whole surfaces, nearest texel.
    for (u32 y = 0; y < d->height(); ++y)
        for (u32 x = 0; x < d->width(); ++x)
            d->pixels[size_t(y) * d->width() + x] =
                s->pixels[size_t(u64(y) * s->height() / d->height()) * s->width() + size_t(u64(x) * s->width() / d->width())];
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::readBack(GpuSurface* surface, GpuImage& out)
{
    out = {};
    // A null surface stands for the back buffer. Only single-sampled colour formats of 4 bytes are
    // readable, and the image gets its own copy of the pixels, so later draws do not change it.
    auto* s = static_cast<MemorySurface*>(surface ? surface : m_backBuffer.get());
    if (!s || gpuFormatBytes(s->format()) != 4 || gpuIsDepthFormat(s->format()) || s->samples > 1)
        return GpuResult::InvalidCall;
    out.width = s->width();
    out.height = s->height();
    out.pixels = s->pixels;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setRenderState(u32 state, u32 value)
{
    record(line("setRenderState", {state, value}));
    if (state >= GpuRs::Count)
        return GpuResult::InvalidCall;
    m_state->render[state] = value;
    return GpuResult::Ok;
}

u32 GpuRecordingDevice::renderState(u32 state) const { return state < GpuRs::Count ? m_state->render[state] : 0; }

GpuResult GpuRecordingDevice::setSamplerState(u32 sampler, u32 type, u32 value)
{
    record(line("setSamplerState", {sampler, type, value}));
    if (sampler >= kGpuSamplers || type == 0 || type >= GpuSamp::Count)
        return GpuResult::InvalidCall;
    m_state->sampler[sampler][type] = value;
    return GpuResult::Ok;
}

u32 GpuRecordingDevice::samplerState(u32 sampler, u32 type) const
{
    return sampler < kGpuSamplers && type < GpuSamp::Count ? m_state->sampler[sampler][type] : 0;
}

GpuResult GpuRecordingDevice::setTextureStageState(u32 stage, u32 type, u32 value)
{
    record(line("setTextureStageState", {stage, type, value}));
    if (stage >= kGpuTextureStages || type == 0 || type >= GpuTss::Count)
        return GpuResult::InvalidCall;
    // A value the shared check refuses leaves the stage as it was, and the caller gets that
    // check's own result.
    const GpuResult built = gpuCheckTextureStageState(type, value);
    if (built != GpuResult::Ok)
        return built;
    m_state->stage[stage][type] = value;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setTexture(u32 stage, GpuTexture* texture)
{
    record(line("setTexture", {stage, texture ? 1u : 0u}));
    if (stage >= kGpuSamplers)
        return GpuResult::InvalidCall;
    // The state keeps the pointer without taking ownership, so the caller still has to keep the
    // texture alive while it is bound.
    m_state->textures[stage] = texture;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setViewport(const GpuViewport& v)
{
    record(line("setViewport", {v.x, v.y, v.width, v.height}));
    // The sums are made in 64 bits so that a huge width cannot wrap around and pass. On a target
    // 640 wide, x 600 with width 41 reaches 641 and is refused, and the former viewport stays.
    if (!m_target || v.width == 0 || v.height == 0 || u64(v.x) + v.width > m_target->width() ||
        u64(v.y) + v.height > m_target->height())
        return GpuResult::InvalidCall;
    m_state->viewport = v;
    return GpuResult::Ok;
}

GpuViewport GpuRecordingDevice::viewport() const { return m_state->viewport; }

GpuResult GpuRecordingDevice::setScissorRect(const GpuRect& r)
{
    // The signed edges are logged as unsigned numbers, so a left edge of -1 appears as 4294967295.
    // The rectangle is stored without checks and does not limit the triangle fill.
    record(line("setScissorRect", {u32(r.left), u32(r.top), u32(r.right), u32(r.bottom)}));
    m_state->scissor = r;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setTransform(GpuTransform which, const GpuMatrix& m)
{
    record(line("setTransform", {u32(which)}));
    switch (which) {
    case GpuTransform::World: m_state->world = m; break;
    case GpuTransform::View: m_state->view = m; break;
    case GpuTransform::Projection: m_state->projection = m; break;
    default:
        // Texture matrices are numbered upwards from Texture0. The subtraction is unsigned, so a
        // value below Texture0 wraps to a huge number and fails the same test as one too high.
        if (u32(which) - u32(GpuTransform::Texture0) >= kGpuTextureStages)
            return GpuResult::InvalidCall;
        m_state->texture[u32(which) - u32(GpuTransform::Texture0)] = m;
    }
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setLight(u32 index, const GpuLight& light)
{
    record(line("setLight", {index}));
    if (index >= kGpuLights)
        return GpuResult::InvalidCall;
    m_state->lights[index] = light;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::lightEnable(u32 index, bool enable)
{
    record(line("lightEnable", {index, enable ? 1u : 0u}));
    if (index >= kGpuLights)
        return GpuResult::InvalidCall;
    m_state->lightOn[index] = enable;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setMaterial(const GpuMaterial& material)
{
    record("setMaterial");
    m_state->material = material;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setFvf(u32 fvf)
{
    record(line("setFvf", {fvf}));
    // A nonzero vertex format must have a stride that can be worked out. A valid one replaces the
    // declaration, just as setting a declaration clears the format, so at most one of the two
    // describes the vertices.
    if (fvf != 0 && gpuFvfStride(fvf) == 0)
        return GpuResult::InvalidCall;
    m_state->fvf = fvf;
    m_state->declaration = nullptr;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setVertexShader(GpuVertexShader* shader)
{
    record(line("setVertexShader", {shader ? 1u : 0u}));
    m_state->vertexShader = shader;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setPixelShader(GpuPixelShader* shader)
{
    record(line("setPixelShader", {shader ? 1u : 0u}));
    m_state->pixelShader = shader;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setVertexShaderConstants(u32 start, const float* data, u32 registers)
{
    record(line("setVertexShaderConstants", {start, registers}));
    // Two limits apply: the register count the caps report, which a configuration may set low, and
    // the size of the array itself, which keeps the copy inside it. Start 10 with 2 registers
    // writes floats 40 to 47.
    if (!data || u64(start) + registers > m_caps.maxVertexShaderConst ||
        u64(start) + registers > kGpuShaderMaxVertexRegisters)
        return GpuResult::InvalidCall;
    std::memcpy(m_state->vertexRegisters.data() + size_t(start) * 4, data, size_t(registers) * 4 * sizeof(float));
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setPixelShaderConstants(u32 start, const float* data, u32 registers)
{
    record(line("setPixelShaderConstants", {start, registers}));
    if (!data || u64(start) + registers > kGpuShaderMaxPixelRegisters)
        return GpuResult::InvalidCall;
    std::memcpy(m_state->pixelRegisters.data() + size_t(start) * 4, data, size_t(registers) * 4 * sizeof(float));
    return GpuResult::Ok;
}

u32 GpuRecordingDevice::textureStageState(u32 stage, u32 type) const
{
    return stage < kGpuTextureStages && type < GpuTss::Count ? m_state->stage[stage][type] : 0;
}
const GpuMaterial& GpuRecordingDevice::material() const { return m_state->material; }
// An index out of range wraps round to one of the existing lights, because a reference must always
// refer to something; lightEnabled returns false for such an index instead.
const GpuLight& GpuRecordingDevice::light(u32 index) const { return m_state->lights[index % kGpuLights]; }
bool GpuRecordingDevice::lightEnabled(u32 index) const { return index < kGpuLights && m_state->lightOn[index]; }

const float* GpuRecordingDevice::shaderConstant(bool vertex, u32 reg) const
{
    const std::vector<float>& file = vertex ? m_state->vertexRegisters : m_state->pixelRegisters;
    // Null for a register past the end of the file. Otherwise the pointer leads to the four live
    // floats, so a later constant upload shows through it.
    return size_t(reg) * 4 < file.size() ? file.data() + size_t(reg) * 4 : nullptr;
}

GpuResult GpuRecordingDevice::setVertexDeclaration(GpuVertexDeclaration* declaration)
{
    record(line("setVertexDeclaration", {declaration ? 1u : 0u}));
    m_state->declaration = declaration;
    // A null declaration leaves the vertex format alone. A real one sets it to 0, after which
    // draws are logged but fill no pixels, since fillTriangles needs the format's rhw flag.
    if (declaration)
        m_state->fvf = 0;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 offset, u32 stride)
{
    record(line("setStreamSource", {stream, buffer ? 1u : 0u, offset, stride}));
    if (stream >= kGpuStreams)
        return GpuResult::InvalidCall;
    m_state->streams[stream] = {buffer, offset, stride};
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::setIndices(GpuIndexBuffer* buffer)
{
    record(line("setIndices", {buffer ? 1u : 0u}));
    m_state->indices = buffer;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitives)
{
    record(line("drawPrimitive", {u32(type), startVertex, primitives}));
    const auto& s = m_state->streams[0];
    if (!s.buffer || s.stride == 0)
        return GpuResult::InvalidCall;
    auto* vb = static_cast<MemoryVertexBuffer*>(s.buffer);
    u64 end = s.offset + u64(startVertex + gpuVertexCount(type, primitives)) * s.stride;
    if (end > vb->data.size())
        return GpuResult::InvalidCall;
    // The pointer is already moved to the first vertex of the draw, so fillTriangles counts its
    // vertices from 0.
    fillTriangles(type, primitives, vb->data.data() + s.offset + u64(startVertex) * s.stride, s.stride);
    return GpuResult::Ok;
}

// Draws no pixels: it needs indices and a buffer on stream 0, works out the index size from the
// buffer's format, and otherwise only logs. A negative base vertex is logged as its unsigned
// equivalent.
GpuResult GpuRecordingDevice::drawIndexedPrimitive(GpuPrimitive type, s32 baseVertex, u32 minIndex, u32 vertices,
                                                   u32 startIndex, u32 primitives)
{
    record(line("drawIndexedPrimitive", {u32(type), u32(baseVertex), minIndex, vertices, startIndex, primitives}));
    if (!m_state->indices || !m_state->streams[0].buffer)
        return GpuResult::InvalidCall;
    u32 indexBytes = m_state->indices->indexFormat() == GpuFormat::Index32 ? 4 : 2;
    if (u64(startIndex + gpuVertexCount(type, primitives)) * indexBytes > m_state->indices->size())
        return GpuResult::InvalidCall;
    return GpuResult::Ok;
}

GpuResult GpuRecordingDevice::drawPrimitiveUp(GpuPrimitive type, u32 primitives, const void* vertices, u32 stride)
{
    record(line("drawPrimitiveUp", {u32(type), primitives, stride}));
    // The vertices come straight from the caller with no length, so the pointer must cover all the
    // vertices the primitive count implies.
    if (!vertices || stride == 0 || primitives == 0)
        return GpuResult::InvalidCall;
    fillTriangles(type, primitives, static_cast<const u8*>(vertices), stride);
    return GpuResult::Ok;
}

// Fills pre-transformed triangles (position with rhw, optional diffuse colour)
// flat in the first vertex's colour, with pixel centres on whole coordinates,
// the top-left fill rule and the cull mode; no depth test, no blending. Other
// vertex formats are logged only.
void GpuRecordingDevice::fillTriangles(GpuPrimitive type, u32 primitives, const u8* v, u32 stride)
{
    const u32 fvf = m_state->fvf;
    auto* target = static_cast<MemorySurface*>(m_target);
    // A stride shorter than the format's own would make vertices overlap and the last one run past
    // its data, so such draws are skipped, as are those on a lost device.
    if (m_lost || !target || !(fvf & kGpuFvfXyzRhw) || stride < gpuFvfStride(fvf))
        return;
    if (type != GpuPrimitive::TriangleList && type != GpuPrimitive::TriangleStrip)
        return;
    struct P {
        float x, y;
        u32 colour;
    };
    auto vertex = [&](u32 i) {
        P p;
        // The fields are copied out bytewise because nothing promises that the vertex data is
        // aligned. The colour is at byte 16, after the four floats x, y, z and rhw; without one
        // the triangle is opaque white.
        std::memcpy(&p.x, v + size_t(i) * stride, 4);
        std::memcpy(&p.y, v + size_t(i) * stride + 4, 4);
        p.colour = 0xFFFFFFFFu;
        if (fvf & kGpuFvfDiffuse)
            std::memcpy(&p.colour, v + size_t(i) * stride + 16, 4);
        return p;
    };
    const u32 cull = m_state->render[GpuRs::CullMode];
    const GpuViewport& vp = m_state->viewport;
    for (u32 t = 0; t < primitives; ++t) {
        P a, b, c;
        if (type == GpuPrimitive::TriangleList) {
            a = vertex(3 * t), b = vertex(3 * t + 1), c = vertex(3 * t + 2);
        } else {
            // Odd strip triangles swap two vertices to keep the winding.
            a = vertex(t);
            // Triangle 0 uses vertices 0, 1, 2 and triangle 1 uses 1, 3, 2. Vertex t stays first
            // in both cases, so it still supplies the flat colour.
            b = vertex(t % 2 ? t + 2 : t + 1);
            c = vertex(t % 2 ? t + 1 : t + 2);
        }
        auto edge = [](const P& p, const P& q, float x, float y) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
        // Twice the signed area. For (0,0), (4,0), (0,4) it is 4 * 4 - 0 = 16, so that order is
        // clockwise. Zero means the points lie on a line and nothing is filled.
        float area = edge(a, b, c.x, c.y); // > 0: clockwise on screen (y down)
        if (area == 0.0f || (cull == GpuCull::Ccw && area < 0) || (cull == GpuCull::Cw && area > 0))
            continue;
        // From here on the triangle is clockwise and inside points give three positive edge
        // values, so one test serves both windings. Swapping b and c leaves a, and with it the
        // colour, in place. It must follow the cull test, which needs the original sign.
        if (area < 0)
            std::swap(b, c);
        // In a clockwise triangle a top edge runs level to the right and a left edge runs upwards.
        // Points exactly on those edges are filled and points on the others are not, so two
        // triangles sharing an edge never both write a pixel on it.
        auto topLeft = [](const P& p, const P& q) { return (q.y == p.y && q.x > p.x) || q.y < p.y; };
        const bool tl0 = topLeft(a, b), tl1 = topLeft(b, c), tl2 = topLeft(c, a);
        // The scan covers the triangle's bounding box cut to the viewport. The target's size is
        // applied as well, because the viewport may date from a larger target and the pixel write
        // has no check of its own. A triangle wholly outside leaves an empty range.
        s32 x0 = std::max<s32>(s32(vp.x), s32(std::floor(std::min({a.x, b.x, c.x}))));
        s32 x1 = std::min<s32>(s32(vp.x + vp.width) - 1, s32(std::ceil(std::max({a.x, b.x, c.x}))));
        s32 y0 = std::max<s32>(s32(vp.y), s32(std::floor(std::min({a.y, b.y, c.y}))));
        s32 y1 = std::min<s32>(s32(vp.y + vp.height) - 1, s32(std::ceil(std::max({a.y, b.y, c.y}))));
        x1 = std::min<s32>(x1, s32(target->width()) - 1);
        y1 = std::min<s32>(y1, s32(target->height()) - 1);
        for (s32 y = y0; y <= y1; ++y) {
            for (s32 x = x0; x <= x1; ++x) {
                float e0 = edge(a, b, float(x), float(y));
                float e1 = edge(b, c, float(x), float(y));
                float e2 = edge(c, a, float(x), float(y));
                // For (0,0), (4,0), (0,4), pixel (0,0) lies on the top and left edges and is
                // filled, while (2,2) lies on the slanted edge and is not. The rows get 4, 3, 2
                // and 1 pixels.
                bool in = (e0 > 0 || (e0 == 0 && tl0)) && (e1 > 0 || (e1 == 0 && tl1)) && (e2 > 0 || (e2 == 0 && tl2));
                if (in)
                    target->pixels[size_t(y) * target->width() + size_t(x)] = a.colour;
            }
        }
    }
}

} // namespace Qd
