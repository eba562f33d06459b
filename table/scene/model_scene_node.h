// A model node as the physics sees it: a body or ball bound to it writes
// it every step.
#pragma once
#include "physics/services.h"

namespace Qd::Fp {
class Transformable;
}

class ModelSceneNode final : public Physics::SceneNode {
public:
    explicit ModelSceneNode(Qd::Fp::Transformable& node) : node_(node) {}
    const Qd::Matrix_float& getWorldMatrix() override;
    const Qd::Matrix_float& getLocalMatrix() override;
    void setLocalMatrix(const Qd::Matrix_float& m) override;
    // The local matrix straight from the parent's world matrix: the node's
    // own incremental placement would let rounding build up.
    void setWorldMatrix(const Qd::Matrix_float& m) override;
    bool isVisible() const override;
    void setVisible(bool v) override;

private:
    Qd::Fp::Transformable& node_;
};
