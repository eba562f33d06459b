/*
 * Saves balls, bodies, sensors, magnets and the world's vectors as one untagged byte sequence and
 * reads them back. The number of balls, bodies or sensors is not stored, so the reading world must
 * hold the same objects in the same order, and a reader must take its fields in the writer's
 * order. After a failure StateReader hands out zeros, which lets a record be read through and
 * judged by ok() at the end. The continuation is a second pass for values the main record leaves
 * out, read after it.
 */
#include "physics/physics_snapshot.h"

#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "physics/ball.h"
#include "physics/body.h"
#include "physics/material.h"
#include "physics/sensor.h"
#include "physics/services.h"
#include "physics/shape.h"
#include "physics/world.h"

#include <cmath>
#include <cstring>

namespace Physics {

// ---- Primitive values.

void StateWriter::f32(float v) { m_out.write(&v, 4); }

// Swaps the four bytes of the host's order. On a little-endian host 1.0f, bits 0x3F800000, goes
// out as 3F 80 00 00.
void StateWriter::f32BE(float v)
{
    u32 bits;
    std::memcpy(&bits, &v, 4);
    bits = __builtin_bswap32(bits);
    m_out.write(&bits, 4);
}

// Integers go out in the host's byte order, unlike f32BE, so a record suits hosts of the same
// order.
void StateWriter::s32v(s32 v) { m_out.write(&v, 4); }
void StateWriter::u32v(u32 v) { m_out.write(&v, 4); }
void StateWriter::u16v(u16 v) { m_out.write(&v, 2); }
void StateWriter::u8v(u8 v) { m_out.write(&v, 1); }

void StateWriter::point(const Point3_float& p)
{
    f32(p.x);
    f32(p.y);
    f32(p.z);
}

// Fills the target in either case: with the data, or with zeros on a short read or an earlier
// failure. That is why the typed readers can leave their variables unset before the call.
bool StateReader::bytes(void* out, s32 n)
{
    // The error is tested first, so a failed reader takes nothing more from the stream.
    if (m_error == nullptr && m_in.read(out, n) == n)
        return true;
    fail("physics snapshot: the record ends early");
    std::memset(out, 0, size_t(n));
    return false;
}

// A record holds no float that is not finite: one fails the record and
// reads as 0.
float StateReader::f32()
{
    float v;
    bytes(&v, 4);
    if (std::isfinite(v))
        return v;
    fail("physics snapshot: a value is not a finite number");
    return 0.0f;
}

float StateReader::f32BE()
{
    u32 bits;
    bytes(&bits, 4);
    // The swap must come before the finite test, because the unswapped bits are a different
    // number.
    bits = __builtin_bswap32(bits);
    float v;
    std::memcpy(&v, &bits, 4);
    if (std::isfinite(v))
        return v;
    fail("physics snapshot: a value is not a finite number");
    return 0.0f;
}

s32 StateReader::s32v()
{
    s32 v;
    bytes(&v, 4);
    return v;
}

u32 StateReader::u32v()
{
    u32 v;
    bytes(&v, 4);
    return v;
}

u16 StateReader::u16v()
{
    u16 v;
    bytes(&v, 2);
    return v;
}

u8 StateReader::u8v()
{
    u8 v;
    bytes(&v, 1);
    return v;
}

Point3_float StateReader::point()
{
    Point3_float p;
    p.x = f32();
    p.y = f32();
    p.z = f32();
    return p;
}

float StateReader::finiteF32()
{
    const float v = f32();
    if (!std::isfinite(v))
        fail("physics snapshot: a value is not a finite number");
    return v;
}

float StateReader::finiteF32BE()
{
    const float v = f32BE();
    if (!std::isfinite(v))
        fail("physics snapshot: a value is not a finite number");
    return v;
}

// The bound holds for each component, ends included, not for the length: bound 2 accepts (2, 2,
// 2). The point comes back even when it fails, so the caller has to look at ok() before trusting
// it.
Point3_float StateReader::pointWithin(float bound, const char* reason)
{
    const Point3_float p = point();
    // Written so that NaN fails too.
    if (!(absolute(p.x) <= bound && absolute(p.y) <= bound && absolute(p.z) <= bound))
        fail(reason);
    return p;
}

namespace {

// A unit quaternion or rotation row up to the drift of a long run.
bool nearUnit(float lengthSquared) { return lengthSquared >= 0.5f && lengthSquared <= 2.0f; }

} // namespace

// ---- Node transform entries.

void writeNodeTransform(const Qd::Matrix_float& local, bool visible, StateWriter& w)
{
    // Bit b stands for row b / 3, column b % 3: bit 7 is row 2, column 1. The visible flag shares
    // the mask and so must lie above bit 11.
    u16 mask = visible ? kNodeVisibleBit : 0;
    // Elements within the epsilon of 0 are left out and read back as exact 0. An identity matrix
    // sets bits 0, 4 and 8 and needs three floats after the two mask bytes.
    for (int b = 0; b < 12; ++b)
        if (absolute(local.m[b / 3][b % 3]) > kNodeElementEpsilon)
            mask = u16(mask | (1u << b));
    w.u16v(mask);
    for (int b = 0; b < 12; ++b)
        if (mask & (1u << b))
            w.f32(local.m[b / 3][b % 3]);
}

bool readNodeTransform(StateReader& r, Qd::Matrix_float& local, bool& visible)
{
    // The mask alone tells how many floats follow. A failed read gives mask 0 and so a zero matrix
    // that is not visible.
    const u16 mask = r.u16v();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            local.m[row][col] = 0.0f;
    // The fourth column is not stored: it is always 0, 0, 0, 1 after a read.
    local.m[3][3] = 1.0f;
    for (int b = 0; b < 12; ++b)
        if (mask & (1u << b))
            local.m[b / 3][b % 3] = r.f32();
    visible = (mask & kNodeVisibleBit) != 0;
    return r.ok();
}

// ---- Body records.

void writeBodyRecord(const World& world, const RigidBodyBase& body, StateWriter& w)
{
    for (const Point3_float& row : body.rotation)
        w.point(row);
    w.point(body.position);
    // The shape writes through the raw stream; the writer holds no buffer.
    if (body.shape != nullptr)
        body.shape->writeState(w.stream());
    w.point(body.linearVelocity);
    w.point(body.angularVelocity);
    w.f32(body.registrationThreshold);
    w.u8v(body.active);
    // The count goes first so the reader knows how many contacts follow.
    w.s32v(body.contacts.count());
    for (const Contact& c : body.contacts) {
        // Pointers are saved as list indices, so the lists must be current and in the same order
        // when read.
        w.s32v(world.indexOfBall(c.ball));
        w.s32v(world.indexOfBody(c.body));
        w.point(c.point);
        w.point(c.normal);
        w.point(c.relativeVelocity);
        w.f32(c.normalVelocity);
        w.f32(c.distanceSq);
        // One number serves for both fields: the reader sets kind and material from it.
        w.s32v(c.material != nullptr ? c.material->index : c.kind);
    }
}

// Takes the fields in the order of writeBodyRecord and writes straight into the body. On failure
// the body is left partly changed, but with no contacts.
bool readBodyRecord(const World& world, RigidBodyBase& body, StateReader& r)
{
    for (Point3_float& row : body.rotation) {
        // Two tests: no element beyond 2, then a squared length from 0.5 to 2. A row of length 1.4
        // passes with 1.96, one of 0.7 fails with 0.49.
        row = r.pointWithin(2.0f, "physics snapshot: a body's rotation is no rotation");
        if (!nearUnit(row.lengthSquared()))
            r.fail("physics snapshot: a body's rotation is no rotation");
    }
    body.position = r.pointWithin(kMaxSnapshotCoordinate, "physics snapshot: a body's position is out of range");
    // The shape reads the raw stream and does not see this reader's error, so it is skipped once
    // the record has failed.
    if (body.shape != nullptr && r.ok() && !body.shape->readState(r.stream()))
        r.fail("physics snapshot: a body's shape state is short or out of range");
    body.linearVelocity = r.pointWithin(kMaxSnapshotSpeed, "physics snapshot: a body's velocity is out of range");
    body.angularVelocity = r.pointWithin(kMaxSnapshotSpeed, "physics snapshot: a body's spin is out of range");
    // Dead elements report at a huge threshold: any finite one is taken.
    body.registrationThreshold = r.f32();
    body.active = r.u8v();
    const s32 n = r.s32v();
    // Emptied before the count is judged, so no early return leaves old contacts behind.
    body.contacts.clear();
    if (!r.ok())
        return false;
    if (n < 0 || n > kMaxSnapshotContacts) {
        r.fail("physics snapshot: a body's contact count is out of range");
        return false;
    }
    for (s32 i = 0; i < n && r.ok(); ++i) {
        Contact c;
        const s32 ball = r.s32v();
        const s32 other = r.s32v();
        c.point = r.pointWithin(kMaxSnapshotCoordinate, "physics snapshot: a contact point is out of range");
        c.normal = r.pointWithin(2.0f, "physics snapshot: a contact normal is out of range");
        // A difference of two velocities can be twice as large as either, hence the doubled bound.
        c.relativeVelocity =
            r.pointWithin(2.0f * kMaxSnapshotSpeed, "physics snapshot: a contact's velocity is out of range");
        c.normalVelocity = r.finiteF32();
        c.distanceSq = r.finiteF32();
        const s32 kind = r.s32v();
        // Checked before the lookups: a failed read yields index 0, which could name a real ball
        // or body.
        if (!r.ok())
            break;
        c.ball = world.ballAt(ball);
        c.body = world.bodyAt(other);
        if (c.ball == nullptr || c.body == nullptr) {
            r.fail("physics snapshot: a contact names no listed ball or body");
            break;
        }
        if (kind < 0 || kind >= kSurfaceMaterialCount) {
            r.fail("physics snapshot: a contact names no surface kind");
            break;
        }
        // Both fields are set, so the contact has a material even if it was saved with only a
        // kind.
        c.kind = kind;
        // Contact holds a non-const pointer while the world is const here, so the cast is needed.
        c.material = const_cast<SurfaceMaterial*>(&world.surfaceMaterials[kind]);
        body.contacts.append(c);
    }
    // A list cut short by a bad contact is dropped whole.
    if (!r.ok())
        body.contacts.clear();
    return r.ok();
}

// ---- Ball records.

void writeBallRecord(const World& world, const Ball& b, StateWriter& w)
{
    w.point(b.position);
    w.f32(b.orientation.x);
    w.f32(b.orientation.y);
    w.f32(b.orientation.z);
    w.f32(b.orientation.w);
    w.point(b.velocity);
    w.point(b.angularVelocity);
    w.f32(b.inverseMass);
    w.f32(b.restSpeedBound);
    w.f32(b.restSpinBound);
    w.f32(b.gravityScale);
    w.u8v(b.active);
    // The path is one byte. No path, an unlisted path and an index too large for the byte are all
    // saved as kNoBallPath.
    const s32 path = b.path != nullptr ? world.indexOfBallPath(b.path) : -1;
    w.u8v(path >= 0 && path < kNoBallPath ? u8(path) : kNoBallPath);
    w.f32(b.radius);
    // The inverse mass a second time: the reader keeps this copy.
    w.f32(b.inverseMass);
    w.f32(b.shadowHeight);
    for (float c : b.linearDamping)
        w.f32(c);
    for (float c : b.angularDamping)
        w.f32(c);
    // Like body contacts, the memory is a count followed by its records, with the other ball as an
    // index.
    w.s32v(b.contactMemory.count());
    for (const BallContactMemory& m : b.contactMemory) {
        w.s32v(world.indexOfBall(m.other));
        w.point(m.normal);
        w.f32(m.measure);
        w.f32(m.closingSpeed);
    }
}

// Reads in the order of writeBallRecord and writes into the ball as it goes. Most range checks
// wait until the fixed fields are in, and a failure leaves the ball partly changed.
bool readBallRecord(const World& world, Ball& b, StateReader& r)
{
    b.position = r.pointWithin(kMaxSnapshotCoordinate, "physics snapshot: a ball's position is out of range");
    b.orientation.x = r.finiteF32();
    b.orientation.y = r.finiteF32();
    b.orientation.z = r.finiteF32();
    b.orientation.w = r.finiteF32();
    b.velocity = r.pointWithin(kMaxSnapshotSpeed, "physics snapshot: a ball's velocity is out of range");
    b.angularVelocity = r.pointWithin(kMaxSnapshotSpeed, "physics snapshot: a ball's spin is out of range");
    b.inverseMass = r.finiteF32();
    b.restSpeedBound = r.finiteF32();
    b.restSpinBound = r.finiteF32();
    b.gravityScale = r.finiteF32();
    b.active = r.u8v();
    // Kept as a number until the record has proved good, because a failed read gives 0, the index
    // of the first path.
    const u8 path = r.u8v();
    b.radius = r.finiteF32();
    b.inverseMass = r.finiteF32();
    b.shadowHeight = r.finiteF32();
    for (float& c : b.linearDamping)
        c = r.finiteF32();
    for (float& c : b.angularDamping)
        c = r.finiteF32();
    const Qd::Quaternion_float& q = b.orientation;
    // The ok() test stops the zeros of an already failed record from being judged as an
    // orientation; the checks below do the same.
    if (r.ok() && !nearUnit(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w))
        r.fail("physics snapshot: a ball's orientation is no rotation");
    // The radius must be above 0, while an inverse mass of 0 is allowed.
    if (r.ok() && !(b.radius > 0.0f && b.radius <= kMaxSnapshotCoordinate && b.inverseMass >= 0.0f))
        r.fail("physics snapshot: a ball's radius or mass is out of range");
    // A damping below 0 gives a ball at rest a speed over a length of 0.
    for (int i = 0; i < 3 && r.ok(); ++i)
        if (b.linearDamping[i] < 0.0f || b.angularDamping[i] < 0.0f)
            r.fail("physics snapshot: a ball's damping is below 0");
    const s32 n = r.s32v();
    // Cleared before the first return, so a failed ball keeps no old memory of other balls.
    b.contactMemory.clear();
    if (!r.ok())
        return false;
    // The sentinel is tested first; other values must be an index into the world's path list.
    if (path == kNoBallPath) {
        b.path = nullptr;
    } else if (path < world.ballPaths().count()) {
        b.path = world.ballPaths()[path];
    } else {
        r.fail("physics snapshot: a ball names no listed ball path");
        return false;
    }
    // One memory record per other ball met in the frame.
    if (n < 0 || n > world.ballCount()) {
        r.fail("physics snapshot: a ball's contact memory count is out of range");
        return false;
    }
    for (s32 i = 0; i < n && r.ok(); ++i) {
        BallContactMemory m;
        const s32 other = r.s32v();
        m.normal = r.pointWithin(2.0f, "physics snapshot: a contact memory normal is out of range");
        m.measure = r.finiteF32();
        m.closingSpeed = r.finiteF32();
        // Leaves before the lookup, as a zero from a failed read would name the first ball.
        if (!r.ok())
            break;
        m.other = world.ballAt(other);
        if (m.other == nullptr) {
            r.fail("physics snapshot: a contact memory record names no listed ball");
            break;
        }
        b.contactMemory.append(m);
    }
    // Only a complete memory is kept.
    if (!r.ok())
        b.contactMemory.clear();
    return r.ok();
}

// ---- The world section.

namespace {

// The shape state comes first, then the two masks; a sensor without a shape saves just the eight
// mask bytes.
void writeSensor(const Sensor& s, StateWriter& w)
{
    if (s.shape != nullptr)
        s.shape->writeState(w.stream());
    w.u32v(s.previousMask);
    w.u32v(s.currentMask);
}

// The sensor must have a shape exactly when the saved one had, or the masks are taken from the
// wrong bytes.
bool readSensor(Sensor& s, StateReader& r)
{
    if (s.shape != nullptr && r.ok() && !s.shape->readState(r.stream()))
        r.fail("physics snapshot: a sensor's shape state ends early");
    s.previousMask = r.u32v();
    s.currentMask = r.u32v();
    return r.ok();
}

// The node takes the body's transform with the nudge offset of the moment.
void placeNodeOfBody(const RigidBodyBase& body, const Point3_float& nudgeOffset)
{
    // A body without a node has nothing to place.
    if (body.node == nullptr)
        return;
    Qd::Matrix_float m;
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = body.rotation[i].x;
        m.m[i][1] = body.rotation[i].y;
        m.m[i][2] = body.rotation[i].z;
        m.m[i][3] = 0.0f;
    }
    // The offset goes only into the node's matrix; the body's own position stays without it.
    const Point3_float p = body.position.add(nudgeOffset);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
    body.node->setWorldMatrix(m);
}

// Body flags after a read: moving and rotating set, node rewrite clear.
constexpr u8 kFlagsAfterRead = 0xFE;

} // namespace

// Sets the layout: balls, bodies, sphere sensors, mesh sensors, wire sensors, point magnets, then
// gravity and the two nudge vectors. readWorldState repeats this order exactly.
void writeWorldState(World& world, Qd::OutputStream& out)
{
    // Brings the lists up to date first, since both the order of records and the saved indices
    // come from them.
    world.rebuildArrays();
    StateWriter w(out);
    for (const Ball* b : world.balls())
        writeBallRecord(world, *b, w);
    // Bodies write to the same stream through writers of their own. This keeps its order because a
    // writer holds nothing back.
    for (s32 i = 0; i < world.bodyCount(); ++i)
        world.bodyAt(i)->writeState(world, out);
    for (const Sensor* s : world.sphereSensors())
        writeSensor(*s, w);
    for (const Sensor* s : world.meshSensors())
        writeSensor(*s, w);
    for (const WireSensor* s : world.wireSensors()) {
        w.u32v(s->previousMask);
        w.u32v(s->currentMask);
        w.s32v(s->deflectionStep);
    }
    for (const PointMagnet* m : world.pointMagnets()) {
        w.f32(m->strength);
        w.u32v(m->ballMask);
    }
    w.point(world.gravity);
    w.point(world.nudgeOffset);
    w.point(world.nudgeVelocity);
}

// Reads into the live world: on false, the balls, bodies and sensors read so far keep their new
// values, while gravity and nudge are still the old ones.
bool readWorldState(World& world, Qd::InputStream& in, std::string& error)
{
    // Contacts, memories and paths are resolved by index during the read, so the lists have to be
    // current before the first record.
    world.rebuildArrays();
    StateReader r(in);
    for (Ball* b : world.balls()) {
        if (!readBallRecord(world, *b, r)) {
            error = r.error();
            return false;
        }
        b->restoreNodes();
    }
    for (s32 i = 0; i < world.bodyCount(); ++i) {
        RigidBodyBase& body = *world.bodyAt(i);
        // The body reads with a StateReader of its own, whose reason does not come back; the
        // message names the index instead.
        if (!body.readState(world, in)) {
            error = "physics snapshot: body record " + std::to_string(i) + " is short or broken";
            return false;
        }
        // Replaces the whole flag byte. The request to rewrite the node can be clear because the
        // nodes are placed at the end.
        body.flags = kFlagsAfterRead;
    }
    // The result is not needed here: a failure stays in r and is caught by the ok() test after the
    // nudge values.
    for (Sensor* s : world.sphereSensors())
        readSensor(*s, r);
    for (Sensor* s : world.meshSensors())
        readSensor(*s, r);
    for (WireSensor* s : world.wireSensors()) {
        s->previousMask = r.u32v();
        s->currentMask = r.u32v();
        s->deflectionStep = r.s32v();
    }
    for (PointMagnet* m : world.pointMagnets()) {
        m->strength = r.finiteF32();
        m->ballMask = r.u32v();
    }
    // The three vectors wait in locals and reach the world only when the whole section was read
    // well.
    const Point3_float g = r.pointWithin(kMaxSnapshotSpeed, "physics snapshot: the gravity is out of range");
    const Point3_float offset =
        r.pointWithin(kMaxSnapshotCoordinate, "physics snapshot: the nudge offset is out of range");
    const Point3_float velocity =
        r.pointWithin(kMaxSnapshotSpeed, "physics snapshot: the nudge velocity is out of range");
    if (!r.ok()) {
        error = r.error();
        return false;
    }
    world.setGravity(g.x, g.y, g.z);
    world.setNudgeOffset(offset.x, offset.y, offset.z);
    world.setNudgeVelocity(velocity.x, velocity.y, velocity.z);
    // The nodes take the nudge offset that was saved, not the one before.
    for (s32 i = 0; i < world.bodyCount(); ++i)
        placeNodeOfBody(*world.bodyAt(i), world.nudgeOffset);
    return true;
}

// Saves what an exact replay needs beyond the world state: first the bodies' own continuation,
// then 13 floats for a ball with a ball node, nine of rotation and four of orientation.
void writeWorldContinuation(World& world, Qd::OutputStream& out)
{
    world.rebuildArrays();
    for (s32 i = 0; i < world.bodyCount(); ++i)
        world.bodyAt(i)->writeContinuation(out);
    // A resting ball takes its orientation from its node's rotation, which
    // the orientation does not give back bit for bit: every ball with a ball
    // node keeps that rotation and the orientation beside it.
    StateWriter w(out);
    for (Ball* b : world.balls()) {
        // Skipped balls leave no mark in the stream, so the reading world must have ball nodes on
        // the same balls.
        if (b->ballNode == nullptr)
            continue;
        const Qd::Matrix_float& m = b->ballNode->getLocalMatrix();
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                w.f32(m.m[row][col]);
        w.f32(b->orientation.x);
        w.f32(b->orientation.y);
        w.f32(b->orientation.z);
        w.f32(b->orientation.w);
    }
}

// Has to follow readWorldState, which also sets the orientations and would otherwise overwrite the
// exact ones from here. On false, the bodies and balls already done keep their new values.
bool readWorldContinuation(World& world, Qd::InputStream& in, std::string& error)
{
    world.rebuildArrays();
    for (s32 i = 0; i < world.bodyCount(); ++i)
        if (!world.bodyAt(i)->readContinuation(in)) {
            error = "physics snapshot: the continuation of body " + std::to_string(i) + " is short or broken";
            return false;
        }
    // Created after the bodies, which read the raw stream themselves.
    StateReader r(in);
    for (Ball* b : world.balls()) {
        if (b->ballNode == nullptr)
            continue;
        // Starts from the present matrix, so the node's translation and fourth column stay as they
        // are.
        Qd::Matrix_float m = b->ballNode->getLocalMatrix();
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                m.m[row][col] = r.finiteF32();
        Qd::Quaternion_float q;
        q.x = r.finiteF32();
        q.y = r.finiteF32();
        q.z = r.finiteF32();
        q.w = r.finiteF32();
        // A row or quaternion passes with a squared length from 0.5 to 2, which takes in rounding
        // drift but not an all-zero row.
        for (int row = 0; row < 3 && r.ok(); ++row)
            if (!nearUnit(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]))
                r.fail("physics snapshot: a ball node's rotation is no rotation");
        if (r.ok() && !nearUnit(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w))
            r.fail("physics snapshot: a ball's orientation is no rotation");
        if (!r.ok()) {
            error = r.error();
            return false;
        }
        // Node and orientation change together, and only after both have passed their checks.
        b->ballNode->setLocalMatrix(m);
        b->orientation = q;
    }
    return true;
}

} // namespace Physics
