// Draws one table: the device objects (the dot-matrix texture), the
// models' device data, the 3D scene from the table camera, and the HUD's
// dot-matrix panel. The dot texture is rewritten only when the dot frame
// changed since its last upload. Nothing allocates per frame once the
// first frames have sized the lists.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/scene/model/render_list.h"

#include <memory>

namespace Qd {
class GpuTexture;
class RenderContext;
class RenderDevice;
} // namespace Qd

class TableDrawSource;

class TableRenderer {
public:
    // The projection's vertical field of view is scaled by this in half layouts.
    static constexpr float HalfLayoutFovScale = 1.85f;
    // The fixed canvas of viewport indexes 3 to 5.
    static constexpr Qd::s32 CanvasWidth = 854;
    static constexpr Qd::s32 CanvasHeight = 480;
    // The dot colours of shades 0, 1 and 2 (ARGB).
    static constexpr Qd::u32 DotColours[3] = {0xFF1C0C04u, 0xFF8A3A08u, 0xFFFF8C1Au};
    // A lit lamp's glow on the playfield: its side in metres and colour.
    static constexpr float LampGlowSize = 0.03f;
    static constexpr float LampColour[3] = {1.0f, 0.85f, 0.45f};

    explicit TableRenderer(TableDrawSource& source) : source_(source) {}
    ~TableRenderer();
    TableRenderer(const TableRenderer&) = delete;
    TableRenderer& operator=(const TableRenderer&) = delete;

    // Around device resets and at activation: the models' device objects
    // and the dot texture. False when the texture could not be made (the
    // panel is then not drawn).
    bool createDeviceObjects(Qd::RenderDevice& device);
    void releaseDeviceObjects();
    bool hasDeviceObjects() const { return device_ != nullptr; }

    // Before rendering: models the source listed since get their device
    // objects, and the dot texture follows the dot frame.
    void prepareModels();
    // The 3D pass of viewport index 0 (full), 1 (left half), 2 (right half),
    // 3 to 5 the same on the fixed canvas; the screen size in pixels.
    void renderScene(Qd::RenderContext& context, Qd::s32 viewportIndex, float aspect, Qd::s32 screenWidth,
                     Qd::s32 screenHeight);
    // The HUD: the dot-matrix panel at the bottom of the viewport's canvas.
    void drawHud(Qd::RenderContext& context, Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight);

    // The view and projection the last scene pass used.
    const Qd::Matrix_float& lastProjection() const { return projection_; }
    // Dot texture rewrites so far (one per changed frame at most).
    Qd::s32 dotUploads() const { return dotUploads_; }
    Qd::s32 lastDrawnModels() const { return drawnModels_; }
    Qd::s32 lastDrawnLamps() const { return drawnLamps_; }

    // A perspective projection (row vectors, view along -z, depth 0 to 1).
    static Qd::Matrix_float perspective(float verticalFov, float aspect, float zNear, float zFar);
    // The viewport of an index on a screen: x, y, width, height.
    static void layout(Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight, Qd::s32 out[4]);

private:
    void uploadDots(const Qd::u8* frame);
    void drawDotQuad(Qd::RenderContext& context, const Qd::Matrix_float& world, bool depthTest);
    void drawLamps(Qd::RenderContext& context);
    void quad(Qd::RenderContext& context);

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
    Qd::Fp::RenderList list_;
    Qd::Matrix_float projection_;
};
