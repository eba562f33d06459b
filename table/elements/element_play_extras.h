// What the kicking and pulling elements need of the play table beyond the
// scene of nodes and bodies (ElementScene): the table's animation players
// and the world's point-magnet records. The play table implements
// ElementPlayExtras beside ElementScene; a test or tool engine may
// implement both itself, and then also names its controller and balls.
#pragma once
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"
#include "table/elements/element_scene.h"

#include <memory>
#include <vector>

namespace Physics {
class Ball;
class World;
struct Contact;
struct PointMagnet;
} // namespace Physics

class GLTableBall;
class GLTableController;

// An animation player of the table: one animation, one clip at a time.
class GLElementAnimation {
public:
    virtual ~GLElementAnimation() = default;
    // The clip of that name, -1 when the animation has none.
    virtual Qd::s32 findClip(const GLStr& clipName) const = 0;
    // Starts the clip from its beginning; the player plays until it has run out.
    virtual void play(Qd::s32 clip) = 0;
    virtual bool isPlaying() const = 0;
};

class ElementPlayExtras {
public:
    virtual ~ElementPlayExtras() = default;
    // A new player of the table's animation of that name; null when the
    // table has none. The scene owns the player.
    virtual GLElementAnimation* addAnimation(const GLStr& animationName) = 0;
    // A point-magnet record listed in the world (strength 0, every ball).
    // The scene owns it, so the world never lists a freed record.
    virtual Physics::PointMagnet* addPointMagnet() = 0;
    // Takes a record out of play: the world no longer lists it and it is
    // freed.
    virtual void releasePointMagnet(Physics::PointMagnet* record) = 0;
    // An engine that is its own scene names these; a table has its own.
    virtual GLTableController* elementController() { return nullptr; }
    virtual const GLArray<GLTableBall*>* elementBalls() { return nullptr; }
};

// The point-magnet records a play table owns, each listed in its world
// while it lives.
class PointMagnetRecords {
public:
    Physics::PointMagnet* add(Physics::World& world);
    // Unlists and frees the record; a record this owner does not hold is
    // left alone.
    void release(Physics::World& world, Physics::PointMagnet* record);
    size_t size() const { return records_.size(); }

private:
    std::vector<std::unique_ptr<Physics::PointMagnet>> records_;
};

// The extras of an object's table: its play table, or the engine itself;
// null when neither implements them (or the play table is gone).
ElementPlayExtras* glElementExtras(const GLTarget* object);
// The table's controller; null when there is none.
GLTableController* glElementController(const GLTarget* object);
// The first motor at strength (0 to 1) for the duration when the controller
// allows rumble; both motors are then sent to the pad.
void glElementRumble(const GLTarget* object, float duration, float strength);
// Position in the table's ball list of the ball that made the contact; -1
// when no listed ball did (empty positions match nothing).
Qd::s64 glContactBallIndex(const GLTarget* object, const Physics::Contact& contact);
