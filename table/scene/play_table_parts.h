// What a table owns over its model besides the physics and the players:
// the panel materials of its row models, the nodes tied to balls, the
// bodies bound to model nodes, the balls' animation player records, the
// guides and the view camera. Table holds one and reaches it through its
// own operations; nothing here is shared between tables.
#pragma once
#include "table/play/ball_attachments.h"
#include "table/play/bigyo_rows.h"
#include "table/play/table_camera_view.h"

#include <array>
#include <memory>
#include <vector>

namespace Physics {
class World;
}

class TableParts final : public AttachmentBalls, public BallPlayerRecords {
public:
    // The world's ball list holds 32 balls at most.
    static constexpr Qd::s32 MaxBalls = 32;

    explicit TableParts(Physics::World& world) : world_(world) {}
    TableParts(const TableParts&) = delete;
    TableParts& operator=(const TableParts&) = delete;

    // ---- AttachmentBalls: the world's ball of that index.
    bool ball(Qd::s32 key, float position[3], float velocity[3]) const override;
    // ---- BallPlayerRecords.
    bool setPlayerRecord(Qd::s32 ballIndex, ClipPlayer& record) override;
    // The record given to a ball; null when none.
    ClipPlayer* playerRecord(Qd::s32 ballIndex) const;

    // Row models of the table's panels, in the order they joined, and those
    // not bound yet.
    std::vector<BigyoRowModel*> rowModels;
    std::vector<BigyoRowModel*> unbound;
    // Over the table model, made with the model.
    std::unique_ptr<BigyoPanels> panels;
    const Qd::Fp::Model* panelsModel = nullptr;
    BallAttachments attachments{*this};
    NodeBodies bodies;
    TableGuides guides;
    // Made at the start pass when the table model has a camera node.
    std::unique_ptr<TableCameraView> camera;

private:
    Physics::World& world_;
    std::array<ClipPlayer*, MaxBalls> records_{};
};

// A node's local pose as the trace shows it: translation, and the rotation
// as yaw (about y), pitch (about x) and roll (about z) in degrees.
struct NodePose {
    float position[3] = {0, 0, 0};
    float degrees[3] = {0, 0, 0};
};
NodePose nodePoseOf(const Qd::Matrix_float& local);
