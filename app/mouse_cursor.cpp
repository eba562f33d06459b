/*
 * Draws the game's pointer as a small 3D model that follows the window's mouse, and decides from
 * the latest input whether it shows. Binding loads the model, finishes its set-up and registers
 * its device objects with the display manager. The per-frame draw then places the cursor node,
 * updates the input record and draws if nothing hides the pointer. These steps share one cursor
 * object, one input record and the pointer to the bound renderer; release undoes the binding for
 * that renderer and does nothing for another.
 */
#include "app/mouse_cursor.h"
#include "app/application.h"
#include "app/render_gl.h"
#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "engine/render/device_reset.h"
#include "engine/render/texture_cache.h"
#include "platform/logger.h"
#include "engine/core/math.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/scene/camera_math.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include <cmath>
#include <cstdlib>

namespace Qd {

namespace {
// The scene framework's type id of a perspective camera; derived camera
// kinds carry other ids and do not qualify.
constexpr u32 kPerspectiveCameraId = 4610;
constexpr float kQuarterTurn = 1.5707963267948966f;
} // namespace

namespace {

// Whether the mouse was the last input: a move past a small jitter, a
// button or the wheel shows the pointer; a key or a pad button hides it.
// Where the mouse stands at the first frame is no use of it: the window
// reports the pointer's place when it opens.
struct PointerUse {
    // x and y hold the place of the last registered use, or of the first frame; wheel and padMasks
    // hold the previous frame's values.
    s32 x = 0, y = 0, wheel = 0;
    u32 padMasks[kPadCount] = {};
    bool placed = false;
    bool inUse = false;
};
PointerUse g_pointer;

constexpr s32 kPointerJitter = 2;

void trackPointerUse(const Display& display)
{
    PointerUse& p = g_pointer;
    const s32 x = display.mouseX(), y = display.mouseY(), wheel = display.wheelTotal();
    if (!p.placed) {
        p.placed = true;
        p.x = x;
        p.y = y;
        p.wheel = wheel;
    }
    // Because the comparison is with the last registered place, slow movement adds up: from x =
    // 100, 101 and 102 are still jitter and 103 shows the pointer.
    if (std::abs(x - p.x) > kPointerJitter || std::abs(y - p.y) > kPointerJitter || wheel != p.wheel ||
        display.buttonMask() != 0) {
        p.inUse = true;
        p.x = x;
        p.y = y;
    }
    p.wheel = wheel;
    // Keys and pads are checked after the mouse, so they win when both act in the same frame. Key
    // code 0 is left out.
    for (s32 k = 1; k < kKeyCodeCount && p.inUse; ++k)
        if (display.keyPressed(k))
            p.inUse = false;
    for (s32 i = 0; i < kPadCount; ++i) {
        const u32 mask = qdPad(i).mask;
        // Only bits that were clear in the previous frame count: 01 followed by 11 leaves 10 and
        // hides the pointer, while a button held down leaves 0, so the mouse can bring the pointer
        // back.
        if (mask & ~p.padMasks[i])
            p.inUse = false;
        p.padMasks[i] = mask;
    }
}

} // namespace

MouseCursor::~MouseCursor() { unload(); }

// Success here does not make the cursor ready: m_cursor stays null until finishLoad(), so update()
// and draw() do nothing in between.
bool MouseCursor::load(std::string_view path)
{
    m_path.assign(path);
    m_error.clear();
    m_cursor = nullptr;
    m_list.reset();
    m_model.unload();
    const PureString p(m_path.data(), static_cast<s32>(m_path.size()));
    InputStream* in = qdDefaultFileSystem->openOrNull(p);
    if (!in) {
        m_error = "cannot open " + m_path;
        return false;
    }
    m_model.loadFromStream(p, *in, nullptr);
    qdDefaultFileSystem->closeStream(in);
    if (!m_model.lastError().empty()) {
        m_error = m_path + ": " + m_model.lastError();
        return false;
    }
    return true;
}

Fp::PerspectiveCamera* MouseCursor::modelCamera() const
{
    if (m_model.nodes.count() == 0)
        return nullptr;
    Fp::Space* first = m_model.nodes[0];
    // The exact id match is what makes the static_cast below valid.
    if (!first->typeInfo() || first->typeInfo()->id != kPerspectiveCameraId)
        return nullptr;
    return static_cast<Fp::PerspectiveCamera*>(first);
}

bool MouseCursor::finishLoad()
{
    m_cursor = nullptr;
    if (!modelCamera()) {
        m_error = m_path + ": the cursor model's first node is not a perspective camera";
        return false;
    }
    Fp::Space* node = m_model.findNode(PureString("cursor", 6));
    auto* cursor = dynamic_cast<Fp::Transformable*>(node);
    if (!cursor) {
        m_error = m_path + ": the cursor model has no movable node \"cursor\"";
        return false;
    }
    // The list is filled only after both checks, so a refused model adds nothing to it.
    m_list.addModel(m_model);
    cursor->getWorldMatrix();
    // Kept as loaded because update() turns a fresh copy each time; turning the node's current
    // matrix instead would add one turn to the next.
    m_local = cursor->getLocalMatrix();
    m_cursor = cursor;
    return true;
}

void MouseCursor::update(float x, float y, float aspect, s32 turn)
{
    Fp::PerspectiveCamera* source = modelCamera();
    if (!m_cursor || !source)
        return;
    // 1. The model camera's lens and placement.
    const Fp::PerspectiveFrustum& lens = source->frustum;
    const float values[8] = {lens.fov, lens.aspect, lens.near, lens.far, lens.xScale, lens.yScale, lens.xNorm, lens.yNorm};
    for (int i = 0; i < 8; ++i)
        m_projection[i] = values[i];
    m_camera.frustum.copyValues(lens);
    m_camera.setWorldMatrix(source->getWorldMatrix());
    // 2. The lens fitted to the screen's aspect.
    turn &= 3;
    // For an odd turn the lens angle is recomputed by dividing the tangent of its half by the
    // model's aspect: 90 degrees at aspect 2 gives atan(1 / 2), about 26.6, doubled to about 53.1
    // degrees. For turns 0 and 2 the lens keeps its height on a wide or square screen and its
    // width on a tall one.
    if (turn & 1) {
        const float fov = 2.0f * std::atan(qdTan(m_projection[0] / 2.0f) / m_projection[1]);
        m_camera.setProjection(fov, aspect, m_projection[2], m_projection[3]);
    } else if (aspect >= 1.0f) {
        m_camera.setAspectKeepHeight(aspect);
    } else {
        m_camera.setAspectKeepWidth(aspect);
    }
    // 3. The view's corners at the cursor's depth.
    const Point3_float at = m_cursor->getWorldMatrix().getTranslation();
    // Projecting the cursor yields its depth value; unprojecting two opposite view corners at that
    // value gives the edges of the visible area at the cursor's own depth.
    const Point3_float screen = m_camera.projectWorldPoint(at.x, at.y, at.z);
    const Point3_float topLeft = m_camera.unprojectToWorld(-1.0f, 1.0f, screen.z);
    const Point3_float bottomRight = m_camera.unprojectToWorld(1.0f, -1.0f, screen.z);
    // 4. The loaded placement turned with the screen, at the mouse.
    Matrix_float world = m_local;
    world.rotateZ(static_cast<float>(turn) * kQuarterTurn);
    // A linear blend between the corners: with left at -4 and right at 4, x = 0.25 gives 0.75 * -4
    // + 0.25 * 4 = -2. World x and y are blended separately, so the model's camera has to look
    // along the z axis without roll.
    world.m[3][0] = (1.0f - x) * topLeft.x + x * bottomRight.x;
    world.m[3][1] = (1.0f - y) * topLeft.y + y * bottomRight.y;
    // The depth stays: the cursor keeps its place along the view axis.
    world.m[3][2] = at.z;
    m_cursor->setWorldMatrix(world);
}

void MouseCursor::draw(RenderContext& context)
{
    if (!m_cursor)
        return;
    // The override changes only the view used for drawing; update() still places the cursor
    // through m_camera.
    Fp::Camera& camera = m_override ? *m_override : m_camera;
    context.setCamera(camera);
    m_list.draw(context, Fp::DrawOptions{});
}

bool MouseCursor::drawUnlessHidden(RenderContext& context, s32 hideCount)
{
    if (hideCount != 0 || !m_cursor)
        return false;
    draw(context);
    return true;
}

void MouseCursor::setOverrideCamera(Fp::Camera* camera, s32 modelNodeIndex)
{
    // The camera is not owned: it has to stay alive until it is replaced or unload() clears it.
    m_override = camera;
    m_overrideIndex = camera ? modelNodeIndex : -1;
}

void MouseCursor::createDeviceObjects(RenderDevice& device)
{
    m_model.createDeviceObjects(device, false);
    m_list.createDeviceObjects(device, false);
}

void MouseCursor::releaseDeviceObjects(RenderDevice& device)
{
    // The reverse of the creation order: the list goes before the model it was filled from.
    m_list.releaseDeviceObjects(device);
    m_model.releaseDeviceObjects(device);
}

void MouseCursor::unload()
{
    // m_cursor points at a node of m_model, so it is cleared before the model is unloaded, and
    // ready() turns false.
    m_cursor = nullptr;
    m_override = nullptr;
    m_overrideIndex = -1;
    m_list.reset();
    m_model.unload();
}

MouseCursor& appMouseCursor()
{
    static MouseCursor cursor;
    return cursor;
}

namespace {

// The cursor's device objects around the device's resets and resizes.
class CursorDeviceObjects : public DeviceObjectOwner {
public:
    void releaseDeviceObjects(RenderDevice& device) override { appMouseCursor().releaseDeviceObjects(device); }
    void createDeviceObjects(RenderDevice& device) override { appMouseCursor().createDeviceObjects(device); }
};
CursorDeviceObjects g_cursorDeviceObjects;
// The renderer the cursor's device objects live on (null: none).
GlRenderer* g_cursorRenderer = nullptr;

void logCursor(const std::string& text)
{
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing(); log && log->Level() >= 0)
        PlatformLib::LogLine(*log, "%n", text);
}

} // namespace

bool appBindMouseCursor(GlRenderer& renderer)
{
    MouseCursor& cursor = appMouseCursor();
    RenderDevice* device = renderer.device();
    if (!device || !qdDefaultFileSystem)
        return false;
    bool loaded = cursor.load(kMouseCursorModel);
    if (loaded) {
        qdTextureCache().loadPending(nullptr, false);
        loaded = cursor.finishLoad();
    }
    if (!loaded) {
        logCursor("Mouse cursor not loaded: " + cursor.lastError());
        // Drops a half-loaded model, so ready() is false and the per-frame draw returns early.
        cursor.unload();
        return false;
    }
    cursor.createDeviceObjects(*device);
    renderer.displayManager().addOwner(&g_cursorDeviceObjects);
    g_cursorRenderer = &renderer;
    // Forgets earlier input: the next draw takes the mouse's place as its starting point, with the
    // pointer hidden.
    g_pointer = PointerUse{};
    logCursor(std::string("Mouse cursor loaded: ") + kMouseCursorModel);
    return true;
}

bool appPointerInUse() { return g_pointer.inUse; }

bool appDrawMouseCursor(GlRenderer& renderer)
{
    MouseCursor& cursor = appMouseCursor();
    RenderContext* context = renderer.displayManager().renderContext();
    Display* display = renderer.display();
    const AppGlobals& g = appGlobals();
    // The shutdown's empty frames draw nothing.
    if (g_cursorRenderer != &renderer || !cursor.ready() || !context || !display || g.shuttingDown)
        return false;
    const s32 w = display->clientWidth();
    const s32 h = display->clientHeight();
    // A client area without width or height would divide by zero, so the cursor is put in the
    // middle.
    const float x = w > 0 ? float(display->mouseX()) / float(w) : 0.5f;
    const float y = h > 0 ? float(display->mouseY()) / float(h) : 0.5f;
    // The back buffer's aspect: the chosen mode, else the window's.
    float aspect = g.chosenWidth > 0 && g.chosenHeight > 0 ? float(g.chosenWidth) / float(g.chosenHeight)
                   : h > 0                                 ? float(w) / float(h)
                                                           : 1.0f;
    // Rotation 1 gives turn 3, and rotation 0 gives 4, masked to 0. Placing and tracking also run
    // while the pointer is hidden, so it reappears at the right spot.
    cursor.update(x, y, aspect, (4 - (g.rotation & 3)) & 3);
    trackPointerUse(*display);
    if (!g_pointer.inUse || g.cursorHideCount != 0)
        return false;
    // Over everything the frame drew: the menus' and the table's depth would
    // hide it behind their nearer surfaces.
    if (RenderDevice* device = renderer.device())
        device->direct()->clear(kGpuClearZBuffer, 0, 1.0f, 0);
    return cursor.drawUnlessHidden(*context, g.cursorHideCount);
}

void appReleaseMouseCursor(GlRenderer& renderer)
{
    if (g_cursorRenderer != &renderer)
        return;
    // The owner is removed first, so the display manager no longer calls into a model that is
    // being unloaded.
    renderer.displayManager().removeOwner(&g_cursorDeviceObjects);
    if (RenderDevice* device = renderer.device())
        appMouseCursor().releaseDeviceObjects(*device);
    appMouseCursor().unload();
    g_cursorRenderer = nullptr;
}

} // namespace Qd
