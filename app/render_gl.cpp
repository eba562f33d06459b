#include "app/render_gl.h"
#include "os/core/debug.h"
#include <string>

namespace Qd {

namespace {
constexpr unsigned kColorBufferBit = 0x00004000;
constexpr unsigned kDepthBufferBit = 0x00000100;
constexpr unsigned kStencilBufferBit = 0x00000400;
constexpr unsigned kRgba = 0x1908;
constexpr unsigned kUnsignedByte = 0x1401;
} // namespace

struct GlRenderer::Gl {
    void (*clearColor)(float, float, float, float) = nullptr;
    void (*clearDepth)(double) = nullptr;
    void (*clearStencil)(int) = nullptr;
    void (*clear)(unsigned) = nullptr;
    void (*viewport)(int, int, int, int) = nullptr;
    void (*readPixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
    void (*finish)() = nullptr;

    bool load(OsWindow& w)
    {
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(w.glProcAddress(name));
            return fn != nullptr;
        };
        return get(clearColor, "glClearColor") && get(clearDepth, "glClearDepth") &&
               get(clearStencil, "glClearStencil") && get(clear, "glClear") && get(viewport, "glViewport") &&
               get(readPixels, "glReadPixels") && get(finish, "glFinish");
    }
};

GlRenderer::GlRenderer(WindowFactory factory) : m_factory(std::move(factory)) {}

GlRenderer::~GlRenderer() { destroy(); }

void GlRenderer::desktopMode(s32& width, s32& height)
{
    int w = 1280;
    int h = 720;
    if (!m_factory)
        osDesktopSize(w, h);
    width = w;
    height = h;
}

bool GlRenderer::isModeSupported(s32 width, s32 height)
{
    if (m_factory)
        return width > 0 && height > 0;
    return osDisplayModeSupported(width, height);
}

bool GlRenderer::create(s32 width, s32 height, u8 windowMode)
{
    WindowSettings settings;
    settings.title = "Kevala 2";
    settings.clientWidth = width;
    settings.clientHeight = height;
    settings.popup = true;
    settings.largeIcon = 2048;
    OsWindowDesc desc = settings.toDesc(true);
    std::unique_ptr<OsWindow> window = m_factory ? m_factory(desc) : osCreateWindow(desc);
    if (!window)
        return false;
    m_display = std::make_unique<Display>(std::move(window), this);
    m_display->raiseCursorVisibility();
    OsWindow* w = m_display->window();
    if (w->hasGlContext() && w->makeGlCurrent()) {
        m_gl = std::make_unique<Gl>();
        if (!m_gl->load(*w))
            m_gl.reset();
    }
    if (m_gl)
        m_gl->viewport(0, 0, width, height);
    m_active = true;
    return true;
}

void GlRenderer::destroy()
{
    if (!m_display)
        return;
    m_gl.reset();
    m_display->destroyWindow();
    m_display.reset();
    m_active = false;
}

void GlRenderer::clear()
{
    ++m_clears;
    if (!m_gl)
        return;
    m_gl->clearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
    m_gl->clearDepth(1.0);
    m_gl->clearStencil(0);
    m_gl->clear(kColorBufferBit | kDepthBufferBit | kStencilBufferBit);
}

void GlRenderer::present()
{
    ++m_presents;
    if (m_display && m_gl)
        m_display->window()->swapGl();
}

void GlRenderer::setClearColour(float r, float g, float b, float a)
{
    m_clear[0] = r;
    m_clear[1] = g;
    m_clear[2] = b;
    m_clear[3] = a;
}

void GlRenderer::onResize(Display* display, s32 width, s32 height)
{
    m_active = true;
    if (m_gl)
        m_gl->viewport(0, 0, width, height);
}

bool GlRenderer::readPixel(s32 x, s32 y, u8 rgba[4])
{
    if (!m_gl)
        return false;
    m_gl->finish();
    m_gl->readPixels(x, y, 1, 1, kRgba, kUnsignedByte, rgba);
    return true;
}

} // namespace Qd
