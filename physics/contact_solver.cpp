/*
 * Resolves the contacts that findContact reports, in two ways. resolveContacts changes velocities:
 * a body contact goes through the body's callback, by default materialContactResponse, and a ball
 * pair exchanges an impulse along its normal. separate shifts positions alone to take out overlap.
 * Both go through the balls in index order and share the unresolved flag, which a ball loses when
 * a search finds nothing, so that later passes skip it.
 */
#include "engine/core/math.h"
#include "physics/world.h"

namespace Physics {

namespace {

// Solves K P = b for the symmetric K of a unit-mass sphere with lever arm r
// and inverse inertia U, through the cofactors.
Point3_float solveContactMatrix(const Point3_float& r, float U, const Point3_float& b)
{
    // K is I + U(|r|^2 I - r r^T), the change of contact-point velocity per unit of impulse. For U
    // >= 0 its determinant is (1 + U|r|^2)^2, at least 1, so the division below is sound. With r =
    // (0, -1, 0) and U = 2.5, the part of b along r passes unchanged and the rest is divided by
    // 3.5.
    const float k00 = (r.y * r.y + r.z * r.z) * U + 1.0f;
    const float k11 = (r.z * r.z + r.x * r.x) * U + 1.0f;
    const float k22 = (r.x * r.x + r.y * r.y) * U + 1.0f;
    const float k01 = -r.x * r.y * U;
    const float k02 = -r.x * r.z * U;
    const float k12 = -r.y * r.z * U;
    const float c00 = k11 * k22 - k12 * k12;
    const float c01 = k02 * k12 - k01 * k22;
    const float c02 = k01 * k12 - k02 * k11;
    const float c11 = k00 * k22 - k02 * k02;
    const float c12 = k01 * k02 - k00 * k12;
    const float c22 = k00 * k11 - k01 * k01;
    const float inv = 1.0f / (k00 * c00 + k01 * c01 + k02 * c02);
    return Point3_float((c00 * b.x + c01 * b.y + c02 * b.z) * inv, (c01 * b.x + c11 * b.y + c12 * b.z) * inv,
                        (c02 * b.x + c12 * b.y + c22 * b.z) * inv);
}

} // namespace

void materialContactResponse(RigidBodyBase*, World& world, Contact& contact, float h, float factor)
{
    Ball& ball = *contact.ball;
    const float vn = contact.normalVelocity;
    if (vn > ball.frameMaxNormalVelocity)
        ball.frameMaxNormalVelocity = vn;
    chooseSurfaceSounds(world, ball, contact, factor);

    const SurfaceMaterial& m = *contact.material;
    const Point3_float& n = contact.normal;
    const Point3_float& u = contact.relativeVelocity;
    const float e = m.restitution * factor * ball.restitutionScale;
    const float U = ball.inverseInertia;
    const Point3_float r = contact.point.subtract(ball.position);
    // b is the velocity change that ends the sliding and turns the approach speed vn into -e * vn.
    // P is first solved as if the surfaces gripped.
    const Point3_float b = n.scale(-e * vn).subtract(u);
    Point3_float P = solveContactMatrix(r, U, b);
    const float pn = P.dot(n);
    const Point3_float tangential = P.subtract(n.scale(pn));
    // n points into the surface, so a pushing impulse has a negative pn and the right side is the
    // grip limit. Beyond it the ball slips, and P is rebuilt from the normal part and kinetic
    // friction: vn = 2, e = 0.5 and kineticFriction = 0.2 give -3 along n and -0.6 along the
    // slide.
    if (squareRoot(tangential.lengthSquared()) > -(m.staticFriction * pn)) {
        Point3_float t = u.subtract(n.scale(vn));
        const float t2 = t.lengthSquared();
        // A vanishing slide has no usable direction; left unnormalised, it adds next to no
        // friction.
        if (t2 > 1e-20f)
            t *= 1.0f / squareRoot(t2);
        P = n.add(t.scale(m.kineticFriction)).scale(-(e + 1.0f) * vn);
    }
    // Adding P directly treats the ball as having unit mass, as the matrix above does.
    ball.velocity += P;
    ball.angularVelocity += cross(r, P).scale(U);
    ball.integrate(h, world.gravity.scale(factor));
    emitCollisionParticles(ball, contact, h);
}

bool World::resolveContacts(float h, float factor)
{
    bool acted = false;
    for (s32 i = 0; i < m_balls.count(); ++i) {
        Ball& ball = *m_balls[i];
        if (!ball.unresolved)
            continue;
        Contact contact;
        BallContact pair;
        findContact(i, contact, pair);
        if (contact.body != nullptr) {
            RigidBodyBase* body = contact.body;
            // Must be set before the callback, which reads the material. The mask acts as a modulo
            // as long as kSurfaceMaterialCount is a power of two.
            contact.material = &surfaceMaterials[contact.kind & (kSurfaceMaterialCount - 1)];
            body->contactCallback(body, *this, contact, h, factor);
            if (body->registrationThreshold < contact.normalVelocity)
                body->contacts.append(contact);
            acted = true;
        } else if (pair.other >= 0) {
            Ball& other = *m_balls[pair.other];
            const BallPairMaterial& P = pairMaterial(ball.materialIndex, other.materialIndex);
            // With inverse masses of 1, P.restitution * factor = 0.5 and a closing speed of 2, f
            // is -3 and w is 0.5. Each ball changes by 1.5 in opposite directions, and the closing
            // speed goes from 2 to -1.
            const float f = -(P.restitution * factor + 1.0f) * pair.closingSpeed;
            const float w = 1.0f / (ball.inverseMass + other.inverseMass);
            ball.velocity += pair.normal.scale(f * ball.inverseMass * w);
            // The move is redone from the previous position with the new velocity, rather than
            // continued from the overlap.
            ball.position = ball.previousPosition.add(ball.velocity.scale(h));
            other.velocity = other.velocity.subtract(pair.normal.scale(f * other.inverseMass * w));
            other.position = other.previousPosition.add(other.velocity.scale(h));
            // The other ball has moved too, so it needs a new search even if it had been cleared.
            ball.unresolved = other.unresolved = 1;
            materialImpactForPair(i, pair.other, pair.closingSpeed, factor);
            rememberBallContact(ball, &other, pair);
            rememberBallContact(other, &ball, pair);
            acted = true;
        } else {
            ball.unresolved = 0;
        }
    }
    return acted;
}

void World::separate()
{
    for (s32 pass = 0; pass < separationPasses; ++pass) {
        bool moved = false;
        for (s32 i = 0; i < m_balls.count(); ++i) {
            Ball& ball = *m_balls[i];
            if (!ball.unresolved)
                continue;
            Contact contact;
            BallContact pair;
            findContact(i, contact, pair);
            if (contact.body != nullptr) {
                // Backs the ball off by its penetration: radius 0.5 and distanceSq 0.16 give 0.5 -
                // 0.4 = 0.1.
                ball.position = ball.position.subtract(
                    contact.normal.scale(ball.radius - squareRoot(contact.distanceSq)));
                moved = true;
            } else if (pair.other >= 0) {
                Ball& other = *m_balls[pair.other];
                // For equal radii c is the overlap: radii of 1 and a measure of 0.64 give 0.2.
                // Sharing it by inverse mass moves the lighter ball farther.
                const float c = ball.radius - squareRoot(pair.measure);
                const float sum = ball.inverseMass + other.inverseMass;
                ball.position = ball.position.subtract(pair.normal.scale(c * ball.inverseMass / sum));
                other.position += pair.normal.scale(c * other.inverseMass / sum);
                ball.unresolved = other.unresolved = 1;
                moved = true;
            } else {
                ball.unresolved = 0;
            }
        }
        if (!moved)
            break;
    }
}

} // namespace Physics
