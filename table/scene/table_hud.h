// The table's HUD overlay over the table GUI model ("tablegui.qdm"): the
// nodes the start pass keeps (dot-matrix panel, icons, countdown, the
// hot-seat bar line, text plane and player arrows, the launch and nudge
// dummies), their placement each frame from the HUD layout, and the camera
// and pause icons' click rectangles the input layer reads.
//
// GUI space: the model's camera looks down -z from the origin; a canvas
// pixel is 0.01 units, the canvas centre on the view axis, y up. A node's
// mesh is drawn at 0.01 units a pixel at scale 1 (twice that on screens
// wider or taller than 1600 pixels), its origin at the anchor.
#pragma once
#include "engine/core/types.h"

#include <array>
#include <string>
#include <vector>

namespace Qd {
class FileSystem;
class Material;
} // namespace Qd
namespace Qd::Fp {
class Model;
class PerspectiveCamera;
class Space;
} // namespace Qd::Fp

// The first material of a node's mesh (null: none).
Qd::Material* hudFirstMaterial(Qd::Fp::Space* node);

// What one frame of the HUD reads of the table, the profile and the game.
struct TableHudFrame {
    // 0 full screen, 1 left half, 2 right half; 3 to 5 the same on 854 x 480.
    Qd::s32 viewport = 0;
    Qd::s32 screenWidth = 1280;
    Qd::s32 screenHeight = 720;
    Qd::s32 orientation = 0;
    Qd::u16 displaySettings = 24592;
    Qd::s32 marginX = 10;
    Qd::s32 marginY = 10;
    // A dot-matrix size the table forces (-1: the profile's).
    Qd::s32 forcedSize = -1;
    // The table has a HUD multiplayer bar.
    bool playerBarTable = false;
    // The operator menu (menu input mode not 0) with its panel position
    // (-1 centred) and size.
    Qd::s32 menuInputMode = 0;
    Qd::s32 operatorPosition = -1;
    Qd::s32 operatorSize = 3;
    // Hot seat: a metagame runs; its players' progress (score / target,
    // 0 to 1) and the current player; playerCount 0 when it has no list.
    bool hotSeat = false;
    Qd::s32 playerCount = 0;
    std::array<float, 4> playerProgress{};
    Qd::s32 currentPlayer = -1;
    // The countdown digit shown (-1 none) and its size.
    Qd::s32 countdownDigit = -1;
    float countdownSize = 1.0f;
    // The in-game HUD layer's display state (the text plane shows at 3).
    Qd::s32 hudLayerState = 0;
    bool pictureInPicture = false;
    Qd::s32 nudgeMask = 0;
    // The HUD is switched off for the table.
    bool hudOff = false;
};

// The countdown's digit images 1 to 3 ("gui_counter_<n>.qdt" of the GUI
// folder) as 32-bit ARGB rows, kept while the table lives.
class HudCounterTextures {
public:
    static constexpr Qd::s32 MaxSide = 1024;
    struct Image {
        Qd::s32 width = 0, height = 0;
        std::vector<Qd::u32> argb;
    };

    // Reads the three images; one that is missing, unreadable, no plane
    // image, larger than MaxSide a side or in a pixel format other than
    // 8-bit RGB or RGBA is left out with its reason in log.
    void load(Qd::FileSystem* files, const std::string& folder, std::vector<std::string>& log);
    void release();
    // Null for a digit outside 1 to 3 or one not loaded.
    const Image* digit(Qd::s32 d) const;

private:
    std::array<Image, 3> images_{};
};

class TableHud {
public:
    static constexpr Qd::s32 Arrows = 4;
    // Pixels a unit of GUI space; a pixel in units.
    static constexpr float PixelUnits = 0.01f;
    // Click rectangles: an icon's side in canvas pixels (doubled on large screens).
    static constexpr Qd::s32 IconSide = 74;
    // The displayed bar values move this share of the way a frame.
    static constexpr float BarFollow = 0.1f;
    static constexpr float CurrentArrowScale = 1.33f;

    // Keeps the GUI model's nodes and hides those the game shows later. A
    // missing required node or a model without a camera leaves the HUD
    // unset (false with the reason); the table is then drawn without it.
    bool setUp(Qd::Fp::Model* gui, std::string& error);
    void clear();
    bool ready() const { return ready_; }
    Qd::Fp::Model* model() const { return ready_ ? gui_ : nullptr; }
    Qd::Fp::PerspectiveCamera* camera() const { return ready_ ? camera_ : nullptr; }

    // One frame: the GUI camera for the canvas, every HUD node placed or
    // hidden, the click rectangles written. Whether the GUI list is drawn.
    bool layout(const TableHudFrame& frame);

    // The dot-matrix panel as last placed: the display size it shows (0:
    // none) and its top-left corner and extent in canvas pixels.
    Qd::s32 panelSize() const { return panelSize_; }
    void panelRect(float out[4]) const;
    // The countdown as last placed: its digit (-1 none) and its square in
    // canvas pixels (left, top, side, side).
    Qd::s32 countdownDigit() const { return countdownDigit_; }
    void countdownRect(float out[4]) const;
    // The counter plate's side in canvas pixels at size 1.
    static constexpr float CounterSide = 180.0f;
    // The canvas of the last frame.
    Qd::s32 canvasWidth() const { return canvasW_; }
    Qd::s32 canvasHeight() const { return canvasH_; }

    // Places a node at (x, y) of GUI space (units, y up) shifted by the
    // column and row offsets; a column below -536870912 hides it. large:
    // the screen is wider or taller than 1600 pixels.
    static void placeNode(Qd::Fp::Space* node, float x, float y, float column, float row, float widthScale,
                          float heightScale, Qd::s32 orientation, bool large, float depth);
    // The same at a canvas pixel, and at a fraction of the canvas.
    void placeAtPixel(Qd::Fp::Space* node, Qd::s32 px, Qd::s32 py, float widthScale, float heightScale) const;
    void placeAtFraction(Qd::Fp::Space* node, float fx, float fy, float widthScale, float heightScale) const;

    // The kept nodes (null when the model has none of that name).
    Qd::Fp::Space* dotMatrixNode() const { return dotMatrix_; }
    Qd::Fp::Space* counterNode() const { return counter_; }
    Qd::Fp::Space* cameraIcon() const { return iconCam_; }
    Qd::Fp::Space* pauseIcon() const { return iconPause_; }
    Qd::Fp::Space* barLine() const { return barLine_; }
    Qd::Fp::Space* textPlane() const { return textPlane_; }
    Qd::Fp::Space* backNode() const { return back_; }
    Qd::Fp::Space* pipNode() const { return pip_; }
    Qd::Fp::Space* arrow(Qd::s32 i) const { return arrows_[static_cast<size_t>(i)]; }
    Qd::Material* arrowMaterial(Qd::s32 i) const { return arrowMaterials_[static_cast<size_t>(i)]; }
    Qd::Fp::Space* launchDummy() const { return launch_; }
    Qd::Fp::Space* nudgeDummy(Qd::s32 i) const { return nudge_[static_cast<size_t>(i)]; }
    // The hot-seat bar values: displayed and target ratio (-1 none).
    float barValue(Qd::s32 i) const { return barShown_[static_cast<size_t>(i)]; }
    float barTarget(Qd::s32 i) const { return barTarget_[static_cast<size_t>(i)]; }

private:
    void drawPlayerBars(const TableHudFrame& frame, Qd::s32 barX, Qd::s32 barY, Qd::s32 barWidth);
    void writeClickRect(bool camera, Qd::s32 x, Qd::s32 y, Qd::s32 orientation) const;

    Qd::Fp::Model* gui_ = nullptr;
    Qd::Fp::PerspectiveCamera* camera_ = nullptr;
    bool ready_ = false;
    Qd::Fp::Space *back_ = nullptr, *dotMatrix_ = nullptr, *pip_ = nullptr, *barLine_ = nullptr,
                  *textPlane_ = nullptr, *iconCam_ = nullptr, *iconPause_ = nullptr, *counter_ = nullptr;
    std::array<Qd::Fp::Space*, Arrows> arrows_{};
    std::array<Qd::Material*, Arrows> arrowMaterials_{};
    Qd::Fp::Space* launch_ = nullptr;
    std::array<Qd::Fp::Space*, 2> nudge_{};
    std::array<float, Arrows> barShown_{-1.0f, -1.0f, -1.0f, -1.0f};
    std::array<float, Arrows> barTarget_{-1.0f, -1.0f, -1.0f, -1.0f};
    Qd::s32 canvasW_ = 0, canvasH_ = 0, orientation_ = 0;
    bool large_ = false;
    float depth_ = 1.0f;
    Qd::s32 panelSize_ = 0;
    float panel_[4] = {};
    Qd::s32 countdownDigit_ = -1;
    float countdown_[4] = {};
};
