// A ramp shot: a ball that entered the head sensor reaches the tail sensor
// within threshold seconds, without passing the cancelling sensor between.
// The ramp keeps one entry time per ball.
#pragma once
#include "table/sensors/sensor.h"

class Ramp : public GLSensorInterfaceBase {
public:
    static const GLTypeDescriptor* getType();
    // Largest ball index + 1 a ramp keeps entry times for.
    static constexpr Qd::s32 MaxBalls = 32;

    GLArray<float> EnteredTimes;
    bool State = false;
    GLSensor* head = nullptr;
    GLSensor* tail = nullptr;
    GLSensor* off = nullptr;
    float threshold = 3.0f;

    void onStart() override;
    void reset() override;
    void onSensorEntered(GLSensor* s, Qd::u32 balls) override;
    // Never processed: the switches only keep the flag (see the sensor
    // interface).
    void enableProcess() override { processEnabled = 1; }
    void disableProcess() override { processEnabled = 0; }
    void release(GLResource* resource) override;
    void onOwnerPause(bool releaseResources) override;
    void onOwnerResume() override;
    void readSnapshot(DataBufferStream& stream, Qd::u32 version) override;

    void set(bool on);
    bool running();

    static Qd::s32 sigHit, sigHitWithBall;

private:
    void leaveSensors();
    void fnSet(const bool* b) { set(*b); }
    void setOn() { set(true); }
    void setOff() { set(false); }
    void fnReset() { reset(); }
};
