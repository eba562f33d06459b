// Narrow interfaces through which ball handling reaches subsystems above
// it: sound samples, the score board, the dot-matrix display interface, the
// nudge manager's tilt, the camera manager and the table's material
// descriptors. Each subsystem implements its interface on its logic type; a
// reference to an object without it is none.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"
#include "logic/core/target.h"
#include "table/core/ball_playfield.h"

class GLTable;

// "SampleBase": a sound sample played at a table node.
class BallSoundSample {
public:
    virtual ~BallSoundSample() = default;
    virtual Qd::s32 sampleId() const = 0;
    virtual void playAtNode(const GLStr& node) = 0;
};

// "ScoreBoard": the live score of the current player and its clock.
class BallScoreBoard {
public:
    virtual ~BallScoreBoard() = default;
    virtual Qd::s64 liveScore() const = 0;
    virtual void setLiveScore(Qd::s64 score) = 0;
    // The table time at which the game's scoring started.
    virtual float scoreStartTime() const = 0;
    virtual Qd::s64 bestOneMinute() const = 0;
    // Start of a game: Time := now, the score list emptied, best minute 0.
    virtual void startGameClock(float now) = 0;
};

// "DMInterface": the display interface that shows the score messages. The
// ball manager keeps five message slots on it, made from the messages of
// its current score display set-up.
enum class BallScoreMessage : Qd::s32 { Points, Players, BallsLeft, ScoreSpeed, BestMinute, Count };
class BallScoreDisplay {
public:
    virtual ~BallScoreDisplay() = default;
    virtual void clearMessages() = 0;
    // A fresh runtime message of that definition (empty text, no lifetime
    // timer) in the slot; null releases the slot.
    virtual void makeMessage(BallScoreMessage slot, GLTarget* definition) = 0;
    virtual void showMessage(BallScoreMessage slot) = 0;
    // Stored (and laid out) only when it differs from the current text.
    virtual void setMessageText(BallScoreMessage slot, const GLUcs2& text) = 0;
    virtual bool hasMessage(BallScoreMessage slot) const = 0;
    // After a table snapshot was read: binds the slot to the shown message
    // of that definition, as the snapshot restored it; false when none is
    // shown.
    virtual bool adoptMessage(BallScoreMessage slot, GLTarget* definition) { return false; }
    virtual bool isRunning() const = 0;
    // Run := true and the table activates it.
    virtual void start() = 0;
};

// "NudgeManager": the tilt the ball manager reads and resets, and the
// elements that stop working while tilted.
class BallTiltControl {
public:
    virtual ~BallTiltControl() = default;
    virtual bool isTiltLimitReached() const = 0;
    // A positive tilt limit that the tilt count has reached.
    virtual bool tiltsTable() const { return isTiltLimitReached(); }
    virtual void resetTilt() = 0;
    virtual void tilt() {}
    // Tiltable::onTilt, Tiltable::onTiltReset of every collected element.
    virtual void switchElementsOff() = 0;
    virtual void switchElementsOn() = 0;
};

// "CameraManager": back to the default camera at a start request.
class BallCameraControl {
public:
    virtual ~BallCameraControl() = default;
    virtual void defaultCamera() = 0;
};

// The first object of a registered type (derived types included) that
// carries the interface I; null when none does.
GLTarget* glFirstOfType(GLEngine* engine, const char* typeName);
template <class I>
I* glFirstOfTypeAs(GLEngine* engine, const char* typeName) {
    return dynamic_cast<I*>(glFirstOfType(engine, typeName));
}
// Every object of a registered type (derived types included), type order.
void glObjectsOfType(GLEngine* engine, const char* typeName, GLArray<GLTarget*>& out);
GLTable* glTableOf(const GLTarget* object);
BallPlayfield* glBallPlayfield(const GLTarget* object);
// The world matrix of a table node; false (logged) when there is none.
bool glTableNodeMatrix(const GLTarget* asker, const GLStr& node, Qd::Matrix_float& out);
// The launch rumble: the first motor at full speed for 0.1 s, when the
// table's controller allows rumble.
void glLaunchRumble(const GLTarget* asker);

// "MaterialPhysicsDescriptor": the collision particles of one surface
// material; false when it gives none (no name or no material slot).
class BallParticleSource {
public:
    virtual ~BallParticleSource() = default;
    virtual bool collisionParticles(GLStr& emitterName, Qd::s32& surfaceMaterial, float& threshold) const = 0;
};
