/*
 * Adds a velocity kick on top of the ordinary material response when a ball hits one of two kinds
 * of body hard enough. Both constructors install a static response as the contact callback. The
 * response saves the approach speed, runs materialContactResponse, holds the saved speed against
 * the threshold, then raises hit and changes the ball's velocity, with a sideways part drawn from
 * the world's random state. A saved record is the body record followed by the hit byte.
 */
#include "physics/effectors.h"

#include "physics/ball.h"
#include "physics/physics_snapshot.h"
#include "physics/services.h"
#include "physics/world.h"

namespace Physics {

namespace {

// One draw: -randomness <= m < randomness.
float deflection(World& world, float randomness)
{
    // For randomness 0.1, a draw of 0.75 gives -0.1 + 0.2 * 0.75 = 0.05.
    return -randomness + 2.0f * randomness * randomUnit(world.randomState);
}

bool readEffector(World& world, RigidBodyBase& body, u8& hit, Qd::InputStream& in)
{
    StateReader r(in);
    if (!readBodyRecord(world, body, r))
        return false;
    hit = r.u8v();
    return r.ok();
}

void writeEffector(World& world, const RigidBodyBase& body, u8 hit, Qd::OutputStream& out)
{
    StateWriter w(out);
    writeBodyRecord(world, body, w);
    w.u8v(hit);
}

} // namespace

Bumper::Bumper() { contactCallback = &Bumper::contactResponse; }

void Bumper::initialise()
{
    linearVelocity = angularVelocity = Point3_float();
    prepareFrame();
}

void Bumper::contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor)
{
    Bumper& bumper = *static_cast<Bumper*>(body);
    // The approach speed before the bounce decides the kick.
    const float approach = contact.normalVelocity;
    materialContactResponse(body, world, contact, h, factor);
    // Equality kicks; the negated test also turns a NaN speed away.
    if (!(bumper.kickThreshold <= approach))
        return;
    // Raised before the direction is known, so a contact straight above the centre still counts as
    // a hit.
    bumper.hit = 1;
    const Point3_float centre =
        bumper.node != nullptr ? bumper.node->getWorldMatrix().getRow(3) : bumper.worldPosition();
    // Radial in the table plane; a contact straight above the centre has no
    // direction and gets no kick.
    Point3_float dir;
    if (!kickDirection(Point3_float(contact.point.x - centre.x, 0.0f, contact.point.z - centre.z), dir))
        return;
    const float m = deflection(world, bumper.randomness);
    Ball& ball = *contact.ball;
    // (dir.z, -dir.x) is dir turned by a quarter in the table plane: dir (1, 0, 0) with m 0.1 adds
    // strength * (1, 0, -0.1). The vertical velocity stays as the material response left it.
    ball.velocity.x += bumper.strength * (dir.x + m * dir.z);
    ball.velocity.z += bumper.strength * (dir.z - m * dir.x);
}

bool Bumper::readState(World& world, Qd::InputStream& in) { return readEffector(world, *this, hit, in); }
void Bumper::writeState(World& world, Qd::OutputStream& out) const { writeEffector(world, *this, hit, out); }

HalfSlingShot::HalfSlingShot() { contactCallback = &HalfSlingShot::contactResponse; }

void HalfSlingShot::initialise()
{
    linearVelocity = angularVelocity = Point3_float();
    prepareFrame();
}

void HalfSlingShot::contactResponse(RigidBodyBase* body, World& world, Contact& contact, float h, float factor)
{
    HalfSlingShot& sling = *static_cast<HalfSlingShot*>(body);
    const float approach = contact.normalVelocity;
    materialContactResponse(body, world, contact, h, factor);
    const Qd::Matrix_float& m = sling.node->getWorldMatrix();
    const Point3_float X = m.getRow(0), Z = m.getRow(2), O = m.getRow(3);
    // Signed offset of the contact along the node's x axis; a negative lever with a positive
    // approach cannot reach a positive threshold.
    const float lever = X.dot(contact.point.subtract(O));
    if (!(sling.kickThreshold <= lever * approach))
        return;
    sling.hit = 1;
    const float k = deflection(world, sling.randomness);
    // With strength 2, lever 0.5 and baseStrength 3 the kick is 4.
    const float c = sling.strength * lever + sling.baseStrength;
    contact.ball->velocity += Z.add(X.scale(k)).scale(c);
}

bool HalfSlingShot::readState(World& world, Qd::InputStream& in) { return readEffector(world, *this, hit, in); }
void HalfSlingShot::writeState(World& world, Qd::OutputStream& out) const { writeEffector(world, *this, hit, out); }

} // namespace Physics
