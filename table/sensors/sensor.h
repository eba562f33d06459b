// Ball sensors. The physics side finds, in every sub-step, the balls inside
// each sensor's counterpart (a sphere or mesh volume, or a bent wire); once
// per logic frame, on processing list 6, the logic sensor compares the
// balls inside now with those of the previous step, emits its signals and
// tells its listeners (sensor interfaces and ramps).
//
// A ball set is a 32-bit mask: bit i is the ball of index i.
#pragma once
#include "logic/blocks/resource.h"
#include "table/core/ball_playfield.h"
#include "physics/sensor.h"

class GLSensor;

// ---- Physics counterparts: the previous and current ball sets of one
// table step, kept by the physics world.
class SensorBase {
public:
    virtual ~SensorBase() = default;
    virtual Qd::u32 previousBits() const = 0;
    virtual Qd::u32 insideBits() const = 0;
    Qd::u32 enteredBits() const { return insideBits() & ~previousBits(); }
    Qd::u32 leavedBits() const { return previousBits() & ~insideBits(); }
};

// The shape sensor (sphere or mesh of a model node).
class Sensor : public SensorBase {
public:
    Physics::Sensor physics;
    Qd::u32 previousBits() const override { return physics.previousMask; }
    Qd::u32 insideBits() const override { return physics.currentMask; }
};

// The wire sensor hung on a node.
class WireSensor : public SensorBase {
public:
    Physics::WireSensor physics;
    Qd::u32 previousBits() const override { return physics.previousMask; }
    Qd::u32 insideBits() const override { return physics.currentMask; }
};

// ---- Listeners: everything that listens to sensors.
class GLSensorInterfaceBase : public GLResourceInterfaceRo {
public:
    static const GLTypeDescriptor* getType();
    ~GLSensorInterfaceBase() override;

    virtual void onSensorEntered(GLSensor* sensor, Qd::u32 balls) {}
    virtual void onSensorLeaved(GLSensor* sensor, Qd::u32 balls) {}

    // The sensors that list this one, so that neither outlives the other's
    // knowledge of it.
    GLArray<GLSensor*> joinedSensors;
};

// A sensor also answers the ball-handling side's questions (the launcher's
// ball house is a sensor).
class GLSensor : public GLProcessableTarget<6>, public GLResource, public BallSensorMasks {
public:
    static const GLTypeDescriptor* getType();
    ~GLSensor() override;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    Qd::s32 Bag = 0;
    GLArray<GLSensorInterfaceBase*> Listeners;
    SensorBase* counterpart = nullptr;
    GLArray<GLSensorInterfaceBase*> scratch;

    GLTarget* getTarget() override { return this; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }

    void enableProcess() override;
    void disableProcess() override;
    void process(float dt) override;
    void onStart() override;
    // After a logic state is read: processing as saved, the saved Bag kept.
    static void reapplyAfterRestore(GLTarget* object);
    void reset() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void readSnapshot(DataBufferStream& stream, Qd::u32 version) override;

    // False when already listed. The first listener of a sensor that is not
    // processed by itself switches its processing on, the last one off.
    bool addListener(GLSensorInterfaceBase* listener);
    void removeListener(GLSensorInterfaceBase* listener);
    // A destroyed listener leaves the list and any round in progress.
    void forgetListener(GLSensorInterfaceBase* listener);

    Qd::u32 insideBits() const override { return counterpart ? counterpart->insideBits() : 0; }
    Qd::u32 enteredBits() const override { return counterpart ? counterpart->enteredBits() : 0; }
    Qd::u32 leftBits() const override { return counterpart ? counterpart->leavedBits() : 0; }
    Qd::u32 bag() const { return static_cast<Qd::u32>(Bag); }
    // The lowest ball of the Bag, taken out of it; -1 for an empty Bag.
    Qd::s32 takeFirstBagBall();

    void getInside();
    void getInsideList();
    void getInsideListFirst();
    void getSafeInsideListFirst();

    static Qd::s32 sigEntered, sigEnteredList, sigLeaved, sigNothingInside, sigLeavedList, sigInside, sigInsideList,
        sigEmpty, sigDebugUnhandled;

protected:
    void handleEntered(Qd::u32 balls);
    void handleLeaved(Qd::u32 balls);
    void emitBallIndices(Qd::s32 signal, Qd::u32 balls);
    // Makes the listeners' records of this sensor match Listeners.
    void relinkListeners(const GLArray<GLSensorInterfaceBase*>& before);

private:
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};

class PolySensor : public GLSensor {
public:
    static const GLTypeDescriptor* getType();
    GLStr Geometry;
    void attach() override;
    void detach() override;
};

class GLWireSensor : public GLSensor {
public:
    static const GLTypeDescriptor* getType();
    bool kvl2_mode = true;
    GLStr Geometry;
    float p0_X = 0.0f, p0_Y = 0.0f, p0_Z = 0.0f;
    float p1_X = 0.0f, p1_Y = 0.0f, p1_Z = 0.0f;
    float p2_X = 0.0f, p2_Y = 0.0f, p2_Z = 0.0f;
    void attach() override;
    void detach() override;
};

// Calls f(i) for every set bit i of a ball set, lowest first.
template <class F>
inline void glForEachBall(Qd::u32 balls, F f) {
    for (Qd::s32 i = 0; i < 32; ++i)
        if (balls & (1u << i))
            f(i);
}
// The lowest set bit, -1 for none.
inline Qd::s32 glLowestBall(Qd::u32 balls) {
    for (Qd::s32 i = 0; i < 32; ++i)
        if (balls & (1u << i))
            return i;
    return -1;
}
