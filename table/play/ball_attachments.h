// Nodes of the table model tied to balls: a node follows a ball's position
// or turns with it (along its velocity, towards it, or towards it in the
// horizontal plane), smoothed per 1/20 s. At most 16 attachments, in order
// of creation; the physics frame updates every one in order.
#pragma once
#include "engine/core/types.h"

#include <array>
#include <string_view>

namespace Qd::Fp {
class Model;
class Transformable;
} // namespace Qd::Fp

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
