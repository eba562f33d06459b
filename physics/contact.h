// Contact records: the ball-body contact handed to body responses and to the
// table logic, the ball-ball contact, the per-ball contact memory and the
// sensor candidate records of the broad phase.
#pragma once
#include "physics/body_math.h"

namespace Physics {

class Ball;
class RigidBodyBase;
class World;
struct SurfaceMaterial;
struct Triangle;
struct TriangleBound;
struct TriangleHull;

struct Contact {
    Ball* ball = nullptr;
    RigidBodyBase* body = nullptr;   // none while only a ball-ball contact exists
    Point3_float point;              // world, on the triangle
    Point3_float normal;             // unit, ball centre towards the point
    Point3_float relativeVelocity;   // ball surface point minus body, at the point
    float normalVelocity = 0.0f;     // normal . relativeVelocity, >= 0 for a contact
    float distanceSq = 0.0f;         // squared distance centre to point
    // The touched surface's material. While detecting, the triangle's kind is
    // kept in `kind`; the contact pass points `material` at its record.
    SurfaceMaterial* material = nullptr;
    s32 kind = 0;
};

struct BallContact {
    s32 other = -1;         // index of the other ball, -1 none
    Point3_float normal;    // from this ball towards the other
    float measure = 0.0f;   // (centre distance - this radius)^2
    float closingSpeed = 0.0f;
};

struct BallContactMemory {
    Ball* other = nullptr;
    Point3_float normal;
    float measure = 0.0f;
    float closingSpeed = 0.0f;
};

struct SphereSensorCandidate {
    Point3_float centre;
    float boundSq = 0.0f;
    u32* mask = nullptr;
};

struct MeshSensorCandidate {
    Point3_float centre;
    float boundSq = 0.0f;
    u32* mask = nullptr;
    Point3_float rows[4];     // sensor node world matrix rows 0..3, columns 0..2
    const Triangle* triangles = nullptr;
    float inverseCellSize = 0.0f;
    s32 nx = 0, ny = 0, nz = 0;
    Point3_float gridOrigin;
    const u16* const* cells = nullptr;
};

// The response of a body to a ball contact (default materialContactResponse).
using ContactCallback = void (*)(RigidBodyBase* body, World& world, Contact& contact, float h, float factor);

// Whether the segment S-E meets the sphere's surface between its ends.
bool segmentTouchesSphere(const Point3_float& p, float r, const Point3_float& s, const Point3_float& e);

} // namespace Physics
