// links: BulletDynamics BulletCollision LinearMath
// One physics frame of the demo playfield (its collision mesh as the build
// writes it) with 1, 4, 8 and 32 balls at 1/240 s and 1/60 s, beside Bullet
// stepping the same triangles (a btBvhTriangleMeshShape) and the same balls
// with continuous collision on, in two ways: forced to our sub-steps (each one
// a full Bullet step), and stepping its own fixed 1/240 s step as its users
// configure it. Prints ns per frame, the ratio to each and our share of the
// frame, and allocations per frame.
//
// Both scenes also hold the playfield parts: two flippers stroking in turn,
// three bumpers, two slingshot halves, a spinner, a diverter, a vari-target
// and an animated spring. Bullet has no counterpart for their drives, kicks,
// hinges or slides, so on its side every part is a static box of the same
// size and place; the balls still meet them there.
//
// Reads <build>/data_steam/tables/demo/playfield.col (target demo_playfield).
#include "alloc_counter.h"
#include "ratio_table.h"

#include "physics/collision_record.h"
#include "physics/diverter.h"
#include "physics/effectors.h"
#include "physics/flipper.h"
#include "physics/shape.h"
#include "physics/spinner.h"
#include "physics/spring.h"
#include "physics/vari_target.h"
#include "physics/world.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The balls start again every 2 s of table time, before most have drained.
constexpr float kResetSeconds = 2.0f;
// Both scenes take these same numbers: ours in its surface materials, Bullet's in its bodies.
constexpr float kRestitution = 0.5f;
constexpr float kFriction = 0.3f;
constexpr float kBallMass = 0.08f;

// Finds the mesh from the place of the executable, so the working directory does not matter:
// /b/bench/bench_physics gives /b/bench, then /b, then /b/data_steam/tables/demo/playfield.col.
// Only when the link cannot be read is the path relative to the working directory.
std::string playfieldPath()
{
    char exe[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "data_steam/tables/demo/playfield.col";
    std::string dir(exe, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));       // <build>/bench
    dir = dir.substr(0, dir.rfind('/'));       // <build>
    return dir + "/data_steam/tables/demo/playfield.col";
}

// Loads the mesh on the first call and keeps the result, a null one included, so a failure is
// printed once and later calls return null again. Both scenes use the mesh without a check;
// runFrames tests for null before it makes one.
const Physics::Mesh* demoMesh()
{
    static std::unique_ptr<Physics::Mesh> mesh = [] {
        const std::string path = playfieldPath();
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto m = std::make_unique<Physics::Mesh>();
        std::string error;
        // The buffer iterators do not touch the stream's state, so good() still tells whether the
        // file opened. A file that opens but is empty goes on to build().
        if (!in.good() && bytes.empty()) {
            std::fprintf(stderr, "bench_physics: cannot read %s (build the demo_playfield target)\n", path.c_str());
            return std::unique_ptr<Physics::Mesh>();
        }
        if (!m->build(reinterpret_cast<const Physics::u8*>(bytes.data()), bytes.size(), error)) {
            std::fprintf(stderr, "bench_physics: %s: %s\n", path.c_str(), error.c_str());
            return std::unique_ptr<Physics::Mesh>();
        }
        return m;
    }();
    return mesh.get();
}

// Start of ball i: eight lanes clear of posts and ramps, four rows, rolling
// towards the back so that they come down through posts and walls.
void startOf(int i, Physics::Point3_float& p, Physics::Point3_float& v)
{
    static const float lanes[8] = {-0.23f, -0.10f, -0.07f, -0.04f, -0.01f, 0.02f, 0.05f, 0.195f};
    // The start depends on i alone, so both engines and every reset begin alike. Ball 9, for
    // example, takes lane 1 and row 1: x = -0.10, z = -0.05 + 0.04 = -0.01, with velocity x = 0.3
    // * (0 - 1) = -0.3 and z = -1.2 + 0.4 = -0.8. 32 balls fill the four rows; a 33rd would open a
    // fifth.
    p = {lanes[i % 8], Physics::kBallRadius, -0.05f + 0.04f * float(i / 8)};
    v = {0.3f * float((i % 3) - 1), 0.0f, -1.2f + 0.1f * float(i % 5)};
}

// One matrix serves as both world and local, as there is no parent. The setters do nothing, so the
// matrix stays as attachPart writes it into m, whatever a body tries to store.
class Node : public Physics::SceneNode {
public:
    const Qd::Matrix_float& getWorldMatrix() override { return m; }
    const Qd::Matrix_float& getLocalMatrix() override { return m; }
    void setLocalMatrix(const Qd::Matrix_float&) override {}
    void setWorldMatrix(const Qd::Matrix_float&) override {}
    bool isVisible() const override { return true; }
    void setVisible(bool) override {}
    Qd::Matrix_float m;
};

enum class PartKind { Flipper, Bumper, Sling, Spinner, Diverter, VariTarget, Spring };

// A part: its node's rows and translation, and its box in node coordinates.
struct Part {
    PartKind kind;
    // Row k is the node's axis k in world coordinates: a node point (x, y, z) lies at x * rows[0]
    // + y * rows[1] + z * rows[2] + at.
    Physics::Point3_float rows[3];
    Physics::Point3_float at;
    Physics::Point3_float lo, hi;
};

constexpr Physics::Point3_float kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
const Part kParts[] = {
    // Flippers turn about world y (their node z); bars along +x and -x.
    {PartKind::Flipper, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {-0.09f, 0, 0.4f}, {0, -0.01f, 0}, {0.07f, 0.01f, 0.03f}},
    {PartKind::Flipper, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {0.09f, 0, 0.4f}, {0, -0.01f, 0}, {0.07f, 0.01f, 0.03f}},
    {PartKind::Bumper, {kX, kY, kZ}, {-0.12f, 0, -0.3f}, {-0.02f, 0, -0.02f}, {0.02f, 0.03f, 0.02f}},
    {PartKind::Bumper, {kX, kY, kZ}, {0.0f, 0, -0.36f}, {-0.02f, 0, -0.02f}, {0.02f, 0.03f, 0.02f}},
    {PartKind::Bumper, {kX, kY, kZ}, {0.12f, 0, -0.3f}, {-0.02f, 0, -0.02f}, {0.02f, 0.03f, 0.02f}},
    {PartKind::Sling, {kX, kY, kZ}, {-0.14f, 0, 0.25f}, {-0.04f, 0, -0.01f}, {0.04f, 0.03f, 0}},
    {PartKind::Sling, {kX, kY, kZ}, {0.14f, 0, 0.25f}, {-0.04f, 0, -0.01f}, {0.04f, 0.03f, 0}},
    {PartKind::Spinner, {kX, kY, kZ}, {0.1f, 0.05f, -0.15f}, {-0.015f, -0.03f, -0.001f}, {0.015f, 0, 0.001f}},
    {PartKind::Diverter, {kX, kY, kZ}, {-0.1f, 0.05f, -0.15f}, {-0.015f, -0.03f, -0.001f}, {0.015f, 0, 0.001f}},
    {PartKind::VariTarget, {kX, kY, kZ}, {-0.22f, 0, -0.1f}, {0, 0, -0.02f}, {0.02f, 0.03f, 0.02f}},
    {PartKind::Spring, {kX, kY, kZ}, {0.2f, 0, -0.1f}, {-0.01f, 0, -0.01f}, {0.01f, 0.03f, 0.01f}},
};

// Makes a closed box of twelve triangles and takes it through a collision record, because
// Mesh::build reads the serialised form, the same way the playfield is loaded. Errors go to stderr
// and do not stop the run.
std::unique_ptr<Physics::Mesh> boxMesh(const Physics::Point3_float lo, const Physics::Point3_float hi)
{
    using P = Physics::Point3_float;
    const P c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                    {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // All faces wind the same way: (b - a) x (c - a) points into the box. Face 0 lies at lo.z and
    // its corners 0, 1, 2 give +z. A face added or reordered has to keep this winding.
    const int f[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    std::vector<Physics::SourceTriangle> tris;
    // Each four-cornered face is split along the diagonal from its first to its third corner, and
    // both halves keep the face's winding.
    for (const auto& q : f) {
        tris.push_back({c[q[0]], c[q[1]], c[q[2]], 2});
        tris.push_back({c[q[0]], c[q[2]], c[q[3]], 2});
    }
    Physics::CollisionGrid grid;
    std::vector<Physics::u8> record;
    std::string error;
    auto mesh = std::make_unique<Physics::Mesh>();
    if (!Physics::buildCollisionGrid(tris, 0.02f, Physics::kBallRadius, grid, error))
        std::fprintf(stderr, "bench_physics: part grid: %s\n", error.c_str());
    Physics::writeCollisionRecord(tris, grid, record);
    if (!mesh->build(record.data(), record.size(), error))
        std::fprintf(stderr, "bench_physics: part mesh: %s\n", error.c_str());
    return mesh;
}

struct OurScene {
    Physics::World world;
    Node node;
    Physics::RigidBody body;
    std::vector<std::unique_ptr<Physics::Ball>> balls;

    // Nodes, meshes and bodies are handed on as raw pointers. Holding each through a unique_ptr
    // keeps its address fixed while the vectors grow.
    std::vector<std::unique_ptr<Node>> partNodes;
    std::vector<std::unique_ptr<Physics::Mesh>> partMeshes;
    std::vector<std::unique_ptr<Physics::RigidBodyBase>> parts;
    std::vector<Physics::Arm*> flippers;
    Physics::AnimatedSpring* spring = nullptr;
    int frameCount = 0;

    // Builds the node, the box mesh and the body of one part, and keeps all three alive in the
    // scene. The returned pointer has the concrete type, so the caller can set fields the base
    // class lacks. Adding the body to the world is left to the caller, since the list it belongs
    // in depends on the kind.
    template <class Body> Body* attachPart(const Part& p)
    {
        partNodes.push_back(std::make_unique<Node>());
        Node& n = *partNodes.back();
        // The matrix holds the axes in rows 0 to 2 and the translation in row 3, the layout for
        // row vectors.
        for (int i = 0; i < 3; ++i) {
            n.m.m[i][0] = p.rows[i].x;
            n.m.m[i][1] = p.rows[i].y;
            n.m.m[i][2] = p.rows[i].z;
        }
        n.m.m[3][0] = p.at.x;
        n.m.m[3][1] = p.at.y;
        n.m.m[3][2] = p.at.z;
        partMeshes.push_back(boxMesh(p.lo, p.hi));
        auto body = std::make_unique<Body>();
        Body* b = body.get();
        b->attachToNode(&n, partMeshes.back().get());
        // Room for the contacts a frame records, sized at load like the table does.
        b->contacts.setCapacity(1024);
        parts.push_back(std::move(body));
        return b;
    }
    // Each case attaches the part first, hands it to the world's list for its kind, and sets its
    // tuning before calling initialise() where it has one. Flippers, spinner, diverter and
    // vari-target are responsive bodies, bumpers and slingshots are effectors, and the spring is a
    // processable body.
    void addParts()
    {
        for (const Part& p : kParts) {
            switch (p.kind) {
            case PartKind::Flipper: {
                Physics::Arm* a = attachPart<Physics::Arm>(p);
                world.addResponsiveBody(a);
                a->angleLimit = 0.9f;
                a->accelerationUp = 1500.0f;
                a->accelerationDown = 200.0f;
                a->velocityMax = 40.0f;
                a->setMomentOfInertiaInverse(400.0f);
                a->registrationThreshold = 0.0f;
                a->initialise();
                // Kept in the order of kParts, because frame() derives each flipper's stroke time
                // from its index here.
                flippers.push_back(a);
                break;
            }
            case PartKind::Bumper: {
                Physics::Bumper* b = attachPart<Physics::Bumper>(p);
                world.addEffector(b);
                b->kickThreshold = b->registrationThreshold = 0.1f;
                b->strength = 1.5f;
                b->randomness = 0.2f;
                b->initialise();
                break;
            }
            case PartKind::Sling: {
                Physics::HalfSlingShot* s = attachPart<Physics::HalfSlingShot>(p);
                world.addEffector(s);
                s->kickThreshold = s->registrationThreshold = 0.01f;
                s->baseStrength = 0.5f;
                s->strength = 5.0f;
                s->initialise();
                break;
            }
            case PartKind::Spinner: {
                Physics::Spinner* s = attachPart<Physics::Spinner>(p);
                world.addResponsiveBody(s);
                s->mass = 0.01f;
                s->inverseMomentOfInertia = 5000.0f;
                s->centreOfMass = 0.015f;
                s->friction[1] = 0.5f;
                s->initialise();
                break;
            }
            case PartKind::Diverter: {
                Physics::Diverter* d = attachPart<Physics::Diverter>(p);
                world.addResponsiveBody(d);
                d->mass = 0.01f;
                d->inverseMomentOfInertia = 50000.0f;
                d->centreOfMass = 0.015f;
                d->friction[1] = 1.0f;
                d->initialise();
                d->blockSide0 = 1;
                break;
            }
            case PartKind::VariTarget: {
                Physics::VariTarget* t = attachPart<Physics::VariTarget>(p);
                world.addResponsiveBody(t);
                t->strength = 300.0f;
                t->inverseMass = 20.0f;
                t->lockTime = 0.1f;
                t->maxDistance = 0.01f;
                t->initialise();
                break;
            }
            case PartKind::Spring: {
                // frame() uses this pointer without a check, so kParts must hold a Spring. With
                // several, only the last would be driven.
                spring = attachPart<Physics::AnimatedSpring>(p);
                world.addProcessableBody(spring);
                // The spring moves its own node here, and since Node ignores its setters, a matrix
                // written through them is dropped.
                spring->springNode = spring->node;
                spring->strength = 1.0f;
                spring->acceleration = 40.0f;
                break;
            }
            }
        }
    }

    // Needs demoMesh() to be non-null. The balls are added without a position; the reset() at the
    // end places them before the first frame.
    explicit OurScene(int n)
    {
        const Physics::Point3_float g = Physics::kDefaultGravity;
        world.setGravity(g.x, g.y, g.z);
        // Every material gets the same values, so it makes no difference which one a triangle
        // names. Static and kinetic friction are equal because a Bullet body has a single sliding
        // friction figure.
        for (Physics::SurfaceMaterial& m : world.surfaceMaterials) {
            m.restitution = kRestitution;
            m.staticFriction = kFriction;
            m.kineticFriction = kFriction;
        }
        // The body only reads the mesh.
        body.attachToNode(&node, const_cast<Physics::Mesh*>(demoMesh()));
        world.addRigidBody(&body);
        addParts();
        for (int i = 0; i < n; ++i) {
            balls.push_back(std::make_unique<Physics::Ball>());
            Physics::Ball& b = *balls.back();
            // Our mass figure is 1000 times the one Bullet gets: 80 against 0.08.
            b.setMass(Physics::kBallRadius, kBallMass * 1000.0f);
            world.addBall(&b);
        }
        reset();
    }
    // Puts back only the balls. Flippers, spring and the other parts keep their state, and
    // frameCount runs on, so the drive cycle is not restarted.
    void reset()
    {
        for (size_t i = 0; i < balls.size(); ++i) {
            Physics::Ball& b = *balls[i];
            startOf(int(i), b.position, b.velocity);
            b.angularVelocity = {0, 0, 0};
            b.orientation = Qd::Quaternion_float();
        }
    }
    // The flippers stroke in turn and the spring is pulled and let go.
    void frame(float dt)
    {
        // The cycle is 120 frames long: flipper 0 has power in phases 0 to 23 and flipper 1 in 60
        // to 83. It counts frames, not time, so a stroke lasts 0.1 s at 1/240 s and 0.4 s at 1/60
        // s.
        const int phase = frameCount++ % 120;
        for (size_t i = 0; i < flippers.size(); ++i)
            flippers[i]->setPower(phase >= int(i) * 60 && phase < int(i) * 60 + 24);
        // The target is set only where it changes: pulled at phase 0, let go at phase 30, and left
        // alone for the other frames.
        if (phase == 0)
            spring->setTargetPosition(1.0f);
        else if (phase == 30)
            spring->setTargetPosition(0.0f);
        world.simulate(dt, Physics::kDefaultSlice);
    }
};

// The order of the members matters: the world points to the four objects above it, and the table
// shape to the triangles. Members are destroyed in reverse, so each must come after what it uses.
struct BulletScene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btTriangleMesh triangles;
    std::unique_ptr<btBvhTriangleMeshShape> tableShape;
    std::unique_ptr<btRigidBody> table;
    btSphereShape ballShape{Physics::kBallRadius};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> balls;
    std::vector<std::unique_ptr<btBoxShape>> partShapes;
    std::vector<std::unique_ptr<btRigidBody>> parts;

    explicit BulletScene(int n)
    {
        const Physics::Point3_float g = Physics::kDefaultGravity;
        world.setGravity(btVector3(g.x, g.y, g.z));
        for (const Physics::Triangle& t : demoMesh()->triangles) {
            // A triangle is stored as a corner and two edges from it, so the other corners are a +
            // e1 and a + e2.
            const Physics::Point3_float b = t.a.add(t.e1), c = t.a.add(t.e2);
            triangles.addTriangle(btVector3(t.a.x, t.a.y, t.a.z), btVector3(b.x, b.y, b.z), btVector3(c.x, c.y, c.z));
        }
        // The shape reads the triangles in place instead of copying them, so they must outlive it.
        // The true asks for a quantised, more compact tree.
        tableShape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true);
        // Mass 0 makes a body static in Bullet. Without a motion state it stays at its start
        // transform, which is the identity unless set.
        btRigidBody::btRigidBodyConstructionInfo tableInfo(0.0f, nullptr, tableShape.get());
        tableInfo.m_restitution = kRestitution;
        tableInfo.m_friction = kFriction;
        table = std::make_unique<btRigidBody>(tableInfo);
        world.addRigidBody(table.get());
        // Each part as a static box at its place (see the top of the file).
        for (const Part& p : kParts) {
            // btBoxShape is centred on its origin and takes half sizes, while a part's box may lie
            // to one side of its node. For a flipper, h = (0.035, 0.01, 0.015) and the centre c =
            // (0.035, 0, 0.015).
            const Physics::Point3_float h = p.hi.subtract(p.lo).scale(0.5f), c = p.lo.add(h);
            partShapes.push_back(std::make_unique<btBoxShape>(btVector3(h.x, h.y, h.z)));
            // btMatrix3x3 is filled row by row and multiplies column vectors, so the node's rows
            // go in as columns.
            const btMatrix3x3 basis(p.rows[0].x, p.rows[1].x, p.rows[2].x, p.rows[0].y, p.rows[1].y, p.rows[2].y,
                                    p.rows[0].z, p.rows[1].z, p.rows[2].z);
            btTransform t(basis, btVector3(p.at.x, p.at.y, p.at.z));
            // The transform must still hold the node's place when it is applied to c; only then
            // does the result replace its origin. The first flipper's centre goes from (0.035, 0,
            // 0.015) to (-0.055, 0.015, 0.4).
            t.setOrigin(t(btVector3(c.x, c.y, c.z)));
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, partShapes.back().get());
            info.m_startWorldTransform = t;
            info.m_restitution = kRestitution;
            info.m_friction = kFriction;
            parts.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(parts.back().get());
        }
        // Worked out once, since all balls share one shape and one mass.
        btVector3 inertia;
        ballShape.calculateLocalInertia(kBallMass, inertia);
        for (int i = 0; i < n; ++i) {
            states.push_back(std::make_unique<btDefaultMotionState>());
            btRigidBody::btRigidBodyConstructionInfo info(kBallMass, states.back().get(), &ballShape, inertia);
            info.m_restitution = kRestitution;
            info.m_friction = kFriction;
            balls.push_back(std::make_unique<btRigidBody>(info));
            btRigidBody& b = *balls.back();
            b.setActivationState(DISABLE_DEACTIVATION); // our balls never sleep either
            // Bullet sweeps a ball only if it moves more than half its radius in one step. The
            // swept sphere is a little smaller than the ball itself.
            b.setCcdMotionThreshold(Physics::kBallRadius * 0.5f);
            b.setCcdSweptSphereRadius(Physics::kBallRadius * 0.9f);
            world.addRigidBody(&b);
        }
        reset();
    }
    // The bodies are declared after the world and so are freed before it. They are taken out
    // first, or the world's own destructor would walk over bodies that no longer exist.
    ~BulletScene()
    {
        for (auto& b : balls)
            world.removeRigidBody(b.get());
        world.removeRigidBody(table.get());
        for (auto& p : parts)
            world.removeRigidBody(p.get());
    }
    void reset()
    {
        for (size_t i = 0; i < balls.size(); ++i) {
            Physics::Point3_float p, v;
            startOf(int(i), p, v);
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(p.x, p.y, p.z));
            // The next step starts from the body's own transform; the motion state is the copy
            // Bullet hands to its user, and both are set so that they agree. The identity rotation
            // also undoes any orientation the ball picked up.
            balls[i]->setWorldTransform(t);
            balls[i]->getMotionState()->setWorldTransform(t);
            balls[i]->setLinearVelocity(btVector3(v.x, v.y, v.z));
            balls[i]->setAngularVelocity(btVector3(0, 0, 0));
            balls[i]->clearForces();
        }
    }
    // The same n sub-steps of dt / n as ours, each one full Bullet step.
    void frame(float dt)
    {
        const int n = Physics::subStepCount(dt, Physics::kDefaultSlice);
        const float h = dt / float(n);
        for (int i = 0; i < n; ++i)
            world.stepSimulation(h, 0, h);
    }
};

// Bullet as its users set it up: the frame's time in, internal fixed steps of
// 1/240 s out (at most ten a frame).
struct BulletOwnStepScene : BulletScene {
    using BulletScene::BulletScene;
    // Hides the base class's frame() instead of overriding it, which works because runFrames calls
    // it on the concrete type. A 1/60 s frame holds about four fixed steps and a 1/240 s frame
    // one, well below the limit of ten.
    void frame(float dt) { world.stepSimulation(dt, 10, 1.0f / 240.0f); }
};

// Takes the hz argument of the benchmark. Any value but 240 gives 1/60 s, so a new rate in
// frameArgs needs a case here.
float dtOf(int64_t code) { return code == 240 ? 1.0f / 240.0f : 1.0f / 60.0f; }

// Times one frame per iteration for any scene type with a constructor from the ball count,
// frame(dt) and reset().
template <class Scene> void runFrames(benchmark::State& state)
{
    if (demoMesh() == nullptr) {
        state.SkipWithError("no demo playfield");
        return;
    }
    Scene scene(int(state.range(0)));
    const float dt = dtOf(state.range(1));
    // Lets first-use work, such as growing buffers, happen before the timing. It also moves our
    // drive cycle on, so the timed frames begin at phase 20.
    for (int i = 0; i < 20; ++i)
        scene.frame(dt);
    scene.reset();
    // 480 frames at 1/240 s and 120 at 1/60 s. Both are multiples of the 120-frame drive cycle, so
    // our balls restart at the same phase each time.
    const int resetFrames = int(kResetSeconds / dt);
    kvbench::AllocMeter meter;
    int frames = 0;
    for (auto _ : state) {
        scene.frame(dt);
        if (++frames == resetFrames) {
            // Placing the balls is no part of a frame, so the clock is stopped for it.
            state.PauseTiming();
            scene.reset();
            frames = 0;
            state.ResumeTiming();
        }
    }
    meter.report(state);
}

// FrameReporter looks the figures up by these function names, so a renamed function must be
// renamed in Finalize() too.
void BM_Kevala(benchmark::State& state) { runFrames<OurScene>(state); }
void BM_Bullet(benchmark::State& state) { runFrames<BulletScene>(state); }
void BM_BulletOwnStep(benchmark::State& state) { runFrames<BulletOwnStepScene>(state); }

// The first argument is read as range(0), the ball count, and the second as range(1), the rate.
// Their names become part of the run's name, as in BM_Kevala/balls:4/hz:60. Finalize() rebuilds
// those names from the same two lists, so a value added only here is measured but missing from the
// table.
void frameArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"balls", "hz"});
    for (int hz : {240, 60})
        for (int balls : {1, 4, 8, 32})
            b->Args({balls, hz});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Kevala)->Apply(frameArgs);
BENCHMARK(BM_Bullet)->Apply(frameArgs);
BENCHMARK(BM_BulletOwnStep)->Apply(frameArgs);

// Console output, then ns per frame of ours and both Bullet peers side by
// side (medians when repeated), the ratio to each (peer / ours: above 1 we are
// faster) and our share of the frame time.
class FrameReporter : public kvbench::CheckedConsole {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        CheckedConsole::ReportRuns(runs);
        m_ns.add(runs);
    }
    // Runs after the last benchmark, when the figures of all three functions are in, so each row
    // can set them side by side.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-6s %-6s %14s %16s %9s %16s %9s %14s\n", "balls", "frame", "ours ns/frame",
                    "Bullet our steps", "ratio", "Bullet 1/240 s", "ratio", "share of frame");
        for (int hz : {240, 60})
            for (int balls : {1, 4, 8, 32}) {
                const std::string arg = "/balls:" + std::to_string(balls) + "/hz:" + std::to_string(hz);
                const double ours = m_ns.value("BM_Kevala" + arg), peer = m_ns.value("BM_Bullet" + arg);
                const double own = m_ns.value("BM_BulletOwnStep" + arg);
                // The figure is 0 when our benchmark did not run, for instance under a filter;
                // skipping the row also avoids dividing by it. A peer that did not run shows as 0
                // with a ratio of 0.
                if (ours <= 0)
                    continue;
                // The share sets our time against the length of the frame. At 60 Hz that is 1e9 /
                // 60, about 16,666,667 ns, so 100,000 ns would print as 0.60%.
                std::printf("%-6d 1/%-4d %14.0f %16.0f %8.2fx %16.0f %8.2fx %13.2f%%\n", balls, hz, ours, peer,
                            peer / ours, own, own / ours, 100.0 * ours / (1e9 / hz));
            }
    }

private:
    static double nsPerUnit(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kNanosecond: return 1.0;
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        default: return 1e9;
        }
    }
    // The adjusted time is per iteration, which is one frame, and in the run's own unit. The runs
    // here use microseconds, so 12.5 becomes 12,500 ns.
    static double realNs(const Run& r) { return r.GetAdjustedRealTime() * nsPerUnit(r.time_unit); }
    kvbench::RunFigures m_ns{&FrameReporter::realNs};
};

} // namespace

int main(int argc, char** argv)
{
    FrameReporter reporter;
    return kvbench::runChecked(argc, argv, reporter);
}
