// max_len: 16384
// The physics snapshot reader on arbitrary bytes: a small world with every
// kind of playfield body, a sensor, a wire, a magnet, a ball path and two
// balls reads the input as its world section followed by the bodies'
// continuation. A broken record or a value the simulation cannot continue
// from must be refused, never followed; an accepted one is stepped a few
// frames and, while its values stay within the reader's bounds, its state
// written again must read back. With KV_FUZZ_WRITE_SEEDS=DIR set it first
// writes seeds (a fresh world, one that ran, one cut short) into DIR.
#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "physics/collision_record.h"
#include "physics/diverter.h"
#include "physics/effectors.h"
#include "physics/flipper.h"
#include "physics/physics_snapshot.h"
#include "physics/spinner.h"
#include "physics/spring.h"
#include "physics/vari_target.h"
#include "physics/world.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_physics {

using Physics::Point3_float;

// A scene node that only stores what it is given: setting the local matrix does not recompute the
// world one, or the reverse, and there is no parent. Whoever places a node must therefore fill
// both matrices.
class Node : public Physics::SceneNode {
public:
    const Qd::Matrix_float& getWorldMatrix() override { return world; }
    const Qd::Matrix_float& getLocalMatrix() override { return local; }
    void setLocalMatrix(const Qd::Matrix_float& m) override { local = m; }
    void setWorldMatrix(const Qd::Matrix_float& m) override { world = m; }
    bool isVisible() const override { return visible; }
    void setVisible(bool v) override { visible = v; }
    Qd::Matrix_float world, local;
    bool visible = true;
};

// Turns two opposite corners into a collision mesh by way of the stored form: twelve triangles,
// then a grid, then a record that the mesh is built from. The corners are constants of the scene,
// not fuzz input, so a failure aborts. lo must be below hi on each axis, or the faces turn inside
// out.
std::unique_ptr<Physics::Mesh> boxMesh(Point3_float lo, Point3_float hi)
{
    // Corners 0 to 3 go round the lo.z side and 4 to 7 repeat them at hi.z, so corner i + 4 lies
    // straight across from corner i.
    const Point3_float c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // All six quads wind the same way: the cross product of the first two edges points into the
    // box. For 0, 1, 2, 3 the edges are +x and +y, which gives +z, inward from the lo.z side. A
    // new or reordered face must keep this.
    const int f[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    std::vector<Physics::SourceTriangle> tris;
    for (const auto& q : f) {
        // Both halves share the diagonal from q[0] to q[2] and keep the quad's winding.
        tris.push_back({c[q[0]], c[q[1]], c[q[2]], 2});
        tris.push_back({c[q[0]], c[q[2]], c[q[3]], 2});
    }
    Physics::CollisionGrid grid;
    std::string error;
    auto mesh = std::make_unique<Physics::Mesh>();
    std::vector<Physics::u8> record;
    if (!Physics::buildCollisionGrid(tris, 0.02f, Physics::kBallRadius, grid, error))
        std::abort();
    Physics::writeCollisionRecord(tris, grid, record);
    if (!mesh->build(record.data(), record.size(), error))
        std::abort();
    return mesh;
}

// The world is handed the addresses of the members below, so a Scene has to stay where it was
// constructed. Each one is built with the same bodies in the same order, which lets the state
// written from one be read into another.
struct Scene {
    Physics::World world;
    // Held by pointer because bodies keep the raw Node address, which must survive the vector
    // growing.
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<Physics::Mesh>> meshes;
    Physics::RigidBody floor;
    Physics::Arm arm;
    Physics::Bumper bumper;
    Physics::HalfSlingShot sling;
    Physics::Spinner spinner;
    Physics::Diverter gate;
    Physics::VariTarget target;
    Physics::AnimatedSpring spring;
    Physics::Sphere sensorShape{0.02f, 1};
    Physics::Sensor sensor;
    Physics::WireSensor wire;
    Physics::PointMagnet magnet;
    Physics::BallPath path;
    Physics::Ball balls[2];

    // Row 3 of the matrix is the translation; it goes into world and local alike since Node
    // derives neither from the other.
    Node* node(Point3_float at)
    {
        nodes.push_back(std::make_unique<Node>());
        nodes.back()->world.m[3][0] = nodes.back()->local.m[3][0] = at.x;
        nodes.back()->world.m[3][1] = nodes.back()->local.m[3][1] = at.y;
        nodes.back()->world.m[3][2] = nodes.back()->local.m[3][2] = at.z;
        return nodes.back().get();
    }
    // lo and hi are relative to the node, not to the world. The arm at x = -0.1 with a box from 0
    // to 0.08 thus covers -0.1 to -0.02.
    void attach(Physics::RigidBodyBase& body, Point3_float at, Point3_float lo, Point3_float hi)
    {
        meshes.push_back(boxMesh(lo, hi));
        body.attachToNode(node(at), meshes.back().get());
    }

    // Where a body has an initialise call, it comes after attach and after the parameters are set,
    // so that it works from the final node, mesh and values.
    Scene()
    {
        const Point3_float g = Physics::kDefaultGravity;
        world.setGravity(g.x, g.y, g.z);
        for (Physics::SurfaceMaterial& m : world.surfaceMaterials)
            m.restitution = 0.5f;
        // The box ends at y = 0, which makes that height the playing surface the other parts stand
        // on.
        attach(floor, {0, 0, 0}, {-0.3f, -0.01f, -0.5f}, {0.3f, 0, 0.5f});
        world.addRigidBody(&floor);
        attach(arm, {-0.1f, 0, 0.35f}, {0, -0.01f, -0.01f}, {0.08f, 0.01f, 0.03f});
        world.addResponsiveBody(&arm);
        arm.angleLimit = 0.9f;
        arm.accelerationUp = 1500.0f;
        arm.accelerationDown = 200.0f;
        arm.velocityMax = 40.0f;
        arm.initialise();
        attach(bumper, {0.05f, 0, -0.1f}, {-0.02f, 0, -0.02f}, {0.02f, 0.03f, 0.02f});
        world.addEffector(&bumper);
        bumper.strength = 1.5f;
        bumper.initialise();
        attach(sling, {0.15f, 0, 0.2f}, {-0.05f, 0, -0.01f}, {0.05f, 0.03f, 0});
        world.addEffector(&sling);
        sling.initialise();
        attach(spinner, {-0.1f, 0.05f, -0.2f}, {-0.015f, -0.03f, -0.001f}, {0.015f, 0, 0.001f});
        world.addResponsiveBody(&spinner);
        spinner.mass = 0.01f;
        spinner.inverseMomentOfInertia = 5000.0f;
        spinner.initialise();
        attach(gate, {0.2f, 0.05f, -0.3f}, {-0.015f, -0.03f, -0.001f}, {0.015f, 0, 0.001f});
        world.addResponsiveBody(&gate);
        gate.inverseMomentOfInertia = 50000.0f;
        gate.initialise();
        attach(target, {-0.25f, 0, 0}, {0, 0, -0.02f}, {0.02f, 0.03f, 0.02f});
        world.addResponsiveBody(&target);
        target.strength = 300.0f;
        target.inverseMass = 20.0f;
        target.initialise();
        attach(spring, {0.25f, 0, 0.3f}, {-0.01f, 0, -0.01f}, {0.01f, 0.03f, 0.01f});
        world.addProcessableBody(&spring);
        spring.springNode = spring.node;
        spring.acceleration = 40.0f;
        sensor.shape = &sensorShape;
        sensor.node = node({0, 0.01f, 0});
        world.addVolumeSensor(&sensor);
        wire.node = node({0.1f, 0, 0});
        wire.points[1] = {0, 0.02f, 0};
        world.addWireSensor(&wire);
        magnet.node = node({0, 0.01f, -0.4f});
        world.addPointMagnet(&magnet);
        const Point3_float points[3] = {{0, 0.02f, 0.1f}, {0, 0.02f, 0.2f}, {0.1f, 0.02f, 0.3f}};
        path.node = node({0, 0, 0});
        path.build(points, 3);
        world.addBallPath(&path);
        for (Physics::Ball& b : balls) {
            b.setMass(Physics::kBallRadius, 80.0f);
            world.addBall(&b);
        }
        // The balls are aimed at moving parts so that seeds contain contacts: this one heads along
        // -z for the bumper, whose near side is at z = -0.08, and the other along +z for the arm,
        // whose near side is at z = 0.34.
        balls[0].position = {0.05f, 0.0135f, 0};
        balls[0].velocity = {0.1f, 0, -1.5f};
        balls[1].position = {-0.08f, 0.0135f, 0.1f};
        balls[1].velocity = {0, 0, 1.2f};
    }
};

// Writes the two sections in the order readAll takes them; the two functions must change together.
std::vector<char> stateOf(Physics::World& world)
{
    Qd::CompoundArrayOutputStream out;
    Physics::writeWorldState(world, out);
    Physics::writeWorldContinuation(world, out);
    std::vector<char> bytes(size_t(out.size()));
    out.copyTo(bytes.data());
    return bytes;
}

// The bound itself is allowed. A NaN fails its comparison, so it counts as outside.
bool within(const Point3_float& p, float bound)
{
    return std::fabs(p.x) <= bound && std::fabs(p.y) <= bound && std::fabs(p.z) <= bound;
}

// Whether the reader's bounds still hold after the steps (a body or ball
// sent off at a bounded speed may leave them).
bool withinBounds(Physics::World& world)
{
    for (const Physics::Ball* b : world.balls())
        if (!within(b->position, Physics::kMaxSnapshotCoordinate) || !within(b->velocity, Physics::kMaxSnapshotSpeed) ||
            !within(b->angularVelocity, Physics::kMaxSnapshotSpeed))
            return false;
    for (Physics::s32 i = 0; i < world.bodyCount(); ++i) {
        const Physics::RigidBodyBase& b = *world.bodyAt(i);
        if (!within(b.position, Physics::kMaxSnapshotCoordinate) ||
            !within(b.linearVelocity, Physics::kMaxSnapshotSpeed) ||
            !within(b.angularVelocity, Physics::kMaxSnapshotSpeed))
            return false;
        // A relative velocity is the difference of two velocities, so two bounded ones in opposite
        // directions, v and -v, can reach 2v.
        for (const Physics::Contact& c : b.contacts)
            if (!within(c.point, Physics::kMaxSnapshotCoordinate) ||
                !within(c.relativeVelocity, 2.0f * Physics::kMaxSnapshotSpeed))
                return false;
    }
    return true;
}

// Both readers share one stream, so the continuation starts where the world section ended, and it
// is not tried when that section is refused.
bool readAll(Physics::World& world, const void* data, size_t size, std::string& error)
{
    Qd::MemoryInputStream in(data, Physics::s32(size));
    return Physics::readWorldState(world, in, error) && Physics::readWorldContinuation(world, in, error);
}

// A keep of 0 writes the whole state; otherwise at most the first keep bytes are written. A file
// that cannot be opened is skipped silently.
void writeSeed(const std::string& dir, const char* name, int frames, size_t keep)
{
    Scene scene;
    for (int f = 0; f < frames; ++f) {
        // Power is on for frames 21 to 59, so a run of 120 frames, half a second, holds both the
        // stroke and the return.
        scene.arm.setPower(f > 20 && f < 60);
        scene.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    }
    const std::vector<char> bytes = stateOf(scene.world);
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, keep && keep < bytes.size() ? keep : bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace fuzz_physics

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS")) {
        fuzz_physics::writeSeed(dir, "fresh.snap", 0, 0);
        fuzz_physics::writeSeed(dir, "running.snap", 120, 0);
        fuzz_physics::writeSeed(dir, "cut.snap", 120, 300);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    fuzz_physics::Scene scene;
    std::string error;
    if (!fuzz_physics::readAll(scene.world, data, size, error)) {
        // A refusal must give its reason.
        if (error.empty())
            std::abort();
        return 0;
    }
    for (int f = 0; f < 3; ++f)
        scene.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    // Only positions, velocities and contacts are checked here. Other values, such as rotations,
    // may still have left the reader's bounds, hence the tolerated reasons further down.
    if (!fuzz_physics::withinBounds(scene.world))
        return 0;
    const std::vector<char> again = fuzz_physics::stateOf(scene.world);
    // A second scene that has never been stepped shows that the bytes alone restore the state. A
    // refusal with an empty reason matches none of the words below and aborts too.
    fuzz_physics::Scene other;
    // A value the steps took out of the reader's bounds is refused, not lost
    // data; anything else must read back.
    if (!fuzz_physics::readAll(other.world, again.data(), again.size(), error) &&
        error.find("finite") == std::string::npos && error.find("range") == std::string::npos &&
        error.find("rotation") == std::string::npos && error.find("body record") == std::string::npos &&
        error.find("continuation") == std::string::npos)
        std::abort();
    return 0;
}
