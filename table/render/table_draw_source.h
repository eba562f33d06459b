// What the table renderer draws of one table each frame, read-only: the
// models with their world matrices current, the camera view, the shared
// 128 x 32 dot frame and the lamps. The play table implements it.
//
// Everything below the lamps is optional: the defaults describe a table
// without reflections, detail levels, picture-in-picture, floating scores
// which draws as before.
#pragma once
#include "engine/core/types.h"
#include "table/play/table_camera.h"

namespace Qd {
class RenderDevice;
class RenderTarget;
}
namespace Qd::Fp {
class Camera;
class Model;
class PerspectiveCamera;
class RenderList;
class Space;
class Transformable;
} // namespace Qd::Fp

class ScoreTexts;

class TableDrawSource {
public:
    static constexpr Qd::s32 DotWidth = 128;
    static constexpr Qd::s32 DotHeight = 32;
    // The detail levels: 1 shows the "_LOW" nodes, 2 the "_HIGH" ones.
    static constexpr Qd::s32 LowDetail = 1;
    static constexpr Qd::s32 HighDetail = 2;

    virtual ~TableDrawSource() = default;
    // The scene list: models whose root world matrices are current.
    virtual Qd::s32 modelCount() const = 0;
    virtual Qd::Fp::Model& model(Qd::s32 i) = 0;
    // Whether model i is shown this frame.
    virtual bool modelVisible(Qd::s32 i) const { return true; }
    // The table camera's current view.
    virtual CameraView cameraView() const = 0;
    // The dot frame, shades 0 to 2 (null: the table has no display).
    virtual const Qd::u8* dotFrame() const = 0;
    // Where the playfield's display panel shows the dot frame: the world
    // matrix of a 1 x 1 quad centred on its origin in its x-y plane; false
    // when the table has no such panel.
    virtual bool dotPanel(Qd::Matrix_float& world) const = 0;
    // The lamps: lamp i's world position and its level (0 off, 1 full);
    // false for a lamp that is not shown or that shows through the
    // materials it lights.
    virtual Qd::s32 lampCount() const { return 0; }
    virtual bool lamp(Qd::s32 i, float position[3], float& level) const { return false; }

    // ---- Program-wide state the passes read.
    // Stereoscopic output: the low detail level in half layouts, no
    // reflection or picture-in-picture pass.
    virtual bool stereoscopic() const { return false; }
    // The current game mode (-1 split screen, 0 single, 1 online, 2 to 4 hot seat).
    virtual Qd::s32 gameMode() const { return 0; }
    // The profile's display-settings word (dot-matrix position and size,
    // picture-in-picture setting).
    virtual Qd::u16 displaySettings() const { return 24592; }
    // Screen orientation in quarter turns (0 to 3).
    virtual Qd::s32 orientation() const { return 0; }
    // Where the main pass draws after the off-screen passes: the
    // post-processing scene target, or null for the back buffer.
    virtual Qd::RenderTarget* sceneTarget() { return nullptr; }

    // ---- Planar reflection.
    // The reflections setting (switched with the graphics quality).
    virtual bool reflectionsOn() const { return false; }
    // The reflection target (null: no reflection pass).
    virtual Qd::RenderTarget* reflectionTarget() { return nullptr; }
    // Binds the reflection target's texture to every table material with a
    // "reflectionTextureSampler" (and "reflStrength" 0.3 where it has one),
    // marking them changed; null unbinds it again.
    virtual void bindReflection(Qd::RenderTarget* target) {}
    // Writes "reflSize" of the reflection-size entries (materials with
    // "NoReflection" and "reflSize") and marks them changed. Called only
    // when the size changes.
    virtual void setReflectionSize(float width, float height) {}
    // The playfield plane a x + b y + c z + d = 0, normal towards the
    // viewer's side; the mirror lies in it.
    virtual void playfieldPlane(float plane[4]) const
    {
        plane[0] = 0.0f;
        plane[1] = 1.0f;
        plane[2] = 0.0f;
        plane[3] = 0.0f;
    }
    // Adds the reflection list to the renderer's list: the table-model
    // objects not hidden in the mirror, and the balls.
    virtual void addReflections(Qd::Fp::RenderList& list) {}

    // ---- Level of detail.
    // The nodes of a level: LowDetail the "_LOW" nodes, HighDetail the
    // "_HIGH" ones.
    virtual Qd::s32 detailNodeCount(Qd::s32 level) const { return 0; }
    virtual Qd::Fp::Space* detailNode(Qd::s32 level, Qd::s32 i) { return nullptr; }

    // ---- Picture-in-picture.
    // The chosen picture-in-picture camera, null when none was chosen.
    virtual Qd::Fp::Camera* pipCamera() { return nullptr; }
    // Its render target (null: none).
    virtual Qd::RenderTarget* pipTarget() { return nullptr; }

    // ---- The trophy, drawn over the scene with its own camera.
    // Null: no trophy model.
    virtual Qd::Fp::Model* trophyModel() { return nullptr; }
    virtual Qd::Fp::PerspectiveCamera* trophyCamera() { return nullptr; }
    // The trophy camera's placement kept at the start pass.
    virtual Qd::Matrix_float trophyMatrix() const { return Qd::Matrix_float{}; }

    // ---- Floating score texts and the score glyphs.
    virtual const ScoreTexts* scoreTexts() const { return nullptr; }
    // Glyph i (0 to 9 the digits, 10 ","): the score model's node with its
    // mesh and its advance width; null when the table has no such glyph.
    // The renderer places the node for each character it draws.
    virtual Qd::Fp::Transformable* scoreGlyph(Qd::s32 i, float& width) { return nullptr; }

    // ---- The HUD over the table GUI model.
    // The GUI model and its camera; null when the table has no usable one
    // (the renderer then draws its own dot-matrix panel).
    virtual Qd::Fp::Model* hudModel() { return nullptr; }
    virtual Qd::Fp::Camera* hudCamera() { return nullptr; }
    // Places the HUD's nodes for a viewport index on the screen; false when
    // the HUD is not drawn. The dot-matrix panel it placed: the display size
    // it shows (0 none) and its top-left corner and extent in canvas pixels.
    virtual bool layoutHud(Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight, Qd::s32& panelSize,
                           float panel[4])
    {
        panelSize = 0;
        return false;
    }
    // The countdown digit the last layout placed (-1 none) with its square
    // in canvas pixels (left, top, side, side).
    virtual Qd::s32 hudCountdown(float rect[4]) { return -1; }
    // The in-game HUD layer's movie drawn over the HUD: its render list and
    // camera; false when there is none.
    virtual bool hudOverlay(Qd::Fp::RenderList*& list, Qd::Fp::Camera*& camera) { return false; }

    // ---- The display and GUI textures on the render device (the table's
    // dot-matrix displays, the countdown digits): made with the device
    // objects, released with them, the displays written once a frame.
    virtual bool createDisplayTextures(Qd::RenderDevice& device) { return true; }
    virtual void releaseDisplayTextures() {}
    virtual void uploadDisplays() {}
};
