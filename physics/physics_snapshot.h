// The physics part of a table snapshot: node transform entries, the world
// section (balls, bodies, sensors, magnets, gravity and nudge) and the ball
// and body records. Reader and writer walk the same lists in the same order,
// so the record holds no counts of balls, bodies, sensors or magnets.
//
// Values are little-endian unless a writer says big-endian. A reader refuses
// a short record, an oversized count, any index that names no listed ball,
// body, ball path or surface kind (it never follows one), and a value the
// simulation cannot continue from: a non-finite number, a position or speed
// beyond the bounds below, an orientation that is no rotation.
#pragma once
#include "engine/core/matrix.h"
#include "physics/body_math.h"

#include <string>

namespace Qd {
class InputStream;
class OutputStream;
} // namespace Qd

namespace Physics {

class Ball;
class RigidBodyBase;
class SceneNode;
class World;

// Contacts one body may record in a frame, and what a record may claim.
constexpr s32 kMaxSnapshotContacts = 1 << 16;
// A ball path index of 255 means none.
constexpr u8 kNoBallPath = 255;
// Bounds of a state record: coordinates (metres) and linear and angular
// speeds (metres or radians per second).
constexpr float kMaxSnapshotCoordinate = 1000.0f;
constexpr float kMaxSnapshotSpeed = 10000.0f;
// Node entry mask: bits 0..11 element present, bit 12 visible.
constexpr u16 kNodeVisibleBit = 1u << 12;
// Smaller elements are stored as absent.
constexpr float kNodeElementEpsilon = 1e-8f;

class StateWriter {
public:
    explicit StateWriter(Qd::OutputStream& out) : m_out(out) {}
    void f32(float v);
    void f32BE(float v);
    void s32v(s32 v);
    void u32v(u32 v);
    void u16v(u16 v);
    void u8v(u8 v);
    void point(const Point3_float& p);
    Qd::OutputStream& stream() { return m_out; }

private:
    Qd::OutputStream& m_out;
};

// Reads with a sticky failure: after the first short read or refusal every
// further read gives 0 and ok() stays false.
class StateReader {
public:
    explicit StateReader(Qd::InputStream& in) : m_in(in) {}
    // Floats that are not finite fail the record (and read as 0).
    float f32();
    float f32BE();
    s32 s32v();
    u32 u32v();
    u16 u16v();
    u8 u8v();
    bool flag() { return u8v() != 0; }
    Point3_float point();
    // A float that must be finite; anything else fails the record.
    float finiteF32();
    float finiteF32BE();
    // A point whose coordinates lie within +-bound; anything else fails the
    // record with the reason.
    Point3_float pointWithin(float bound, const char* reason);

    bool ok() const { return m_error == nullptr; }
    // Keeps the first reason.
    void fail(const char* reason)
    {
        if (m_error == nullptr)
            m_error = reason;
    }
    const char* error() const { return m_error ? m_error : ""; }
    Qd::InputStream& stream() { return m_in; }

private:
    bool bytes(void* out, s32 n);
    Qd::InputStream& m_in;
    const char* m_error = nullptr;
};

// One node transform entry: the local matrix's rows 0..3, columns 0..2, and
// the visibility. The reader fills absent elements with 0 and the fourth
// column with (0, 0, 0, 1).
void writeNodeTransform(const Qd::Matrix_float& local, bool visible, StateWriter& w);
bool readNodeTransform(StateReader& r, Qd::Matrix_float& local, bool& visible);

// The body base record. The reader leaves flags and node to the world reader.
void writeBodyRecord(const World& world, const RigidBodyBase& body, StateWriter& w);
bool readBodyRecord(const World& world, RigidBodyBase& body, StateReader& r);

void writeBallRecord(const World& world, const Ball& ball, StateWriter& w);
bool readBallRecord(const World& world, Ball& ball, StateReader& r);

// The world section. Both rebuild the world's derived arrays first. The
// reader applies gravity and the nudge through the world's setters; on a
// refusal it returns false with the reason in `error`.
void writeWorldState(World& world, Qd::OutputStream& out);
bool readWorldState(World& world, Qd::InputStream& in, std::string& error);

// What the world section leaves out but the coming steps read: every body's
// continuation (RigidBodyBase::writeContinuation) in all-bodies order, then
// for every ball with a ball node, in ball order, the node's local rotation
// (9 floats, rows 0 to 2) and the ball's orientation (x, y, z, w). Read
// after the world section, into the same world: the ball node and the
// orientation then are those of the saved world bit for bit.
void writeWorldContinuation(World& world, Qd::OutputStream& out);
bool readWorldContinuation(World& world, Qd::InputStream& in, std::string& error);

} // namespace Physics
