// The pendulum constraint: keeps a ball's distance from a pivot between a
// minimum and a maximum length. The pivot is a scene node, turned so that its
// z axis points at the ball, or a second ball (two balls tied together).
#pragma once
#include "physics/body.h"

namespace Physics {

class PendulumBallConstraint : public BallConstraint {
public:
    void apply(Ball& ball) override;

    SceneNode* pivotNode = nullptr; // null for a ball-to-ball link
    Ball* centreBall = nullptr;     // the other ball of a link, else null
    float minimumLength = 0.0f;
    float maximumLength = 0.0f;

private:
    void applyToNode(Ball& ball);
    void applyToBall(Ball& ball, Ball& centre);
};

} // namespace Physics
