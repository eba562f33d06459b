// The stuck-ball watchdog. Once per logic frame it compares each ball's
// smoothed position with where it last moved; a watched ball that stays put
// for stickTimeOut seconds, and a ball that leaves the Aura sensor, is
// reported as escaped. A ball in a legal sensor, captured, touching a
// barrier body (flippers, colliders marked for it) or with its physics off
// is not watched.
#pragma once
#include "logic/blocks/timer.h"
#include "logic/table/table_parts.h"
#include "physics/body.h"
#include "table/sensors/sensor_side.h"

class GLSensor;

class StickBarrier : public GLTarget, public GLTableStuckBallWatchdog {
public:
    static const GLTypeDescriptor* getType();
    static constexpr float MoveLimitSq = 0.00001f;

    bool autoEscapeHandle = true;
    float stickTimeOut = 7.0f;
    GLSensor* Aura = nullptr;
    GLSensor* LegalSensor_1 = nullptr;
    GLSensor* LegalSensor_2 = nullptr;
    GLSensor* LegalSensor_3 = nullptr;
    GLSensor* LegalSensor_4 = nullptr;
    float startTimeOut = 7.0f;
    GLArray<Timer*> stickTimers;
    GLArray<const Physics::RigidBodyBase*> barrierBodies;
    GLArray<GLSensor*> legalSensors;
    GLArray<Physics::Point3_float> anchors;
    GLArray<Physics::Point3_float> smoothed;

    // The anchor and smoothed position of every watched ball.
    void writeContinuation(DataBufferStream& stream) override;
    bool readContinuation(DataBufferStream& stream) override;
    Qd::u32 legalSet = 0;
    Qd::u8 rangeLogged = 0;

    void onStart() override;
    void update() override;
    void restartTimer() override { stickTimeOut = startTimeOut; }

    void resetBallStickTimer(const Qd::s64* ball);
    void setStickTimeout(const float* t);
    void escape(Qd::s32 ball);

    static Qd::s32 sigEscaped;

private:
    void collectBarrierBodies(const char* typeName);
    GLSensorSideCache side_;
};
