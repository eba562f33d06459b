// A game mode's view of one sensor: while on and while its owner runs it
// repeats the sensor's entries and exits as its own signals, answers
// questions about the balls inside and edits the sensor's Bag.
#pragma once
#include "table/sensors/sensor.h"

class GLSensorInterface : public GLSensorInterfaceBase {
public:
    static const GLTypeDescriptor* getType();

    bool State = false;
    bool SavedState = false;
    bool OnEntered = true;
    bool OffLeaved = false;
    GLSensor* sensor = nullptr;

    void onStart() override;
    void reset() override;
    void onSensorEntered(GLSensor* s, Qd::u32 balls) override;
    void onSensorLeaved(GLSensor* s, Qd::u32 balls) override;
    // Never processed: the switches only keep the flag, so that a restored
    // snapshot re-applies it unchanged.
    void enableProcess() override { processEnabled = 1; }
    void disableProcess() override { processEnabled = 0; }
    void release(GLResource* resource) override;
    void onOwnerPause(bool releaseResources) override;
    void onOwnerResume() override;

    void set(bool on);
    bool running();

    void getInside();
    void getInsideBits();
    void getInsideFirst();
    void getSafeInsideFirst();
    void getBagBits();
    void removeFromBag(const Qd::s64* ball);
    void insertToBag(const Qd::s64* ball);
    void isBallInside(const Qd::s64* ball);

    static Qd::s32 sigBallInside, sigEntered, sigEnteredList, sigLeaved, sigLeavedList, sigInside, sigInsideBits,
        sigNothingInside, sigInsideFirst, sigEmpty, sigBagBits;

private:
    Qd::u32 inside() const { return sensor ? sensor->insideBits() : 0; }
    void fnSet(const bool* b) { set(*b); }
    void setOn() { set(true); }
    void setOff() { set(false); }
};
