/*
 * Runs the table's physics world and converts its state to and from a snapshot stream. Bodies and
 * balls are listed in the world first, after which each step turns the nudge bump into a world
 * offset, moves the model root by it and then simulates. The ball list is shared by loading,
 * saving and restoring, and its order decides which saved ball goes to which object. Saving and
 * restoring walk the same fields in the same order, so a change to one needs the matching change
 * in the other. Restoring checks values before they reach the simulation.
 */
#include "table/core/physics_play_table.h"

#include "engine/core/math.h"
#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "physics/physics_snapshot.h"

#include <cmath>
#include <cstring>

// The position in this list fixes the slot number, so a name inserted in the middle would shift
// the slots of those after it.
const char* const PhysicsPlayTable::MaterialNames[NamedMaterialCount] = {
    "Plastic",     "Rubber",     "Arms",        "Glass",     "Metal",    "BluntPlastic", "BluntRubber",
    "BluntMetal",  "Blunt",      "Wood",        "BluntWood", "RampPlastic", "RampMetal", "SuperRubber",
    "SpecMat1",    "SpecMat2",   "SpecMat3",    "SpecMat4",  "SpecMat5"};

// The search is linear and the first match wins. Slots 0 and 1 have no name here, hence the
// offset: "Plastic" at index 0 gives 2, "SpecMat5" at index 18 gives 20.
Qd::s32 PhysicsPlayTable::materialSlot(const std::string& name) {
    for (int i = 0; i < NamedMaterialCount; ++i)
        if (name == MaterialNames[i])
            return i + 2;
    return -1;
}

namespace {
// Ball state in snapshots: position, velocity, spin, orientation, the
// previous position and orientation, then the active byte.
constexpr Qd::u32 BallStateBytes = (3 + 3 + 3 + 4 + 3 + 4) * 4 + 1;
// Snapshot format from which the play table's state carries the physics
// world's section.
constexpr Qd::u32 WorldSectionFormat = 13;

void writePoint(DataBufferStream& s, const Physics::Point3_float& p) {
    glBufferWriteFloat(s, p.x);
    glBufferWriteFloat(s, p.y);
    glBufferWriteFloat(s, p.z);
}
void readPoint(DataBufferStream& s, Physics::Point3_float& p) {
    p.x = glBufferReadFloat(s);
    p.y = glBufferReadFloat(s);
    p.z = glBufferReadFloat(s);
}
void writeQuaternion(DataBufferStream& s, const Qd::Quaternion_float& q) {
    glBufferWriteFloat(s, q.x);
    glBufferWriteFloat(s, q.y);
    glBufferWriteFloat(s, q.z);
    glBufferWriteFloat(s, q.w);
}
void readQuaternion(DataBufferStream& s, Qd::Quaternion_float& q) {
    q.x = glBufferReadFloat(s);
    q.y = glBufferReadFloat(s);
    q.z = glBufferReadFloat(s);
    q.w = glBufferReadFloat(s);
}

bool pointWithin(const Physics::Point3_float& p, float bound) {
    // Written so that NaN fails too.
    return std::fabs(p.x) <= bound && std::fabs(p.y) <= bound && std::fabs(p.z) <= bound;
}
// Compares the squared length, so a quaternion that has drifted a little from unit length still
// passes, while an all-zero one (n = 0) or one holding NaN fails.
bool rotation(const Qd::Quaternion_float& q) {
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return n >= 0.5f && n <= 2.0f;
}

// One ball of the play table's ball block, checked before it is taken over.
struct BallState {
    Physics::Point3_float position, velocity, spin, previousPosition;
    Qd::Quaternion_float orientation, previousOrientation;
    Qd::u8 active = 0;

    // The field order is that of the ball loop in writeState, and the bytes read must add up to
    // BallStateBytes: 20 floats and one byte, 81 in all.
    void read(DataBufferStream& s) {
        readPoint(s, position);
        readPoint(s, velocity);
        readPoint(s, spin);
        readQuaternion(s, orientation);
        readPoint(s, previousPosition);
        readQuaternion(s, previousOrientation);
        active = glBufferReadU8(s);
    }
    bool valid() const {
        return pointWithin(position, Physics::kMaxSnapshotCoordinate) &&
               pointWithin(previousPosition, Physics::kMaxSnapshotCoordinate) &&
               pointWithin(velocity, Physics::kMaxSnapshotSpeed) && pointWithin(spin, Physics::kMaxSnapshotSpeed) &&
               rotation(orientation) && rotation(previousOrientation);
    }
    void applyTo(Physics::Ball& b) const {
        b.position = position;
        b.velocity = velocity;
        b.angularVelocity = spin;
        b.orientation = orientation;
        b.previousPosition = previousPosition;
        b.previousOrientation = previousOrientation;
        b.active = active;
    }
};

// The physics world's section goes straight into the play table's stream.
class DataBufferOutput : public Qd::OutputStream {
public:
    explicit DataBufferOutput(DataBufferStream& s) : s_(s) {}
    void close() override {}
    // Reports n even if the stream could not take the bytes; writeSection finds such a failure
    // through writeFailed.
    Qd::s32 writeSome(const void* data, Qd::s32 n) override {
        write(data, n);
        return n;
    }
    void write(const void* data, Qd::s32 n) override {
        // A negative count would become a huge unsigned one in the cast below, so it is dropped
        // together with zero.
        if (n > 0)
            glBufferWriteBytes(s_, data, static_cast<Qd::u32>(n));
    }
    Qd::s64 position() override { return s_.position; }

private:
    DataBufferStream& s_;
};

// A section of the physics snapshot, its length first.
template <class Write>
void writeSection(DataBufferStream& s, Write write) {
    // The length is not known until the section is written, so a zero holds its place. An offset
    // is kept rather than a pointer, which stays usable if the buffer moves while it grows.
    const Qd::u32 lengthAt = s.position;
    glBufferWriteS32(s, 0);
    if (s.writeFailed)
        return;
    DataBufferOutput out(s);
    write(out);
    if (s.writeFailed)
        return;
    // The four bytes of the length itself are not counted: a section starting at 100 and ending at
    // 150 stores 46.
    const Qd::u32 length = s.position - lengthAt - 4;
    std::memcpy(s.data + lengthAt, &length, 4);
}

// Reads a section that must fill its length exactly.
template <class Read>
bool readSection(DataBufferStream& s, std::string& error, Read read) {
    // With fewer than four bytes left the length becomes the largest unsigned value, so the check
    // below refuses it as well.
    const Qd::u32 length = s.remaining() >= 4 ? static_cast<Qd::u32>(glBufferReadS32(s)) : ~0u;
    if (length > s.remaining()) {
        error = "the physics world's state is cut short";
        return false;
    }
    // The reader gets a stream of just this section's bytes, which keeps it from running on into
    // the next section.
    Qd::MemoryInputStream in(s.data + s.position, static_cast<Qd::s32>(length));
    if (!read(in, error))
        return false;
    if (in.position() != static_cast<Qd::s64>(length)) {
        error = "the physics world's state is not this world's (longer than its bodies)";
        return false;
    }
    // The outer stream moves past the section only once it has been read in full; on a refusal it
    // still stands at the section's first byte.
    s.position += length;
    return true;
}
} // namespace

PhysicsPlayTable::PhysicsPlayTable() {
    world.setGravity(Physics::kDefaultGravity.x, Physics::kDefaultGravity.y, Physics::kDefaultGravity.z);
    playfield_.tracksNode = 0;
}

// The world is declared before the balls, the playfield body and the mesh, so it is destroyed
// after them. Clearing it here drops its references while those objects still exist.
PhysicsPlayTable::~PhysicsPlayTable() { world.clear(); }

// Builds the new mesh aside first, so a bad record leaves the present playfield in place.
// Afterwards only the playfield and the balls are listed again; bodies bound through
// attachBodyToNode have to be bound after the load.
bool PhysicsPlayTable::loadPlayfield(const Qd::u8* data, std::size_t size, std::string& error) {
    auto mesh = std::make_unique<Physics::Mesh>();
    if (!mesh->build(data, size, error))
        return false;
    world.clear();
    // The body takes the new shape before the assignment below frees the old mesh, so it does not
    // point at a freed one.
    playfield_.setShape(mesh.get());
    mesh_ = std::move(mesh);
    world.addRigidBody(&playfield_);
    for (Physics::Ball* b : balls_)
        world.addBall(b);
    world.rebuildArrays();
    return true;
}

Physics::Ball* PhysicsPlayTable::addBall(const Physics::Point3_float& at, std::string& error) {
    auto ball = std::make_unique<Physics::Ball>();
    ball->init();
    ball->setMass(Physics::kBallRadius, 80.0f);
    ball->position = at;
    // Both positions start equal, so the ball shows no movement from the origin before its first
    // step.
    ball->previousPosition = at;
    if (!world.addBall(ball.get())) {
        error = world.lastError();
        return nullptr;
    }
    world.rebuildArrays();
    balls_.push_back(ball.get());
    owned_.push_back(std::move(ball));
    return balls_.back();
}

// The table keeps the bare pointer and has no call to remove it, so the owner must keep the ball
// alive while the table steps or saves. The model name is not used here.
bool PhysicsPlayTable::addPhysicsBall(Physics::Ball* ball, const GLStr&) {
    if (!world.addBall(ball))
        return false;
    world.rebuildArrays();
    balls_.push_back(ball);
    return true;
}

void PhysicsPlayTable::setNode(const std::string& name, const Qd::Matrix_float& m) { nodes_[name] = m; }

bool PhysicsPlayTable::nodeMatrix(const GLStr& node, Qd::Matrix_float& out) {
    auto it = nodes_.find(std::string(node.text ? node.text : "", static_cast<size_t>(node.length)));
    if (it == nodes_.end())
        return false;
    out = it->second;
    return true;
}

// Copies the node's placement once, so a later setNode does not move the body. The shape must be
// set before the call, since a body without one succeeds but is not listed in the world.
bool PhysicsPlayTable::attachBodyToNode(Physics::RigidBody* body, const GLStr& node) {
    Qd::Matrix_float m;
    if (!nodeMatrix(node, m))
        return false;
    for (int i = 0; i < 3; ++i)
        body->rotation[i] = m.getRow(i);
    body->position = m.getTranslation();
    body->tracksNode = 0;
    // A node without collision data only carries the body's velocity.
    if (!body->shape)
        return true;
    world.addRigidBody(body);
    world.rebuildArrays();
    return true;
}

bool PhysicsPlayTable::step(float dt, float timeScale) {
    // Cleared even while paused, so that entries from an earlier step are not seen again.
    finishedAnimations.clear();
    if (!physicsPause)
        simulate(dt, timeScale);
    if (extension_)
        extension_->stepped();
    return true;
}

void PhysicsPlayTable::onGameOver(Qd::s64 highest, Qd::s64 players, Qd::s32) {
    if (extension_)
        extension_->gameOver(highest, players);
}

// The nudge runs on the same scaled time as the world: dt 0.02 at scale 0.5 advances both by 0.01.
// Offset, velocity and root must be set before the world simulates.
void PhysicsPlayTable::simulate(float dt, float timeScale) {
    float h = dt * timeScale;
    Physics::Point3_float offset, velocity;
    bump_.advance(h, offset, velocity);
    // A negative phase means that no bump is running, and the nudge timer is reset to match.
    if (bump_.phase < 0.0f)
        nudgeTime = -1.0f;
    world.setNudgeOffset(offset.x, offset.y, offset.z);
    world.setNudgeVelocity(velocity.x, velocity.y, velocity.z);
    placeRoot(offset.x, offset.z);
    world.simulate(h, slice);
}

void PhysicsPlayTable::startNudge(float time, float x, float y) {
    GLPlayTable::startNudge(time, x, y);
    bump_.start(x, y);
}

// Slots outside the colliding range are ignored silently. Sound range and rolling values are
// optional: without hasSoundRange, or with a negative rollingSample, the slot keeps what it had.
void PhysicsPlayTable::setMaterial(Qd::s32 slot, const GLPhysicsMaterial& m) {
    if (slot < Physics::kFirstCollidingKind || slot >= Physics::kSurfaceMaterialCount)
        return;
    Physics::SurfaceMaterial& s = world.surfaceMaterials[slot];
    s.restitution = m.restitution;
    s.staticFriction = m.staticFriction;
    s.kineticFriction = m.kineticFriction;
    for (Qd::s32 sample : m.contactSounds)
        s.addImpactSample(sample);
    if (m.hasSoundRange) {
        world.setMaterialVelocityMin(slot, m.sfxMinVelocity);
        world.setMaterialVelocityMax(slot, m.sfxMaxVelocity);
        s.impactMinVolume = m.sfxMinVolume;
    }
    if (m.rollingSample >= 0) {
        s.rollingSample = m.rollingSample;
        s.rollingMaxApproach = m.rolling[0];
        s.rollingMinSpeed = m.rolling[1];
        s.rollingVolumeSlope = m.rolling[2];
        s.rollingMaxVolume = m.rolling[3];
        s.rollingPitchOffset = m.rolling[4];
        s.rollingPitchSlope = m.rolling[5];
        s.rollingMaxNormalY = m.rolling[6];
        s.rollingDecayFrames = m.rollingDecayCounter;
    }
}

// A zero or negative value means "keep the current one", so a tuning that sets only
// snappingIterations to 4 changes just that. NaN already fails the comparison with zero; infinity
// needs the separate test.
void PhysicsPlayTable::setTuning(const GLPhysicsTuning& t) {
    if (t.slice > 0.0f && std::isfinite(t.slice))
        slice = t.slice;
    if (t.snappingIterations > 0)
        world.snappingPasses = t.snappingIterations;
    if (t.bluntIterations > 0)
        world.bluntPasses = t.bluntIterations;
    if (t.separationIterations > 0)
        world.separationPasses = t.separationIterations;
}

void PhysicsPlayTable::writeState(DataBufferStream& s) {
    glBufferWriteS32(s, static_cast<Qd::s32>(world.randomState));
    glBufferWriteFloat(s, bump_.phase);
    glBufferWriteFloat(s, bump_.amplitudeX);
    glBufferWriteFloat(s, bump_.amplitudeZ);
    glBufferWriteFloat(s, nudgeTime);
    glBufferWriteU8(s, physicsPause);
    // The extension's bytes carry no length, so its readState must consume exactly what it wrote,
    // and a state must be read with the same kind of extension set as when it was saved.
    if (extension_)
        extension_->writeState(s);
    glBufferWriteS32(s, static_cast<Qd::s32>(balls_.size()));
    for (const Physics::Ball* b : balls_) {
        writePoint(s, b->position);
        writePoint(s, b->velocity);
        writePoint(s, b->angularVelocity);
        writeQuaternion(s, b->orientation);
        writePoint(s, b->previousPosition);
        writeQuaternion(s, b->previousOrientation);
        glBufferWriteU8(s, b->active);
    }
    // The world's section (every body, sensor and magnet), then what it
    // leaves out of the bodies, each length first.
    writeSection(s, [this](Qd::OutputStream& out) { Physics::writeWorldState(world, out); });
    writeSection(s, [this](Qd::OutputStream& out) { Physics::writeWorldContinuation(world, out); });
    // Same length scheme as writeSection, done by hand because writeSceneState takes the buffer
    // stream itself.
    const Qd::u32 lengthAt = s.position;
    glBufferWriteS32(s, 0);
    writeSceneState(s);
    if (!s.writeFailed) {
        const Qd::u32 length = s.position - lengthAt - 4;
        std::memcpy(s.data + lengthAt, &length, 4);
    }
}

// A refusal does not roll back: what was taken over before the failing check, such as the random
// state and the bump, stays changed.
bool PhysicsPlayTable::readState(DataBufferStream& s, Qd::u32 format, std::string& error) {
    const bool withWorld = format >= WorldSectionFormat;
    const Qd::u32 random = static_cast<Qd::u32>(glBufferReadS32(s));
    const float phase = glBufferReadFloat(s);
    const float amplitudeX = glBufferReadFloat(s);
    const float amplitudeZ = glBufferReadFloat(s);
    const float nudge = glBufferReadFloat(s);
    if (!std::isfinite(phase) || !std::isfinite(amplitudeX) || !std::isfinite(amplitudeZ) || !std::isfinite(nudge)) {
        error = "the nudge state is not finite";
        return false;
    }
    world.randomState = random;
    bump_.phase = phase;
    bump_.amplitudeX = amplitudeX;
    bump_.amplitudeZ = amplitudeZ;
    nudgeTime = nudge;
    physicsPause = glBufferReadU8(s);
    if (extension_)
        extension_->readState(s);
    Qd::u32 n = static_cast<Qd::u32>(glBufferReadS32(s));
    // Multiplied in 64 bits because 32 would wrap: 53024288 balls of 81 bytes would come out as 32
    // bytes and seem to fit.
    const bool ballsFit = static_cast<Qd::u64>(n) * BallStateBytes <= s.remaining();
    if (n != balls_.size() || !ballsFit) {
        // Older states of another ball count read nothing more.
        if (!withWorld)
            return true;
        error = ballsFit ? "the ball count is not the table's" : "the state ends inside the balls";
        return false;
    }
    // All balls are read and checked before the first is changed, so one bad ball leaves every
    // ball as it was. The count already equals the table's, which bounds this allocation.
    std::vector<BallState> read(n);
    for (BallState& b : read) {
        b.read(s);
        if (!b.valid()) {
            error = "a ball's position, speed or orientation is not finite or out of range";
            return false;
        }
    }
    for (Qd::u32 i = 0; i < n; ++i)
        read[i].applyTo(*balls_[i]);
    if (!withWorld)
        return true;

    // The world's nudge offset is the bump's at its saved phase; the root
    // stands there before the world's read places the bodies' nodes.
    if (bump_.phase >= 0.0f) {
        // Rises from 0 at phase 0 to 1 at pi and falls back to 0 at two pi. With amplitudeX 0.02,
        // phase pi/2 places the root at 0.01.
        const float at = (1.0f - Qd::qdCos(bump_.phase)) * 0.5f;
        placeRoot(bump_.amplitudeX * at, bump_.amplitudeZ * at);
    } else {
        placeRoot(0.0f, 0.0f);
    }
    if (!readSection(s, error, [this](Qd::InputStream& in, std::string& why) {
            return Physics::readWorldState(world, in, why);
        }))
        return false;
    if (!readSection(s, error, [this](Qd::InputStream& in, std::string& why) {
            return Physics::readWorldContinuation(world, in, why);
        }))
        return false;
    const Qd::u32 length = s.remaining() >= 4 ? static_cast<Qd::u32>(glBufferReadS32(s)) : ~0u;
    // This section is the last, so its length must match the remainder exactly; anything appended
    // behind it would make the state refused.
    if (length != s.remaining()) {
        error = "the model side's state is cut short or followed by other data";
        return false;
    }
    DataBufferStream scene;
    scene.openRaw(s.data + s.position, length);
    if (!readSceneState(scene, error))
        return false;
    // Checked even after a successful return, since the stream can hold a refusal that the reader
    // did not report.
    if (scene.refusal) {
        error = std::string("the model side's state is refused: ") + scene.refusal;
        return false;
    }
    // With the default scene methods nothing is written or read, so only a length of 0 passes.
    if (scene.position != length) {
        error = "the model side's state is not this table's (longer than its players)";
        return false;
    }
    s.position += length;
    return true;
}
