// Nodes of the table model tied to balls and bodies: a node follows a ball's
// position or turns with it (along its velocity, towards it, or towards it in
// the horizontal plane), smoothed per 1/20 s; a physics body takes a node's
// placement and collision description; a ball is given one of the table's
// animation player records; guides record two nodes' positions. At most 16
// ball attachments, in order of creation; the physics frame updates every
// one in order.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "physics/services.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Qd::Fp {
class Model;
class Space;
class Transformable;
} // namespace Qd::Fp

namespace Physics {
class Collidable;
class RigidBodyBase;
} // namespace Physics

class ClipPlayer;
class ClipPlayerStore;

// What the attachments read of the physics world's ball list.
class AttachmentBalls {
public:
    virtual ~AttachmentBalls() = default;
    // False when no ball has the key.
    virtual bool ball(Qd::s32 key, float position[3], float velocity[3]) const = 0;
};

class BallAttachments {
public:
    static constexpr Qd::s32 Capacity = 16;
    enum Mode : Qd::s32 { Follow = 0, FaceVelocity = 1, FaceBall = 2, FaceBallLevel = 3 };

    struct Record {
        Qd::s32 mode = 0;
        Qd::s32 ballKey = 0;
        Qd::Fp::Transformable* node = nullptr;
        float direction[3] = {1, 0, 0};
        float smoothing = 0.0f;
    };

    explicit BallAttachments(const AttachmentBalls& balls) : balls_(balls) {}

    // Appends a record (nothing when 16 exist) and places the node at once.
    // The node must exist and be a transformable (else SceneLoadError).
    void attach(Qd::Fp::Model& model, std::string_view node, Qd::s32 ballKey, Qd::s32 mode, float smoothing);
    void detach(std::string_view node, Qd::s32 ballKey);
    void detachNode(std::string_view node);
    void detachBall(Qd::s32 ballKey);
    // One physics frame of record i.
    void update(Qd::s32 i, float dt);
    void updateAll(float dt);

    Qd::s32 count() const { return count_; }
    const Record& operator[](Qd::s32 i) const { return records_[static_cast<size_t>(i)]; }

private:
    template <class Keep>
    void removeUnless(Keep keep);

    const AttachmentBalls& balls_;
    std::array<Record, Capacity> records_{};
    Qd::s32 count_ = 0;
};

// A node of the table model as the physics and the playfield elements see
// it (bodies follow it; panel rows show and hide it).
class TableModelNode : public Physics::SceneNode {
public:
    explicit TableModelNode(Qd::Fp::Transformable& node) : node_(node) {}
    const Qd::Matrix_float& getWorldMatrix() override;
    const Qd::Matrix_float& getLocalMatrix() override;
    void setLocalMatrix(const Qd::Matrix_float& m) override;
    void setWorldMatrix(const Qd::Matrix_float& m) override;
    bool isVisible() const override;
    void setVisible(bool visible) override;
    Qd::Fp::Transformable& node() { return node_; }

private:
    Qd::Fp::Transformable& node_;
};

// The physics bodies bound to nodes of the table model; the world owns the
// bodies, this list only names them.
class NodeBodies {
public:
    // Places the body at the world transform of the node the table shows
    // the physics (position and axes, marked changed), hands it the
    // description the table hands over (null for none) and records the node
    // in it; the caller lists the body in the world.
    void attach(Physics::SceneNode& node, Physics::Collidable* shape, Physics::RigidBodyBase& body);
    // A body taken out of the world leaves the list.
    void forget(const Physics::RigidBodyBase& body);
    Qd::s32 count() const { return static_cast<Qd::s32>(bodies_.size()); }
    Physics::RigidBodyBase& operator[](Qd::s32 i) const { return *bodies_[static_cast<size_t>(i)]; }
    // At the table's end: every body forgets its node (the world deletes
    // the bodies later).
    void clearNodes();

private:
    std::vector<Physics::RigidBodyBase*> bodies_;
};

// The ball list's side of a ball's animation player record.
class BallPlayerRecords {
public:
    virtual ~BallPlayerRecords() = default;
    // False when the list has no ball of that index.
    virtual bool setPlayerRecord(Qd::s32 ballIndex, ClipPlayer& record) = 0;
};

// Gives ball ballIndex the table's player record of that name (names[i] is
// player i's; same length and bytes). False, nothing given, for a name no
// record has or a ball the list lacks (reason in error).
bool bindBallToPlayerRecord(ClipPlayerStore& players, const std::vector<std::string>& names, std::string_view name,
                            Qd::s32 ballIndex, BallPlayerRecords& balls, std::string& error);

// A guide between two nodes of the table model: their world positions,
// the unit vector from the first to the second and nine further values
// (zero until a user gives them meaning).
struct TableGuide {
    Qd::Point3_float from;
    Qd::Point3_float to;
    Qd::Point3_float direction;
    float values[9] = {};
};

class TableGuides {
public:
    static constexpr Qd::s32 Capacity = 256;
    // Appends the guide; false for a node the model lacks or a full list.
    bool add(Qd::Fp::Model& model, std::string_view first, std::string_view second, std::string& error);
    Qd::s32 count() const { return static_cast<Qd::s32>(guides_.size()); }
    const TableGuide& operator[](Qd::s32 i) const { return guides_[static_cast<size_t>(i)]; }

private:
    std::vector<TableGuide> guides_;
};
