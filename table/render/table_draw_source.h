// What the table renderer draws of one table each frame, read-only: the
// models with their world matrices current, the camera view, the shared
// 128 x 32 dot frame and the lamps. The play table implements it.
#pragma once
#include "engine/core/types.h"
#include "table/play/table_camera.h"

namespace Qd::Fp {
class Model;
}

class TableDrawSource {
public:
    static constexpr Qd::s32 DotWidth = 128;
    static constexpr Qd::s32 DotHeight = 32;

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
    // false for a lamp that is not shown.
    virtual Qd::s32 lampCount() const { return 0; }
    virtual bool lamp(Qd::s32 i, float position[3], float& level) const { return false; }
};
