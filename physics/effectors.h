// The kicking bodies: a bumper kicks the ball away from its centre in the
// table plane, a half slingshot along its node's z axis. Both follow their
// nodes, answer a contact as a fixed body first and then, on a hard enough
// hit, add the kick and raise the hit flag the element logic reads.
#pragma once
#include "physics/body.h"

namespace Physics {

class Bumper : public Effector {
public:
    Bumper();

    bool readState(World& world, Qd::InputStream& in) override;
    void writeState(World& world, Qd::OutputStream& out) const override;
    void prepareFrame() override { hit = 0; }
    void initialise();

    static void contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

    float kickThreshold = 0.0f; // least normal velocity that kicks
    float strength = 0.0f;      // speed added by a kick
    float randomness = 0.0f;    // half-width of the sideways deflection
    u8 hit = 0;                 // a kick since the frame began
};

class HalfSlingShot : public Effector {
public:
    HalfSlingShot();

    bool readState(World& world, Qd::InputStream& in) override;
    void writeState(World& world, Qd::OutputStream& out) const override;
    void prepareFrame() override { hit = 0; }
    void initialise();

    static void contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

    float kickThreshold = 0.0f; // least lever x normal velocity that kicks
    float baseStrength = 0.0f;  // kick speed at lever 0
    float strength = 0.0f;      // kick speed per unit of lever
    float randomness = 0.0f;
    u8 hit = 0;
};

} // namespace Physics
