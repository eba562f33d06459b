/*
 * Owns a window's graphics device and stands between it and the drawing code. The constructor
 * creates the device, then createDeviceObjects fetches the back-buffer surfaces and builds the
 * built-in textures and the quad index buffer; reset releases these, resets the device and makes
 * them again. State sets pass through arrays of last-sent values, which must be invalidated
 * whenever the device's own state may differ from them. Shaders are shared and counted by byte
 * code, textures sit in a table indexed by cache slot, and the current render target is resolved
 * before it is replaced or the frame is presented.
 */
#include "engine/render/render_device.h"
#include "engine/core/display.h"
#include "engine/render/render_target.h"
#include "engine/render/texture_cache.h"
#include "os/core/debug.h"
#include "os/window/window.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qd {

namespace {
constexpr u32 kNvidiaVendor = 0x10DE;

// Constructed on the first call, so it is ready even for a device made during static
// initialisation.
std::vector<RenderDevice*>& deviceList()
{
    static std::vector<RenderDevice*> list;
    return list;
}
} // namespace

const std::vector<RenderDevice*>& RenderDevice::all() { return deviceList(); }

RenderDevice::RenderDevice(GpuSystem& system, Display& display, const RenderDeviceSettings& settings,
                           TextureCache* textures)
    : m_system(system), m_display(display), m_textures(textures ? *textures : qdTextureCache())
{
    // Registration precedes the early returns, so a device that fails to start is still listed and
    // a walk over all() can meet one whose valid() is false.
    deviceList().insert(deviceList().begin(), this);
    qdAppendSurfaceSlots(qdSurfaceSlotCount(), m_surfaceTable);
    // The arrays start zeroed, which would read as value 0 already sent. Filling them here makes
    // cachedRenderState answer kNotCached even when construction stops early.
    invalidateStateCaches();
    OsWindow* window = display.window();
    int width = 0, height = 0;
    if (m_system.adapterIdentifier(0, m_identifier) != GpuResult::Ok || !window || !window->clientSize(width, height) ||
        width <= 0 || height <= 0)
        return;
    // m_params stays as the template for resize, which copies it and changes just the size and the
    // windowed flag.
    m_params.backBufferWidth = u32(width);
    m_params.backBufferHeight = u32(height);
    m_params.backBufferFormat = GpuFormat::A8R8G8B8;
    m_params.backBufferCount = 1;
    m_params.window = window;
    m_params.windowed = !settings.fullscreen;
    m_params.enableAutoDepthStencil = true;
    m_params.autoDepthStencilFormat = GpuFormat::D24S8;
    m_params.presentationInterval = settings.presentationInterval;

    // The attempt with false runs only when the one with true has failed. After two failures
    // m_device is null, which is what valid() tests.
    if (m_system.createDevice(0, true, m_params, m_device) != GpuResult::Ok &&
        m_system.createDevice(0, false, m_params, m_device) != GpuResult::Ok) {
        m_device.reset();
        return;
    }
    m_caps = m_device->caps();
    growTextureTable();
    if (!createDeviceObjects()) {
        osDebugOutput("render device: the device objects could not be created\n");
        releaseDeviceObjects();
    }
    m_currentTarget = nullptr;
    invalidateStateCaches();
}

RenderDevice::~RenderDevice()
{
    auto& list = deviceList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Members are destroyed in reverse order of declaration, so m_device would go before
    // m_surfaceTable and m_textureTable, which are declared ahead of it. Clearing both in this
    // body frees their contents while the device still exists.
    m_surfaceTable.clear();
    m_quadIndexBuffer.reset();
    for (s32 slot : {m_textures.missingBuiltin().slot, m_textures.specularBuiltin().slot})
        releaseTexture(slot);
    m_textureTable.clear();
    m_vertexShaders.clear();
    m_pixelShaders.clear();
}

// The table grows and never shrinks here. Growth can move the entries, which invalidates
// DeviceTexture references but not GpuTexture pointers, since an entry owns its texture through a
// unique_ptr.
void RenderDevice::growTextureTable()
{
    if (m_textureTable.size() < size_t(m_textures.slotCount()))
        m_textureTable.resize(size_t(m_textures.slotCount()));
}

// The second resize covers a slot beyond the cache's count: a table of 10 entries asked for slot
// 12 grows to 13. Finish with the returned reference before anything else can grow the table.
RenderDevice::DeviceTexture& RenderDevice::textureEntry(s32 slot)
{
    growTextureTable();
    if (size_t(slot) >= m_textureTable.size())
        m_textureTable.resize(size_t(slot) + 1);
    return m_textureTable[size_t(slot)];
}

GpuTexture* RenderDevice::deviceTexture(s32 slot) const
{
    return slot >= 0 && size_t(slot) < m_textureTable.size() ? m_textureTable[size_t(slot)].texture.get() : nullptr;
}

// A slot outside the table is ignored, so callers can pass a built-in's slot without first testing
// it for a negative value.
void RenderDevice::releaseTexture(s32 slot)
{
    if (slot < 0 || size_t(slot) >= m_textureTable.size())
        return;
    m_textureTable[size_t(slot)].state = 0;
    m_textureTable[size_t(slot)].texture.reset();
}

void RenderDevice::releaseDeviceObjects()
{
    if (!m_device || !m_quadIndexBuffer)
        return;
    m_quadIndexBuffer.reset();
    for (s32 slot : {m_textures.missingBuiltin().slot, m_textures.specularBuiltin().slot})
        releaseTexture(slot);
    // With these null, restoreBackBuffer binds nothing and readBackBuffer returns false until
    // createDeviceObjects fetches the surfaces again.
    m_backBufferColour.fill(nullptr);
    m_backBufferDepth = nullptr;
    for (u32 s = 0; s < 8; ++s)
        m_device->setStreamSource(s, nullptr, 0, 0);
    m_device->setVertexDeclaration(nullptr);
    m_device->setIndices(nullptr);
    m_device->setPixelShader(nullptr);
    m_device->setVertexShader(nullptr);
    for (u32 t = 0; t < kGpuSamplers; ++t)
        m_device->setTexture(t, nullptr);
}

bool RenderDevice::createDeviceObjects()
{
    if (!m_device)
        return false;
    for (u32 i = 0; i < kGpuRenderTargets; ++i)
        m_backBufferColour[i] = m_device->backBufferSurface(i);
    m_backBufferDepth = m_device->depthStencilSurface();
    if (!createBuiltinTextures())
        return false;

    // Built in a local pointer and moved to the member only after the unlock succeeds, so
    // quadIndexBuffer() cannot hand out a buffer whose filling failed.
    std::unique_ptr<GpuIndexBuffer> quads;
    if (m_device->createIndexBuffer(kQuadIndexBytes, 0, GpuFormat::Index16, GpuPool::Default, quads) != GpuResult::Ok)
        return false;
    void* bits = nullptr;
    if (quads->lock(0, 0, bits, 0) != GpuResult::Ok || !bits)
        return false;
    auto* index = static_cast<u16*>(bits);
    // A quad takes four vertices and six indices: quad 1 gives 4, 5, 6 and 7, 6, 5, two triangles
    // that share the edge 5-6 and run along it in opposite directions, which keeps their winding
    // equal. The constants depend on each other: 16384 quads x 6 indices x 2 bytes is 0x30000, and
    // the last index, 4 x 16383 + 3 = 65535, is the largest a u16 holds, so kQuadCount cannot rise
    // with 16-bit indices.
    for (u32 q = 0; q < kQuadCount; ++q) {
        const u16 b = u16(4 * q);
        const u16 six[6] = {b, u16(b + 1), u16(b + 2), u16(b + 3), u16(b + 2), u16(b + 1)};
        std::memcpy(index + 6 * q, six, sizeof six);
    }
    if (quads->unlock() != GpuResult::Ok)
        return false;
    m_quadIndexBuffer = std::move(quads);
    return true;
}

// A built-in with a negative slot is skipped without counting as a failure. An entry's state
// becomes 1 only once its texture is filled and unlocked.
bool RenderDevice::createBuiltinTextures()
{
    const BuiltinTexture missing = m_textures.missingBuiltin();
    if (missing.slot >= 0) {
        DeviceTexture& e = textureEntry(missing.slot);
        GpuLockedRect r;
        if (m_device->createTexture(missing.width, missing.height, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed,
                                    e.texture) != GpuResult::Ok ||
            e.texture->lockRect(0, r, 0) != GpuResult::Ok || !r.bits) {
            e.texture.reset();
            return false;
        }
        // Bytes B, G, R, A = 255, 100, 100, 255.
        for (u32 y = 0; y < missing.height; ++y) {
            // Rows lie pitch bytes apart, which may be more than width x 4, so the row address is
            // worked out in bytes before the cast to u32.
            auto* row = reinterpret_cast<u32*>(static_cast<u8*>(r.bits) + size_t(y) * size_t(r.pitch));
            std::fill(row, row + missing.width, 0xFF6464FFu);
        }
        if (e.texture->unlockRect(0) != GpuResult::Ok) {
            e.texture.reset();
            return false;
        }
        e.state = 1;
    }
    const BuiltinTexture specular = m_textures.specularBuiltin();
    if (specular.slot >= 0) {
        DeviceTexture& e = textureEntry(specular.slot);
        GpuLockedRect r;
        if (m_device->createTexture(specular.width, specular.height, 1, 0, GpuFormat::L8, GpuPool::Managed,
                                    e.texture) != GpuResult::Ok ||
            e.texture->lockRect(0, r, 0) != GpuResult::Ok || !r.bits) {
            e.texture.reset();
            return false;
        }
        // texel(x, y) = 255 (x / (w - 1)) ^ (100 y / (h - 1)); a single column or
        // row stands at 0 along that axis.
        const double wd = specular.width > 1 ? double(specular.width - 1) : 1.0;
        const double hd = specular.height > 1 ? double(specular.height - 1) : 1.0;
        for (u32 y = 0; y < specular.height; ++y) {
            u8* row = static_cast<u8*>(r.bits) + size_t(y) * size_t(r.pitch);
            const double power = 100.0 * (specular.height > 1 ? double(y) / hd : 0.0);
            for (u32 x = 0; x < specular.width; ++x) {
                const double base = specular.width > 1 ? double(x) / wd : 0.0;
                // Row 0 has power 0 and pow(0, 0) is 1, so that whole row is 255. With 101 rows,
                // row 2 has power 2, and a base of 0.5 gives 255 x 0.25 + 0.5 = 64.25, stored as
                // 64. Adding 0.5 rounds to nearest, and the largest sum, 255.5, still floors to
                // 255 and fits a u8.
                row[x] = u8(std::floor(255.0 * std::pow(base, power) + 0.5));
            }
        }
        if (e.texture->unlockRect(0) != GpuResult::Ok) {
            e.texture.reset();
            return false;
        }
        e.state = 1;
    }
    return true;
}

// Surfaces and bindings are given up before the device is reset and fetched or built again after
// it. The caches are invalidated last because the values they recorded no longer describe the
// reset device; without that, later sets could be skipped as repeats.
bool RenderDevice::reset(const GpuPresentParameters& params)
{
    if (!m_device)
        return false;
    releaseDeviceObjects();
    m_params = params;
    if (m_device->reset(m_params) != GpuResult::Ok)
        return false;
    if (!createDeviceObjects()) {
        releaseDeviceObjects();
        return false;
    }
    invalidateStateCaches();
    return true;
}

bool RenderDevice::resize(u32 width, u32 height, bool fullscreen)
{
    GpuPresentParameters p = m_params;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.windowed = !fullscreen;
    m_params = p; // the size fields change even when the reset fails
    return reset(p);
}

bool RenderDevice::present()
{
    if (!m_device)
        return false;
    // The target is resolved while it is still current, before the frame goes out. Clearing it
    // afterwards means that, even when the present fails, the next setRenderTarget binds its
    // target again.
    resolveCurrentTarget();
    m_currentTarget = nullptr;
    const GpuResult r = m_device->present();
    if (r == GpuResult::Ok)
        return true;
    // A driver failure leaves the frame unshown like a loss: the caller's
    // lost-device path polls and resets.
    if (r != GpuResult::DeviceLost && r != GpuResult::DeviceNotReset)
        osDebugOutput("render device: present failed inside the driver; treated as a lost device\n");
    return false;
}

// A value equal to the recorded one is not sent. A state set straight through direct() bypasses
// this record, so invalidateStateCaches must follow or a later set here may be dropped as a
// repeat.
void RenderDevice::setRenderState(u32 state, u32 value)
{
    if (!m_device || state >= GpuRs::Count || m_renderStates[state] == value)
        return;
    m_renderStates[state] = value;
    m_device->setRenderState(state, value);
}

void RenderDevice::setSamplerState(u32 sampler, u32 type, u32 value)
{
    if (!m_device || sampler >= kGpuSamplers || type >= GpuSamp::Count)
        return;
    // One flat array holds a block of GpuSamp::Count values per sampler, so sampler 2, type 5 sits
    // at 2 x Count + 5. The range test above keeps a type from reaching into the next sampler's
    // block.
    u32& cached = m_samplerStates[sampler * GpuSamp::Count + type];
    if (cached == value)
        return;
    cached = value;
    m_device->setSamplerState(sampler, type, value);
}

void RenderDevice::invalidateStateCaches()
{
    m_renderStates.fill(kNotCached);
    m_samplerStates.fill(kNotCached);
}

// Searches linearly, comparing lengths before bytes, and calls create only on a miss. The record
// keeps its own copy of the code, so the caller may free its buffer. Returned pointers survive
// changes to the vector because the shader is held by unique_ptr; each successful get needs one
// matching release.
template <class Shader, class Create>
Shader* RenderDevice::getShader(std::vector<ShaderRecord<Shader>>& cache, const u8* code, size_t length, Create create)
{
    if (!m_device || !code || length == 0)
        return nullptr;
    for (auto& r : cache) {
        if (r.code.size() == length && std::memcmp(r.code.data(), code, length) == 0) {
            ++r.useCount;
            return r.shader.get();
        }
    }
    ShaderRecord<Shader> r;
    r.code.assign(code, code + length);
    if (create(r.code.data(), r.code.size(), r.shader) != GpuResult::Ok || !r.shader)
        return nullptr; // a failed create keeps no record
    r.useCount = 1;
    cache.push_back(std::move(r));
    return cache.back().shader.get();
}

// The shader is destroyed when its last use is released. With records A, B, C and A released for
// the last time, C takes A's place and the list becomes C, B, so record order means nothing. A
// pointer not held in this cache, null included, reaches osFatal.
template <class Shader>
void RenderDevice::releaseShader(std::vector<ShaderRecord<Shader>>& cache, Shader* shader)
{
    auto it = std::find_if(cache.begin(), cache.end(), [&](const auto& r) { return r.shader.get() == shader; });
    if (it == cache.end())
        osFatal("render device: a shader without a record was released");
    if (--it->useCount > 0)
        return;
    // The last record moves into the freed place.
    if (it != cache.end() - 1)
        *it = std::move(cache.back());
    cache.pop_back();
}

GpuVertexShader* RenderDevice::getVertexShader(const u8* code, size_t length)
{
    return getShader(m_vertexShaders, code, length, [&](const u8* c, size_t n, std::unique_ptr<GpuVertexShader>& out) {
        return m_device->createVertexShader(c, n, out);
    });
}

void RenderDevice::releaseVertexShader(GpuVertexShader* shader) { releaseShader(m_vertexShaders, shader); }

GpuPixelShader* RenderDevice::getPixelShader(const u8* code, size_t length)
{
    return getShader(m_pixelShaders, code, length, [&](const u8* c, size_t n, std::unique_ptr<GpuPixelShader>& out) {
        return m_device->createPixelShader(c, n, out);
    });
}

void RenderDevice::releasePixelShader(GpuPixelShader* shader) { releaseShader(m_pixelShaders, shader); }

// Clears streams 0 to 3 and textures 0 to 7, a narrower range of streams than the eight cleared by
// releaseDeviceObjects. Render and sampler states are not touched, so their caches stay as they
// are.
void RenderDevice::unbindAll()
{
    if (!m_device)
        return;
    m_device->setVertexDeclaration(nullptr);
    for (u32 s = 0; s < 4; ++s)
        m_device->setStreamSource(s, nullptr, 0, 0);
    m_device->setIndices(nullptr);
    m_device->setPixelShader(nullptr);
    m_device->setVertexShader(nullptr);
    for (u32 t = 0; t < 8; ++t)
        m_device->setTexture(t, nullptr);
}

bool RenderDevice::hasDepthBuffer() const
{
    return m_currentTarget ? m_currentTarget->hasDepth() : m_backBufferHasDepth;
}

void RenderDevice::resolveCurrentTarget()
{
    if (m_currentTarget)
        m_currentTarget->resolve();
}

// Setting the target that is already current neither resolves nor binds. Null resolves the old
// target but binds nothing here; restoreBackBuffer is the call that puts the back buffer's
// surfaces on the device.
void RenderDevice::setRenderTarget(RenderTarget* target)
{
    if (target == m_currentTarget)
        return;
    resolveCurrentTarget();
    m_currentTarget = target;
    if (target)
        target->bind();
}

// m_currentTarget does not own its target, so it is cleared before the object is destroyed;
// otherwise the next resolve would go through a dangling pointer.
void RenderDevice::deleteRenderTarget(std::unique_ptr<RenderTarget>& target)
{
    if (target && target.get() == m_currentTarget) {
        target->resolve();
        m_currentTarget = nullptr;
    }
    target.reset();
}

void RenderDevice::restoreBackBuffer()
{
    resolveCurrentTarget();
    m_currentTarget = nullptr;
    if (!m_device || !m_backBufferColour[0])
        return;
    m_device->setRenderTarget(0, m_backBufferColour[0]);
    m_device->setDepthStencilSurface(m_backBufferDepth);
}

bool RenderDevice::readBackBuffer(GpuImage& out)
{
    out = {};
    return m_device && m_backBufferColour[0] && m_device->readBack(m_backBufferColour[0], out) == GpuResult::Ok;
}

// Appends to the caller's list without clearing it. Modes that differ only in format or in another
// property collapse into one width and height pair.
void RenderDevice::listDisplayModes(std::vector<std::pair<u32, u32>>& list)
{
    for (GpuFormat f : {GpuFormat::X8R8G8B8, GpuFormat::A8R8G8B8}) {
        const u32 n = m_system.adapterModeCount(0, f);
        for (u32 i = 0; i < n; ++i) {
            GpuDisplayMode m;
            if (m_system.enumAdapterMode(0, f, i, m) != GpuResult::Ok)
                continue;
            std::pair<u32, u32> wh{m.width, m.height};
            if (std::find(list.begin(), list.end(), wh) == list.end())
                list.push_back(wh);
        }
    }
}

void RenderDevice::listMultisampleTypes(MultisampleList& list)
{
    list.count = 0;
    auto add = [&](s32 kind) {
        if (list.count < s32(list.kinds.size()))
            list.kinds[size_t(list.count++)] = kind;
    };
    add(0);
    const bool windowed = true;
    for (u32 n = 2; n <= 16; ++n) {
        u32 qc = 0, qd = 0;
        if (m_system.checkMultiSample(0, GpuFormat::A8R8G8B8, windowed, n, qc) != GpuResult::Ok || qc == 0)
            continue;
        if (m_system.checkMultiSample(0, GpuFormat::D24S8, windowed, n, qd) != GpuResult::Ok || qd == 0)
            continue;
        // A sample count is offered only if colour and depth both support it, and the smaller
        // number of quality levels decides the extra kinds. For the vendor tested below, n = 4
        // with levels 6 and 3 gives q = 3, which adds kinds 4 and 17 but not 19; n = 8 is listed
        // as 18, never as 8.
        const u32 q = std::min(qc, qd);
        if (m_identifier.vendorId != kNvidiaVendor) {
            add(s32(n));
        } else if (n == 4) {
            add(4);
            if (q > 2)
                add(17);
            if (q > 4)
                add(19);
        } else if (n == 8) {
            add(18);
            if (q > 2)
                add(20);
        } else {
            add(s32(n));
        }
    }
}

} // namespace Qd
