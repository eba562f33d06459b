// Draws one table: the device objects (the dot-matrix texture, the
// reflection binding), the models' device data, the 3D passes (the planar
// reflection, the picture-in-picture view, the scene from the table camera
// with the floating score texts) and the HUD: the table GUI model's nodes
// drawn with its camera, the dot frame on its panel and the countdown
// digit over its counter (a table without one: the dot-matrix panel). The dot
// texture is rewritten only when the dot frame changed since its last
// upload; the detail level's node visibility and the reflection size are
// written only when they change. Nothing allocates per frame once the first
// frames have sized the lists.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/render_list.h"
#include "table/play/table_camera.h"

#include <memory>

namespace Qd {
class GpuTexture;
class RenderContext;
class RenderDevice;
class RenderTarget;
} // namespace Qd

class TableDrawSource;

class TableRenderer {
public:
    // The fixed canvas of viewport indexes 3 to 5.
    static constexpr Qd::s32 CanvasWidth = 854;
    static constexpr Qd::s32 CanvasHeight = 480;
    // The dot colours of shades 0, 1 and 2 (ARGB).
    static constexpr Qd::u32 DotColours[3] = {0xFF1C0C04u, 0xFF8A3A08u, 0xFFFF8C1Au};
    // A lit lamp's glow on the playfield: its side in metres and colour.
    static constexpr float LampGlowSize = 0.03f;
    static constexpr float LampColour[3] = {1.0f, 0.85f, 0.45f};
    // The reflection pass: its clear colour and the clip plane's height
    // above the playfield plane.
    static constexpr Qd::u32 ReflectionClear = 0xFF000000u;
    // A table rectangle over a screen starts from this colour.
    static constexpr Qd::u32 RectangleClear = 0xFF000000u;
    static constexpr float MirrorClipOffset = 0.001f;

    // The glyph list holds one glyph at a time: sized once, so drawing the
    // score texts allocates nothing.
    explicit TableRenderer(TableDrawSource& source) : source_(source) { glyphList_.reserve(1); }
    ~TableRenderer();
    TableRenderer(const TableRenderer&) = delete;
    TableRenderer& operator=(const TableRenderer&) = delete;

    // Around device resets and at activation: the models' device objects,
    // the dot texture and, with reflections on, the reflection target's
    // binding. False when the texture could not be made (the panel is then
    // not drawn).
    bool createDeviceObjects(Qd::RenderDevice& device);
    void releaseDeviceObjects();
    bool hasDeviceObjects() const { return device_ != nullptr; }

    // Before rendering: models the source listed since get their device
    // objects, and the dot texture follows the dot frame.
    void prepareModels();
    // The 3D passes of viewport index 0 (full), 1 (left half), 2 (right
    // half), 3 to 5 the same on the fixed canvas; the screen size in pixels.
    // With a table rectangle (the pause menu's) there is no reflection pass.
    void renderScene(Qd::RenderContext& context, Qd::s32 viewportIndex, float aspect, Qd::s32 screenWidth,
                     Qd::s32 screenHeight, bool tableRectangle = false);
    // The table rectangle's pixels (left, top, width, height) the scene is
    // drawn in when renderScene is given one; null: the viewport's own.
    void setSceneRectangle(const Qd::s32* rect)
    {
        sceneRectSet_ = rect != nullptr;
        for (int i = 0; i < 4; ++i)
            sceneRect_[i] = rect ? rect[i] : 0;
    }
    // Whether the picture-in-picture view is drawn this frame: not in
    // stereoscopic output, a camera chosen, the game mode 0 or above 1, the
    // target there and the display settings' picture-in-picture setting on.
    bool isPipDrawn();
    // The HUD: with the table's GUI model, its nodes placed for the canvas
    // and drawn with its camera (the display and the countdown digit show
    // through the GUI's materials); without one, the dot-matrix panel alone
    // at the bottom of the viewport's canvas.
    void drawHud(Qd::RenderContext& context, Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight);
    // Whether the last drawHud drew the GUI model, and the panel it placed.
    bool lastGuiHudDrawn() const { return guiHudDrawn_; }
    // The viewport index of the last drawHud and renderScene (-1 before).
    Qd::s32 lastHudViewport() const { return hudViewport_; }
    Qd::s32 lastSceneViewport() const { return sceneViewport_; }
    // The countdown digit the last HUD drew (-1 none).
    Qd::s32 lastDrawnCountdown() const { return lastCountdown_; }

    // The view and projection the last scene pass used.
    const Qd::Matrix_float& lastProjection() const { return projection_; }
    // Dot texture rewrites so far (one per changed frame at most).
    Qd::s32 dotUploads() const { return dotUploads_; }
    Qd::s32 lastDrawnModels() const { return drawnModels_; }
    Qd::s32 lastDrawnLamps() const { return drawnLamps_; }
    // What the last scene pass drew: the reflection and picture-in-picture
    // passes, score glyphs; the detail level applied (0 before the first).
    bool lastReflectionDrawn() const { return reflectionDrawn_; }
    bool lastPipDrawn() const { return pipDrawn_; }
    Qd::s32 lastDrawnGlyphs() const { return drawnGlyphs_; }
    bool lastTrophyDrawn() const { return trophyDrawn_; }
    Qd::s32 detailLevel() const { return level_; }

    // The detail level of a viewport: low for a half layout in stereoscopic
    // output, else high.
    static Qd::s32 detailLevelFor(Qd::s32 viewportIndex, bool stereoscopic);
    // The camera world matrix of a view: its matrix turned about the view
    // axis by the roll.
    static Qd::Matrix_float rolledCamera(const CameraView& view);
    // The trophy camera's placement: the kept matrix turned about its view
    // axis by +pi/2, pi or -pi/2 for screen orientations 1, 2 and 3.
    static Qd::Matrix_float trophyPlacement(const Qd::Matrix_float& kept, Qd::s32 orientation);

    // A perspective projection (row vectors, view along -z, depth 0 to 1).
    static Qd::Matrix_float perspective(float verticalFov, float aspect, float zNear, float zFar);
    // The viewport of an index on a screen: x, y, width, height.
    static void layout(Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight, Qd::s32 out[4]);

private:
    void uploadDots(const Qd::u8* frame);
    void drawDotQuad(Qd::RenderContext& context, const Qd::Matrix_float& world, bool depthTest);
    void drawLamps(Qd::RenderContext& context);
    // The unit quad with the bound texture's texels 0 to u across, 0 to v down.
    void quad(Qd::RenderContext& context, float u = 128.0f, float v = 32.0f);
    void applyDetailLevel(Qd::s32 level);
    bool renderReflection(Qd::RenderContext& context, Qd::RenderTarget& target);
    void renderPip(Qd::RenderContext& context, Qd::RenderTarget& target, Qd::Fp::Camera& camera);
    void drawScoreTexts(Qd::RenderContext& context, const Qd::Matrix_float& camera);
    void bindSceneTarget(Qd::RenderContext& context);
    void drawTrophy(Qd::RenderContext& context, float screenAspect);
    bool drawGuiHud(Qd::RenderContext& context, Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight);
    // The in-game HUD layer's movie over the view.
    void drawHudOverlay(Qd::RenderContext& context, Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight);
    void drawPanel(Qd::RenderContext& context, float canvasWidth, float canvasHeight, float x, float y, float w,
                   float h);

    TableDrawSource& source_;
    Qd::RenderDevice* device_ = nullptr;
    std::unique_ptr<Qd::GpuTexture> dots_;
    Qd::u8 uploaded_[128 * 32] = {};
    bool dotsValid_ = false;
    Qd::s32 dotUploads_ = 0;
    Qd::s32 drawnModels_ = 0;
    // The source's models that have their device objects (a play table
    // lists its models and balls after the renderer made its own).
    Qd::s32 preparedModels_ = 0;
    Qd::s32 drawnLamps_ = 0;
    bool reflectionBound_ = false;
    bool reflectionDrawn_ = false;
    bool pipDrawn_ = false;
    Qd::s32 drawnGlyphs_ = 0;
    bool trophyDrawn_ = false;
    Qd::s32 level_ = 0;
    float reflectionSize_[2] = {-1.0f, -1.0f};
    Qd::Fp::RenderList list_;
    Qd::Fp::RenderList mirrorList_;
    Qd::Fp::RenderList glyphList_;
    Qd::Fp::RenderList trophyList_;
    Qd::Fp::RenderList guiList_;
    // The GUI model that has its device objects.
    Qd::Fp::Model* guiPrepared_ = nullptr;
    bool guiHudDrawn_ = false;
    Qd::s32 hudViewport_ = -1, sceneViewport_ = -1;
    bool sceneRectSet_ = false;
    Qd::s32 sceneRect_[4] = {};
    Qd::s32 lastCountdown_ = -1;
    // The table camera as a scene camera (the mirror's source) and its
    // mirror image clipped at the playfield.
    Qd::Fp::PerspectiveCamera camera_;
    Qd::Fp::ObliquePerspectiveCamera mirror_;
    Qd::Matrix_float projection_;
};
