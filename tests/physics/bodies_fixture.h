// A world with playfield bodies on fake nodes, boxes for their shapes and
// balls placed by hand.
#pragma once
#include "fixture.h"

#include "engine/io/output_stream.h"

#include "physics/ball.h"
#include "physics/world.h"

#include <memory>
#include <vector>

namespace physics_test {

// Row-vector world matrix from three rows and a translation.
inline Qd::Matrix_float matrixOf(const Point3_float r0, const Point3_float r1, const Point3_float r2,
                                 const Point3_float t)
{
    // Rows 0 to 2 are the axes and row 3 is the translation. The fourth column is not written and
    // keeps the default of the matrix type.
    Qd::Matrix_float m;
    const Point3_float rows[4] = {r0, r1, r2, t};
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
    return m;
}

inline Qd::Matrix_float translation(const Point3_float t)
{
    return matrixOf({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t);
}

// Owns what the world and the bodies refer to by bare pointer. The vectors hold unique_ptrs, so
// nodes, meshes and balls keep their addresses, and references from addBall stay valid, when more
// are added.
struct BodyScene {
    Physics::World world;
    std::vector<std::unique_ptr<FakeNode>> nodes;
    std::vector<std::unique_ptr<Physics::Mesh>> meshes;
    std::vector<std::unique_ptr<Physics::Ball>> balls;

    explicit BodyScene(Point3_float gravity = {0, 0, 0})
    {
        world.setGravity(gravity.x, gravity.y, gravity.z);
        // The kinds from 2 up behave alike. box and contactOf use kind 2 unless told otherwise, so
        // they meet these values; kinds 0 and 1 stay as the world set them.
        for (int k = 2; k < Physics::kSurfaceMaterialCount; ++k) {
            world.surfaceMaterials[k].restitution = 0.5f;
            world.surfaceMaterials[k].staticFriction = 0.2f;
            world.surfaceMaterials[k].kineticFriction = 0.2f;
        }
    }

    FakeNode* node(const Qd::Matrix_float& m)
    {
        nodes.push_back(std::make_unique<FakeNode>());
        // World and local are set to the same matrix, as for a node without a parent.
        nodes.back()->world = m;
        nodes.back()->local = m;
        return nodes.back().get();
    }
    Physics::Mesh* box(Point3_float lo, Point3_float hi, Physics::u8 kind = 2)
    {
        std::vector<SourceTriangle> tris;
        addBox(tris, lo, hi, kind);
        meshes.push_back(meshOf(tris, 0.01f));
        return meshes.back().get();
    }
    // Binds the body to a new node at m with a box shape.
    template <class Body> Body& attach(Body& body, const Qd::Matrix_float& m, Point3_float lo, Point3_float hi)
    {
        body.attachToNode(node(m), box(lo, hi));
        return body;
    }
    Physics::Ball& addBall(Point3_float at, Point3_float velocity = {})
    {
        balls.push_back(std::make_unique<Physics::Ball>());
        Physics::Ball& b = *balls.back();
        b.setMass(Physics::kBallRadius, 80.0f);
        b.orientation = Qd::Quaternion_float();
        b.position = at;
        b.velocity = velocity;
        EXPECT_TRUE(world.addBall(&b));
        return b;
    }
    void run(float seconds, float dt = 1.0f / 240.0f)
    {
        // Runs whole frames until the time is covered, so it may overshoot: 0.02 s at 1/240 s
        // takes five frames, about 0.0208 s. Zero seconds runs none.
        for (float t = 0; t < seconds; t += dt)
            world.simulate(dt, Physics::kDefaultSlice);
    }
};

// A contact of a ball with a body as the world hands it to the response.
inline Physics::Contact contactOf(Physics::World& world, Physics::Ball& ball, Physics::RigidBodyBase& body,
                                  Point3_float point, Point3_float normal, int kind = 2)
{
    // Reads the ball and the body as they are now, so place them and set their velocities before
    // the call.
    Physics::Contact c;
    c.ball = &ball;
    c.body = &body;
    c.point = point;
    c.normal = normal;
    // The speed of the ball's surface at the point, its spin included, less the speed of the body
    // there.
    c.relativeVelocity = ball.velocity.add(Physics::cross(ball.angularVelocity, point.subtract(ball.position)))
                             .subtract(body.velocityAt(point));
    // The normal points from the ball into the body, so an approach is positive: velocity (-1, 0,
    // 0) with normal (-1, 0, 0) gives 1 against a body at rest.
    c.normalVelocity = normal.dot(c.relativeVelocity);
    c.distanceSq = point.subtract(ball.position).lengthSquared();
    c.kind = kind;
    c.material = &world.surfaceMaterials[kind];
    return c;
}

inline bool finite(const Point3_float& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

using Bytes = std::vector<Physics::u8>;

// The bytes a stream holds.
inline Bytes bytesOf(const Qd::CompoundArrayOutputStream& out)
{
    // copyTo gets a bare pointer, so the buffer has its full size beforehand.
    Bytes b(size_t(out.size()));
    out.copyTo(b.data());
    return b;
}

} // namespace physics_test
