// Test doubles of the scene and sound services and small scene builders.
#pragma once
#include "physics/collision_record.h"
#include "physics/services.h"
#include "physics/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace physics_test {

using Physics::Point3_float;
using Physics::SourceTriangle;

// A scene node made of plain fields, so a test can place it and read back what the physics wrote.
// The world and local matrices are independent here: setting one does not update the other.
class FakeNode : public Physics::SceneNode {
public:
    // Returns a reference to the field, so a matrix set later shows through a reference obtained
    // earlier.
    const Qd::Matrix_float& getWorldMatrix() override { return world; }
    const Qd::Matrix_float& getLocalMatrix() override { return local; }
    void setLocalMatrix(const Qd::Matrix_float& m) override
    {
        local = m;
        ++changes;
    }
    void setWorldMatrix(const Qd::Matrix_float& m) override { world = m; }
    bool isVisible() const override { return visible; }
    void setVisible(bool v) override { visible = v; }

    Qd::Matrix_float world;
    Qd::Matrix_float local;
    bool visible = true;
    // Counts setLocalMatrix calls, including those that store an equal matrix. Setting the world
    // matrix does not count.
    int changes = 0;
};

// What a test can learn about one started sound. Sample and volume come first because the play
// call fills those two by position and leaves the rest at their defaults; fadeTarget stays at -1
// until a fade is set.
struct FakeSoundInstanceRecord {
    int sample;
    float volume;
    bool stopped = false;
    bool released = false;
    float fadeTarget = -1.0f;
    float pitch = 0.0f;
};

// Records sound calls instead of playing them. A handle is no real pointer but the sound's
// position in played, counted from 1, so the first sound is not mistaken for null. Handles must
// never be dereferenced, and they stop matching if a test removes entries from played.
class FakeSound : public Physics::SoundService {
public:
    Physics::SoundInstance* playPositionedCategory1(int sample, float volume, const Point3_float&) override
    {
        played.push_back({sample, volume});
        // Taken after the push: the first sound gives 1, which at() maps back to played[0].
        return reinterpret_cast<Physics::SoundInstance*>(played.size());
    }
    void positionVoice(Physics::SoundInstance*, const Point3_float&) override {}
    void stopInstance(Physics::SoundInstance* s) override { at(s).stopped = true; }
    void releaseInstance(Physics::SoundInstance* s) override { at(s).released = true; }
    // Keeps the target alone; the other two arguments are dropped, so tests cannot check them.
    void setFade(Physics::SoundInstance* s, float target, float, bool) override { at(s).fadeTarget = target; }
    void setPitch(Physics::SoundInstance* s, float pitch) override { at(s).pitch = pitch; }
    int sampleIdOf(const Physics::SoundInstance* s) const override
    {
        // Repeats the index step of at(), which is not const and so cannot be called from here.
        return played[reinterpret_cast<size_t>(s) - 1].sample;
    }
    // Takes only handles this object returned. The reference lasts until the next play call, which
    // may move the records.
    FakeSoundInstanceRecord& at(Physics::SoundInstance* s) { return played[reinterpret_cast<size_t>(s) - 1]; }

    std::vector<FakeSoundInstanceRecord> played;
};

inline SourceTriangle tri(Point3_float a, Point3_float b, Point3_float c, Physics::u8 kind = 2)
{
    SourceTriangle t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.kind = kind;
    return t;
}

// A square floor at height y, split into n x n quads.
inline void addFloor(std::vector<SourceTriangle>& out, float half, float y, int n, Physics::u8 kind = 2)
{
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            // The product is a float before the division, so nothing is truncated. With half = 0.1
            // and n = 4 the first quad runs from -0.1 to -0.05. Neighbouring quads compute their
            // shared edge by the same formula and leave no gap.
            const float x0 = -half + 2 * half * i / n, x1 = -half + 2 * half * (i + 1) / n;
            const float z0 = -half + 2 * half * k / n, z1 = -half + 2 * half * (k + 1) / n;
            // Both halves list their corners in the same turning direction, so their normals
            // agree. A floor adds 2 * n * n triangles.
            out.push_back(tri({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, kind));
            out.push_back(tri({x0, y, z0}, {x1, y, z1}, {x1, y, z0}, kind));
        }
}

// A closed box between the corners.
inline void addBox(std::vector<SourceTriangle>& out, Point3_float lo, Point3_float hi, Physics::u8 kind = 2)
{
    // Corners 0 to 3 go round the lo.z side, and 4 to 7 repeat them at hi.z.
    const Point3_float c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int f[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    for (const auto& q : f) {
        // Each face is cut along the diagonal from its first to its third corner, giving 12
        // triangles a box.
        out.push_back(tri(c[q[0]], c[q[1]], c[q[2]], kind));
        out.push_back(tri(c[q[0]], c[q[2]], c[q[3]], kind));
    }
}

// Triangles to record bytes, with the grid widened for a ball's radius. A grid failure is reported
// but does not stop the function, as ASSERT cannot be used where a value is returned.
inline std::vector<Physics::u8> recordOf(const std::vector<SourceTriangle>& tris, float cell = 0.02f)
{
    Physics::CollisionGrid grid;
    std::string error;
    EXPECT_TRUE(Physics::buildCollisionGrid(tris, cell, Physics::kBallRadius, grid, error)) << error;
    std::vector<Physics::u8> bytes;
    Physics::writeCollisionRecord(tris, grid, bytes);
    return bytes;
}

// Goes through the record bytes rather than filling the mesh directly, so tests built on it also
// exercise the writer and the loader.
inline std::unique_ptr<Physics::Mesh> meshOf(const std::vector<SourceTriangle>& tris, float cell = 0.02f)
{
    const std::vector<Physics::u8> bytes = recordOf(tris, cell);
    auto mesh = std::make_unique<Physics::Mesh>();
    std::string error;
    EXPECT_TRUE(mesh->build(bytes.data(), bytes.size(), error)) << error;
    return mesh;
}

// A world with one static body over the given triangles and `balls` balls.
struct Scene {
    Physics::World world;
    FakeNode bodyNode;
    std::unique_ptr<Physics::Mesh> mesh;
    // Declared after the node and the mesh it is attached to, so it is destroyed before them.
    Physics::RigidBody body;
    std::vector<std::unique_ptr<Physics::Ball>> balls;

    explicit Scene(const std::vector<SourceTriangle>& tris, int ballCount = 1, float cell = 0.02f)
    {
        world.setGravity(Physics::kDefaultGravity.x, Physics::kDefaultGravity.y, Physics::kDefaultGravity.z);
        mesh = meshOf(tris, cell);
        body.attachToNode(&bodyNode, mesh.get());
        world.addRigidBody(&body);
        for (int i = 0; i < ballCount; ++i)
            addBall();
    }
    // Mass and radius are set before the world gets the ball. Position and velocity are left for
    // the caller to set. The returned reference stays valid when more balls are added, since each
    // is allocated on its own.
    Physics::Ball& addBall()
    {
        balls.push_back(std::make_unique<Physics::Ball>());
        Physics::Ball& b = *balls.back();
        b.setMass(Physics::kBallRadius, 80.0f);
        b.orientation = Qd::Quaternion_float();
        EXPECT_TRUE(world.addBall(&b));
        return b;
    }
    // Refers into the world, so changes apply directly. The default kind matches that of tri,
    // addFloor and addBox.
    Physics::SurfaceMaterial& material(int kind = 2) { return world.surfaceMaterials[kind]; }
};

} // namespace physics_test
