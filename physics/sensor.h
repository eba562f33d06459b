// The sensor and magnet records the world reads and writes: volume sensors
// (sphere or mesh), deflecting wire switches and inverse-square magnets.
#pragma once
#include "engine/core/matrix.h"
#include "physics/body_math.h"

namespace Physics {

class Collidable;
class SceneNode;
class Ball;

struct Sensor {
    Collidable* shape = nullptr;
    SceneNode* node = nullptr;
    u32 previousMask = 0; // bit i: ball i touched it last frame
    u32 currentMask = 0;  // collected during this frame
};

constexpr s32 kWireDefaultSteps = 38;

struct WireSensor {
    Qd::Matrix_float restMatrix; // the node's local matrix when attached
    SceneNode* node = nullptr;
    Point3_float points[3];      // node-local wire points
    s32 stepCount = kWireDefaultSteps;
    Point3_float nudgeOffset;
    u32 previousMask = 0;
    u32 currentMask = 0;
    s32 deflectionStep = 0;
    u8 latch = 1;
};

struct PointMagnet {
    SceneNode* node = nullptr;
    float strength = 0.0f;
    float positionFactor = 0.5f;
    u32 ballMask = 0xFFFFFFFFu;

    void apply(Ball& ball, float h);
};

} // namespace Physics
