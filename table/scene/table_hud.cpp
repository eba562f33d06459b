/*
 * Lays out the nodes of a table's GUI model as a HUD addressed in canvas pixels. setUp() finds the
 * nodes and the camera, and layout() does nothing until it has succeeded. Each layout() call first
 * fixes canvas size, orientation, large_ and depth_, the shared state that the placing helpers
 * read. It then settles the display settings, picks player bars, menu or plain mode, and sends
 * node positions through placeAtPixel() or placeAtFraction() to placeNode(). The same numbers feed
 * the icons' touch rectangles and the panel and countdown rectangles. The counter digit images are
 * loaded separately and kept as plain ARGB pixels.
 */
#include "table/scene/table_hud.h"

#include "engine/core/matrix.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/texture.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "table/input/input_state.h"
#include "table/util/hud_layout.h"

#include <cmath>
#include <cstring>

using namespace Qd;
using namespace Qd::Fp;

namespace {

// Shown by their owners later (the settings and the menus), hidden now.
const char* const kHiddenNames[] = {"multi_bg_line", "plane_multi_text", "icon_cam_select", "icon_pause_select",
                                    "icon_left",     "icon_right",       "icon_ok",         "icon_cancel"};

Space* lookup(Model& model, const char* name)
{
    return model.findNode(PureString(name, static_cast<s32>(std::strlen(name))));
}

// Null at any step, be it no node, no renderable, no surface or no material, gives null, so
// callers must check the result.
Material* firstMaterial(Space* node)
{
    Renderable* r = node ? node->renderable() : nullptr;
    RenderableSurface* s = r && r->getSurfaceCount() > 0 ? r->getSurface(0) : nullptr;
    return s ? s->getMaterial() : nullptr;
}

} // namespace

Material* hudFirstMaterial(Space* node) { return firstMaterial(node); }

namespace {

PerspectiveCamera* findCamera(Model& model)
{
    for (s32 i = 0; i < model.nodes.count(); ++i)
        if (auto* camera = dynamic_cast<PerspectiveCamera*>(model.nodes[i]))
            return camera;
    return nullptr;
}

void hide(Space* node)
{
    if (node)
        node->setVisible(false);
}

} // namespace

void HudCounterTextures::release()
{
    for (Image& image : images_)
        image = Image{};
}

namespace {

// The image's level 0 as ARGB words; false for a format it does not take.
bool toArgb(const PlaneTexture& t, HudCounterTextures::Image& out)
{
    // Zero marks a format that is not converted. The size test below guards the row reads: a 64 by
    // 64 R8G8B8 image needs at least 64 * 64 * 3 = 12288 bytes in level 0.
    const s32 bytes = t.format == PIXELFORMAT_R8G8B8A8 || t.format == PIXELFORMAT_A8R8G8B8 ? 4
                      : t.format == PIXELFORMAT_R8G8B8                                      ? 3
                                                                                            : 0;
    // Level 0 comes first, rows packed, as the loader allocated it.
    if (bytes == 0 || size_t(t.levelDataSize(0)) < size_t(t.width) * size_t(t.height) * size_t(bytes))
        return false;
    // The output is touched only after the checks pass, so a refused image stays empty and digit()
    // reports it as null.
    out.width = t.width;
    out.height = t.height;
    out.argb.resize(size_t(t.width) * size_t(t.height));
    for (s32 y = 0; y < t.height; ++y) {
        const u8* row = t.pixels + size_t(y) * size_t(t.width) * size_t(bytes);
        for (s32 x = 0; x < t.width; ++x) {
            const u8* p = row + size_t(x) * size_t(bytes);
            u32 v;
            // Both branches build 0xAARRGGBB. An R8G8B8 pixel with bytes 11, 22, 33 (hex) becomes
            // 0xFF112233, the missing alpha being filled with 255.
            if (t.format == PIXELFORMAT_A8R8G8B8)
                v = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; // b, g, r, a in memory
            else
                v = u32(p[2]) | u32(p[1]) << 8 | u32(p[0]) << 16 | u32(bytes == 4 ? p[3] : 255) << 24;
            out.argb[size_t(y) * size_t(t.width) + size_t(x)] = v;
        }
    }
    return true;
}

} // namespace

void HudCounterTextures::load(FileSystem* files, const std::string& folder, std::vector<std::string>& log)
{
    // Old images are dropped first, so a digit that fails to load now cannot show pixels from an
    // earlier folder.
    release();
    for (s32 d = 1; d <= 3; ++d) {
        const std::string path = folder + "gui_counter_" + std::to_string(d) + ".qdt";
        Texture* texture = nullptr;
        try {
            texture = files ? qdLoadTextureFile(PureString(path.data(), static_cast<s32>(path.size())), nullptr, files)
                            : nullptr;
        } catch (const Exception& e) {
            log.push_back(path + ": " + e.what() + ", skipped");
            // The loader threw before texture was assigned, so there is nothing to release on this
            // path.
            continue;
        }
        // A cast of null gives null, so the missing file is tested first to log the right reason.
        const auto* plane = dynamic_cast<const PlaneTexture*>(texture);
        Image& image = images_[static_cast<size_t>(d - 1)];
        if (!texture)
            log.push_back(path + ": missing or unreadable, skipped");
        else if (!plane || plane->width < 1 || plane->height < 1 || plane->width > MaxSide ||
                 plane->height > MaxSide || !plane->pixels || !toArgb(*plane, image))
            log.push_back(path + ": not an 8-bit RGB or RGBA plane image of a usable size, skipped");
        // toArgb() copied the pixels, so the texture can be given back whether or not it was
        // accepted.
        if (texture)
            texture->release();
    }
}

// Digits run from 1 to 3 and sit at index d - 1. Null covers both a digit out of range and one
// whose image did not load.
const HudCounterTextures::Image* HudCounterTextures::digit(s32 d) const
{
    if (d < 1 || d > 3)
        return nullptr;
    const Image& image = images_[static_cast<size_t>(d - 1)];
    return image.argb.empty() ? nullptr : &image;
}

// Gives left, top, width and height in canvas pixels. layout() writes them only while a digit
// runs, so otherwise they hold the last values.
void TableHud::countdownRect(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = countdown_[i];
}

void TableHud::clear()
{
    *this = TableHud{};
}

// Keeps raw pointers into gui, so the model must outlive this object's use of it or clear() must
// come first. A failure returns before ready_ is set.
bool TableHud::setUp(Model* gui, std::string& error)
{
    clear();
    if (!gui) {
        error = "no table GUI model";
        return false;
    }
    gui_ = gui;
    // These two nodes are optional: a model without them is still accepted.
    back_ = lookup(*gui, "dmx_back");
    pip_ = lookup(*gui, "PiP");
    struct Required {
        const char* name;
        Space** node;
    } required[] = {{"dotMatrix", &dotMatrix_},        {"multi_bg_line", &barLine_}, {"plane_multi_text", &textPlane_},
                    {"icon_cam", &iconCam_},           {"icon_pause", &iconPause_},  {"rectangle_counter", &counter_},
                    {"multi_arrow_red", &arrows_[0]},  {"multi_arrow_green", &arrows_[1]},
                    {"multi_arrow_blue", &arrows_[2]}, {"multi_arrow_yellow", &arrows_[3]},
                    {"dummy_icon_launch", &launch_},   {"dummy_nudge_left", &nudge_[0]},
                    {"dummy_nudge_right", &nudge_[1]}};
    // Stores each node through its member pointer and stops at the first one missing, which the
    // error names.
    for (const Required& r : required)
        if (!(*r.node = lookup(*gui, r.name))) {
            error = std::string("table GUI model: no node \"") + r.name + "\"";
            return false;
        }
    camera_ = findCamera(*gui);
    if (!camera_) {
        error = "table GUI model: no camera";
        return false;
    }
    for (s32 i = 0; i < Arrows; ++i) {
        // May be null, since an arrow without a surface or material does not fail the setup.
        arrowMaterials_[static_cast<size_t>(i)] = firstMaterial(arrows_[static_cast<size_t>(i)]);
        hide(arrows_[static_cast<size_t>(i)]);
    }
    for (const char* name : kHiddenNames)
        hide(lookup(*gui, name));
    // The countdown shows only while a digit runs.
    hide(counter_);
    ready_ = true;
    return true;
}

// Gives left, top, width and height in canvas pixels. The values are not refreshed while the panel
// is hidden, which layout() marks with a panelSize_ of 0.
void TableHud::panelRect(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = panel_[i];
}

// Sets the node's whole local matrix from a position on the HUD plane, so nothing from an earlier
// placement adds up. The column doubles as a switch: below kHudHideBelow it hides the node.
void TableHud::placeNode(Space* node, float x, float y, float column, float row, float widthScale, float heightScale,
                         s32 orientation, bool large, float depth)
{
    if (!node)
        return;
    if (column < float(kHudHideBelow)) {
        node->setVisible(false);
        return;
    }
    auto* t = dynamic_cast<Transformable*>(node);
    // Visibility comes before the type check, so a node that is not a Transformable is shown where
    // it already stands.
    node->setVisible(true);
    if (!t)
        return;
    // 0.00390625 is 1/256, so the first two factors cancel and k is 1, or 2 on a large screen.
    const float k = 0.00390625f * 256.0f * (large ? 2.0f : 1.0f);
    const float sx = widthScale * k, sy = heightScale * k;
    // The canvas turns by the orientation; the node turns back with it.
    static const float kCos[4] = {1.0f, 0.0f, -1.0f, 0.0f};
    static const float kSin[4] = {0.0f, -1.0f, 0.0f, 1.0f};
    const float c = kCos[orientation & 3], s = kSin[orientation & 3];
    Matrix_float m;
    // Rows are the node's axes. At orientation 1, c is 0 and s is -1, so the node's x axis points
    // down the canvas and its y axis points right.
    m.m[0][0] = c * sx;
    m.m[0][1] = s * sx;
    m.m[1][0] = -s * sy;
    m.m[1][1] = c * sy;
    // With column and row 0, as the helpers pass for shown nodes, this moves the node half a pixel
    // right and half a pixel up.
    m.m[3][0] = x - (column - 0.5f) * PixelUnits;
    m.m[3][1] = y - (row - 0.5f) * PixelUnits;
    m.m[3][2] = -depth;
    t->setLocalMatrix(m);
}

void TableHud::placeAtPixel(Space* node, s32 px, s32 py, float widthScale, float heightScale) const
{
    // The hide value is handed on as the column, where placeNode() acts on it. Converted to a
    // position instead, it would just put the node off to the left.
    if (px < kHudHideBelow) {
        placeNode(node, 0.0f, 0.0f, float(px), 0.0f, widthScale, heightScale, orientation_, large_, depth_);
        return;
    }
    // Pixels count from the top left with y down, while the plane has its origin in the middle
    // with y up. On a 1280 wide canvas, px 640 gives x 0 and px 0 gives -640 * PixelUnits.
    const float x = (float(px) - float(canvasW_) * 0.5f) * PixelUnits;
    const float y = (float(canvasH_) * 0.5f - float(py)) * PixelUnits;
    placeNode(node, x, y, 0.0f, 0.0f, widthScale, heightScale, orientation_, large_, depth_);
}

// Like placeAtPixel() but with fractions of the canvas: fx 0.25 on a 1000 wide canvas lies 250
// pixels left of the middle. It has no hide value.
void TableHud::placeAtFraction(Space* node, float fx, float fy, float widthScale, float heightScale) const
{
    const float x = (fx - 0.5f) * float(canvasW_) * PixelUnits;
    const float y = (0.5f - fy) * float(canvasH_) * PixelUnits;
    placeNode(node, x, y, 0.0f, 0.0f, widthScale, heightScale, orientation_, large_, depth_);
}

// Turns an icon's anchor pixel into a touch rectangle in fractions of the canvas, passed on as x0,
// x1, y0, y1.
void TableHud::writeClickRect(bool camera, s32 x, s32 y, s32 orientation) const
{
    const s32 side = IconSide * (large_ ? 2 : 1);
    // The icon extends from its anchor as the canvas turns.
    const s32 dx = orientation == 1 || orientation == 2 ? -side : side;
    const s32 dy = orientation == 2 || orientation == 3 ? -side : side;
    const float w = float(canvasW_), h = float(canvasH_);
    float x0 = float(x) / w, x1 = float(x + dx) / w, y0 = float(y) / h, y1 = float(y + dy) / h;
    // A negative extent leaves the pair reversed. With a side of 64 and x 640 on a 1280 wide
    // canvas it runs from 0.5 to 0.45, and the swap puts the smaller value first.
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    if (x < kHudHideBelow) {
        // None: the first coordinate -1, and the whole rectangle off the
        // screen so that no stale extent still takes presses.
        if (camera)
            inputSetViewTouchRect(-1.0f, -1.0f, -1.0f, -1.0f);
        else
            inputSetPauseTouchRect(-1.0f, -1.0f, -1.0f, -1.0f);
        return;
    }
    if (camera)
        inputSetViewTouchRect(x0, x1, y0, y1);
    else
        inputSetPauseTouchRect(x0, x1, y0, y1);
}

// Returns whether the HUD is to be drawn. With hudOff set the nodes and rectangles are still
// brought up to date.
bool TableHud::layout(const TableHudFrame& f)
{
    if (!ready_)
        return false;
    // 1. Canvas and camera.
    const bool fixed = f.viewport >= 3;
    // The fallback of 1 keeps the aspect ratio and the click fractions from dividing by zero when
    // the screen has no size yet.
    canvasW_ = fixed ? kHudFixedCanvasWidth : (f.screenWidth > 0 ? f.screenWidth : 1);
    canvasH_ = fixed ? kHudFixedCanvasHeight : (f.screenHeight > 0 ? f.screenHeight : 1);
    orientation_ = f.orientation & 3;
    // Judged from the real screen, not the canvas, so a fixed canvas can also get doubled icons.
    large_ = f.screenWidth > 1600 || f.screenHeight > 1600;
    float fov = camera_->frustum.fov;
    // Written as a negated range so that NaN also falls back to 0.8. The upper bound stays below
    // pi, where tan(fov / 2) has no finite value.
    if (!(fov > 0.01f && fov < 3.1f))
        fov = 0.8f;
    // The depth at which the canvas spans the view: half its width in units
    // over tan(fov / 2).
    const float scale = 0.005f * float(canvasW_) / std::tan(fov * 0.5f);
    // A 1000 pixel canvas at fov 0.8 gives 5 / tan(0.4), about 11.83. placeNode() puts nodes at
    // this distance, so it must be set before any placing.
    depth_ = scale;
    camera_->setLocalMatrix(Matrix_float::identity());
    // The near plane sits just in front of the HUD plane, at 0.99 of its depth, so a node brought
    // much closer to the camera would be clipped.
    camera_->setProjection(fov, float(canvasW_) / float(canvasH_), 0.99f * scale, 1000.0f * scale);

    // 2. Settings.
    HudDisplaySettings settings;
    settings.marginX = f.marginX;
    settings.marginY = f.marginY;
    hudUnpackDisplaySettings(settings, f.displaySettings);
    if (f.forcedSize >= 0)
        settings.size = f.forcedSize;
    // Without player bars the size stops at 2 and position 1 becomes 0. This follows the forced
    // size, so it limits that as well.
    if (!f.playerBarTable) {
        if (settings.size > 2)
            settings.size = 2;
        if (settings.position == 1)
            settings.position = 0;
    }
    const bool menu = f.menuInputMode != 0;
    if (menu) {
        // A negative operator position keeps the player's position here and later asks for the
        // centred panel. The operator size replaces the player's in any case.
        if (f.operatorPosition >= 0)
            settings.position = f.operatorPosition;
        settings.size = f.operatorSize;
    }
    // Comes after the overrides because the operator size is not limited before: 5 becomes 3, and
    // -1 becomes 0, which shows no panel.
    settings.size = settings.size < 0 ? 0 : settings.size > 3 ? 3 : settings.size;

    // 4. Layout and nodes.
    const HudScreen screen{f.screenWidth, f.screenHeight, orientation_};
    const bool bars = f.hotSeat && !menu;
    HudLayout l;
    hudComputeLayout(l, settings, screen, f.viewport, f.pictureInPicture, bars, menu, f.nudgeMask);
    // Hidden on every pass, and shown again only by the menu branch.
    hide(back_);
    const s32 k = large_ ? 2 : 1;
    s32 panelX = l.dotMatrixX, panelY = l.dotMatrixY;
    if (bars) {
        drawPlayerBars(f, l.barX, l.barY, k * hudDotMatrixWidth(settings.size));
    } else if (menu) {
        for (Space* a : arrows_)
            hide(a);
        hide(barLine_);
        hide(textPlane_);
        if (f.operatorPosition < 0 && settings.size != 0) {
            // Panel size on the canvas before turning: size 2 on a small screen gives 262 by 70,
            // and a large screen doubles both.
            const s32 w = (128 * settings.size + 6) * k, h = (32 * settings.size + 6) * k;
            // Centred on the canvas; a table of split screen has its half,
            // so that its entry stays over its own table.
            const s32 half = f.viewport % 3;
            const s32 x0 = half == 2 ? canvasW_ / 2 : 0;
            const s32 W = half == 1 ? canvasW_ / 2 : canvasW_ - x0, H = canvasH_;
            // The anchor is the panel's own corner, which moves round as it turns. For 262 by 70
            // on a 1280 by 720 canvas, orientation 0 gives 509, 325, orientation 2 the opposite
            // corner 771, 395, and orientation 1 gives 675, 229.
            switch (orientation_) {
            case 1:
                panelX = x0 + (W + h) / 2, panelY = (H - w) / 2;
                break;
            case 2:
                panelX = x0 + W - (W - w) / 2, panelY = H - (H - h) / 2;
                break;
            case 3:
                panelX = x0 + (W - h) / 2, panelY = H - (H - w) / 2;
                break;
            default:
                panelX = x0 + (W - w) / 2, panelY = (H - h) / 2;
            }
        }
        if (settings.size > 0 && back_)
            placeAtPixel(back_, panelX, panelY, hudDotMatrixScale(settings.size), hudDotMatrixScale(settings.size));
        hide(iconCam_);
        hide(iconPause_);
    } else {
        placeAtPixel(iconCam_, l.cameraIconX, l.cameraIconY, 1.0f, 1.0f);
        placeAtPixel(iconPause_, l.pauseIconX, l.pauseIconY, 1.0f, 1.0f);
        hide(barLine_);
        for (Space* a : arrows_)
            hide(a);
        if (settings.size >= 2) {
            // The numerators are the panel widths of these sizes, 128 * 2 + 6 and 128 * 3 + 6, so
            // the text plane scales in step with the panel.
            const float s = settings.size == 2 ? 262.0f / 512.0f : 390.0f / 512.0f;
            placeAtPixel(textPlane_, l.textPlaneX, l.textPlaneY, s, s);
            // Must follow the placing, which makes the node visible again.
            if (f.hudLayerState != 3)
                hide(textPlane_);
        } else {
            hide(textPlane_);
        }
    }
    panelSize_ = settings.size;
    if (settings.size > 0 && panelX >= kHudHideBelow) {
        const float ds = hudDotMatrixScale(settings.size);
        placeAtPixel(dotMatrix_, panelX, panelY, ds, ds);
        // The panel's extent on the canvas, turned with it.
        const float w = float(k * hudDotMatrixWidth(settings.size)), h = float(k * hudDotMatrixHeight(settings.size));
        const bool turned = orientation_ == 1 || orientation_ == 3;
        // Steps back from the turned anchor to the top left corner. At orientation 1, an anchor x
        // of 675 with h 70 gives left 605, and the extent becomes h by w.
        panel_[0] = float(panelX) - (orientation_ == 1 ? h : orientation_ == 2 ? w : 0.0f);
        panel_[1] = float(panelY) - (orientation_ == 2 ? h : orientation_ == 3 ? w : 0.0f);
        panel_[2] = turned ? h : w;
        panel_[3] = turned ? w : h;
    } else {
        panelSize_ = 0;
        hide(dotMatrix_);
    }

    // 5. Countdown.
    countdownDigit_ = f.countdownDigit >= 1 ? f.countdownDigit : -1;
    if (f.countdownDigit < 1) {
        hide(counter_);
    } else {
        const float side = CounterSide * f.countdownSize * float(k);
        // Viewport modulo 3 picks the half: 1 centres on the left half, 2 on the right, 0 on the
        // whole canvas. At 1280 wide that is 320, 960 or 640.
        const float cx = float(canvasW_) * (f.viewport % 3 == 1 ? 0.25f : f.viewport % 3 == 2 ? 0.75f : 0.5f);
        countdown_[0] = cx - side * 0.5f;
        countdown_[1] = float(canvasH_) * 0.5f - side * 0.5f;
        countdown_[2] = countdown_[3] = side;
        const s32 half = f.viewport % 3;
        const float fx = half == 1 ? 0.25f : half == 2 ? 0.75f : 0.5f;
        // Uses the same centre as the rectangle above, so change both fractions together.
        placeAtFraction(counter_, fx, 0.5f, f.countdownSize, f.countdownSize);
        // Turns the matrix that placeAtFraction() has just set, so it has to run after it. That
        // fresh matrix also keeps the quarter turns from adding up over calls.
        if (auto* t = dynamic_cast<Transformable*>(counter_)) {
            // A quarter turn in its plane.
            Matrix_float m = t->getLocalMatrix();
            Matrix_float r;
            r.m[0][0] = 0.0f;
            r.m[0][1] = 1.0f;
            r.m[1][0] = -1.0f;
            r.m[1][1] = 0.0f;
            Matrix_float turned;
            turned.multiply(r, m);
            t->setLocalMatrix(turned);
        }
    }

    // 6. Click rectangles.
    writeClickRect(true, menu ? kHudNone : l.cameraIconX, l.cameraIconY, orientation_);
    writeClickRect(false, menu ? kHudNone : l.pauseIconX, l.pauseIconY, orientation_);

    // 7. Dummies.
    placeAtPixel(launch_, l.launchX, l.launchY, 1.0f, 1.0f);
    placeAtPixel(nudge_[0], l.leftNudgeX, l.leftNudgeY, 1.0f, 1.0f);
    placeAtPixel(nudge_[1], l.rightNudgeX, l.rightNudgeY, 1.0f, 1.0f);

    // 8. Drawn unless switched off.
    return !f.hudOff;
}

// Works in unturned canvas coordinates and turns each finished point with hudRotatePoint(), so
// offsets along and below the bar hold for every orientation.
void TableHud::drawPlayerBars(const TableHudFrame& f, s32 barX, s32 barY, s32 barWidth)
{
    // Hiding all arrows first leaves those beyond the player count hidden.
    for (Space* a : arrows_)
        hide(a);
    if (f.playerCount <= 0 || barX < kHudHideBelow) {
        hide(barLine_);
        hide(textPlane_);
        return;
    }
    s32 lx = barX, ly = barY;
    hudRotatePoint(lx, ly, canvasW_, canvasH_, orientation_);
    placeAtPixel(barLine_, lx, ly, 1.0f, 1.0f);
    // The text lies 10 pixels below the bar line, or 20 on a large screen.
    s32 tx = barX, ty = barY + 10 * (large_ ? 2 : 1);
    hudRotatePoint(tx, ty, canvasW_, canvasH_, orientation_);
    placeAtPixel(textPlane_, tx, ty, 1.0f, 1.0f);
    const s32 n = f.playerCount < Arrows ? f.playerCount : Arrows;
    for (s32 i = 0; i < n; ++i) {
        const size_t u = static_cast<size_t>(i);
        float target = f.playerProgress[u];
        // NaN and both infinities become 0, so a bad value cannot stick in barShown_, which feeds
        // on its own last value.
        target = std::isfinite(target) ? (target < 0.0f ? 0.0f : target > 1.0f ? 1.0f : target) : 0.0f;
        barTarget_[u] = target;
        // A negative shown value means there is none yet, and the arrow jumps to its target.
        // Otherwise it covers the share BarFollow of the gap per call: from 0.2 towards 0.6 it
        // moves by 0.4 * BarFollow.
        barShown_[u] = barShown_[u] < 0.0f ? target : barShown_[u] + (target - barShown_[u]) * BarFollow;
        // Progress 0.5 on a 262 wide bar starting at 100 puts the arrow at 231.
        s32 ax = barX + static_cast<s32>(barShown_[u] * float(barWidth)), ay = barY;
        hudRotatePoint(ax, ay, canvasW_, canvasH_, orientation_);
        const float s = i == f.currentPlayer ? CurrentArrowScale : 1.0f;
        placeAtPixel(arrows_[u], ax, ay, s, s);
    }
}
